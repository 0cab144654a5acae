// Xlib, XTest and XFixes behind XSession. Protocol errors are caught and reported as failed
// calls, because Xlib's default handler would end the whole test process.
#include "harness/x_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tessarix::e2e {
namespace {

// Xlib reports errors through one process-wide handler; it only counts and remembers.
unsigned long g_error_count = 0;
// Holds the latest error alone: when one batch of requests raises two, the count goes up by two
// and the text names the second.
std::string g_error_text;

// Xlib calls this while it reads from the connection, so inside XSync or any call that waits for a
// reply. A handler must not send requests of its own; XGetErrorText only looks up a message. Xlib
// ignores the returned value.
int record_x_error(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    ++g_error_count;
    g_error_text = std::string(text) + " (request " + std::to_string(event->request_code) + "." +
                   std::to_string(event->minor_code) + ")";
    return 0;
}

// Scales one colour channel of a pixel to 8 bits, whatever its width. With mask 0xF800, shift is
// 11 and max 31, so a channel value of 16 becomes (16 * 255 + 15) / 31 = 132.
struct ChannelMask {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;

    explicit ChannelMask(unsigned long m) : mask(m) {
        // A mask of zero has no lowest set bit: countr_zero would give the full width of the type,
        // and shifting by that is undefined. max stays 0, which decode() answers with 0.
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    [[nodiscard]] std::uint8_t decode(unsigned long pixel) const {
        if (max == 0) return 0;
        const unsigned long value = (pixel & mask) >> shift;
        // Adding max / 2 before the division rounds to the nearest value instead of down.
        return static_cast<std::uint8_t>(max == 255 ? value : (value * 255 + max / 2) / max);
    }
};

// XDestroyImage frees the pixel data along with the structure, which a plain XFree would leave
// behind.
struct XImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// A WM_PROTOCOLS client message to `window`, as a window manager sends one: `protocol` and its two arguments.
void send_wm_protocol(Display* display, Window window, Atom protocols, Atom protocol, long first, long second) {
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected. Format 32 means the data is read as longs,
    // five at most.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(protocol);
    event.xclient.data.l[1] = first;
    event.xclient.data.l[2] = second;
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

// Owns the display connection and the atoms looked up on it. It is complete before the XSession
// constructor's body runs, so a throw there still closes a display that was already opened.
struct XSession::Connection {
    Display* display = nullptr;
    int screen = 0;
    WindowId root = 0;
    Atom net_wm_name = 0;
    Atom utf8_string = 0;
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom net_wm_ping = 0;
    // Numbers the pings, so that a late answer to an earlier one is not taken for the answer to
    // the current one.
    long pings_sent = 0;

    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }

    // The length of 1024 counts 32-bit units, so at most 4096 bytes are read and a longer text is
    // cut.
    std::optional<std::string> text_property(WindowId window, Atom property, Atom type) const {
        Atom actual_type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                                              &count, &remaining, &data);
        std::optional<std::string> text;
        // Success alone proves little: a property that is absent or of another type also returns
        // it, with a different actual_type. Those cases give nothing rather than an empty string.
        if (status == Success && data != nullptr && format == 8 && actual_type == type)
            text = std::string(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) XFree(data);
        return text;
    }

    std::optional<std::string> title(WindowId window) const {
        // The UTF-8 title wins when both are set; the older WM_NAME counts only when its type is
        // STRING, which is Latin-1.
        if (auto name = text_property(window, net_wm_name, utf8_string)) return name;
        return text_property(window, XA_WM_NAME, XA_STRING);
    }

