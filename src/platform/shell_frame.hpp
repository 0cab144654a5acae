// The part of a frame that is the same in every shell: what the loop keeps, its first-iteration set-up,
// and resuming the game task and rendering what it drew. The shells add only their OS calls around it.
#pragma once

#include "audio/audio_layer.hpp"
#include "game/game_task.hpp"
#include "gfx/draw_list.hpp"
#include "gfx/gl_renderer.hpp"
#include "gfx/glyph_cache.hpp"
#include "platform/audio_device.hpp"
#include "platform/frame_input.hpp"

namespace tessarix {

struct ShellFrame {
    FrameInput input;
    DrawList draw;
    GlyphCache glyphs;
    AudioLayer audio;
};

// The first iteration's set-up: the built-in font, and the audio output opened on the layer's mixer and
// started. Either failure ends start-up through the fatal report.
void start_drawing_and_audio(ShellFrame& frame, AudioDevice& audio_output);

struct FrameOutcome {
    bool task_returned = false;        // the task's body ended: the shell orders a quit
    bool hide_system_pointer = false;  // the task asked for the pointer to be hidden
};

// Resumes the task once, renders what it drew at the frame's surface size, and forgets the frame's
// presses and releases. The shell then measures the frame's duration and presents.
FrameOutcome run_game_frame(ShellFrame& frame, GameTask& task, GlRenderer& renderer);

}  // namespace tessarix
