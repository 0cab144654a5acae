// DrawWatch on Xlib and XDamage: structure events and raw damage rectangles of the root window, read
// on a connection of its own.
#include "draw_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace tessarix::e2e {

// Turns the X event stream of a display into per-window draw counts. The constructor opens a
// connection, subscribes to the root window's structure events and raw damage, and update() later
// drains the queue in server order. Structure events keep geometry and map state in tracked_, and
// each damage rectangle is tested against that state to raise counts in windows_, so the two
// vectors must stay index for index alike. The totals and the description reflect only what
// update() has already taken in.
struct DrawWatch::Connection {
    Display* display = nullptr;
    WindowId root = 0;
    int damage_event_base = 0;
    Damage damage = 0;

    ~Connection() {
        // Also reached when the constructor throws: a failed open leaves display null, and a
        // missing extension leaves damage at 0, so each is released only if it was obtained.
        if (display == nullptr) return;
        if (damage != 0) XDamageDestroy(display, damage);
        XCloseDisplay(display);
    }
};

// Where a top-level window is on the screen, border included, and whether it is mapped now.
struct DrawWatch::Tracked {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool mapped = false;

    [[nodiscard]] bool overlaps(const XRectangle& area) const {
        // Edges are half-open, so touching is not overlapping: a window at x 0 with width 100
        // covers columns 0 to 99, and damage starting at x 100 misses it.
        return area.x < x + width && x < area.x + area.width && area.y < y + height && y < area.y + area.height;
    }
};

namespace {

// Errors here are windows that vanished while being asked about: expected, since the program under
// test creates and destroys them at its own pace.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Call this with ignore_x_error installed, since Xlib's default handler ends the process if the
// window is already gone. A missing name gives an empty title.
std::string fetch_title(Display* display, WindowId window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

}  // namespace

DrawWatch::DrawWatch(const std::string& display_name) : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.display = XOpenDisplay(display_name.c_str());
    if (c.display == nullptr) throw std::runtime_error("cannot open X display " + display_name);
    int error_base = 0;
    if (XDamageQueryExtension(c.display, &c.damage_event_base, &error_base) == 0) {
        throw std::runtime_error("X display " + display_name + " has no DAMAGE extension");
    }
    int major = 1;
    int minor = 1;
    XDamageQueryVersion(c.display, &major, &minor);  // required before any other DAMAGE request
    c.root = DefaultRootWindow(c.display);
    const Screen* screen = DefaultScreenOfDisplay(c.display);
    XWarpPointer(c.display, None, c.root, 0, 0, 0, 0, screen->width - 1, screen->height - 1);
    XSelectInput(c.display, c.root, SubstructureNotifyMask);
    c.damage = XDamageCreate(c.display, c.root, XDamageReportRawRectangles);
    // Waits until the server has handled the subscriptions, so nothing drawn after the constructor
    // returns is missed; False keeps events already queued.
    XSync(c.display, False);
}

// Defined here because unique_ptr and vector need the complete Connection and Tracked types to
// destroy them.
DrawWatch::~DrawWatch() = default;

void DrawWatch::update() {
    Connection& c = *connection_;
    // The handler is process-wide, so the previous one is put back once the queue is drained.
    const auto old_handler = XSetErrorHandler(ignore_x_error);
    const auto find = [this](WindowId window) -> std::ptrdiff_t {
        const auto it = std::find_if(windows_.begin(), windows_.end(),
                                     [window](const WatchedWindow& w) { return w.window == window; });
        return it == windows_.end() ? -1 : it - windows_.begin();
    };
    XSync(c.display, False);
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        if (event.type == c.damage_event_base + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            for (std::size_t i = 0; i < tracked_.size(); ++i) {
                // One rectangle counts once for each mapped window it overlaps, so damage across
                // two overlapping windows adds 2 to the total.
                if (tracked_[i].mapped && tracked_[i].overlaps(damage.area)) ++windows_[i].draws_while_mapped;
            }
            continue;
        }
        switch (event.type) {
            case CreateNotify: {
                const XCreateWindowEvent& created = event.xcreatewindow;
                if (created.parent != c.root) break;
                windows_.push_back({created.window, {}, 0, 0});
                // X gives the outer corner but the size without the border: 200 wide with a border
                // of 1 is stored as 202.
                tracked_.push_back({created.x, created.y, created.width + 2 * created.border_width,
                                    created.height + 2 * created.border_width, false});
                break;
            }
            case ConfigureNotify: {
                const XConfigureEvent& configured = event.xconfigure;
                if (const auto i = find(configured.window); i >= 0) {
                    // The map state is carried over, because moving or resizing a window does not
                    // change it.
                    tracked_[static_cast<std::size_t>(i)] = {
                        configured.x, configured.y, configured.width + 2 * configured.border_width,
                        configured.height + 2 * configured.border_width, tracked_[static_cast<std::size_t>(i)].mapped};
                }
                break;
            }
            case MapNotify:
                if (const auto i = find(event.xmap.window); i >= 0) {
                    WatchedWindow& window = windows_[static_cast<std::size_t>(i)];
                    tracked_[static_cast<std::size_t>(i)].mapped = true;
                    if (window.times_mapped++ == 0) window.title = fetch_title(c.display, window.window);
                }
                break;
            case UnmapNotify:
                if (const auto i = find(event.xunmap.window); i >= 0) {
                    tracked_[static_cast<std::size_t>(i)].mapped = false;
                }
                break;
            case DestroyNotify:
                if (const auto i = find(event.xdestroywindow.window); i >= 0) {
                    // The entry stays, so its counts survive the window and later indices do not
                    // shift.
                    tracked_[static_cast<std::size_t>(i)].mapped = false;
                }
                break;
            default: break;
        }
    }
    XSetErrorHandler(old_handler);
}

int DrawWatch::draws_in_mapped_windows() const {
    int draws = 0;
    for (const WatchedWindow& window : windows_) draws += window.draws_while_mapped;
    return draws;
}

std::string DrawWatch::describe() const {
    std::ostringstream text;
    text << windows_.size() << " top-level window(s) created";
    for (const WatchedWindow& window : windows_) {
        text << "\n  0x" << std::hex << window.window << std::dec << " '" << window.title << "': mapped "
             << window.times_mapped << " time(s), " << window.draws_while_mapped << " draw(s) while mapped";
    }
    return text.str();
}

}  // namespace tessarix::e2e
