// The one build of the game that an end-to-end test program drives: the native executable, or the
// Windows executable under Wine. Each test program links the definition for its build.
#pragma once

#include "harness/game_session.hpp"

namespace tessarix::e2e {

[[nodiscard]] GameOptions game_under_test_options();

}  // namespace tessarix::e2e
