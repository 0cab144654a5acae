// The game's window: the shell's defaults with the title, size and sampling replaced.
#include "game/game_window.hpp"

namespace tessarix {

WindowConfig window_config() {
    WindowConfig config;
    config.title = "Tessarix";
    config.width = 640;
    config.height = 660;
    config.sample_count = 4;
    return config;
}

}  // namespace tessarix
