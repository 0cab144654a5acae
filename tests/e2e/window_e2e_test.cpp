// The game's window as the desktop changes it under the game: resized to a larger size, where the board
// grows with the window and a click lands where the cell is now, and minimised, while the game's clock
// goes on as if the window were shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/overlay_reader.hpp"
#include "window_minimiser.hpp"

namespace tessarix::e2e {
namespace {

// One game's clock, as the game counts it.
constexpr Clock::duration round_time = 15s;

bool reads_clearly(const Frame& frame) {
    return count_of(frame.board, CellLook::Unclear) == 0 && frame.background != BackgroundLook::Unclear;
}

class WindowE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }

    // Hits the lit cell and waits for the frame that shows it: the cell dark, three others lit.
    std::optional<Frame> hit(Cell lit) {
        const auto index = static_cast<std::size_t>(index_of(lit));
        return game().click_cell_until(lit, left_button, [index](const Frame& f) {
            return f.board[index] == CellLook::Dark && is_running_board(f.board);
        });
    }
};

// Made larger, the window shows the whole board at its new size, its time bar under it; a lit cell whose
// centre lies beyond the window's old right or bottom edge is hit there.
TEST_F(WindowE2eTest, AWindowMadeLargerShowsAndPlaysTheBoardAtItsNewSize) {
    const auto old_size = game().x().client_size(game().window());
    ASSERT_EQ(old_size, (Size{640, 660}));
    // Taller than wide, as the window starts: the board is 800 square, the bars under it in view, and it
    // fits the screen from wherever the window was placed.
    const Size new_size{800, 840};
    ASSERT_TRUE(game().x().resize(game().window(), new_size)) << game().x().last_error();
    const auto shown = game().wait_for_frame([&](const Frame& f) {
        return f.image.width() == new_size.width && f.image.height() == new_size.height && is_fresh_game(f);
    });
    ASSERT_TRUE(shown) << "no fresh game drawn at " << new_size.width << " x " << new_size.height
                       << " (board read at 800 square, time bar full under it): " << game().describe();

    const BoardGeometry geometry = BoardGeometry::of_window(new_size.width, new_size.height);
    const auto beyond_old_window = [&](Cell cell) {
        const Point centre = geometry.centre(cell);
        return centre.x >= old_size->width || centre.y >= old_size->height;
    };
    // The lights are random: cells in the old window's part of the board are hit until one lights beyond it.
    Frame board = *shown;
    std::optional<Cell> target;
    for (int hits = 0; hits < 10; ++hits) {
        const std::vector<Cell> lit = cells_with(board.board, CellLook::Lit);
        const auto beyond = std::find_if(lit.begin(), lit.end(), beyond_old_window);
        if (beyond != lit.end()) {
            target = *beyond;
            break;
        }
        const auto after = hit(lit.front());
        ASSERT_TRUE(after) << "hitting lit " << lit.front() << " at the new size showed nothing:\n"
                           << to_text(board.board) << game().describe();
        board = *after;
    }
    ASSERT_TRUE(target) << "no cell lit beyond the old window after ten hits:\n" << to_text(board.board);

    EXPECT_TRUE(hit(*target)) << "clicking lit " << *target << " at " << geometry.centre(*target).x << ", "
                              << geometry.centre(*target).y << " did not hit it:\n"
                              << to_text(board.board) << game().describe();
}

struct MinimisedCase {
    const char* name;
    bool hit_first;  // a hit before the window is minimised starts the game's clock, which then runs out
};

void PrintTo(const MinimisedCase& minimised, std::ostream* out) { *out << minimised.name; }

const MinimisedCase minimised_cases[] = {
    {"AfterAHit", true},
    {"BeforeAnyHit", false},
};

class MinimisedE2eTest : public WindowE2eTest, public ::testing::WithParamInterface<MinimisedCase> {
protected:
    void SetUp() override {
        WindowE2eTest::SetUp();
        if (HasFatalFailure()) return;
        minimiser_ = std::make_unique<WindowMinimiser>(display_name());
    }

    std::unique_ptr<WindowMinimiser> minimiser_;
};

// Minimised for longer than a whole clock, then restored: the first frame shown again is a game ended by
// time when a hit had started its clock, and the same fresh game, still waiting, when none had.
TEST_P(MinimisedE2eTest, TheClockGoesOnWhileTheWindowIsMinimised) {
    const MinimisedCase& minimised = GetParam();
    Frame before = settled_frame();
    ASSERT_TRUE(is_fresh_game(before)) << to_text(before.board) << "time bar ends at " << time_bar_end(before);
    if (minimised.hit_first) {
        const auto after = hit(cells_with(before.board, CellLook::Lit).front());
        ASSERT_TRUE(after) << "the hit showed nothing: " << game().describe();
        before = *after;
    }
    // From the frame that showed the hit, which comes after the hit itself: a clock that goes on has run
    // out by the deadline.
    const Deadline past_the_clock(round_time + 2s);

    minimiser_->minimise(game().window());
    ASSERT_TRUE(wait_until([&] { return !game().grab_frame(); }, Deadline())) << "the window was never hidden";
    // Nothing of the game is in view meanwhile; it only has to stay up.
    EXPECT_FALSE(wait_until([&] { return !game().process().running(); }, past_the_clock, 100ms))
        << "the game ended while minimised: " << game().describe();
    minimiser_->restore(game().window());

    const auto shown = game().wait_for_frame(reads_clearly);
    ASSERT_TRUE(shown) << "no clear frame after the window was restored: " << game().describe();
    const Frame& after = *shown;
    if (minimised.hit_first) {
        // Ended by time, not by a miss: no red cell, the three lights as they were, the time bar gone.
        EXPECT_EQ(after.background, BackgroundLook::GameOverTint)
            << "the game still ran when shown again; the time bar ends at " << time_bar_end(after) << " of "
            << after.image.width();
        EXPECT_EQ(to_text(after.board), to_text(before.board));
        EXPECT_EQ(time_bar_end(after), StripGeometry(board_size_of(after)).bar_start());
    } else {
        EXPECT_TRUE(is_fresh_game(after))
            << to_text(after.board) << "background " << after.background << ", time bar ends at " << time_bar_end(after)
            << " of " << after.image.width();
        EXPECT_EQ(to_text(after.board), to_text(before.board));
    }
}

INSTANTIATE_TEST_SUITE_P(Minimised, MinimisedE2eTest, ::testing::ValuesIn(minimised_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix::e2e
