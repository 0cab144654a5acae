#!/usr/bin/env bash
# Installs what is missing, then builds everything with warnings as errors and runs every test (nothing twice
# that need not):
#  1. tsan: the audio stress test under ThreadSanitizer (plays spammed while the audio thread pulls);
#  2. windows: tessarix.exe cross-built for 64-bit Windows, and the Windows zip (windows-zip);
#  3. package: an optimised, hardened build and its Debian package (deb);
#  4. web: the browser build, its unit tests under Node (the core on wasm32), and the web zip (web-zip);
#  5. ci: the unit tests, the house's rules (includes, format), the end-to-end tests in a private Xvfb (a soak of
#     random play among them), the Windows build under Wine, the packages as a player gets them, and the
#     browser build's page in Chromium, Firefox and WebKit; these need 2 to 4 first (needs.* tests say so);
#  6. sdl-audio: the SDL backend without libpulse, its sound through SDL's own audio, played and heard;
#  7. fuzz: the clip validator and loader under libFuzzer (clang) for a fixed number of inputs;
#  8. asan: the unit and end-to-end tests again, the game they start included, under AddressSanitizer,
#     UndefinedBehaviorSanitizer and LeakSanitizer.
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

# The packages a player installs: the Windows zip, and the Debian package of an optimised, hardened build.
cpack --preset windows-zip >/dev/null
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
cpack --preset deb >/dev/null

# The browser build (Emscripten, wasm32): the page the browser tests below play, and the unit tests under Node,
# the same core with 32-bit pointers and sizes.
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
ctest --preset web -j 2
# The page as a zip a player or a web host unpacks.
cpack --preset web-zip >/dev/null

# Everything else, with warnings as errors.
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j 2

# The SDL backend built again without libpulse, as on a system without PulseAudio: its sound through SDL's own
# audio, played and heard.
cmake --preset sdl-audio >/dev/null
cmake --build --preset sdl-audio -j "$(nproc)"
ctest --preset sdl-audio -j 2

# The clip validator and loader under libFuzzer (clang), for a fixed number of inputs, each run starting from the
# repository's clips alone.
cmake -S tests/fuzz -B build/fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)"
ctest --test-dir build/fuzz --output-on-failure

# Every test again, the game they start included, under AddressSanitizer, UBSan and LeakSanitizer.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j 2