    bool viewable(WindowId window) const {
        XWindowAttributes attributes{};
        // IsViewable asks more than being mapped: every ancestor must be mapped too.
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // Depth-limited: a window manager, if any, nests a client one or two levels down.
    std::optional<WindowId> search(WindowId parent, std::string_view wanted, int depth) const {
        WindowId root_return = 0;
        WindowId parent_return = 0;
        WindowId* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) return std::nullopt;
        // Copied so that Xlib's list is freed before the recursion. Without children the pointer
        // is null and the count 0, which makes an empty vector.
        std::vector<WindowId> list(children, children + count);
        if (children != nullptr) XFree(children);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {  // topmost first
            if (title(*it) == wanted && viewable(*it)) return *it;
        }
        // The whole level is checked before going deeper, so a match nearer the root wins. A depth
        // of 2 from the root covers its children, grandchildren and great-grandchildren.
        if (depth > 0) {
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (auto found = search(*it, wanted, depth - 1)) return found;
        }
        return std::nullopt;
    }
};

std::ostream& operator<<(std::ostream& out, const InputSource& source) {
    if (source.kind == InputSource::Kind::MouseButton) {
        switch (source.code) {
            case 1: return out << "left button";
            case 2: return out << "middle button";
            case 3: return out << "right button";
            default: return out << "button " << source.code;
        }
    }
    const char* name = XKeysymToString(static_cast<KeySym>(source.code));
    // A keysym without a name prints as its number; the temporary string lives until the end of
    // the statement, long enough to be written.
    return out << "key " << (name != nullptr ? name : std::to_string(source.code).c_str());
}

XSession::XSession(const std::string& display_name) : connection_(std::make_unique<Connection>()) {
    // The handler belongs to the whole process, so every XSession shares the one error count.
    XSetErrorHandler(record_x_error);
    Connection& c = *connection_;
    c.display = XOpenDisplay(display_name.c_str());
    if (c.display == nullptr) throw std::runtime_error("cannot open X display " + display_name);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(c.display, &event_base, &error_base, &major, &minor) == 0)
        throw std::runtime_error("X display " + display_name + " has no XTest extension");
    if (XFixesQueryExtension(c.display, &event_base, &error_base) == 0)
        throw std::runtime_error("X display " + display_name + " has no XFixes extension");
    // Both ways parameters: they carry the version wanted to the server and bring back the one it
    // offers. The XTest query left its own version in them.
    major = 4;
    minor = 0;
    XFixesQueryVersion(c.display, &major, &minor);  // required before any other XFixes request
    c.screen = DefaultScreen(c.display);
    c.root = RootWindow(c.display, c.screen);
    // False creates an atom the server does not know yet, so none of these comes back as None.
    c.net_wm_name = XInternAtom(c.display, "_NET_WM_NAME", False);
    c.utf8_string = XInternAtom(c.display, "UTF8_STRING", False);
    c.wm_protocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
    c.wm_delete_window = XInternAtom(c.display, "WM_DELETE_WINDOW", False);
    c.net_wm_ping = XInternAtom(c.display, "_NET_WM_PING", False);
}

// send_input() erases from held_, so the loop walks a copy. This body runs before connection_ is
// destroyed, while the display is still open.
XSession::~XSession() {
    // A test that failed mid-click must not leave a button held for the next program.
    for (const InputSource& source : std::set<InputSource>(held_)) send_input(source, false);
}

// Waits until the server has handled every request sent so far, so errors of requests without a
// reply surface here and are reported under `what`. Calls that wait for a reply raise their errors
// before this count is taken, so callers must check such a call's own result too. Passing False
// keeps queued events, among them the answer ping() looks for.
bool XSession::finish(std::string_view what) {
    const unsigned long before = g_error_count;
    XSync(connection_->display, False);
    if (g_error_count == before) return true;
    last_error_ = std::string(what) + ": " + g_error_text;
    return false;
}

std::optional<WindowId> XSession::find_window(std::string_view title, const Deadline& deadline) {
    std::optional<WindowId> found;
    wait_until(
        [&] {
            // Taken before the search because its queries wait for replies: their errors are
            // already counted when finish() takes its own starting count.
            const unsigned long before = g_error_count;
            found = connection_->search(connection_->root, title, 2);
            // Windows may vanish while being looked at; such a pass proves nothing either way.
            if (!finish("find window") || g_error_count != before) found.reset();
            return found.has_value();
        },
        deadline);
    return found;
}

