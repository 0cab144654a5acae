// The frame loop's order, the same on every backend.
#include "app/frame_loop.hpp"

#include <algorithm>

namespace tessarix {

void report_surface_size(const DrawableSize& size, FrameInput& input) {
    const int width = size.minimised ? 1 : std::max(size.width, 1);
    const int height = size.minimised ? 1 : std::max(size.height, 1);
    input.window_width = static_cast<float>(width);
    input.window_height = static_cast<float>(height);
}

FrameLoop::FrameLoop(ShellBackend& backend, FrameInput& input, FrameHandler& handler)
    : backend_(backend), input_(input), handler_(handler) {
    const DrawableSize size = backend_.drawable_size();
    report_surface_size(size, input_);
    context_restores_ = size.context_restores;
    last_frame_end_ = backend_.now_seconds();
}

bool FrameLoop::run_iteration() {
    if (phase_ != Phase::Between) return false;  // re-entered: the iteration under way goes on
    bool quit = false;
    // A close request still lets this iteration finish, its frame included.
    phase_ = Phase::Events;
    if (backend_.pump_events(input_, *this)) quit = true;
    phase_ = Phase::Frame;
    // After the first events, so that the audio output and the font come up in a window already shown, and
    // before the first resume, which loads the clips onto the running mixer.
    if (first_iteration_) {
        handler_.start(backend_.audio_output());
        first_iteration_ = false;
    }
    // A frame run while the events were held ended the game: that frame was this iteration's last.
    if (task_returned_while_held_) {
        phase_ = Phase::Between;
        return true;
    }
    if (run_frame_steps()) quit = true;
    phase_ = Phase::Between;
    return quit;
}

bool FrameLoop::run_frame_while_events_held() {
    if (phase_ != Phase::Events || first_iteration_ || task_returned_while_held_) return false;
    phase_ = Phase::Frame;
    // The window may have been resized since the last frame's end, by the very loop that holds the events.
    follow_surface();
    if (run_frame_steps()) task_returned_while_held_ = true;
    phase_ = Phase::Events;
    return true;
}

bool FrameLoop::run_frame_steps() {
    // With vertical sync the present below is the pacing; the yield lets the audio thread and the system in
    // once a frame even where the driver ignores the swap interval.
    backend_.yield();
    const FrameOutcome outcome = handler_.run_frame(input_);
    if (outcome.hide_system_pointer && !pointer_hidden_) {
        backend_.hide_pointer();
        pointer_hidden_ = true;
    }
    // Between the ends of the last two frames: the next frame's game time covers this frame's wait for the
    // display as well as its work.
    const double frame_end = backend_.now_seconds();
    input_.frame_duration = static_cast<float>(frame_end - last_frame_end_);
    last_frame_end_ = frame_end;

    backend_.present();
    follow_surface();
    return outcome.task_returned;
}

void FrameLoop::follow_surface() {
    const DrawableSize size = backend_.drawable_size();
    report_surface_size(size, input_);
    // Lost and back between two looks is a context made again all the same.
    if (size.context_restores != context_restores_) {
        context_restores_ = size.context_restores;
        context_lost_ = false;
        handler_.context_restored();
    }
    if (size.context_lost && !context_lost_) {
        context_lost_ = true;
        handler_.context_lost();
    }
}

void run_frame_loop(ShellBackend& backend, FrameInput& input, FrameHandler& handler) {
    FrameLoop loop(backend, input, handler);
    while (!loop.run_iteration()) {
    }
}

}  // namespace tessarix
