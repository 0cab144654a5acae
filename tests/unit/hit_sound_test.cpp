// Which clip a hit plays, over thousands of hits through the game's rules: each of the six about one time
// in six, whatever the clicked cell, the meter or the score; misses, time-outs and new games play nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game_fixture.hpp"

namespace tessarix {
namespace {

using testing::SeededGame;
using testing::frame_with;
using testing::inputs;
using testing::plays_requested;
using ClipCounts = std::array<std::uint64_t, sound_clip_count>;

// Pearson's statistic for "the clip does not depend on the row" over a table of clip counts per row.
double independence_chi_square(const std::vector<ClipCounts>& rows) {
    ClipCounts column_totals{};
    std::vector<std::uint64_t> row_totals;
    std::uint64_t total = 0;
    for (const ClipCounts& row : rows) {
        std::uint64_t row_total = 0;
        for (std::size_t clip = 0; clip < sound_clip_count; ++clip) {
            column_totals[clip] += row[clip];
            row_total += row[clip];
        }
        row_totals.push_back(row_total);
        total += row_total;
    }
    double statistic = 0.0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t clip = 0; clip < sound_clip_count; ++clip) {
            const double expected =
                static_cast<double>(row_totals[r]) * static_cast<double>(column_totals[clip]) / static_cast<double>(total);
            const double difference = static_cast<double>(rows[r][clip]) - expected;
            statistic += difference * difference / expected;
        }
    }
    return statistic;
}

// The chi-square value exceeded with probability 0.001 (Wilson and Hilferty's approximation).
double chi_square_critical(double degrees_of_freedom) {
    constexpr double z = 3.0902;
    const double a = 2.0 / (9.0 * degrees_of_freedom);
    return degrees_of_freedom * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// How the hits of one run were split: a row per clicked cell, per meter level, per score band.
struct HitRecord {
    ClipCounts overall{};
    std::vector<ClipCounts> by_cell = std::vector<ClipCounts>(board_columns * board_rows);
    std::vector<ClipCounts> by_meter = std::vector<ClipCounts>(3);  // points per hit 1-2, 3-4, 5-6
    std::vector<ClipCounts> by_score = std::vector<ClipCounts>(3);  // score before the hit <20, <100, more
    std::uint64_t hits = 0;
    std::uint64_t silent_frames_checked = 0;
};

// Plays the game with the test's own generator choosing the pace, the cell and the odd miss.
HitRecord play_many_hits(std::uint64_t game_seed, std::uint64_t hits_wanted) {
    SeededGame game(game_seed);
    Rng player = make_rng(0x9e3779b97f4a7c15ull ^ game_seed, 17);
    constexpr std::array<float, 3> paces{1.0f / 60.0f, 1.0f / 12.0f, 0.4f};  // seconds per frame
    float dt = paces[0];
    HitRecord record;

    // Runs one frame; returns the clip it played, or sound_clip_count for none.
    auto frame = [&](InputSet held, InputSet released, PointerCell pointer) {
        std::array<std::uint64_t, sound_clip_count> before{};
        for (std::size_t i = 0; i < sound_clip_count; ++i) before[i] = game.audio.clips[i].plays_requested;
        const std::uint64_t total_before = plays_requested(game.audio);
        game.step(frame_with(held, released, dt), pointer);
        EXPECT_LE(plays_requested(game.audio), total_before + 1);
        for (std::size_t i = 0; i < sound_clip_count; ++i) {
            if (game.audio.clips[i].plays_requested != before[i]) return i;
        }
        return sound_clip_count;
    };
    auto expect_silent = [&](std::size_t played, const char* what) {
        EXPECT_EQ(played, sound_clip_count) << what;
        ++record.silent_frames_checked;
    };

    while (record.hits < hits_wanted) {
        if (record.hits % 40 == 0) dt = paces[uniform_below(player, paces.size())];
        if (game.state.game_over) {
            expect_silent(frame(inputs({GameInput::KeySpace}), {}, {9, 9}), "a new game");
            expect_silent(frame({}, inputs({GameInput::KeySpace}), {9, 9}), "a release");
            continue;
        }
        const bool miss = uniform_below(player, 50) == 0;
        std::vector<PointerCell> candidates;
        for (std::uint64_t r = 0; r < board_rows; ++r)
            for (std::uint64_t c = 0; c < board_columns; ++c)
                if ((game.state.board[cell_index(c, r)] == CellState::Lit) != miss) candidates.push_back({c, r});
        const PointerCell cell = candidates[uniform_below(player, static_cast<std::uint32_t>(candidates.size()))];

        const std::uint64_t points = hit_points(game.state.combo);
        const std::uint64_t score = game.state.score;
        const std::size_t played = frame(inputs({GameInput::MouseLeft}), {}, cell);
        if (game.state.score == score) {
            expect_silent(played, game.state.game_over ? "a miss or a time-out" : "an ignored click");
        } else {
            EXPECT_LT(played, sound_clip_count) << "a hit";
            if (played == sound_clip_count) return record;
            ++record.overall[played];
            ++record.by_cell[cell_index(cell.column, cell.row)][played];
            ++record.by_meter[(points - 1) / 2][played];
            ++record.by_score[score < 20 ? 0 : score < 100 ? 1 : 2][played];
            ++record.hits;
        }
        expect_silent(frame({}, inputs({GameInput::MouseLeft}), {9, 9}), "a release");
    }
    return record;
}

TEST(HitSound, EachClipComesUpAboutOneTimeInSixWhateverTheCellMeterOrScore) {
    constexpr std::uint64_t hits = 9000;
    const HitRecord record = play_many_hits(2024, hits);
    ASSERT_EQ(record.hits, hits);
    EXPECT_GT(record.silent_frames_checked, hits);

    const double sixth = static_cast<double>(hits) / static_cast<double>(sound_clip_count);
    for (std::size_t clip = 0; clip < sound_clip_count; ++clip) {
        EXPECT_NEAR(static_cast<double>(record.overall[clip]) / sixth, 1.0, 0.08) << "clip " << clip + 1;
    }
    double uniformity = 0.0;
    for (const std::uint64_t count : record.overall) {
        uniformity += (static_cast<double>(count) - sixth) * (static_cast<double>(count) - sixth) / sixth;
    }
    EXPECT_LT(uniformity, chi_square_critical(sound_clip_count - 1));

    struct Split {
        const char* name;
        const std::vector<ClipCounts>& rows;
    };
    for (const Split& split : {Split{"clicked cell", record.by_cell}, Split{"meter level", record.by_meter},
                               Split{"score so far", record.by_score}}) {
        for (std::size_t r = 0; r < split.rows.size(); ++r) {
            std::uint64_t row_hits = 0;
            for (const std::uint64_t count : split.rows[r]) row_hits += count;
            ASSERT_GE(row_hits, 200u) << split.name << " row " << r << " has too few hits to judge";
        }
        const double freedom = static_cast<double>((split.rows.size() - 1) * (sound_clip_count - 1));
        EXPECT_LT(independence_chi_square(split.rows), chi_square_critical(freedom)) << "split by " << split.name;
    }
}

}  // namespace
}  // namespace tessarix
