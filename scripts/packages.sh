# Debian packages the project needs, and a quick installer that only calls apt-get when one is missing.
# Sourced by play.sh and test.sh.

# To build and run the game. libdecor's cairo plugin draws the title bar of a native Wayland window, which
# would otherwise have none. libpulse: the game's own PulseAudio stream.
play_packages=(cmake g++ make pkg-config libsdl2-dev libstb-dev libgl1-mesa-dri libdecor-0-plugin-1-cairo
               libpulse-dev)
# To build and run every test: the game's, plus GoogleTest, a private X server and the X client libraries
# (XDamage tells whether a failing start drew anything), and strace for the files the game opens.
# The Windows build is cross-compiled with MinGW-w64 and tested under Wine; the clip fuzzer needs clang's
# libFuzzer.
test_packages=("${play_packages[@]}" libgtest-dev xvfb libx11-dev libxtst-dev libxfixes-dev libxdamage-dev strace
               g++-mingw-w64-x86-64-posix wine wine64 clang-14 libclang-rt-14-dev
               clang-format-14  # the house style's check
               fonts-jetbrains-mono  # the score font's source: a whole outline font for the text tests
               pulseaudio pulseaudio-utils  # a private sound server that restarts under the game, recorded with parec
               # A private PipeWire that restarts under the game, recorded with pw-record (pipewire-bin), with its
               # PulseAudio layer as a desktop has it (pipewire-pulse); its session manager, WirePlumber, starts only
               # on a D-Bus session bus, which dbus-run-session (dbus-daemon) gives
               pipewire-bin pipewire-pulse wireplumber dbus-daemon
               openbox xdotool x11-xkb-utils  # a desktop: a window manager, focus moves, another keyboard layout
               dpkg-dev file lintian desktop-file-utils appstream  # the .deb made and checked as Debian does
               emscripten googletest  # the browser build (node and acorn come with it), GoogleTest built for wasm32
               chromium chromium-driver python3-pil  # browser tests: Chromium by WebDriver, Pillow for screenshots
               # ... Firefox through its own WebDriver BiDi server (a WebSocket client), WebKit through
               # WebKitWebDriver and WebKitGTK's MiniBrowser, whose Web Audio plays through GStreamer's PulseAudio sink
               firefox-esr python3-websocket webkit2gtk-driver gstreamer1.0-pulseaudio
               vorbis-tools)  # oggdec: the clips the browser sound test listens for

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
