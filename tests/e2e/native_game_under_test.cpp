// The board tests drive the native Linux build.
#include "game_under_test.hpp"

namespace tessarix::e2e {

GameOptions game_under_test_options() { return native_game_options(TESSARIX_EXE); }

// The path argument goes unused here; client_env alone carries the caller's settings.
GameOptions game_on_sound_server_options(const std::map<std::string, std::string>& client_env,
                                         const std::filesystem::path&) {
    GameOptions options = native_game_options(TESSARIX_EXE);
    options.set_env["SDL_AUDIODRIVER"] = "pulseaudio";
    // Applied last, so an SDL_AUDIODRIVER entry in client_env would replace pulseaudio.
    for (const auto& [name, value] : client_env) options.set_env[name] = value;
    return options;
}

}  // namespace tessarix::e2e
