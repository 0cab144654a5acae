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

// Reports the open window's surface size, then runs iterations until the window is asked to close or the
// task returns; the iteration in which that happens runs to its end, its frame presented.
void run_frame_loop(ShellBackend& backend, FrameInput& input, FrameHandler& handler);

}  // namespace tessarix
