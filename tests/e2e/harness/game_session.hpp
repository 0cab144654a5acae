// One run of the game on a test display, seen and driven through its window: start it, wait
// for its first frame, read the board, click cells, close it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/board_reader.hpp"
#include "harness/child_process.hpp"
#include "harness/image.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wait.hpp"
#include "harness/x_session.hpp"

namespace tessarix::e2e {

struct GameOptions {
    std::vector<std::string> command;  // {path to tessarix} or {"wine", path to tessarix.exe}
    std::map<std::string, std::string> set_env;
    std::vector<std::string> unset_env;
    std::string window_title = "Tessarix";
    // A press and release within one frame is no click by design; a click holds this long
    // when there is no visible effect to wait for. Slower runs (Wine) may want more.
    Clock::duration click_hold = 150ms;
    // Generous bound on waiting for anything the game should do promptly.
    Clock::duration patience = default_wait;
};

// The native Linux build with silent audio; the display is filled in by GameSession.
[[nodiscard]] GameOptions native_game_options(const std::string& executable);

// How to start the game: its options, the display (none: DISPLAY removed) and a private
// XDG_RUNTIME_DIR, which a desktop session always has and whose absence makes libraries
// probing for Wayland write to stderr.
[[nodiscard]] ProcessSpec game_process_spec(const GameOptions& options, const std::optional<std::string>& display,
                                            const std::filesystem::path& runtime_dir);

// What a grab of the window shows, already read.
struct Frame {
    Image image;
    BoardLooks board = unclear_board();
    BackgroundLook background = BackgroundLook::Unclear;
};

using FramePredicate = std::function<bool(const Frame&)>;

// The board's side at the size of the window the frame shows.
[[nodiscard]] int board_size_of(const Frame& frame);
// Where the time bar under the board ends, in pixels from the window's left edge.
[[nodiscard]] int time_bar_end(const Frame& frame);
// A game nobody has hit yet: a running board, no tint, the time bar full (the clock waits for a game's first hit).
[[nodiscard]] bool is_fresh_game(const Frame& frame);

class GameSession {
public:
    // Starts the game on the display; throws std::runtime_error if it cannot be started or
    // the display cannot be opened. Does not wait for the window.
    GameSession(const std::string& display_name, GameOptions options);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Waits for the window and for a first frame showing a game in progress. On false,
    // problem() says what was missing.
    [[nodiscard]] bool wait_until_ready();

    [[nodiscard]] ChildProcess& process() { return *process_; }
    [[nodiscard]] XSession& x() { return *x_; }
    [[nodiscard]] WindowId window() const { return window_; }
    [[nodiscard]] const GameOptions& options() const { return options_; }

    [[nodiscard]] std::optional<Frame> grab_frame();
    // The first frame the predicate accepts, or nothing by the deadline or once the game ends.
    [[nodiscard]] std::optional<Frame> wait_for_frame(const FramePredicate& accept);
    [[nodiscard]] BoardGeometry geometry();

    bool point_at(Cell cell);
    // Input the game is sure to see: a press comes at least click_hold after the last
    // release, so the release spans frames too (a release and press between two frames is
    // no release to a game that samples held inputs once a frame).
    bool press(const InputSource& source);
    bool release(const InputSource& source);
    // Press, hold until a frame shows the effect, release; the frame that showed it.
    std::optional<Frame> press_until(const InputSource& source, const FramePredicate& effect);
    std::optional<Frame> click_cell_until(Cell cell, const InputSource& source, const FramePredicate& effect);
    // Press, hold for options().click_hold, release: for clicks whose effect is that nothing
    // happens.
    bool click(const InputSource& source);
    bool click_cell(Cell cell, const InputSource& source);

    // Whether the game has read every event the display sent it so far, a focus change among them: it answers
    // a ping within options().patience.
    [[nodiscard]] bool wait_until_caught_up() { return x_->ping(window_, Deadline(options_.patience)); }

    bool request_close();
    [[nodiscard]] std::optional<int> wait_exit();

    // The game's state in words, for failure messages: its exit status and stderr if it ended.
    [[nodiscard]] std::string problem() const { return problem_; }
    [[nodiscard]] std::string describe();

private:
    GameOptions options_;
    TempDir runtime_dir_{"tessarix-runtime"};
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<XSession> x_;
    WindowId window_ = 0;
    std::string problem_;
    Clock::time_point last_release_{};
};

}  // namespace tessarix::e2e
