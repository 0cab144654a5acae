// The game task: its start-up on the first resume, and one frame of the game per resume after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_task.hpp"
#include "gfx/builtin_font.hpp"
#include "game_fixture.hpp"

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
    static FrameInput pointing_at(PointerCell cell, InputSet held, InputSet released = {}) {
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
        EXPECT_TRUE(std::equal(audio.clips[i].bytes.begin(), audio.clips[i].bytes.end(), builtin[i].begin(),
                               builtin[i].end()))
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
    const PointerCell target = first_cell(task.game->board, CellState::Lit);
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
    PointerCell target = first_cell(task.game->board, CellState::Lit);
    (void)resume_with(pointing_at(target, inputs({GameInput::KeyZ})));
    target = first_cell(task.game->board, CellState::Lit);
    (void)resume_with(pointing_at(target, inputs({GameInput::KeyX}), inputs({GameInput::KeyZ})));
    EXPECT_EQ(task.game->score, 2u);
}

// Each item of a frame covers the ones before it: board, meter bar, time bar, score, disc, then the tint.
TEST_F(TaskFixture, AFrameIsDrawnInLayers) {
    (void)resume_with(frame_with({}));
    const PointerCell dark = first_cell(task.game->board, CellState::Dark);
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

}  // namespace
}  // namespace tessarix

namespace tessarix {
namespace {

// The built-in clips with one of them damaged, for the start-up's fatal report.
struct DamagedClip {
    const char* name;
    std::size_t index;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* description;
};

std::vector<std::uint8_t> damaged_bytes;
std::size_t damaged_index = 0;

ClipBytes clips_with_damage() {
    ClipBytes bytes = builtin_clip_bytes();
    bytes[damaged_index] = damaged_bytes;
    return bytes;
}

// The first resume of a task whose clips come from clips_with_damage; it should never return.
void start_up_with_damaged_clip() {
    GameTask task;
    task.clip_source = clips_with_damage;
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

class DamagedClipTest : public ::testing::TestWithParam<DamagedClip> {};

// The task loads clips in order and ends the program at the first damaged one, naming it; the report
// follows the clips before it (they loaded) and comes before anything is drawn.
TEST_P(DamagedClipTest, EndsStartUpWithTheClipsNameAndTheFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DamagedClip& c = GetParam();
    const auto builtin = builtin_clip_bytes()[c.index];
    damaged_bytes.assign(builtin.begin(), builtin.end());
    c.damage(damaged_bytes);
    damaged_index = c.index;

    const std::string expected = "^thread 'main' panicked at [^\n]*game_task\\.cpp:[0-9]+:[0-9]+:\nsound_" +
                                 std::to_string(c.index + 1) + "\\.ogg is corrupt: " + c.description + "\n$";
    EXPECT_EXIT(start_up_with_damaged_clip(), ::testing::ExitedWithCode(101), expected);
}

void flip_header_byte(std::vector<std::uint8_t>& bytes) { bytes[40] ^= 0x01; }  // inside the identification header
void flip_audio_byte(std::vector<std::uint8_t>& bytes) { bytes[bytes.size() - 100] ^= 0x80; }
void truncate(std::vector<std::uint8_t>& bytes) { bytes.resize(bytes.size() - 7); }

INSTANTIATE_TEST_SUITE_P(
    StartUp, DamagedClipTest,
    ::testing::Values(DamagedClip{"Clip4HeaderByte", 3, flip_header_byte, "page 1: checksum mismatch"},
                      DamagedClip{"Clip1Truncated", 0, truncate, "truncated page [0-9]+"},
                      DamagedClip{"Clip6AudioByte", 5, flip_audio_byte, "page [0-9]+: checksum mismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

// The clips before a damaged one load, and no game exists yet when the damaged one is reached: checked
// without ending the process by loading the same bytes the task would, in the same order.
TEST(StartUpClips, ClipsBeforeTheDamagedOneLoad) {
    damaged_bytes.assign(builtin_clip_bytes()[3].begin(), builtin_clip_bytes()[3].end());
    flip_header_byte(damaged_bytes);
    damaged_index = 3;
    const ClipBytes bytes = clips_with_damage();
    AudioLayer audio;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(load_clip(audio, bytes[i]).status, ClipLoadStatus::Loaded);
    const ClipLoad fourth = load_clip(audio, bytes[3]);
    EXPECT_EQ(fourth.status, ClipLoadStatus::Failed);
    EXPECT_EQ(clip_corrupt_message(3) + ": " + fourth.error, "sound_4.ogg is corrupt: page 1: checksum mismatch");
}

}  // namespace
}  // namespace tessarix