std::optional<std::string> XSession::window_title(WindowId window) {
    auto title = connection_->title(window);
    if (!finish("window title")) return std::nullopt;
    return title;
}

std::optional<std::string> XSession::window_class(WindowId window) {
    XClassHint hint{};
    // Xlib allocates both strings, and each is freed on its own, before finish() can lead to an
    // early return. The result is the class, not the instance name.
    const Status ok = XGetClassHint(connection_->display, window, &hint);
    std::optional<std::string> found;
    if (ok != 0 && hint.res_class != nullptr) found = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (!finish("window class")) return std::nullopt;
    return found;
}

std::optional<Size> XSession::client_size(WindowId window) {
    XWindowAttributes attributes{};
    const Status ok = XGetWindowAttributes(connection_->display, window, &attributes);
    if (!finish("client size") || ok == 0) return std::nullopt;
    return Size{attributes.width, attributes.height};
}

// A window that is gone makes the attribute query fail, which is what tells it apart; an unmapped
// window still exists.
bool XSession::window_exists(WindowId window) { return client_size(window).has_value(); }

bool XSession::move_pointer(WindowId window, Point where) {
    Connection& c = *connection_;
    int root_x = 0;
    int root_y = 0;
    WindowId child = 0;
    // XTest moves the pointer in screen coordinates while `where` is relative to the window: with
    // the window at (100, 50), the point (10, 20) becomes (110, 70).
    const Bool same_screen =
        XTranslateCoordinates(c.display, window, c.root, where.x, where.y, &root_x, &root_y, &child);
    if (!finish("translate coordinates") || same_screen == 0) return false;
    XTestFakeMotionEvent(c.display, c.screen, root_x, root_y, CurrentTime);
    return finish("move pointer");
}

std::optional<Point> XSession::pointer_position(WindowId window) {
    WindowId root = 0;
    WindowId child = 0;
    int root_x = 0;
    int root_y = 0;
    Point where;
    unsigned int buttons = 0;
    const Bool same_screen =
        XQueryPointer(connection_->display, window, &root, &child, &root_x, &root_y, &where.x, &where.y, &buttons);
    if (!finish("query pointer") || same_screen == 0) return std::nullopt;
    // Relative to the window's top left corner, so negative when the pointer is left of or above
    // it.
    return where;
}

bool XSession::send_input(const InputSource& source, bool down) {
    Display* display = connection_->display;
    if (source.kind == InputSource::Kind::MouseButton) {
        XTestFakeButtonEvent(display, static_cast<unsigned int>(source.code), down ? True : False, CurrentTime);
    } else {
        // Only the key itself is sent, no modifiers: the keysym of a capital letter presses that
        // letter's key without Shift.
        const KeyCode keycode = XKeysymToKeycode(display, static_cast<KeySym>(source.code));
        // Returns before held_ changes, since nothing was pressed that would need a release.
        if (keycode == 0) {
            last_error_ = "no key produces keysym " + std::to_string(source.code);
            return false;
        }
        XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    }
    // Recorded whether or not finish() then reports an error, so the destructor releases a press
    // whose outcome is in doubt.
    if (down)
        held_.insert(source);
    else
        held_.erase(source);
    return finish(down ? "press" : "release");
}

bool XSession::press(const InputSource& source) { return send_input(source, true); }
bool XSession::release(const InputSource& source) { return send_input(source, false); }

