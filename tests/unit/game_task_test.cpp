// The game task: its start-up on the first resume, and one frame of the game per resume after it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_task.hpp"
#include "gfx/builtin_font.hpp"
#include "seeded_game.hpp"

namespace tessarix {
namespace {

using testing::count_cells;
using testing::first_cell;
using testing::frame_with;
using testing::inputs;

struct TaskFixture : ::testing::Test {
    ResumeResult resume_with(const FrameInput& input) {
        FrameContext frame{input, draw, glyphs, audio};
        const ResumeResult result = resume(task, frame);
        hide_requested = frame.hide_system_pointer;
        return result;
    }

    // The pixel centre of cell (column, row) in the 640 x 660 window.
    static FrameInput pointing_at(CellPosition cell, InputSet held, InputSet released = {}) {
        FrameInput input = frame_with(held, released);
        input.pointer_x = static_cast<float>(cell.column) * 160.0f + 80.0f;
        input.pointer_y = static_cast<float>(cell.row) * 160.0f + 80.0f;
        return input;
    }

    void SetUp() override { ASSERT_EQ(load_builtin_font(glyphs), std::nullopt); }

    GameTask task;
    DrawList draw;
    GlyphCache glyphs;
    AudioLayer audio;
    bool hide_requested = false;
};

TEST_F(TaskFixture, FirstResumeLoadsTheClipsSetsUpAGameAndDrawsAFrame) {
    EXPECT_EQ(task.state, TaskState::Start);
    EXPECT_EQ(resume_with(frame_with({})), ResumeResult::Suspended);
    EXPECT_EQ(task.state, TaskState::AwaitingFrame);
    EXPECT_TRUE(hide_requested);

    const ClipBytes builtin = builtin_clip_bytes();
    ASSERT_EQ(audio.clips.size(), sound_clip_count);
    ASSERT_TRUE(task.game.has_value());
    for (std::size_t i = 0; i < sound_clip_count; ++i) {
        EXPECT_TRUE(
            std::equal(audio.clips[i].bytes.begin(), audio.clips[i].bytes.end(), builtin[i].begin(), builtin[i].end()))
            << "clip " << i + 1;
        EXPECT_EQ(task.game->clips[i].index, i);
        EXPECT_EQ(task.game->clips[i].layer, &audio);
    }
    EXPECT_EQ(task.game->rng, &task.rng);
    EXPECT_EQ(count_cells(task.game->board, CellState::Lit), 3);
    EXPECT_TRUE(draw.has_clear);
    EXPECT_GE(draw.vertices.size(), 16u * 4u);
}

TEST_F(TaskFixture, LaterResumesRunOneFrameAndNeverReloadClips) {
    (void)resume_with(frame_with({}));
    for (int i = 0; i < 3; ++i) {
        reset(draw);
        EXPECT_EQ(resume_with(frame_with({})), ResumeResult::Suspended);
        EXPECT_EQ(task.state, TaskState::AwaitingFrame);
        EXPECT_FALSE(hide_requested);
        EXPECT_TRUE(draw.has_clear);
    }
    EXPECT_EQ(audio.clips.size(), sound_clip_count);
}

// A frame draws the state the previous frame left: a hit shows one frame later.
TEST_F(TaskFixture, AHitShowsInTheNextFramesPicture) {
    (void)resume_with(frame_with({}));
    const CellPosition target = first_cell(task.game->board, CellState::Lit);
    const std::size_t target_rect = static_cast<std::size_t>(target.column * 4 + target.row);  // column by column
    const ColourBytes white{255, 255, 255, 255};
    const ColourBytes black{0, 0, 0, 255};

    reset(draw);
    (void)resume_with(pointing_at(target, inputs({GameInput::MouseLeft})));
    EXPECT_EQ(task.game->score, 1u);
    EXPECT_EQ(draw.vertices[target_rect * 4].colour, white);

    reset(draw);
    (void)resume_with(pointing_at(target, inputs({GameInput::MouseLeft})));
    EXPECT_EQ(draw.vertices[target_rect * 4].colour, black);
}

// A release seen in a frame clears the latch before that frame's click is tested.
TEST_F(TaskFixture, ReleasesAreCheckedBeforeTheClick) {
    (void)resume_with(frame_with({}));
    CellPosition target = first_cell(task.game->board, CellState::Lit);
    (void)resume_with(pointing_at(target, inputs({GameInput::KeyZ})));
    target = first_cell(task.game->board, CellState::Lit);
    (void)resume_with(pointing_at(target, inputs({GameInput::KeyX}), inputs({GameInput::KeyZ})));
    EXPECT_EQ(task.game->score, 2u);
}

// Each item of a frame covers the ones before it: board, meter bar, time bar, score, disc, then the tint.
TEST_F(TaskFixture, AFrameIsDrawnInLayers) {
    (void)resume_with(frame_with({}));
    const CellPosition dark = first_cell(task.game->board, CellState::Dark);
    // 16 cells, two bars, one digit ("0") and the disc's 22 vertices; the frame with the miss is drawn
    // before the click is handled, so it has no tint yet.
    constexpr std::size_t running_frame = 64 + 8 + 4 + 22;
    reset(draw);
    (void)resume_with(pointing_at(dark, inputs({GameInput::MouseLeft})));
    ASSERT_TRUE(task.game->game_over);
    EXPECT_EQ(draw.vertices.size(), running_frame);

    // The miss shows from the next frame on: the tint comes last and covers the whole window.
    reset(draw);
    (void)resume_with(pointing_at(dark, {}));
    ASSERT_EQ(draw.vertices.size(), 64u + 8u + 4u + 22u + 4u);
    const std::size_t meter = 64, time = 68, score = 72, disc = 76, tint = 98;
    EXPECT_EQ(draw.vertices[meter].y, 640.0f);
    EXPECT_EQ(draw.vertices[time].y, 650.0f);
    EXPECT_EQ(draw.vertices[time].colour, (ColourBytes{255, 255, 255, 255}));
    EXPECT_EQ(draw.vertices[score].colour, (ColourBytes{128, 128, 255, 128}));
    EXPECT_EQ(draw.vertices[disc].colour, (ColourBytes{64, 255, 64, 192}));
    EXPECT_EQ(draw.vertices[disc].x, static_cast<float>(dark.column) * 160.0f + 80.0f);
    EXPECT_EQ(draw.vertices[tint].colour, (ColourBytes{255, 128, 128, 32}));
    EXPECT_EQ(draw.vertices[tint + 2].x, 640.0f);
    EXPECT_EQ(draw.vertices[tint + 2].y, 660.0f);
}

// Each frame maps the pointer with its own window size: after a resize to 1000 x 500 the pixel (600, 100)
// is right of the board, where the 640 x 660 layout of the frame before would have found column 2.
TEST_F(TaskFixture, APointerIsMappedWithTheLayoutOfItsOwnFrame) {
    (void)resume_with(frame_with({}));
    const Board before = task.game->board;
    FrameInput wide = frame_with(inputs({GameInput::MouseLeft}));
    wide.window_width = 1000.0f;
    wide.window_height = 500.0f;
    wide.pointer_x = 600.0f;
    wide.pointer_y = 100.0f;
    (void)resume_with(wide);
    EXPECT_TRUE(task.game->input_latch);
    EXPECT_FALSE(task.game->game_over);
    EXPECT_EQ(task.game->score, 0u);
    EXPECT_EQ(task.game->board, before);

    // Back at 640 x 660, a lit cell's far corner pixel hits it.
    const CellPosition lit = first_cell(task.game->board, CellState::Lit);
    FrameInput back = frame_with({}, inputs({GameInput::MouseLeft}));
    back.pointer_x = static_cast<float>(lit.column) * 160.0f + 159.0f;
    back.pointer_y = static_cast<float>(lit.row) * 160.0f + 159.0f;
    (void)resume_with(back);
    back.released = {};
    back.held = inputs({GameInput::KeyZ});
    (void)resume_with(back);
    EXPECT_EQ(task.game->score, 1u);
    EXPECT_EQ(task.game->board[cell_index(lit.column, lit.row)], CellState::Dark);
}

// A task given a seed plays the game that seed gives the tests' own seeded games; without one, each task
// takes a seed of its own from the system.
TEST_F(TaskFixture, ASeedHandedToTheTaskPicksItsGame) {
    task.seed = 11;
    (void)resume_with(frame_with({}));
    const testing::SeededGame same_seed(11);
    EXPECT_EQ(task.game->board, same_seed.state.board);
    EXPECT_EQ(task.rng.state, same_seed.rng.state);

    GameTask first;
    GameTask second;
    for (GameTask* other : {&first, &second}) {
        FrameInput input = frame_with({});
        FrameContext frame{input, draw, glyphs, audio};
        (void)resume(*other, frame);
    }
    EXPECT_NE(first.rng.state, second.rng.state);
}

// ---- The start-up's states ----

constexpr TaskState awaiting_clip(std::size_t clip_number) {
    return static_cast<TaskState>(static_cast<std::size_t>(TaskState::AwaitingClip1) + clip_number - 1);
}

// The task as the start-up leaves it when the load of clip `clip_number` has not finished: the generator
// taken, the clips before it loaded, that load pending.
void suspend_at_clip(GameTask& task, AudioLayer& audio, std::size_t clip_number) {
    task.seed = 3;
    task.rng = make_rng(3);
    for (std::size_t i = 0; i + 1 < clip_number; ++i) task.loaded_clips[i] = load_clip(audio, task.clip_bytes[i]).clip;
    task.clip_load = ClipLoad{};
    task.state = awaiting_clip(clip_number);
}

class AwaitingClipTest : public TaskFixture, public ::testing::WithParamInterface<std::size_t> {};

// A resume while the awaited load is pending changes nothing and draws nothing; the resume after it
// has finished loads the remaining clips, sets up the game and runs its first frame.
TEST_P(AwaitingClipTest, APendingLoadWaitsAFrameThenTheStartUpGoesOn) {
    const std::size_t clip_number = GetParam();
    suspend_at_clip(task, audio, clip_number);

    EXPECT_EQ(resume_with(frame_with({})), ResumeResult::Suspended);
    EXPECT_EQ(task.state, awaiting_clip(clip_number));
    EXPECT_FALSE(task.game.has_value());
    EXPECT_EQ(audio.clips.size(), clip_number - 1);
    EXPECT_FALSE(draw.has_clear);
    EXPECT_TRUE(draw.vertices.empty());

    task.clip_load = load_clip(audio, task.clip_bytes[clip_number - 1]);  // the load finishes between frames
    EXPECT_EQ(resume_with(frame_with({})), ResumeResult::Suspended);
    EXPECT_EQ(task.state, TaskState::AwaitingFrame);
    ASSERT_TRUE(task.game.has_value());
    ASSERT_EQ(audio.clips.size(), sound_clip_count);
    for (std::size_t i = 0; i < sound_clip_count; ++i) EXPECT_EQ(task.game->clips[i].index, i) << "clip " << i + 1;
    EXPECT_EQ(count_cells(task.game->board, CellState::Lit), 3);
    EXPECT_TRUE(draw.has_clear);
}

#if GTEST_HAS_DEATH_TEST
// A load that fails ends the program with the awaited clip's name and the load's own description.
TEST_P(AwaitingClipTest, AFailedLoadEndsTheProgramNamingTheClip) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t clip_number = GetParam();
    suspend_at_clip(task, audio, clip_number);
    (void)resume_with(frame_with({}));
    task.clip_load = ClipLoad{ClipLoadStatus::Failed, {}, "what the loader found"};

