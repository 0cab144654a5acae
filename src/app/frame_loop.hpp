// The frame loop, written once for every backend: events, the first iteration's set-up, one game frame,
// its duration, present, the surface size.
#pragma once

#include "app/shell_backend.hpp"
#include "platform/audio_device.hpp"
#include "platform/frame_input.hpp"

namespace tessarix {

struct FrameOutcome {
    bool task_returned = false;        // the task's body ended: the loop ends after this iteration
    bool hide_system_pointer = false;  // the task asked for the pointer to be hidden
};

// The game's side of each iteration.
class FrameHandler {
public:
    FrameHandler() = default;
    FrameHandler(const FrameHandler&) = delete;
    FrameHandler& operator=(const FrameHandler&) = delete;
    virtual ~FrameHandler() = default;

    // The first iteration's set-up, after its events: what the game draws with, and the audio output opened
    // and started. A failure ends start-up through the fatal report.
    virtual void start(AudioDevice& audio_output) = 0;
    // One frame: resume the task, render what it drew at the input's surface size, forget the frame's
    // presses and releases.
    virtual FrameOutcome run_frame(FrameInput& input) = 0;
};

// The surface size the game reads: never below 1 x 1, and 1 x 1 while the window is minimised.
void report_surface_size(const DrawableSize& size, FrameInput& input);

// The loop's state from one iteration to the next. A desktop backend runs the iterations back to back
// (run_frame_loop); a browser cannot block in a loop and runs one iteration per animation frame.
class FrameLoop {
public:
    // Reports the open window's surface size and starts the frame clock.
    FrameLoop(ShellBackend& backend, FrameInput& input, FrameHandler& handler);

    // One iteration: the events, the first iteration's set-up, one game frame, its duration, present, the
    // surface size. True when the window has been asked to close or the task returned: this iteration ran
    // to its end, its frame presented, and no other may follow.
    [[nodiscard]] bool run_iteration();

private:
    ShellBackend& backend_;
    FrameInput& input_;
    FrameHandler& handler_;
    double last_frame_end_ = 0.0;
    bool first_iteration_ = true;
    bool pointer_hidden_ = false;
};

// Runs iterations until one of them ends the loop.
void run_frame_loop(ShellBackend& backend, FrameInput& input, FrameHandler& handler);

}  // namespace tessarix
