// What the game draws over and around the board, seen through its window: the time bar and the
// combo meter bar under the board, the cursor disc, the score, and the tint over an ended game.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_under_test.hpp"
#include "harness/game_fixture.hpp"
#include "harness/game_inputs.hpp"
#include "harness/overlay_reader.hpp"

namespace tessarix::e2e {
namespace {

Point offset(Point p, int dx, int dy) { return {p.x + dx, p.y + dy}; }

// The score is drawn in the top-left cell; the tests keep the pointer's disc away from it.
constexpr Cell score_cell{0, 0};

class OverlaysE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override { return game_under_test_options(); }

    void SetUp() override {
        GameFixture::SetUp();
        if (HasFatalFailure()) return;
        board_size_ = game().geometry().board_size();
        ASSERT_GT(board_size_, 0);
    }

    [[nodiscard]] BoardGeometry geometry() const { return BoardGeometry(board_size_); }
    [[nodiscard]] StripGeometry strip() const { return StripGeometry(board_size_); }
    [[nodiscard]] int meter_end(const Frame& frame) const {
        return bar_end(frame.image, strip().meter_row(), board_size_);
    }
    [[nodiscard]] int time_end(const Frame& frame) const {
        return bar_end(frame.image, strip().time_row(), board_size_);
    }

    // The first cell with the look that is none of the ones to avoid.
    static std::optional<Cell> pick(const Frame& frame, CellLook look, const std::vector<Cell>& avoid) {
        for (const Cell cell : cells_with(frame.board, look))
            if (std::find(avoid.begin(), avoid.end(), cell) == avoid.end()) return cell;
        return std::nullopt;
    }

    // Hits a lit cell other than the score's and returns the first frame that shows the hit; or, where the clock
    // may run out first (`time_may_run_out`), the first that shows the game over.
    std::optional<Frame> hit(const Frame& before, bool time_may_run_out = false) {
        const auto lit = pick(before, CellLook::Lit, {score_cell});
        if (!lit) {
            ADD_FAILURE() << "no lit cell to hit:\n" << to_text(before.board);
            return std::nullopt;
        }
        const Cell target = *lit;
        auto frame = game().click_cell_until(target, left_button, [&](const Frame& f) {
            return (look_of(f, target) == CellLook::Dark && is_running_board(f.board)) ||
                   (time_may_run_out && f.background == BackgroundLook::GameOverTint);
        });
        if (!frame) ADD_FAILURE() << "hitting lit " << target << " showed nothing: " << game().describe();
        return frame;
    }

    // Puts the pointer on a dark cell and returns the first frame that shows its disc there.
    std::optional<Frame> rest_pointer_on(Cell dark) {
        if (!game().point_at(dark)) {
            ADD_FAILURE() << game().x().last_error();
            return std::nullopt;
        }
        const Point centre = geometry().centre(dark);
        auto frame =
            game().wait_for_frame([&](const Frame& f) { return shows_disc_at(f.image, centre, dark_cell_colour); });
        if (!frame) ADD_FAILURE() << "no disc on dark " << dark << ": " << game().describe();
        return frame;
    }

    // Misses a dark cell and returns a settled frame of the ended game.
    std::optional<Frame> miss(const Frame& before, Cell dark) {
        auto frame = game().click_cell_until(dark, left_button,
                                             [dark](const Frame& f) { return look_of(f, dark) == CellLook::Wrong; });
        if (!frame) {
            ADD_FAILURE() << "clicking dark " << dark << " never showed a miss:\n"
                          << to_text(before.board) << game().describe();
            return std::nullopt;
        }
        return settled_frame();
    }

