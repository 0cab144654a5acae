// The game through its window: what a fresh game shows, hits and misses by every click input,
// the end of a game, a new game, and closing the window.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"

namespace tessarix::e2e {
namespace {

bool contains(const std::vector<Cell>& cells, Cell cell) {
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

class BoardE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }

    // Clicks a dark cell and waits until the game shows the miss.
    Frame miss(Cell dark, const InputSource& source = left_button) {
        auto frame = game().click_cell_until(dark, source,
                                             [dark](const Frame& f) { return look_of(f, dark) == CellLook::Wrong; });
        if (!frame) {
            ADD_FAILURE() << "clicking dark " << dark << " with the " << source
                          << " never showed a miss: " << game().describe();
            return {};
        }
        return settled_frame();
    }
};

TEST_F(BoardE2eTest, WindowHasItsTitleAndSize) {
    EXPECT_EQ(game().x().window_title(game().window()), "Tessarix");
    EXPECT_EQ(game().x().client_size(game().window()), (Size{640, 660}));
}

TEST_F(BoardE2eTest, PointerIsHiddenOverTheWindowOnly) {
    XSession& x = game().x();
    const Size size = x.client_size(game().window()).value_or(Size{});
    // Off the window the server's own cursor shows; this proves the hidden reading can fail.
    ASSERT_TRUE(x.move_pointer(game().window(), {size.width + 20, size.height + 20})) << x.last_error();
    EXPECT_TRUE(wait_until([&] { return x.cursor_hidden() == false; }, Deadline()))
        << "no cursor visible off the window";
    ASSERT_TRUE(game().point_at({2, 1})) << x.last_error();
    EXPECT_TRUE(wait_until([&] { return x.cursor_hidden() == true; }, Deadline())) << "cursor visible over the window";
}

TEST_F(BoardE2eTest, StartsWithThreeLitCellsAndNoneWrong) {
    const Frame frame = settled_frame();
    EXPECT_EQ(count_of(frame.board, CellLook::Lit), 3) << to_text(frame.board);
    EXPECT_EQ(count_of(frame.board, CellLook::Wrong), 0) << to_text(frame.board);
    EXPECT_EQ(count_of(frame.board, CellLook::Dark), 13) << to_text(frame.board);
    EXPECT_EQ(frame.background, BackgroundLook::Plain);
}

struct ClickInput {
    const char* name;
    InputSource source;
};

void PrintTo(const ClickInput& input, std::ostream* out) { *out << input.source; }

const ClickInput click_inputs[] = {
    {"LeftButton", left_button},
    {"RightButton", right_button},
    {"KeyZ", key_z},
    {"KeyX", key_x},
};

class ClickInputE2eTest : public BoardE2eTest, public ::testing::WithParamInterface<ClickInput> {};

// Held on a lit cell, the input hits it: the cell goes dark, one other cell lights and the rest stay as they
// were. Moving onto another lit cell while it is held clicks nothing; released, it clicks again.
TEST_P(ClickInputE2eTest, AHitDarkensTheCellLightsAnotherAndHoldingGivesOneClick) {
    const InputSource source = GetParam().source;
    const Frame before = settled_frame();
    ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
    const std::vector<Cell> lit = cells_with(before.board, CellLook::Lit);
    ASSERT_TRUE(game().point_at(lit[0]));
    ASSERT_TRUE(game().press(source));
    const auto hit = game().wait_for_frame(
        [&](const Frame& f) { return look_of(f, lit[0]) == CellLook::Dark && is_running_board(f.board); });
    ASSERT_TRUE(hit) << "the " << source << " on lit " << lit[0] << " never darkened it:\n"
                     << to_text(before.board) << game().describe();

    ASSERT_TRUE(game().point_at(lit[1]));
    sleep_for(game().options().click_hold);  // time for a click that must not come to show
    const Frame held = settled_frame();
    game().release(source);
    EXPECT_EQ(held.background, BackgroundLook::Plain);
    EXPECT_TRUE(is_running_board(held.board)) << to_text(held.board);
    EXPECT_EQ(look_of(held, lit[0]), CellLook::Dark) << to_text(held.board);
    EXPECT_EQ(look_of(held, lit[1]), CellLook::Lit) << "a held " << source << " clicked again\n" << to_text(held.board);
    EXPECT_EQ(look_of(held, lit[2]), CellLook::Lit) << to_text(held.board);
    const std::vector<Cell> lit_after = cells_with(held.board, CellLook::Lit);
    const auto new_lit =
        std::count_if(lit_after.begin(), lit_after.end(), [&](Cell cell) { return !contains(lit, cell); });
    EXPECT_EQ(new_lit, 1) << "before:\n" << to_text(before.board) << "after:\n" << to_text(held.board);

    EXPECT_TRUE(
        game().click_cell_until(lit[1], source, [&](const Frame& f) { return look_of(f, lit[1]) == CellLook::Dark; }))
        << "after the release the " << source << " did not click " << lit[1];
}

INSTANTIATE_TEST_SUITE_P(Inputs, ClickInputE2eTest, ::testing::ValuesIn(click_inputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A miss by a key (the other tests miss with the left button): the cell turns red, the game is over, and
// nothing else on the board changes.
TEST_F(BoardE2eTest, AMissTurnsTheCellRedAndEndsTheGame) {
    const Frame before = settled_frame();
    ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
    const Cell dark = cells_with(before.board, CellLook::Dark).front();
    const Frame after = miss(dark, key_x);
    EXPECT_EQ(look_of(after, dark), CellLook::Wrong) << to_text(after.board);
    BoardLooks expected = before.board;
    expected[static_cast<std::size_t>(index_of(dark))] = CellLook::Wrong;
    EXPECT_EQ(to_text(after.board), to_text(expected));
    EXPECT_EQ(after.background, BackgroundLook::GameOverTint);
}

TEST_F(BoardE2eTest, OtherInputsDoNothing) {
    const Frame before = settled_frame();
    ASSERT_TRUE(is_running_board(before.board)) << to_text(before.board);
    const Cell dark = cells_with(before.board, CellLook::Dark).front();
    const Cell lit = cells_with(before.board, CellLook::Lit).front();
    const InputSource others[] = {middle_button, InputSource::key(XK_a), InputSource::key(XK_c),
                                  InputSource::key(XK_Return), InputSource::key(XK_Escape)};
    for (const InputSource& source : others) {
        ASSERT_TRUE(game().click_cell(dark, source)) << game().x().last_error();
        ASSERT_TRUE(game().click_cell(lit, source)) << game().x().last_error();
        sleep_for(game().options().click_hold);  // time for a click that must not come to show
        const Frame after = settled_frame();
        EXPECT_EQ(to_text(after.board), to_text(before.board)) << "after the " << source;
        EXPECT_EQ(after.background, BackgroundLook::Plain) << "after the " << source;
    }
    // Still listening: a real click works.
    EXPECT_TRUE(game().click_cell_until(lit, left_button, [&](const Frame& f) {
        return look_of(f, lit) == CellLook::Dark && is_running_board(f.board);
    }));
}

TEST_F(BoardE2eTest, ClicksDoNothingOnceTheGameIsOver) {
    const Frame start = settled_frame();
    ASSERT_TRUE(is_running_board(start.board)) << to_text(start.board);
    const Frame over = miss(cells_with(start.board, CellLook::Dark).front());
    const std::vector<Cell> lit = cells_with(over.board, CellLook::Lit);
    const std::vector<Cell> dark = cells_with(over.board, CellLook::Dark);
    ASSERT_EQ(lit.size(), 3u) << to_text(over.board);
    ASSERT_FALSE(dark.empty()) << to_text(over.board);
    for (const ClickInput& input : click_inputs) {
        ASSERT_TRUE(game().click_cell(lit[0], input.source)) << game().x().last_error();
        ASSERT_TRUE(game().click_cell(dark[0], input.source)) << game().x().last_error();
        sleep_for(game().options().click_hold);  // time for a click that must not come to show
        const Frame after = settled_frame();
        EXPECT_EQ(to_text(after.board), to_text(over.board)) << "after the " << input.source;
        EXPECT_EQ(after.background, over.background) << "after the " << input.source;
    }
}

TEST_F(BoardE2eTest, SpaceStartsAFreshGameAfterAMiss) {
    const Frame start = settled_frame();
    ASSERT_TRUE(is_running_board(start.board)) << to_text(start.board);
    miss(cells_with(start.board, CellLook::Dark).front());
    const auto fresh = game().press_until(
        key_space, [](const Frame& f) { return is_running_board(f.board) && f.background == BackgroundLook::Plain; });
    ASSERT_TRUE(fresh) << "Space gave no fresh board: " << game().describe();
    const Frame frame = settled_frame();
    EXPECT_EQ(count_of(frame.board, CellLook::Lit), 3) << to_text(frame.board);
    EXPECT_EQ(count_of(frame.board, CellLook::Wrong), 0) << to_text(frame.board);
    EXPECT_EQ(frame.background, BackgroundLook::Plain);

    // The new game plays: a hit works and a miss ends it again.
    const Cell lit = cells_with(frame.board, CellLook::Lit).front();
    EXPECT_TRUE(game().click_cell_until(lit, left_button, [&](const Frame& f) {
        return look_of(f, lit) == CellLook::Dark && is_running_board(f.board);
    })) << "no hit in the new game";
    const Frame again = settled_frame();
    ASSERT_TRUE(is_running_board(again.board)) << to_text(again.board);
    miss(cells_with(again.board, CellLook::Dark).front());
}

TEST_F(BoardE2eTest, ClosingTheWindowExitsWithStatusZero) {
    expect_game_to_end();
    ASSERT_TRUE(game().request_close()) << game().x().last_error();
    EXPECT_EQ(game().wait_exit(), 0) << game().describe();
}

}  // namespace
}  // namespace tessarix::e2e
