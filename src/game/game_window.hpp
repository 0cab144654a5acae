// The window the game asks for.
#pragma once

#include "platform/window_config.hpp"

namespace tessarix {

// "Tessarix", a 640 x 660 client area (a 640 board and a 20-pixel strip for the bars), 4 samples per pixel.
[[nodiscard]] WindowConfig window_config();

}  // namespace tessarix
