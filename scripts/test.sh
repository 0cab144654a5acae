#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test: unit tests and
# the end-to-end tests, which start the real game in a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${test_packages[@]}"
# The audio thread and the game thread under ThreadSanitizer: plays spammed while audio is pulled.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan

# tessarix.exe for 64-bit Windows, which the end-to-end tests also play under Wine.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

# Everything else, with warnings as errors.
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j 2
