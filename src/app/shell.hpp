// The window shell: run_shell's steps over a backend, written once, and the entry point each backend
// (shell/sdl, shell/win32, shell/web) implements by handing its own backend to them.
#pragma once

#include <memory>

#include "app/shell_backend.hpp"
#include "game/game_task.hpp"
#include "platform/window_config.hpp"

namespace tessarix {

struct ShellSession;

// run_shell's steps for a backend that is called once per frame instead of looping (a browser): the window
// opened, then one iteration per call, then the way down.
class ShellRun {
public:
    // Checks the configuration, opens the window and puts the renderer on its context. Start-up failures end
    // the process through fatal_error.
    ShellRun(const WindowConfig& config, GameTask& task, ShellBackend& backend);
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;
    ~ShellRun();

    // One iteration of the frame loop; true when no other may follow.
    [[nodiscard]] bool run_iteration();
    // Closes the audio output, the context and the window.
    void finish();

private:
    ShellBackend& backend_;
    std::unique_ptr<ShellSession> session_;
};

// Opens the window as configured, resumes the task once per frame until the window is closed, then
// closes the audio output, the context and the window. Start-up failures end the process through fatal_error.
void run_shell(const WindowConfig& config, GameTask& task, ShellBackend& backend);

// The same on the build's own backend.
void run_shell(const WindowConfig& config, GameTask& task);

}  // namespace tessarix
