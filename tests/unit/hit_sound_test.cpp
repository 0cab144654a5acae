// Which clip a hit plays, over a long game through the rules: every hit takes exactly one index below six
// from the game's generator, before the draws that pick the next lit cell, and plays that clip; misses,
// time-outs and new games play nothing. Whether the generator is uniform is random_test's business.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "seeded_game.hpp"

namespace tessarix {
namespace {

using testing::frame_with;
using testing::inputs;
using testing::SeededGame;

// What a hit should take from `rng`: a clip index, then column and row pairs until the cell is not lit.
struct HitDraws {
    std::uint32_t clip = 0;
    CellPosition cell;
};

HitDraws draws_of_a_hit(Rng& rng, const Board& board) {
    HitDraws draws;
    draws.clip = uniform_below(rng, 6);
    do {
        draws.cell.column = uniform_below(rng, 4);
        draws.cell.row = uniform_below(rng, 4);
    } while (board[cell_index(draws.cell.column, draws.cell.row)] == CellState::Lit);
    return draws;
}

struct HitSoundCase {
    const char* name;
    std::uint64_t seed;
    float dt;  // seconds per frame: fast frames keep the clock going, slow ones run it out
};

class HitSoundTest : public ::testing::TestWithParam<HitSoundCase> {};

TEST_P(HitSoundTest, EveryHitPlaysTheClipOfItsFirstDrawAndNothingElseMakesASound) {
    const HitSoundCase& c = GetParam();
    SeededGame game(c.seed);
    Rng player = make_rng(c.seed ^ 0x9e3779b97f4a7c15ull, 17);  // the test's own choice of cell and misses
    std::array<std::uint64_t, sound_clip_count> played{};
    int hits = 0;
    int silent_ends = 0;

    for (int turn = 0; turn < 600; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        if (game.state.game_over) {
            const std::uint64_t before = game.plays_requested();
            game.step(frame_with(inputs({GameInput::KeySpace}), {}, c.dt), {9, 9});
            game.step(frame_with({}, inputs({GameInput::KeySpace}), c.dt), {9, 9});
            EXPECT_EQ(game.plays_requested(), before) << "a new game made a sound";
            continue;
        }
        const bool miss = uniform_below(player, 25) == 0;
        std::vector<CellPosition> candidates;
        for (std::uint64_t r = 0; r < board_rows; ++r)
            for (std::uint64_t col = 0; col < board_columns; ++col)
                if ((game.state.board[cell_index(col, r)] == CellState::Lit) != miss) candidates.push_back({col, r});
        const CellPosition target = candidates[uniform_below(player, static_cast<std::uint32_t>(candidates.size()))];

        Rng replay = game.rng;
        const Board board = game.state.board;
        const std::uint64_t score = game.state.score;
        const std::uint64_t plays_before = game.plays_requested();
        std::array<std::uint64_t, sound_clip_count> clip_plays_before{};
        for (std::size_t i = 0; i < sound_clip_count; ++i) clip_plays_before[i] = game.plays_of(i);

        game.step(frame_with(inputs({GameInput::MouseLeft}), {}, c.dt), target);
        if (game.state.score == score) {
            // A miss, a time-out or a click in the frame the clock ran out: silent, and no draw at all.
            EXPECT_EQ(game.plays_requested(), plays_before);
            EXPECT_EQ(game.rng.state, replay.state);
            ++silent_ends;
        } else {
            const HitDraws expected = draws_of_a_hit(replay, board);
            EXPECT_EQ(game.plays_requested(), plays_before + 1);
            EXPECT_EQ(game.plays_of(expected.clip), clip_plays_before[expected.clip] + 1);
            EXPECT_EQ(game.state.board[cell_index(expected.cell.column, expected.cell.row)], CellState::Lit);
            EXPECT_EQ(game.rng.state, replay.state) << "a hit took more or fewer draws than the clip and the cell";
            ++played[expected.clip];
            ++hits;
        }
        game.step(frame_with({}, inputs({GameInput::MouseLeft}), c.dt), {9, 9});
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(silent_ends, 5);
    for (std::size_t clip = 0; clip < sound_clip_count; ++clip) EXPECT_GT(played[clip], 0u) << "clip " << clip + 1;
}

INSTANTIATE_TEST_SUITE_P(Games, HitSoundTest,
                         ::testing::Values(HitSoundCase{"FastFrames", 2024, 1.0f / 60.0f},
                                           HitSoundCase{"SlowFramesRunTheClockOut", 7, 0.4f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix
