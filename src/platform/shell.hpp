// The window shell's one entry point, implemented once per backend (sdl/, win32/).
#pragma once

#include "platform/window_config.hpp"

namespace tessarix {

struct GameTask;

// Opens the window as configured, resumes the task once per frame until the window is closed, then
// releases the context and the window. Start-up failures end the process through fatal_error.
void run_shell(const WindowConfig& config, GameTask& task);

}  // namespace tessarix
