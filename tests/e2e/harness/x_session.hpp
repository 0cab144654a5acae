// An X client on the test display: finds the program's window, injects pointer and key input
// through XTest, reads the window's pixels and the cursor image. Keeps Xlib out of its header.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "harness/board_reader.hpp"
#include "harness/image.hpp"
#include "harness/wait.hpp"

namespace tessarix::e2e {

using WindowId = unsigned long;  // an X11 Window

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A mouse button (1 left, 2 middle, 3 right) or a key named by its X keysym (<X11/keysym.h>).
struct InputSource {
    enum class Kind { MouseButton, Key };
    Kind kind = Kind::MouseButton;
    unsigned long code = 1;

    static InputSource mouse_button(unsigned int button) { return {Kind::MouseButton, button}; }
    static InputSource key(unsigned long keysym) { return {Kind::Key, keysym}; }
    friend auto operator<=>(const InputSource&, const InputSource&) = default;
};

std::ostream& operator<<(std::ostream& out, const InputSource& source);

class XSession {
public:
    // Throws std::runtime_error when the display cannot be opened or lacks XTest or XFixes.
    explicit XSession(const std::string& display_name);
    ~XSession();  // releases whatever it still holds pressed
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // A viewable window whose _NET_WM_NAME or WM_NAME is the title, searched from the root down.
    [[nodiscard]] std::optional<WindowId> find_window(std::string_view title, const Deadline& deadline);
    [[nodiscard]] std::optional<std::string> window_title(WindowId window);
    // The class part of WM_CLASS, which desktops match to a desktop entry's StartupWMClass.
    [[nodiscard]] std::optional<std::string> window_class(WindowId window);
    [[nodiscard]] std::optional<Size> client_size(WindowId window);
    [[nodiscard]] bool window_exists(WindowId window);

    // Window-relative pixel coordinates; false when the window is gone.
    bool move_pointer(WindowId window, Point where);
    [[nodiscard]] std::optional<Point> pointer_position(WindowId window);
    bool press(const InputSource& source);
    bool release(const InputSource& source);

    // The client area as it is on screen; nothing when the window is gone, unmapped or not
    // wholly on screen.
    [[nodiscard]] std::optional<Image> grab(WindowId window);

    // Whether the cursor currently shown has no visible pixel; nothing when XFixes cannot say.
    [[nodiscard]] std::optional<bool> cursor_hidden();

    // Waits for the program behind the window to answer a ping (_NET_WM_PING, which SDL and Wine answer as they
    // read their events, in order): once it has, it has read every event the server sent it before the ping,
    // such as a focus change. False when no answer comes by the deadline.
    bool ping(WindowId window, const Deadline& deadline);

    bool resize(WindowId window, Size size);
    // What a close box does: a WM_PROTOCOLS / WM_DELETE_WINDOW client message.
    bool request_close(WindowId window);
    bool focus(WindowId window);

    // The last X protocol error, for messages.
    [[nodiscard]] const std::string& last_error() const { return last_error_; }

private:
    struct Connection;
    bool send_input(const InputSource& source, bool down);
    bool finish(std::string_view what);  // syncs, returns false (and notes it) if the server objected

    std::unique_ptr<Connection> connection_;
    std::set<InputSource> held_;
    std::string last_error_;
};

}  // namespace tessarix::e2e
