// The frame loop, written once for every backend: events, the first iteration's set-up, one game frame,
// its duration, present, the surface size.
#pragma once

#include <cstdint>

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
    // The drawing context went away: the frames go on (the task, its clock, the sound) and draw nothing.
    virtual void context_lost() = 0;
    // The context is back, with nothing on it: what the frames draw with is made again before the next one.
    virtual void context_restored() = 0;
};

// The surface size the game reads: never below 1 x 1, and 1 x 1 while the window is minimised.
void report_surface_size(const DrawableSize& size, FrameInput& input);

// The loop's state from one iteration to the next. A desktop backend runs the iterations back to back
// (run_frame_loop); a browser cannot block in a loop and runs one iteration per animation frame.
class FrameLoop final : public HeldFrames {
public:
    // Reports the open window's surface size and starts the frame clock.
    FrameLoop(ShellBackend& backend, FrameInput& input, FrameHandler& handler);
    ~FrameLoop() = default;
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // One iteration: the events, the first iteration's set-up, one game frame, its duration, present, the
    // surface size. True when the window has been asked to close or the task returned: this iteration ran
    // to its end, its frame presented, and no other may follow.
    [[nodiscard]] bool run_iteration();

    // Called by the backend from inside its pump_events while the window system holds the events up in a
    // modal loop (a window dragged or sized, a menu open): one frame of its own, with the input the backend
    // has applied so far, presented at the surface's current size, so the picture and the clock go on as in
    // any other frame. The iteration that pumps then ends with its own frame, or with none when such a frame
    // ended the game. Anywhere else it does nothing: outside pump_events, before the first iteration's
    // set-up, inside a frame or inside another such frame. True when it ran a frame.
    bool run_frame_while_events_held() override;

private:
    enum class Phase { Between, Events, Frame };

    // The frame's steps after the events, the same in every frame. True when the task returned.
    bool run_frame_steps();
    // The surface size the game reads, and the handler told when the drawing context was lost or came back.
    void follow_surface();

    ShellBackend& backend_;
    FrameInput& input_;
    FrameHandler& handler_;
    double last_frame_end_ = 0.0;
    bool first_iteration_ = true;
    bool pointer_hidden_ = false;
    Phase phase_ = Phase::Between;
    bool task_returned_while_held_ = false;
    bool context_lost_ = false;
    std::uint32_t context_restores_ = 0;
};

// Runs iterations until one of them ends the loop.
void run_frame_loop(ShellBackend& backend, FrameInput& input, FrameHandler& handler);

}  // namespace tessarix
