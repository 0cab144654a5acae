// Watches a test display for anything drawn inside a top-level window while it is mapped, from before
// the program under test starts until after it has gone: proof that a program drew nothing at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/x_session.hpp"

namespace tessarix::e2e {

struct WatchedWindow {
    WindowId window = 0;
    std::string title;  // as read when it was first mapped; empty when it was gone too soon to ask
    int times_mapped = 0;
    int draws_while_mapped = 0;  // damage reports inside the window while it was mapped
};

// XDamage on the root window reports every change to the screen's pixels, whoever makes it. Events
// reach one connection in the order the server produced them, so a window's own drawing (reported
// between its MapNotify and its UnmapNotify) is told apart from the root repainting its background
// once the window has gone (reported after the UnmapNotify). Mapping a window draws nothing by
// itself: SDL's windows have no background to paint.
class DrawWatch {
public:
    // Watches from the moment it returns. Moves the pointer to the screen's bottom-right corner, away
    // from new windows, so the server's cursor is not drawn over one. Throws std::runtime_error when
    // the display cannot be opened or lacks the DAMAGE extension.
    explicit DrawWatch(const std::string& display_name);
    ~DrawWatch();
    DrawWatch(const DrawWatch&) = delete;
    DrawWatch& operator=(const DrawWatch&) = delete;

    // Takes in every event the server has sent so far.
    void update();

    // Every top-level window created since the watch began, in order of creation.
    [[nodiscard]] const std::vector<WatchedWindow>& windows() const { return windows_; }
    [[nodiscard]] int draws_in_mapped_windows() const;
    [[nodiscard]] std::string describe() const;

private:
    struct Connection;
    struct Tracked;

    std::unique_ptr<Connection> connection_;
    std::vector<WatchedWindow> windows_;
    std::vector<Tracked> tracked_;  // geometry and map state, one per entry of windows_
};

}  // namespace tessarix::e2e
