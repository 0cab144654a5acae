// The one build of the game that an end-to-end test program drives: the native executable, or the
// Windows executable under Wine. Each test program links the definition for its build.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "harness/game_session.hpp"

namespace tessarix::e2e {

[[nodiscard]] GameOptions game_under_test_options();

// The build playing its sound through a PulseAudio server whose clients take `client_env`, and through
// nothing else; `scratch` is a folder for any file that needs. Only the native build defines it so far.
[[nodiscard]] GameOptions game_on_sound_server_options(const std::map<std::string, std::string>& client_env,
                                                       const std::filesystem::path& scratch);

}  // namespace tessarix::e2e