    const std::string expected =
        "^Tessarix: fatal error in thread \"main\" at [^\n]*game_task\\.cpp:[0-9]+:[0-9]+: sound_" +
        std::to_string(clip_number) + "\\.ogg is corrupt: what the loader found\n$";
    EXPECT_EXIT((void)resume_with(frame_with({})), ::testing::ExitedWithCode(101), expected);
}

#endif  // GTEST_HAS_DEATH_TEST

INSTANTIATE_TEST_SUITE_P(Clips, AwaitingClipTest, ::testing::Values(1, 2, 3, 4, 5, 6),
                         [](const auto& info) { return "Clip" + std::to_string(info.param); });

#if GTEST_HAS_DEATH_TEST
TEST_F(TaskFixture, AFailedTaskIsNeverResumedAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    task.state = TaskState::Failed;
    EXPECT_EXIT((void)resume_with(frame_with({})), ::testing::ExitedWithCode(101),
                ": the game task was resumed after it failed\n$");
}

TEST_F(TaskFixture, ResumingAFinishedTaskTraps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    task.state = TaskState::Finished;
    EXPECT_EXIT((void)resume_with(frame_with({})), ::testing::KilledBySignal(SIGILL), "");
}

// The first resume of a task whose clips are `clips`; it should never come back.
void start_up_with(const ClipBytes& clips) {
    GameTask task;
    task.clip_bytes = clips;
    DrawList draw;
    GlyphCache glyphs;
    AudioLayer audio;
    const FrameInput input = frame_with({});
    FrameContext frame{input, draw, glyphs, audio};
    (void)resume(task, frame);
    std::fprintf(stderr, "start-up went on: %zu clips loaded, %zu vertices drawn\n", audio.clips.size(),
                 draw.vertices.size());
    std::exit(0);
}

// The clips come from the task's own bytes: a damaged clip among them ends the start-up, before anything
// is drawn, with its name and the checker's description of the fault.
TEST(StartUp, ADamagedClipEndsTheStartUpWithItsNameAndTheFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ClipBytes clips = builtin_clip_bytes();
    std::vector<std::uint8_t> damaged(clips[3].begin(), clips[3].end());
    damaged[40] ^= 0x01;  // inside the identification header
    clips[3] = damaged;
    EXPECT_EXIT(start_up_with(clips), ::testing::ExitedWithCode(101),
                "^Tessarix: fatal error in thread \"main\" at [^\n]*game_task\\.cpp:[0-9]+:[0-9]+: sound_4\\.ogg is "
                "corrupt: page 1: "
                "checksum mismatch\n$");
}

#endif  // GTEST_HAS_DEATH_TEST

}  // namespace
}  // namespace tessarix
