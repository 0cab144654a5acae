// The game as a person meets it: a window to look at and to click.
#include "harness/game_session.hpp"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "harness/overlay_reader.hpp"

namespace tessarix::e2e {

// Starts the game on a given display, drives it with X input and judges it by what screenshots of
// its window show. Waiting is done by polling: wait_for_frame grabs and reads the window again and
// again until a predicate accepts the frame, the game ends or the patience runs out.
// wait_until_ready finds the window that grabbing, pointing and closing refer to, so it has to
// succeed before those are used. Presses and releases share the time of the last release, which
// keeps quick successive clicks apart.
int board_size_of(const Frame& frame) {
    return BoardGeometry::of_window(frame.image.width(), frame.image.height()).board_size();
}

int time_bar_end(const Frame& frame) {
    const int board_size = board_size_of(frame);
    return bar_end(frame.image, StripGeometry(board_size).time_row(), board_size);
}

bool is_fresh_game(const Frame& frame) {
    return is_running_board(frame.board) && frame.background == BackgroundLook::Plain &&
           time_bar_end(frame) == frame.image.width();
}

GameOptions native_game_options(const std::string& executable) {
    GameOptions options;
    options.command = {executable};
    // The machine has no sound card; the dummy driver accepts the sound and drops it.
    options.set_env = {{"SDL_AUDIODRIVER", "dummy"}};
    // A developer's own session must not pull the game onto another display server.
    options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    return options;
}

ProcessSpec game_process_spec(const GameOptions& options, const std::optional<std::string>& display,
                              const std::filesystem::path& runtime_dir) {
    ProcessSpec spec{.argv = options.command, .set_env = options.set_env, .unset_env = options.unset_env};
    if (display)
        spec.set_env["DISPLAY"] = *display;
    else
        spec.unset_env.push_back("DISPLAY");
    // try_emplace keeps an XDG_RUNTIME_DIR that the options already chose, whereas DISPLAY above
    // is overwritten.
    spec.set_env.try_emplace("XDG_RUNTIME_DIR", runtime_dir.string());
    return spec;
}

GameSession::GameSession(const std::string& display_name, GameOptions options) : options_(std::move(options)) {
    // The display is opened first, so if that throws no game has been started.
    x_ = std::make_unique<XSession>(display_name);
    process_ = std::make_unique<ChildProcess>(game_process_spec(options_, display_name, runtime_dir_.path()));
}

GameSession::~GameSession() {
    // Let go of any held input before the process goes, so the server is clean for the next.
    x_.reset();
    process_.reset();
}

bool GameSession::wait_until_ready() {
    const Deadline deadline(options_.patience);
    std::optional<WindowId> found;
    wait_until(
        [&] {
            // A game that has ended stops the wait at once; found stays empty, and the message
            // below then carries the exit status and stderr.
            if (!process_->running()) return true;
            // The zero deadline leaves the waiting to the outer loop, which also watches the
            // process.
            found = x_->find_window(options_.window_title, Deadline(Clock::duration::zero()));
            return found.has_value();
        },
        deadline);
    if (!found) {
        problem_ = "no window titled '" + options_.window_title + "' appeared; " + describe();
        return false;
    }
    window_ = *found;
    // Keys go to the focus window; with no window manager nobody else sets it.
    wait_until([&] { return x_->focus(window_); }, deadline);
    // This wait starts a patience of its own, so the whole call can take about twice
    // options_.patience.
    if (!wait_for_frame([](const Frame& frame) { return is_running_board(frame.board); })) {
        problem_ = "the window never showed a board with three lit cells; " + describe();
        return false;
    }
    return true;
}

std::optional<Frame> GameSession::grab_frame() {
    auto image = x_->grab(window_);
    if (!image) return std::nullopt;
    // The image moves into the frame before it is read, so the readers below must use frame.image
    // and not the emptied local.
    Frame frame{std::move(*image), {}, BackgroundLook::Unclear};
    frame.board = read_board(frame.image);
    frame.background = read_background(frame.image);
    return frame;
}

std::optional<Frame> GameSession::wait_for_frame(const FramePredicate& accept) {
    std::optional<Frame> accepted;
    wait_until(
        [&] {
            // Ends the wait with accepted still empty, so callers get the same empty result for a
            // game that ended as for a timeout; describe() tells them apart.
            if (!process_->running()) return true;
            auto frame = grab_frame();
            if (frame && accept(*frame)) accepted = std::move(frame);
            return accepted.has_value();
        },
        Deadline(options_.patience));
    return accepted;
}

BoardGeometry GameSession::geometry() {
    const auto size = x_->client_size(window_);
    // A window whose size cannot be read gives a geometry for a board of size 0 instead of an
    // error.
    return size ? BoardGeometry::of_window(size->width, size->height) : BoardGeometry(0);
}

bool GameSession::point_at(Cell cell) { return x_->move_pointer(window_, geometry().centre(cell)); }

bool GameSession::press(const InputSource& source) {
    // With a click_hold of 150 ms, a press asked for 40 ms after the last release sleeps for about
    // 110 ms first.
    const auto earliest = last_release_ + options_.click_hold;
    if (Clock::now() < earliest) sleep_for(earliest - Clock::now());
    return x_->press(source);
}

bool GameSession::release(const InputSource& source) {
    const bool ok = x_->release(source);
    // Taken after the release has been sent, so the gap before the next press is not cut short by
    // the time sending took.
    last_release_ = Clock::now();
    return ok;
}

std::optional<Frame> GameSession::press_until(const InputSource& source, const FramePredicate& effect) {
    if (!press(source)) return std::nullopt;
    auto frame = wait_for_frame(effect);
    // Released whether or not the effect showed, so a timeout leaves no button or key held for the
    // next step.
    release(source);
    return frame;
}

std::optional<Frame> GameSession::click_cell_until(Cell cell, const InputSource& source, const FramePredicate& effect) {
    if (!point_at(cell)) return std::nullopt;
    return press_until(source, effect);
}

bool GameSession::click(const InputSource& source) {
    if (!press(source)) return false;
    sleep_for(options_.click_hold);
    return release(source);
}

// The click is skipped when the pointer could not be moved, as it would land wherever the pointer
// was.
bool GameSession::click_cell(Cell cell, const InputSource& source) { return point_at(cell) && click(source); }

bool GameSession::request_close() { return x_->request_close(window_); }

std::optional<int> GameSession::wait_exit() { return process_->wait_exit(Deadline(options_.patience)); }

std::string GameSession::describe() {
    std::ostringstream text;
    text << process_->describe();
    if (process_->running()) {
        text << " is running";
    } else {
        // The child has already ended, so a zero deadline is enough to fetch its status; -1 stands
        // for a status that could not be had.
        text << " ended with status " << process_->wait_exit(Deadline(Clock::duration::zero())).value_or(-1);
    }
    const std::string err = process_->stderr_text();
    if (!err.empty()) text << "; its stderr:\n" << err;
    if (!x_->last_error().empty()) text << "\nlast X error: " << x_->last_error();
    return text.str();
}

}  // namespace tessarix::e2e
