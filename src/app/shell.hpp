// The window shell: run_shell's steps over a backend, written once, and the entry point each backend
// (shell/sdl, shell/win32) implements by handing its own backend to them.
#pragma once

#include "app/shell_backend.hpp"
#include "game/game_task.hpp"
#include "platform/window_config.hpp"

namespace tessarix {

// Opens the window as configured, resumes the task once per frame until the window is closed, then
// closes the audio output, the context and the window. Start-up failures end the process through fatal_error.
void run_shell(const WindowConfig& config, GameTask& task, ShellBackend& backend);

// The same on the build's own backend.
void run_shell(const WindowConfig& config, GameTask& task);

}  // namespace tessarix
