// A long run of the real game under random input: clicks with every input, other keys and buttons,
// Space, pointer moves, resizes down to 1 x 1 and up, minimising and restoring. The game stays up
// throughout, its resident memory settles, and afterwards it still plays and closes with status 0.
// The seed is printed; TESSARIX_SOAK_SEED=<seed> repeats a run's choices.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/game_fixture.hpp"
#include "harness/overlay_reader.hpp"
#include "window_minimiser.hpp"

namespace tessarix::e2e {
namespace {

constexpr Clock::duration soak_duration = 150s;
// Every so often the soak pauses at a checkpoint: the window shown at its usual size, nothing held, a
// moment of ordinary frames. Resident memory is compared there only, because in between it follows the
// window size: the driver's framebuffers for a 1600 x 1200 window come to some 100 MiB.
constexpr Clock::duration checkpoint_period = 10s;
constexpr Clock::duration rest_time = 1s;
// Checkpoints in the warm-up are left out: the first large window, the first sounds, the driver's shader
// compiles and the glyph atlas take memory once. It lasts from the start until this long after the opening.
constexpr Clock::duration warm_up_after_opening = 10s;
// The lowest of the last three checkpoints may exceed the lowest of the first three after the warm-up
// by at most this much; the lowest, because a checkpoint now and then still holds a framebuffer of the
// size before. Measured on this game, once the warm-up has filled the glyph atlas: within 2 MiB over the
// run. A playback (its copy of a clip and its decoder's memory) comes to some 200 KiB and the soak clicks
// some 60 lit cells after the warm-up, and a multisampled 640 x 660 framebuffer to some 7 MiB: a leak of
// one playback per hit, or of a framebuffer per resize, would exceed the bound twice over or more.
constexpr long rss_growth_bound_kib = 6 * 1024;
constexpr std::size_t checkpoints_compared = 3;

const Size default_size{640, 660};
const Size largest_size{1600, 1200};

const InputSource click_inputs[] = {InputSource::mouse_button(1), InputSource::mouse_button(3), InputSource::key(XK_z),
                                    InputSource::key(XK_x)};
// Inputs the game ignores, the wheel included (buttons 4 and 5).
const InputSource other_inputs[] = {
    InputSource::mouse_button(2), InputSource::mouse_button(4), InputSource::mouse_button(5),
    InputSource::key(XK_a),       InputSource::key(XK_Return),  InputSource::key(XK_Escape),
    InputSource::key(XK_Shift_L), InputSource::key(XK_Tab),     InputSource::key(XK_F1)};
const InputSource space = InputSource::key(XK_space);

std::uint64_t soak_seed() {
    if (const char* text = std::getenv("TESSARIX_SOAK_SEED")) return std::strtoull(text, nullptr, 10);
    return (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
}

std::optional<long> resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

class SoakE2eTest : public GameFixture {
protected:
    // The game as a player runs it: its memory must come back after resizing without any tunable.
    GameOptions game_options() const override { return native_game_options(TESSARIX_EXE); }

    void SetUp() override {
        GameFixture::SetUp();
        if (HasFatalFailure()) return;
        minimiser_ = std::make_unique<WindowMinimiser>(display_name());
        seed_ = soak_seed();
        rng_.seed(seed_);
        std::cout << "soak seed " << seed_ << " (TESSARIX_SOAK_SEED=" << seed_ << " repeats its choices)" << std::endl;
        RecordProperty("seed", std::to_string(seed_));
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[static_cast<std::size_t>(uniform(0, static_cast<int>(N) - 1))];
    }
    Clock::duration millis(int low, int high) { return std::chrono::milliseconds(uniform(low, high)); }

    // Whether the game process is still there; every step checks.
    [[nodiscard]] ::testing::AssertionResult alive(const char* after) {
        if (game().process().running()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the game ended after " << after << " (seed " << seed_ << "): " << game().describe();
    }

    const InputSource& any_input() {
        const int roll = uniform(0, 9);
        if (roll < 6) return pick(click_inputs);
        if (roll < 9) return pick(other_inputs);
        return space;
    }

    void press_random() {
        if (held_.size() >= 3) return;
        const InputSource& source = any_input();
        if (std::find(held_.begin(), held_.end(), source) != held_.end()) return;
        if (game().x().press(source)) held_.push_back(source);
    }

    void release_random() {
        if (held_.empty()) return;
        const auto at = held_.begin() + uniform(0, static_cast<int>(held_.size()) - 1);
        game().x().release(*at);
        held_.erase(at);
    }

    void release_all() {
        for (const InputSource& source : held_) game().x().release(source);
        held_.clear();
    }

    // A press and release, sometimes within one frame (no click by design), sometimes held a while.
    void click_random() {
        const InputSource& source = any_input();
        if (std::find(held_.begin(), held_.end(), source) != held_.end()) return;
        game().x().press(source);
        sleep_for(millis(0, 150));
        game().x().release(source);
    }

    void move_random() {
        const Size size = game().x().client_size(game().window()).value_or(default_size);
        game().x().move_pointer(game().window(), {uniform(-40, size.width + 40), uniform(-40, size.height + 40)});
    }

    // A hit on purpose, so that clips play many times over: first a window large enough to read the
    // board off and a fresh game, if need be.
    void aimed_hit() {
        const auto readable = [](const std::optional<Frame>& frame) {
            return frame && frame->image.width() >= 64 && frame->image.height() >= 64;
        };
        auto frame = game().grab_frame();
        if (!readable(frame)) {
            const Size size{uniform(200, largest_size.width), uniform(200, largest_size.height)};
            game().x().resize(game().window(), size);
            wait_until(
                [&] {
                    frame = game().grab_frame();
                    return frame && frame->image.width() == size.width && frame->image.height() == size.height;
                },
                Deadline(1s));
            if (!readable(frame)) return;
        }
        if (!is_running_board(frame->board)) {
            game().x().press(space);
            sleep_for(60ms);
            game().x().release(space);
            wait_until(
                [&] {
                    frame = game().grab_frame();
                    return !readable(frame) || is_running_board(frame->board);
                },
                Deadline(1s));
            if (!readable(frame) || !is_running_board(frame->board)) return;
        }
        const std::vector<Cell> lit = cells_with(frame->board, CellLook::Lit);
        const Cell target = lit[static_cast<std::size_t>(uniform(0, static_cast<int>(lit.size()) - 1))];
        game().x().move_pointer(game().window(), game().geometry().centre(target));
        const InputSource& source = pick(click_inputs);
        if (std::find(held_.begin(), held_.end(), source) != held_.end()) return;
        ++aimed_clicks_;
        game().x().press(source);
        sleep_for(millis(30, 80));
        game().x().release(source);
    }

    void resize_random() {
        const int roll = uniform(0, 19);
        Size size{uniform(1, largest_size.width), uniform(1, largest_size.height)};
        if (roll < 2)
            size = {1, 1};
        else if (roll < 4)
            size.width = 1;
        else if (roll < 6)
            size.height = 1;
        else if (roll < 9)
            size = default_size;
        else if (roll < 11)
            size = largest_size;
        game().x().resize(game().window(), size);
    }

    void show_window() {
        minimiser_->restore(game().window());
        // Keys go to the focus window, which must be viewable to take it; with no window manager
        // nobody else gives it back.
        wait_until([&] { return game().x().focus(game().window()); }, Deadline(2s));
    }

    void minimise_for_a_while() {
        minimiser_->minimise(game().window());
        sleep_for(millis(50, 1500));
        show_window();
    }

    void random_step() {
        const int roll = uniform(0, 99);
        if (roll < 15)
            press_random();
        else if (roll < 27)
            release_random();
        else if (roll < 42)
            click_random();
        else if (roll < 62)
            aimed_hit();
        else if (roll < 75)
            move_random();
        else if (roll < 86)
            resize_random();
        else if (roll < 91)
            minimise_for_a_while();
        else
            sleep_for(millis(0, 250));
    }

    // The glyph cache keeps the score's digits at every size it has drawn, in an atlas that grows up to
    // 2048 x 2048 and then starts afresh: by design, and by 8 MiB with the driver's copy of it. Drawing the
    // score at a few hundred board sizes fills it in the warm-up, so that it grows no more later.
    void fill_glyph_atlas() {
        for (int side = 1200; side >= 200; side -= 4) {
            const Size size{side, side};
            game().x().resize(game().window(), size);
            sleep_for(40ms);  // a few frames at the game's pace in this server
        }
    }

    // Resident memory in a fixed state: shown at 640 x 660, nothing held, after some ordinary frames.
    std::optional<long> resident_at_rest(pid_t pid) {
        release_all();
        show_window();
        game().x().resize(game().window(), default_size);
        const auto shown = game().wait_for_frame([](const Frame& f) {
            return f.image.width() == default_size.width && f.image.height() == default_size.height;
        });
        if (!shown) return std::nullopt;
        sleep_for(rest_time);
        return resident_kib(pid);
    }

    std::unique_ptr<WindowMinimiser> minimiser_;
    std::uint64_t seed_ = 0;
    std::mt19937_64 rng_;
    std::vector<InputSource> held_;
    int aimed_clicks_ = 0;  // on lit cells, of a running game
};

TEST_F(SoakE2eTest, StaysUpWithSettledMemoryAndStillPlays) {
    const pid_t pid = game().process().pid();
    const auto start = Clock::now();
    // The costly states once at the start, so the warm-up covers them whatever the seed.
    game().x().resize(game().window(), largest_size);
    sleep_for(1s);
    game().x().resize(game().window(), {1, 1});
    sleep_for(500ms);
    minimise_for_a_while();
    fill_glyph_atlas();
    ASSERT_TRUE(alive("the opening resizes"));
    const auto measured_from = Clock::now() + warm_up_after_opening;

    std::vector<long> rest_kib;  // at each checkpoint after the warm-up
    int steps = 0;
    while (Clock::now() - start < soak_duration) {
        const auto until = std::min(Clock::now() + checkpoint_period, start + soak_duration);
        while (Clock::now() < until) {
            random_step();
            ++steps;
            ASSERT_TRUE(alive("a random step")) << "step " << steps;
        }
        const auto kib = resident_at_rest(pid);
        ASSERT_TRUE(alive("a checkpoint"));
        ASSERT_TRUE(kib) << "no 640 x 660 frame or no VmRSS at a checkpoint: " << game().describe();
        if (Clock::now() >= measured_from) rest_kib.push_back(*kib);
    }

    std::ostringstream series;
    for (const long kib : rest_kib) series << ' ' << kib;
    std::cout << steps << " random steps, " << aimed_clicks_
              << " of them clicks on lit cells; resident KiB at rest after the warm-up:" << series.str() << std::endl;
    ASSERT_GE(rest_kib.size(), 2 * checkpoints_compared) << "too few checkpoints to judge:" << series.str();
    const auto last = rest_kib.end() - static_cast<std::ptrdiff_t>(checkpoints_compared);
    const long growth = *std::min_element(last, rest_kib.end()) -
                        *std::min_element(rest_kib.begin(), rest_kib.begin() + checkpoints_compared);
#if TESSARIX_SOAK_MEASURES_RSS
    EXPECT_LE(growth, rss_growth_bound_kib)
        << "resident memory at rest kept growing (KiB):" << series.str() << " (seed " << seed_ << ")";
#else
    // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB, so resident memory
    // grows by design; LeakSanitizer's check at exit, which the status 0 below includes, stands in.
    std::cout << "growth " << growth << " KiB, not judged in a sanitizer build" << std::endl;
#endif

    // Still playing at the usual size: a fresh game if need be, then a hit.
    ASSERT_TRUE(game().x().resize(game().window(), default_size)) << game().x().last_error();
    // The soak may have left the pointer, and so the game's disc, on the spot where a cell is read.
    ASSERT_TRUE(game().x().move_pointer(
        game().window(), BoardGeometry::of_window(default_size.width, default_size.height).centre({0, 0})))
        << game().x().last_error();
    const auto settled = game().wait_for_frame([](const Frame& f) {
        return f.image.width() == default_size.width && f.image.height() == default_size.height &&
               count_of(f.board, CellLook::Unclear) == 0;
    });
    ASSERT_TRUE(settled) << "no whole board at 640 x 660 after the soak: " << game().describe();
    // Always a fresh game: one the soak left running has its clock running too, and could end between the
    // board read here and the click. A fresh game's clock waits for its first hit (its time bar is full).
    const int board = BoardGeometry::of_window(default_size.width, default_size.height).board_size();
    const auto running = game().press_until(space, [board](const Frame& f) {
        return is_running_board(f.board) && f.background == BackgroundLook::Plain &&
               bar_end(f.image, StripGeometry(board).time_row(), board) >= board - board / 50;
    });
    ASSERT_TRUE(running) << "Space gave no fresh game after the soak: " << game().describe();
    const Cell lit = cells_with(running->board, CellLook::Lit).front();
    const auto index = static_cast<std::size_t>(index_of(lit));
    EXPECT_TRUE(game().click_cell_until(
        lit, click_inputs[0],
        [index](const Frame& f) { return f.board[index] == CellLook::Dark && is_running_board(f.board); }))
        << "no hit after the soak: " << game().describe();

    expect_game_to_end();
    ASSERT_TRUE(game().request_close()) << game().x().last_error();
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
}

}  // namespace
}  // namespace tessarix::e2e
