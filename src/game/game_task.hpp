// The game's single resumable task: a short start-up, then one frame of the game per resume.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "audio/audio_layer.hpp"
#include "game/game_state.hpp"
#include "game/sound.hpp"
#include "gfx/draw_list.hpp"
#include "gfx/glyph_cache.hpp"
#include "platform/frame_input.hpp"
#include "platform/random.hpp"

namespace tessarix {

enum class TaskState : std::uint8_t {
    Start,
    AwaitingClip1,
    AwaitingClip2,
    AwaitingClip3,
    AwaitingClip4,
    AwaitingClip5,
    AwaitingClip6,
    AwaitingFrame,
    Finished,
    Failed,
};

// What one resume works with. The shell fills it each frame; the task writes the draw list and may ask
// the shell to hide the system pointer.
struct FrameContext {
    const FrameInput& input;
    DrawList& draw;
    GlyphCache& glyphs;
    AudioLayer& audio;
    bool hide_system_pointer = false;
};

struct GameTask {
    TaskState state = TaskState::Start;
    ClipBytes clip_bytes = builtin_clip_bytes();              // what the start-up loads, clip 1 first
    std::optional<std::uint64_t> seed;                        // the generator's seed; without one, the system's
    ClipLoad clip_load;                                       // the load in progress while AwaitingClipN
    std::array<ClipHandle, sound_clip_count> loaded_clips{};  // filled in clip order
    Rng rng;                                                  // the game thread's generator
    std::optional<GameState> game;                            // exists from the end of start-up on
};

enum class ResumeResult : std::uint8_t { Suspended, Returned };

// Runs the task until its next wait. Called once per frame by the shell, on the main thread only.
ResumeResult resume(GameTask& task, FrameContext& frame);

// One frame of the game: releases, layout, the picture (from the state the previous frame left), update.
void frame_body(GameState& state, FrameContext& frame);

}  // namespace tessarix
