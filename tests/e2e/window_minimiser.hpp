// What a window manager does to minimise a window and restore it, for a test display that runs none.
#pragma once

#include <memory>
#include <string>

#include "harness/x_session.hpp"

namespace tessarix::e2e {

// XIconifyWindow only asks a window manager to iconify, and Xvfb runs none. An ICCCM window manager
// iconifies a window by unmapping it, and SDL 2.26's X11 backend takes an UnmapNotify of its window as
// hidden and minimised (SDL_WINDOW_MINIMIZED, with SDL_WINDOWEVENT_HIDDEN and _MINIMIZED) and the
// MapNotify after it as restored (_RESTORED, _SHOWN): unmapping and mapping the window is what SDL and
// the game see of minimising and restoring.
class WindowMinimiser {
public:
    // Throws std::runtime_error when the display cannot be opened.
    explicit WindowMinimiser(const std::string& display_name);
    ~WindowMinimiser();
    WindowMinimiser(const WindowMinimiser&) = delete;
    WindowMinimiser& operator=(const WindowMinimiser&) = delete;

    void minimise(WindowId window);
    void restore(WindowId window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tessarix::e2e
