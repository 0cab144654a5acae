// The game task as an explicit state machine: each resume runs up to its next wait.
#include "game/game_task.hpp"

#include <string>

#include "game/layout.hpp"
#include "game/overlays.hpp"
#include "game/score_text.hpp"
#include "platform/fatal.hpp"
#include "platform/trap.hpp"

namespace tessarix {

namespace {

constexpr TaskState awaiting_clip(std::size_t index) {
    return static_cast<TaskState>(static_cast<std::size_t>(TaskState::AwaitingClip1) + index);
}

constexpr std::size_t awaited_clip(TaskState state) {
    return static_cast<std::size_t>(state) - static_cast<std::size_t>(TaskState::AwaitingClip1);
}

// Takes the result of the load of clip `index`; false while it is still running.
bool finish_clip_load(GameTask& task, std::size_t index) {
    switch (task.clip_load.status) {
        case ClipLoadStatus::Pending: return false;
        case ClipLoadStatus::Failed:
            task.state = TaskState::Failed;
            fatal_error(clip_corrupt_message(index) + ": " + task.clip_load.error);
        case ClipLoadStatus::Loaded: break;
    }
    task.loaded_clips[index] = task.clip_load.clip;
    return true;
}

// Loads clips from `first` on, one after another; suspends on the first unfinished load.
ResumeResult load_clips_then_play(GameTask& task, FrameContext& frame, std::size_t first) {
    for (std::size_t index = first; index < sound_clip_count; ++index) {
        task.clip_load = load_clip(frame.audio, task.clip_bytes[index]);
        if (!finish_clip_load(task, index)) {
            task.state = awaiting_clip(index);
            return ResumeResult::Suspended;
        }
    }
    task.game = create_game_state(task.rng, task.loaded_clips);
    frame_body(*task.game, frame);
    task.state = TaskState::AwaitingFrame;
    return ResumeResult::Suspended;
}

}  // namespace

void frame_body(GameState& state, FrameContext& frame) {
    const FrameInput& input = frame.input;
    check_releases(state, input);
    const Layout layout = compute_layout(state, input.window_width, input.window_height);
    const LocalPoint pointer = pointer_local(input);
    const CellPosition cell = pointer_cell(pointer, state.aspect_x, state.aspect_y);

    // The picture shows the state as the previous frame left it; each item covers the ones before.
    draw_board(frame.draw, state.board, layout);
    draw_meter_bar(frame.draw, state.combo, layout);
    draw_time_bar(frame.draw, state.time_left, layout);
    draw_score_text(frame.draw, frame.glyphs, state.score, layout.board_size);
    draw_cursor_disc(frame.draw, pointer, input.window_width, input.window_height, layout.board_size);
    if (state.game_over) draw_game_over_tint(frame.draw, input.window_width, input.window_height);

    update_game(state, cell, input);
}

ResumeResult resume(GameTask& task, FrameContext& frame) {
    switch (task.state) {
        case TaskState::Start:
            frame.hide_system_pointer = true;
            task.rng = make_rng(task.seed ? *task.seed : os_random_seed());
            return load_clips_then_play(task, frame, 0);
        case TaskState::AwaitingClip1:
        case TaskState::AwaitingClip2:
        case TaskState::AwaitingClip3:
        case TaskState::AwaitingClip4:
        case TaskState::AwaitingClip5:
        case TaskState::AwaitingClip6: {
            // Only a load that came back Pending leads here; load_clip finishes every load at once, so the
            // start-up passes through these states only when a loader takes longer (the unit tests set such a load up).
            const std::size_t index = awaited_clip(task.state);
            if (!finish_clip_load(task, index)) return ResumeResult::Suspended;
            return load_clips_then_play(task, frame, index + 1);
        }
        case TaskState::AwaitingFrame: frame_body(*task.game, frame); return ResumeResult::Suspended;
        case TaskState::Finished: trap();
        case TaskState::Failed: fatal_error("the game task was resumed after it failed");
    }
    fatal_error("the game task is in an unknown state");
}

}  // namespace tessarix