    int board_size_ = 0;
};

TEST_F(OverlaysE2eTest, TimeBarIsFullUntilTheFirstHitThenRunsDown) {
    const Frame fresh = settled_frame();
    EXPECT_TRUE(near_colour(fresh.image.at(strip().bar_start(), strip().time_row()), time_bar_colour))
        << fresh.image.at(strip().bar_start(), strip().time_row());
    EXPECT_EQ(time_end(fresh), fresh.image.width()) << "a fresh game's time bar stops short";

    // The clock waits for the first hit: a second of looking changes nothing (a wait for what must not happen).
    sleep_for(1s);
    const Frame waited = settled_frame();
    EXPECT_EQ(time_end(waited), waited.image.width()) << "the time bar ran down before any hit";

    ASSERT_TRUE(hit(waited));
    const auto started = game().wait_for_frame([&](const Frame& f) { return time_end(f) < f.image.width() - 10; });
    ASSERT_TRUE(started) << "the time bar never left the window's edge after a hit";
    const int first_end = time_end(*started);
    EXPECT_GT(first_end, strip().bar_start()) << "the time bar vanished at once";
    const auto later = game().wait_for_frame([&](const Frame& f) { return time_end(f) < first_end - 20; });
    ASSERT_TRUE(later) << "the time bar stopped at x = " << first_end;
    EXPECT_GT(time_end(*later), strip().bar_start());
    EXPECT_EQ(later->background, BackgroundLook::Plain) << "the game ended long before its time";
}

TEST_F(OverlaysE2eTest, MeterBarShowsAHitThenDrains) {
    const Frame fresh = settled_frame();
    EXPECT_EQ(meter_end(fresh), strip().bar_start()) << "a fresh game shows a meter bar";

    const auto lit = pick(fresh, CellLook::Lit, {score_cell});
    ASSERT_TRUE(lit) << to_text(fresh.board);
    const Point red_point{strip().bar_start() + 4, strip().meter_row()};
    const auto shown = game().click_cell_until(
        *lit, left_button, [&](const Frame& f) { return is_meter_red(f.image.at(red_point.x, red_point.y)); });
    ASSERT_TRUE(shown) << "no red meter bar after hitting " << *lit << ": " << game().describe();
    // One hit fills a twentieth of the board's width, and that only shrinks from there.
    const int one_hit_end = static_cast<int>(board_size_ / 200.0 + board_size_ / 20.0) + 2;
    EXPECT_LE(meter_end(*shown), one_hit_end) << "one hit made a long bar";

    const auto drained = game().wait_for_frame([&](const Frame& f) { return meter_end(f) == strip().bar_start(); });
    ASSERT_TRUE(drained) << "the meter bar never drained";
    EXPECT_EQ(drained->background, BackgroundLook::Plain);
    EXPECT_TRUE(is_running_board(drained->board)) << to_text(drained->board);
}

TEST_F(OverlaysE2eTest, BarsStandStillOnceTheGameIsOver) {
    // A game ended by a miss while both bars still move: hits in a row until the meter bar is long enough to be
    // still there when the miss comes. Where a loaded machine lets the clock end the game first, or the meter
    // drain before the miss shows, Space and another game.
    constexpr int games = 4;
    std::optional<Frame> over;
    Frame frame = settled_frame();
    for (int played = 0; played < games && !over; ++played) {
        if (played > 0) {
            const auto fresh = game().press_until(key_space, is_fresh_game);
            ASSERT_TRUE(fresh) << "Space gave no fresh game: " << game().describe();
            frame = *fresh;
        }
        while (frame.background == BackgroundLook::Plain && meter_end(frame) < board_size_ / 8) {
            const auto shown = hit(frame, true);
            ASSERT_TRUE(shown);
            frame = *shown;
        }
        if (frame.background != BackgroundLook::Plain) continue;
        const auto dark = pick(frame, CellLook::Dark, {score_cell});
        ASSERT_TRUE(dark) << to_text(frame.board);
        const auto ended = game().click_cell_until(*dark, left_button, [&](const Frame& f) {
            return look_of(f, *dark) == CellLook::Wrong || f.background == BackgroundLook::GameOverTint;
        });
        ASSERT_TRUE(ended) << "clicking dark " << *dark << " showed nothing: " << game().describe();
        frame = settled_frame();
        if (look_of(frame, *dark) == CellLook::Wrong && meter_end(frame) > strip().bar_start() + 4) over = frame;
    }
    ASSERT_TRUE(over) << "no game of " << games << " ended by a miss with its meter bar still up";
    const int meter = meter_end(*over);
    const int time = time_end(*over);
    ASSERT_LT(time, over->image.width()) << "the clock never started";

    sleep_for(1s);  // time for bars that must stand still to move
    const Frame later = settled_frame();
    EXPECT_NEAR(meter_end(later), meter, 1) << "the meter bar moved after the game ended";
    EXPECT_NEAR(time_end(later), time, 1) << "the time bar moved after the game ended";
    EXPECT_TRUE(is_meter_red(later.image.at(strip().bar_start(), strip().meter_row())));
}

// Where the pointer goes, and what the disc covers there.
enum class Spot { DarkCell, LitCell, EmptyMeterStrip, OtherDarkCell };

struct SpotCase {
    Spot spot;
    const char* name;
};

const SpotCase disc_spots[] = {
    {Spot::DarkCell, "a dark cell"},
    {Spot::LitCell, "a lit cell"},
    {Spot::EmptyMeterStrip, "the grey strip under the board"},
    {Spot::OtherDarkCell, "another dark cell"},
};

// The pointer's position at the spot, and the colour the disc covers there.
std::pair<Point, Rgb> place_of(Spot spot, int board_size, Cell dark, Cell other_dark, Cell lit) {
    const BoardGeometry geometry(board_size);
    switch (spot) {
        case Spot::DarkCell: return {geometry.centre(dark), dark_cell_colour};
        case Spot::LitCell: return {geometry.centre(lit), lit_cell_colour};
        case Spot::EmptyMeterStrip: return {{board_size * 6 / 10, StripGeometry(board_size).meter_row()}, window_grey};
        case Spot::OtherDarkCell: return {geometry.centre(other_dark), dark_cell_colour};
    }
    return {};
}

TEST_F(OverlaysE2eTest, DiscFollowsThePointer) {
    const Frame board = settled_frame();
    ASSERT_TRUE(is_running_board(board.board)) << to_text(board.board);
    const auto dark = pick(board, CellLook::Dark, {score_cell});
    ASSERT_TRUE(dark) << to_text(board.board);
    const auto other_dark = pick(board, CellLook::Dark, {score_cell, *dark});
    const auto lit = pick(board, CellLook::Lit, {score_cell});
    ASSERT_TRUE(other_dark && lit) << to_text(board.board);

    std::optional<std::pair<Point, Rgb>> previous;  // where the disc was, and what is under it
    for (const SpotCase& spot : disc_spots) {
        SCOPED_TRACE(spot.name);
        const auto [where, under] = place_of(spot.spot, board_size_, *dark, *other_dark, *lit);
        ASSERT_TRUE(game().x().move_pointer(game().window(), where)) << game().x().last_error();
        const Rgb disc = blend(under, cursor_disc_paint);
        // A pixel or two off the centre, clear of where the disc's triangles meet.
        const Point inside = offset(where, 2, 1);
        const auto frame =
            game().wait_for_frame([&](const Frame& f) { return near_colour(f.image.at(inside.x, inside.y), disc); });
        ASSERT_TRUE(frame) << "no disc " << disc << " at (" << where.x << ", " << where.y << ")";
        for (const Point away : {offset(where, 20, 0), offset(where, -20, 0)})
            EXPECT_TRUE(near_colour(frame->image.at(away.x, away.y), under))
                << "at (" << away.x << ", " << away.y
                << "), 20 px from the pointer: " << frame->image.at(away.x, away.y);
        if (previous) {
            const auto [old_where, old_under] = *previous;
            const Point old_inside = offset(old_where, 2, 1);
            EXPECT_TRUE(near_colour(frame->image.at(old_inside.x, old_inside.y), old_under))
                << "the disc stayed behind at (" << old_where.x << ", " << old_where.y
                << "): " << frame->image.at(old_inside.x, old_inside.y);
        }
        previous = std::pair{where, under};
    }
    EXPECT_EQ(settled_frame().board, board.board) << "moving the pointer changed the board";
}

TEST_F(OverlaysE2eTest, ScoreDigitsChangeAfterAHit) {
    // The pointer off the score's cell, so its disc cannot cover the digits.
    const Frame start = settled_frame();
    const auto rest = pick(start, CellLook::Dark, {score_cell});
    ASSERT_TRUE(rest) << to_text(start.board);
    const auto rested = rest_pointer_on(*rest);
    ASSERT_TRUE(rested);
    const Frame& before = *rested;
    const std::vector<bool> zero = score_text_mask(before.image, board_size_);
    ASSERT_GT(count_set(zero), 200) << "no score text in the top-left cell";

    ASSERT_TRUE(hit(before));
    const auto changed = game().wait_for_frame([&](const Frame& f) {
        const std::vector<bool> mask = score_text_mask(f.image, board_size_);
        return count_set(mask) > 200 && mask != zero;
    });
    EXPECT_TRUE(changed) << "the score's digits looked the same after a hit";
}

// The score as the player sees it: a fresh game's "0", then hits until the score has two digits. The digits'
// outlines stand from 20 pixels below the window's top down to the baseline at board / 10 + 20, the first
// from 20 + size / 16 (28 and 84 at 640 x 660, where the size is 128), the next 7/16 of the size further on.
// Quick hits reach 10 in eight or so, well inside the round's 15 seconds; on a busy machine the clock may still
// run out first, and then a fresh game (Space) is played the same way, a few times over.
TEST_F(OverlaysE2eTest, ScoreDigitsStandTwentyPixelsDownFromTheirPlaceOnTheBaseline) {
    const int size = board_size_ / 5;
    const int baseline = board_size_ / 10 + 20;
    const int first_left = 20 + size / 16;
    const Frame start = settled_frame();
    const auto rest = pick(start, CellLook::Dark, {score_cell});
    ASSERT_TRUE(rest) << to_text(start.board);
    ASSERT_TRUE(rest_pointer_on(*rest));
    const auto expect_digit = [&](const Box& digit, int left) {
        EXPECT_NEAR(digit.y0, 20, 1);
        EXPECT_EQ(digit.y1, baseline);
        EXPECT_EQ(digit.x0, left);
    };

    Frame frame = settled_frame();
    std::vector<Box> digits = score_digit_boxes(frame.image, board_size_);
    ASSERT_EQ(digits.size(), 1u) << "a fresh game shows one digit";
    expect_digit(digits[0], first_left);

    constexpr int games = 4;
    for (int played = 0; played < games && digits.size() < 2; ++played) {
        if (played > 0) {
            const auto fresh = game().press_until(key_space, [&](const Frame& f) {
                return is_running_board(f.board) && f.background == BackgroundLook::Plain &&
                       score_digit_boxes(f.image, board_size_).size() == 1;
            });
            ASSERT_TRUE(fresh) << "Space gave no fresh game: " << game().describe();
            frame = *fresh;
        }
        // Each hit from the board the last one showed, as fast as the board can be read; the clock ends the game.
        while (digits.size() < 2 && frame.background == BackgroundLook::Plain) {
            const auto shown = hit(frame, true);
            ASSERT_TRUE(shown);
            frame = *shown;
            digits = score_digit_boxes(frame.image, board_size_);
        }
    }
    ASSERT_EQ(digits.size(), 2u) << "the score never showed two digits in " << games << " games";
    expect_digit(digits[0], first_left);
    expect_digit(digits[1], first_left + size * 7 / 16);
}

// One sample of the picture: where, and what it shows while the game runs.
struct Sample {
    std::string name;
    Point where;
};

TEST_F(OverlaysE2eTest, TintCoversEverythingOnceOverAndSpaceClearsIt) {
    const Frame start = settled_frame();
    ASSERT_TRUE(is_running_board(start.board)) << to_text(start.board);
    const auto target = pick(start, CellLook::Dark, {score_cell});
    ASSERT_TRUE(target) << to_text(start.board);
    const auto rest = pick(start, CellLook::Dark, {score_cell, *target});
    ASSERT_TRUE(rest) << to_text(start.board);
    const auto dark = pick(start, CellLook::Dark, {score_cell, *target, *rest});
    const auto lit = pick(start, CellLook::Lit, {});
    ASSERT_TRUE(dark && lit) << to_text(start.board);

    const Point disc_point = offset(geometry().centre(*rest), 2, 1);
    const auto before = rest_pointer_on(*rest);
    ASSERT_TRUE(before);

    // A pixel well inside a stroke of the score's digit.
    std::optional<Point> text_point;
    const Box box = score_text_box(board_size_);
    for (int y = box.y0 + 1; y < box.y1 - 1 && !text_point; ++y) {
        for (int x = box.x0 + 1; x < box.x1 - 1 && !text_point; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) all = all && looks_like_score_text(before->image.at(x + dx, y + dy));
            if (all) text_point = Point{x, y};
        }
    }
    ASSERT_TRUE(text_point) << "no score text in the top-left cell";

