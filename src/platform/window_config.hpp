// The window a shell opens: one record handed over once at start.
#pragma once

#include <cstdint>
#include <string>

namespace tessarix {

// Defaults are the shell's own; the game overrides what it cares about.
struct WindowConfig {
    std::string title;              // UTF-8
    std::int32_t width = 800;       // client area, pixels
    std::int32_t height = 600;      // client area, pixels
    std::int32_t sample_count = 1;  // samples per pixel; above 1 asks for multisampling
    bool high_dpi = false;
    bool fullscreen = false;
    bool resizable = true;
};

}  // namespace tessarix
