// The board tests drive the native Linux build.
#include "game_under_test.hpp"

namespace tessarix::e2e {

GameOptions game_under_test_options() { return native_game_options(TESSARIX_EXE); }

}  // namespace tessarix::e2e
