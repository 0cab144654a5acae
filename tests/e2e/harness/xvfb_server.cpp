// Starts Xvfb with -displayfd so the server itself picks a free display and says which.
#include "harness/xvfb_server.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tessarix::e2e {
namespace {

// Owns both ends of a pipe. Close-on-exec keeps them out of unrelated child processes; the write
// end is handed to Xvfb explicitly.
class Pipe {
public:
    Pipe() {
        if (pipe2(fds_, O_CLOEXEC) < 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    [[nodiscard]] int read_fd() const { return fds_[0]; }
    [[nodiscard]] int write_fd() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) close(fd);
        // Marks the end as closed, so the destructor does not close a number that may by then
        // belong to another file.
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Xvfb writes the display number and a newline once it is ready for clients.
std::optional<int> read_display_number(int fd, const Deadline& deadline) {
    // The number can arrive in pieces: "9" and then "9\n" must give 99, so text is collected up to
    // the newline.
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // Recomputed on each pass, so interrupted calls and partial reads do not extend the
        // deadline. The check below also keeps a negative timeout, which means waiting forever,
        // away from poll.
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining()).count();
        if (wait_ms <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(wait_ms));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;  // the server went away before saying anything
        text.append(buffer, static_cast<std::size_t>(got));
    }
    try {
        // stoi stops at the newline and throws when there are no digits or the number is too
        // large.
        return std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// This probe may be the server's only client; -noreset keeps the server from resetting when it
// disconnects.
bool accepts_connections(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

// Both waits share one deadline. The screen argument reads like 1280x1024x24 with the default
// options.
XvfbServer::XvfbServer(const XvfbOptions& options, const Deadline& deadline) {
    Pipe ready;
    const std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
    // -noreset: the server must outlive each game process that is its only client.
    process_ = std::make_unique<ChildProcess>(ProcessSpec{
        .argv = {"Xvfb", "-displayfd", std::to_string(ready.write_fd()), "-screen", "0", screen, "-nolisten", "tcp",
                 "+extension", "GLX", "-noreset"},
        .inherited_fds = {ready.write_fd()},
    });
    // While this process holds a write end, read() cannot report end of file, and an Xvfb that
    // died early would cost the whole deadline.
    ready.close_write();

    const auto number = read_display_number(ready.read_fd(), deadline);
    if (!number) {
        // The destructor does not run when a constructor throws, so the server is ended here.
        process_->kill_now();
        throw std::runtime_error("Xvfb did not report a display before the deadline; its log:\n" +
                                 process_->stderr_text());
    }
    // Must be set before the wait below, because display_name() is built from it.
    display_number_ = *number;
    if (!wait_until([this] { return accepts_connections(display_name()); }, deadline)) {
        process_->kill_now();
        throw std::runtime_error("Xvfb on " + display_name() + " does not accept connections; its log:\n" +
                                 process_->stderr_text());
    }
}

XvfbServer::~XvfbServer() {
    // SIGTERM lets the server remove its lock file and socket.
    process_->terminate();
}

}  // namespace tessarix::e2e