    const std::vector<Sample> samples = {
        {"the background", geometry().gap_point({0, 3})},
        {"a dark cell", geometry().sample_point(*dark)},
        {"a lit cell", geometry().sample_point(*lit)},
        {"the time bar", {board_size_ / 2, strip().time_row()}},
        {"the cursor disc", disc_point},
        {"the score text", *text_point},
    };
    // What each sample shows in a running game, from the board it shows.
    const auto plain_colours = [&](const Frame& f) {
        const Rgb under_score = colour_of(look_of(f, score_cell));
        return std::vector<Rgb>{window_grey,
                                colour_of(look_of(f, *dark)),
                                colour_of(look_of(f, *lit)),
                                time_bar_colour,
                                blend(colour_of(look_of(f, *rest)), cursor_disc_paint),
                                blend(under_score, score_text_paint)};
    };
    const auto check = [&](const Frame& f, const std::vector<Rgb>& expected, const char* when) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Rgb seen = f.image.at(samples[i].where.x, samples[i].where.y);
            EXPECT_TRUE(near_colour(seen, expected[i]))
                << when << ", " << samples[i].name << " at (" << samples[i].where.x << ", " << samples[i].where.y
                << ") is " << seen << ", expected " << expected[i];
        }
    };
    check(*before, plain_colours(*before), "before the miss");

    const auto over = miss(*before, *target);
    ASSERT_TRUE(over);
    ASSERT_TRUE(game().point_at(*rest));
    // Back over the same dark cell, tinted or not: the checks below say which.
    const Rgb disc_over_dark = blend(dark_cell_colour, cursor_disc_paint);
    const auto tinted = game().wait_for_frame([&](const Frame& f) {
        const Rgb seen = f.image.at(disc_point.x, disc_point.y);
        return near_colour(seen, disc_over_dark, 40) && seen.g > seen.r + 80;
    });
    ASSERT_TRUE(tinted) << "the disc never came back to " << *rest;
    std::vector<Rgb> pinker;
    for (const Sample& sample : samples)
        pinker.push_back(blend(before->image.at(sample.where.x, sample.where.y), game_over_tint_paint));
    check(*tinted, pinker, "once the game is over");

    const auto fresh = game().press_until(
        key_space, [](const Frame& f) { return is_running_board(f.board) && f.background == BackgroundLook::Plain; });
    ASSERT_TRUE(fresh) << "Space gave no fresh board: " << game().describe();
    const Frame after = settled_frame();
    ASSERT_TRUE(is_running_board(after.board)) << to_text(after.board);
    check(after, plain_colours(after), "after Space");
}

}  // namespace
}  // namespace tessarix::e2e
