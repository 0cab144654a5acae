// WindowMinimiser on a connection of its own, so its requests never wait behind the test's input.
#include "window_minimiser.hpp"

#include <X11/Xlib.h>

#include <stdexcept>

namespace tessarix::e2e {

struct WindowMinimiser::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

WindowMinimiser::WindowMinimiser(const std::string& display_name) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display_name.c_str());
    if (connection_->display == nullptr) throw std::runtime_error("cannot open X display " + display_name);
}

WindowMinimiser::~WindowMinimiser() = default;

void WindowMinimiser::minimise(WindowId window) {
    XUnmapWindow(connection_->display, window);
    XSync(connection_->display, False);
}

void WindowMinimiser::restore(WindowId window) {
    XMapWindow(connection_->display, window);
    XSync(connection_->display, False);
}

}  // namespace tessarix::e2e
