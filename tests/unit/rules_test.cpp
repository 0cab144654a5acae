// The rules of a game: the input latch, new games, the clock and meter, hits, misses and the end of a game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "seeded_game.hpp"

namespace tessarix {
namespace {

using testing::count_cells;
using testing::first_cell;
using testing::frame_with;
using testing::inputs;
using testing::SeededGame;
using enum GameInput;

// ---- The input latch and Space: what each frame of an input sequence does ----

struct FrameStep {
    // Inputs that are down in this frame; an input may stay here for many frames, while released
    // names those let go in this one.
    InputSet held;
    InputSet released;
    char expected;  // 'H' a hit, 'N' a new game, '-' nothing
};

struct LatchCase {
    const char* name;
    std::vector<FrameStep> frames;
};

// Runs the frames with the pointer always over a lit cell, and reports what each frame did. The score is
// set to a marker before each frame, so a hit shows as marker + points and a new game as 0.
std::string run_frames(const std::vector<FrameStep>& frames) {
    // One game runs through the whole sequence, so the latch left by one frame decides what the
    // next may do.
    SeededGame game;
    constexpr std::uint64_t marker = 1000;
    std::string seen;
    for (const FrameStep& step : frames) {
        // Resetting the score and the clock keeps earlier frames from affecting the reading and
        // keeps time from running out. The lit cell is looked up again each frame because a hit
        // moves the light.
        game.state.score = marker;
        game.state.time_left = 15.0f;
        game.step(frame_with(step.held, step.released), first_cell(game.state.board, CellState::Lit));
        // A frame that leaves the score at 1000 reads as '-', whatever else it changed.
        seen += game.state.score == 0 ? 'N' : game.state.score > marker ? 'H' : '-';
    }
    return seen;
}

class LatchTest : public ::testing::TestWithParam<LatchCase> {};

TEST_P(LatchTest, EachFrameDoesWhatTheLatchAllows) {
    std::string expected;
    for (const FrameStep& step : GetParam().frames) expected += step.expected;
    EXPECT_EQ(run_frames(GetParam().frames), expected);
}

// A release is handled before the held inputs of the same frame, and it clears the latch whichever
// input it belongs to. In the rolling case X is already down when Z is released, and that frame is
// a hit: a held input counts as soon as the latch is clear, without a new press.
const LatchCase latch_cases[] = {
    {"HoldingAClickInputClicksOnce",
     {{inputs({MouseLeft}), {}, 'H'}, {inputs({MouseLeft}), {}, '-'}, {inputs({MouseLeft}), {}, '-'}}},
    {"EachClickInputClicks",
     {{inputs({MouseRight}), {}, 'H'},
      {{}, inputs({MouseRight}), '-'},
      {inputs({KeyZ}), {}, 'H'},
      {{}, inputs({KeyZ}), '-'},
      {inputs({KeyX}), {}, 'H'},
      {{}, inputs({KeyX}), '-'},
      {inputs({MouseLeft}), {}, 'H'}}},
    {"RollingZThenXClicksOncePerRelease",
     {{inputs({KeyZ}), {}, 'H'},
      {inputs({KeyZ, KeyX}), {}, '-'},
      {inputs({KeyX}), inputs({KeyZ}), 'H'},
      {inputs({KeyX, KeyZ}), {}, '-'},
      {inputs({KeyZ}), inputs({KeyX}), 'H'}}},
    {"PressAndReleaseBetweenFramesIsNoClickButClearsTheLatch",
     {{inputs({MouseLeft}), {}, 'H'},
      {inputs({MouseLeft}), {}, '-'},
      {inputs({MouseLeft}), inputs({MouseRight}), 'H'},
      {{}, inputs({MouseLeft}), '-'},
      {{}, inputs({KeyZ}), '-'}}},
    {"HoldingSpaceStartsOneNewGame",
     {{inputs({KeySpace}), {}, 'N'}, {inputs({KeySpace}), {}, '-'}, {inputs({KeySpace}), {}, '-'}}},
    {"WhileSpaceIsHeldEachOtherReleaseStartsAnotherGame",
     {{inputs({KeySpace}), {}, 'N'},
      {inputs({KeySpace}), inputs({MouseLeft}), 'N'},
      {inputs({KeySpace}), {}, '-'},
      {inputs({KeySpace}), inputs({KeyX}), 'N'},
      {{}, inputs({KeySpace}), '-'}}},
    {"SpaceWhileAClickIsHeldWaitsForARelease",
     {{inputs({MouseLeft}), {}, 'H'},
      {inputs({MouseLeft, KeySpace}), {}, '-'},
      {inputs({KeySpace}), inputs({MouseLeft}), 'N'}}},
    {"AClickHeldAfterANewGameCountsOnlyAfterARelease",
     {{inputs({KeySpace}), {}, 'N'},
      {inputs({KeySpace, MouseLeft}), {}, '-'},
      {inputs({MouseLeft}), inputs({KeySpace}), 'H'}}},
    {"SpaceAndAClickTogetherStartANewGameOnly",
     {{inputs({KeySpace, MouseLeft}), {}, 'N'}, {inputs({KeySpace, MouseLeft}), {}, '-'}}},
};

INSTANTIATE_TEST_SUITE_P(Latch, LatchTest, ::testing::ValuesIn(latch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- New games ----

void expect_fresh_game(const GameState& state) {
    // The latch is not checked here because it differs by route: it is clear in a newly created
    // game but set when Space started the game. The floats are compared exactly since a new game
    // assigns them and does not compute them.
    EXPECT_EQ(count_cells(state.board, CellState::Lit), 3);
    EXPECT_EQ(count_cells(state.board, CellState::Wrong), 0);
    EXPECT_EQ(state.score, 0u);
    EXPECT_FALSE(state.game_over);
    EXPECT_EQ(state.time_left, 15.0f);
    EXPECT_EQ(state.combo, 0.0f);
}

TEST(NewGame, StartsWithThreeDistinctLitCellsForEverySeed) {
    // Drawing the same cell twice would leave fewer than three lit, so many seeds are tried to
    // bring up such repeats.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        SeededGame game(seed);
        expect_fresh_game(game.state);
        EXPECT_FALSE(game.state.input_latch);
    }
}

TEST(NewGame, SpaceMidGameDropsTheScoreAndResetsEverything) {
    SeededGame game;
    game.state.score = 42;
    game.state.combo = 0.7f;
    game.state.time_left = 3.0f;
    const std::array<ClipHandle, sound_clip_count> clips = game.state.clips;
    // Cell {9, 9} is outside the 4 x 4 board, so the pointer can cause neither a hit nor a miss.
    // The tests use it whenever only keys or time should matter.
    game.step(frame_with(inputs({KeySpace})), {9, 9});
    expect_fresh_game(game.state);
    EXPECT_TRUE(game.state.input_latch);
    // The sound clips and the pointer to the generator must survive a restart, though the rest of
    // the game is set anew.
    EXPECT_EQ(game.state.clips, clips);
    EXPECT_EQ(game.state.rng, &game.rng);
    EXPECT_EQ(game.plays_requested(), 0u);
}

TEST(NewGame, SpaceAfterAMissClearsTheWrongCellAndTheTint) {
    SeededGame game;
    game.step(frame_with(inputs({MouseLeft})), first_cell(game.state.board, CellState::Dark));
    ASSERT_TRUE(game.state.game_over);
    // Releasing the mouse button in the same frame clears any latch left by the losing click, so
    // Space counts at once.
    game.step(frame_with(inputs({KeySpace}), inputs({MouseLeft})), {9, 9});
    expect_fresh_game(game.state);
}

// ---- Clock and meter ----

struct ClockCase {
    const char* name;
    float combo;
    float time_left;
    std::uint64_t score;
    bool game_over;
    float dt;
    float expected_combo;
    float expected_time_left;
    bool expected_game_over;
};

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, ClockAndMeterRunAsThePhaseAllows) {
    const ClockCase& c = GetParam();
    SeededGame game;
    game.state.combo = c.combo;
    game.state.time_left = c.time_left;
    game.state.score = c.score;
    game.state.game_over = c.game_over;
    // With no input and the pointer off the board, only the passing of dt can change the state.
    game.step(frame_with({}, {}, c.dt), {9, 9});
    EXPECT_NEAR(game.state.combo, c.expected_combo, 1e-6f);
    EXPECT_NEAR(game.state.time_left, c.expected_time_left, 1e-6f);
    EXPECT_EQ(game.state.game_over, c.expected_game_over);
}

// The clock runs only once the score is above zero, while the meter falls from the start. With dt
// 0.5 the meter goes from 0.5 to 0.45 and the clock from 10 to 9.5. The meter is held at zero, as
// when 0.05 loses 0.1, but the clock is not: 0.01 less 0.02 stays at -0.01. The meter still falls
// in the frame that ends the game.
const ClockCase clock_cases[] = {
    {"ClockStandsBeforeTheFirstHit", 0.0f, 15.0f, 0, false, 2.0f, 0.0f, 15.0f, false},
    {"ClockAndMeterRunOnceScored", 0.5f, 10.0f, 3, false, 0.5f, 0.45f, 9.5f, false},
    {"MeterStopsAtZero", 0.05f, 10.0f, 3, false, 1.0f, 0.0f, 9.0f, false},
    {"MeterFallsBeforeTheFirstHitToo", 0.3f, 15.0f, 0, false, 1.0f, 0.2f, 15.0f, false},
    {"TimeOutEndsTheGameBelowZero", 0.5f, 0.01f, 3, false, 0.02f, 0.498f, -0.01f, true},
    {"ReachingExactlyZeroEndsTheGame", 0.5f, 0.5f, 3, false, 0.5f, 0.45f, 0.0f, true},
    {"EverythingFreezesOnceOver", 0.5f, 4.0f, 3, true, 1.0f, 0.5f, 4.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Clock, ClockTest, ::testing::ValuesIn(clock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The meter falls by dt / 10 in float arithmetic. For this meter and frame time dt * 0.1f rounds the other
// way, one ulp higher, so a fall computed by multiplying fails here.
TEST(Clock, MeterFallsByTheFrameTimeDividedByTen) {
    const float combo = 0.05f;
    const volatile float dt = 0.07816f;  // volatile: computed at run time, as the game does
    ASSERT_NE(combo - dt * 0.1f, combo - dt / 10.0f) << "the case no longer tells the two apart";
    SeededGame game;
    game.state.combo = combo;
    game.step(frame_with({}, {}, dt), {9, 9});
    EXPECT_EQ(game.state.combo, combo - dt / 10.0f);
}

TEST(Clock, AClickInTheFrameTheClockRunsOutIsIgnored) {
    SeededGame game;
    game.state.score = 3;
    game.state.time_left = 0.01f;
    const Board before = game.state.board;
    // The clock step comes before the click: 0.01 less 0.02 ends the game first, so even a click
    // on a lit cell no longer scores.
    game.step(frame_with(inputs({MouseLeft}), {}, 0.02f), first_cell(game.state.board, CellState::Lit));
    EXPECT_TRUE(game.state.game_over);
    EXPECT_EQ(game.state.board, before);
    EXPECT_EQ(game.state.score, 3u);
    EXPECT_FALSE(game.state.input_latch);  // an ignored click does not take the latch
    EXPECT_EQ(game.plays_requested(), 0u);
}

// ---- Hits ----

struct HitCase {
    // Points are the meter's level plus one, taken before the rise: 0.19 earns 1 although the hit
    // lifts the meter past 0.2. The expected rises fit 0.05 x (2 - m) / (2 + m) for a meter m, so
    // 0.5 gains 0.05 x 1.5 / 2.5 = 0.03. The result is capped at 1, as 0.99 shows, and a full
    // meter earns 6.
    float combo_before;
    std::uint64_t points;
    float combo_after;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, PointsAndMeterRiseFollowTheMeterBeforeTheHit) {
    const HitCase& c = GetParam();
    SeededGame game;
    game.state.combo = c.combo_before;
    game.state.score = 10;
    const CellPosition target = first_cell(game.state.board, CellState::Lit);
    // A frame time of zero keeps the meter from falling before the hit, so the points and the rise
    // start from exactly combo_before.
    game.step(frame_with(inputs({MouseLeft}), {}, 0.0f), target);
    EXPECT_EQ(game.state.score, 10 + c.points);
    EXPECT_NEAR(game.state.combo, c.combo_after, 1e-6f);
    EXPECT_EQ(game.state.board[cell_index(target.column, target.row)], CellState::Dark);
    // The clicked cell went dark, so a count of three means exactly one other cell was lit in its
    // place.
    EXPECT_EQ(count_cells(game.state.board, CellState::Lit), 3);
    EXPECT_EQ(game.plays_requested(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Points, HitTest,
                         ::testing::Values(HitCase{0.0f, 1, 0.05f}, HitCase{0.19f, 1, 0.2313242f},
                                           HitCase{0.2f, 2, 0.2409091f}, HitCase{0.5f, 3, 0.53f},
                                           HitCase{0.6f, 4, 0.6269231f}, HitCase{0.8f, 5, 0.8214286f},
                                           HitCase{0.99f, 5, 1.0f}, HitCase{1.0f, 6, 1.0f}));

TEST(Hit, TheFirstHitStartsTheClock) {
    SeededGame game;
    game.step(frame_with(inputs({MouseLeft}), {}, 0.25f), first_cell(game.state.board, CellState::Lit));
    EXPECT_EQ(game.state.score, 1u);
    EXPECT_EQ(game.state.time_left, 15.0f);  // the hit comes after this frame's clock step
    // The score is now 1, so this frame's 0.25 seconds come off the clock. The button is still
    // held, but the latch and the pointer off the board keep it from doing anything. Both times
    // are exact in binary, which allows an exact comparison.
    game.step(frame_with(inputs({MouseLeft}), {}, 0.25f), {9, 9});
    EXPECT_EQ(game.state.time_left, 14.75f);
}

TEST(Hit, TheLightNeverReturnsToTheClickedCell) {
    SeededGame game(99);
    for (int i = 0; i < 500; ++i) {
        const CellPosition target = first_cell(game.state.board, CellState::Lit);
        game.step(frame_with(inputs({MouseLeft}), {}, 0.0f), target);
        ASSERT_EQ(game.state.board[cell_index(target.column, target.row)], CellState::Dark);
        ASSERT_EQ(count_cells(game.state.board, CellState::Lit), 3);
        // The release clears the latch so that the next round's click counts. Zero frame times
        // keep the clock at its start through all 500 hits.
        game.step(frame_with({}, inputs({MouseLeft}), 0.0f), {9, 9});
    }
    EXPECT_EQ(game.plays_requested(), 500u);
}

// ---- Misses and clicks over no cell ----

TEST(Miss, ADarkCellTurnsWrongAndEndsTheGameSilently) {
    // A score of 0 covers a miss as the very first click, while the clock is still standing; it
    // must end the game just as a later miss does.
    for (const std::uint64_t score : {std::uint64_t{0}, std::uint64_t{12}}) {
        SeededGame game;
        game.state.score = score;
        game.state.combo = 0.4f;
        game.state.time_left = 9.0f;
        const CellPosition target = first_cell(game.state.board, CellState::Dark);
        game.step(frame_with(inputs({KeyX}), {}, 0.0f), target);
        EXPECT_TRUE(game.state.game_over);
        EXPECT_EQ(game.state.board[cell_index(target.column, target.row)], CellState::Wrong);
        // The lit cells stay where they were; only the clicked dark cell changes.
        EXPECT_EQ(count_cells(game.state.board, CellState::Lit), 3);
        EXPECT_EQ(game.state.score, score);
        EXPECT_EQ(game.state.combo, 0.4f);
        EXPECT_EQ(game.state.time_left, 9.0f);
        EXPECT_EQ(game.plays_requested(), 0u);
    }
}

TEST(Miss, ClicksAreIgnoredOnceTheGameIsOver) {
    SeededGame game;
    game.step(frame_with(inputs({MouseLeft})), first_cell(game.state.board, CellState::Dark));
    const GameState over = game.state;
    // This release clears the latch, so the next click can be ignored only because the game is
    // over, not because the latch blocks it.
    game.step(frame_with({}, inputs({MouseLeft})), {9, 9});
    game.step(frame_with(inputs({MouseRight})), first_cell(game.state.board, CellState::Lit));
    EXPECT_EQ(game.state.board, over.board);
    EXPECT_EQ(game.state.score, over.score);
    EXPECT_FALSE(game.state.input_latch);
    EXPECT_EQ(game.plays_requested(), 0u);
}

TEST(NoCell, AClickOffTheBoardOnlySetsTheLatch) {
    // The first two positions are one step past the last column and the last row. Each axis needs
    // its own range check, since a flat index from a column or row of 4 could land on another
    // valid cell. The third has the largest 64-bit value on both axes.
    for (const CellPosition pointer : {CellPosition{4, 0}, CellPosition{0, 4}, CellPosition{~0ull, ~0ull}}) {
        SeededGame game;
        const Board before = game.state.board;
        game.step(frame_with(inputs({MouseLeft})), pointer);
        EXPECT_TRUE(game.state.input_latch);
        EXPECT_FALSE(game.state.game_over);
        EXPECT_EQ(game.state.board, before);
        EXPECT_EQ(game.state.score, 0u);
    }
}

// ---- The order of random draws ----

// On a hit: the clip index first (0..5), then column and row pairs (column first) until the cell is not
// lit, both redrawn on a retry. Checked against a copy of the generator drawing in that order.
TEST(RandomDraws, AHitDrawsTheClipThenColumnAndRowPairs) {
    int retries_seen = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SeededGame game(seed);
        const CellPosition target = first_cell(game.state.board, CellState::Lit);
        // The generator is copied before the step, so the replay draws the same numbers without
        // advancing the game's own.
        Rng replay = game.rng;
        const std::uint32_t clip = uniform_below(replay, 6);
        std::uint32_t column = 0;
        std::uint32_t row = 0;
        for (int tries = 0;; ++tries) {
            column = uniform_below(replay, 4);
            row = uniform_below(replay, 4);
            // The board is read before the hit, with the clicked cell still lit, so a draw of that
            // cell is rejected too. This is why the light cannot come back to it.
            if (game.state.board[cell_index(column, row)] != CellState::Lit) break;
            // Counts seeds that needed a redraw, not single redraws, because only the first
            // rejected pair adds one.
            retries_seen += tries == 0 ? 1 : 0;
        }
        game.step(frame_with(inputs({MouseLeft})), target);
        EXPECT_EQ(game.plays_of(clip), 1u) << "seed " << seed;
        EXPECT_EQ(game.state.board[cell_index(column, row)], CellState::Lit) << "seed " << seed;
        // Equal generator states mean the game made as many draws as the replay; an extra or a
        // missing one would show here even if the cell matched.
        EXPECT_EQ(game.rng.state, replay.state) << "seed " << seed;
    }
    EXPECT_GT(retries_seen, 0) << "no seed exercised a redraw";
}

TEST(RandomDraws, ANewGameDrawsThreeCellsInTurn) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        Rng rng = make_rng(seed);
        Rng replay = rng;
        Board expected{};
        // The loop has no step of its own: a repeated cell uses up two draws but does not count,
        // so it ends at three distinct cells.
        for (int lit = 0; lit < 3;) {
            const std::uint32_t column = uniform_below(replay, 4);
            const std::uint32_t row = uniform_below(replay, 4);
            if (expected[cell_index(column, row)] == CellState::Lit) continue;
            expected[cell_index(column, row)] = CellState::Lit;
            ++lit;
        }
        // Creating the game advances rng itself, so the replay copy had to be taken first.
        const GameState state = create_game_state(rng, testing::shared_builtin_clips().clips);
        EXPECT_EQ(state.board, expected) << "seed " << seed;
        EXPECT_EQ(rng.state, replay.state) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tessarix