std::optional<Image> XSession::grab(WindowId window) {
    Display* display = connection_->display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || !finish("grab: attributes")) return std::nullopt;
    // The server refuses to read a window that is not viewable. One lying partly off the screen is
    // refused as well, and ends as an empty result at the check after XGetImage.
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
    std::unique_ptr<XImage, XImageDeleter> raw(XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                                         static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    if (!finish("grab: get image") || !raw) return std::nullopt;

    const ChannelMask red(attributes.visual->red_mask);
    const ChannelMask green(attributes.visual->green_mask);
    const ChannelMask blue(attributes.visual->blue_mask);
    Image image(raw->width, raw->height);
    // The usual case (32 bits a pixel in the machine's byte order) is read directly; XGetPixel
    // handles every other layout, slowly.
    const bool direct =
        raw->bits_per_pixel == 32 && (raw->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
    for (int y = 0; y < raw->height; ++y) {
        // Rows may be padded, so each starts at a multiple of bytes_per_line rather than of the
        // width times four.
        const char* row = raw->data + static_cast<std::ptrdiff_t>(y) * raw->bytes_per_line;
        for (int x = 0; x < raw->width; ++x) {
            unsigned long pixel = 0;
            if (direct) {
                std::uint32_t word = 0;
                std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof word);
                pixel = word;
            } else {
                pixel = XGetPixel(raw.get(), x, y);
            }
            image.set(x, y, {red.decode(pixel), green.decode(pixel), blue.decode(pixel)});
        }
    }
    return image;
}

std::optional<bool> XSession::cursor_hidden() {
    XFixesCursorImage* cursor = XFixesGetCursorImage(connection_->display);
    if (!finish("cursor image") || cursor == nullptr) return std::nullopt;
    // Hidden means fully transparent: the loop stops at the first pixel with any alpha, and a
    // cursor image without pixels counts as hidden.
    bool hidden = true;
    const std::size_t count = static_cast<std::size_t>(cursor->width) * cursor->height;
    for (std::size_t i = 0; i < count && hidden; ++i)  // ARGB in the low 32 bits of each element
        hidden = ((cursor->pixels[i] >> 24) & 0xffu) == 0;
    XFree(cursor);
    return hidden;
}

// Asks the program behind the window whether it still handles its events: one that supports
// _NET_WM_PING sends the message back to the root window. False can mean a hung program, one that
// does not take part, or a window that is gone.
bool XSession::ping(WindowId window, const Deadline& deadline) {
    Connection& c = *connection_;
    // The answer goes to the root window, to every client that listens there for changes to its children.
    XSelectInput(c.display, c.root, SubstructureNotifyMask);
    const long token = ++c.pings_sent;
    // The token in place of a timestamp: the answer carries it back unchanged.
    send_wm_protocol(c.display, window, c.wm_protocols, c.net_wm_ping, token, static_cast<long>(window));
    const auto answer_read = [&] {
        XEvent answer{};
        // Goes through all queued client messages and drops those that do not match, such as the
        // answer to a ping that had timed out.
        while (XCheckTypedWindowEvent(c.display, c.root, ClientMessage, &answer)) {
            if (answer.xclient.message_type == c.wm_protocols &&
                answer.xclient.data.l[0] == static_cast<long>(c.net_wm_ping) && answer.xclient.data.l[1] == token)
                return true;
        }
        return false;
    };
    // finish() comes first, so a ping to a vanished window fails at once instead of using up the
    // deadline.
    const bool answered = finish("ping") && wait_until(answer_read, deadline);
    XSelectInput(c.display, c.root, NoEventMask);
    // True empties the whole event queue of this connection, so no event may be left waiting there
    // across a ping.
    XSync(c.display, True);  // and drops whatever else the root reported meanwhile
    return answered;
}

bool XSession::resize(WindowId window, Size size) {
    XResizeWindow(connection_->display, window, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    // True means the server took the request without an error. A window manager may still choose
    // another size, so client_size() tells what came of it. A width or height of 0 is an error.
    return finish("resize");
}

bool XSession::request_close(WindowId window) {
    const Connection& c = *connection_;
    // A request the program may answer in its own way, for instance by asking the user; true says
    // only that the message was sent.
    send_wm_protocol(c.display, window, c.wm_protocols, c.wm_delete_window, CurrentTime, 0);
    return finish("close request");
}

bool XSession::focus(WindowId window) {
    // Focusing a window that is not viewable is an error and returns false. If the window goes
    // away later, the focus falls to whichever window is under the pointer.
    XSetInputFocus(connection_->display, window, RevertToPointerRoot, CurrentTime);
    return finish("focus");
}

}  // namespace tessarix::e2e
