#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${play_packages[@]}"
cmake --preset release -DTESSARIX_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target tessarix -j "$(nproc)"
exec build/release/src/tessarix
