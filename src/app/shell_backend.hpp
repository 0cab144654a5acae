// What a window shell gives the frame loop: the primitives of one operating system's window, context,
// events, clock and audio output. The loop decides the order; what one backend alone needs stays inside it.
//
// A backend (shell/sdl, shell/win32 and shell/web today) implements every member below:
//  - open_window: the window and an OpenGL 3.3 core or ES 3.0 (WebGL 2) context, current, and its entry points;
//  - pump_events: every pending event into the frame's input, the close request, and any tending its audio
//    output needs (an output lost and opened again, a browser's context made), all before the frame;
//  - audio_output: the device the loop opens on the first iteration;
//  - yield, now_seconds, hide_pointer, present, drawable_size (with the context's loss and return, for a
//    system that takes contexts away), close_window.
// Its main file opens with what it implements and what it leaves out.
#pragma once

#include <cstdint>

#include "gfx/gl_proc_loader.hpp"
#include "platform/audio_device.hpp"
#include "platform/frame_input.hpp"
#include "platform/window_config.hpp"

namespace tessarix {

// What the frame loop offers a backend's pump: a window system that holds the events up in a modal loop of its
// own (a window dragged or sized, its menu open) keeps the frames coming from there, one at a time, so the picture
// and the clock go on. A backend without such loops never asks.
class HeldFrames {
public:
    // One frame with the input the pump has applied so far; false where none may run (inside one, say).
    virtual bool run_frame_while_events_held() = 0;

protected:
    ~HeldFrames() = default;
};

// The drawing surface as the window system reports it; the loop turns it into what the game reads.

struct DrawableSize {
    int width = 0;  // pixels
    int height = 0;
    bool minimised = false;
    // The drawing context as the system keeps it: lost while the system has taken it away (a browser does with a
    // page in the background), nothing drawn until it is back; each time it comes back, empty, the count grows.
    bool context_lost = false;
    std::uint32_t context_restores = 0;
};

class ShellBackend {
public:
    ShellBackend() = default;
    ShellBackend(const ShellBackend&) = delete;
    ShellBackend& operator=(const ShellBackend&) = delete;
    virtual ~ShellBackend() = default;

    // Opens the window as configured (a title without NUL characters) with an OpenGL 3.3 core context
    // current, and returns how to look up the context's entry points. Failures end start-up through fatal_error.
    [[nodiscard]] virtual GlProcLoader open_window(const WindowConfig& config) = 0;
    // Takes every pending event; input events update `input`. An output that needs tending (brought back after
    // a loss) is tended here, after the events. `held` runs frames from inside a modal loop of the window
    // system's. True when the window has been asked to close.
    [[nodiscard]] virtual bool pump_events(FrameInput& input, HeldFrames& held) = 0;
    // The output the loop opens on the first iteration and closes before the window.
    [[nodiscard]] virtual AudioDevice& audio_output() = 0;
    // Gives the processor away once.
    virtual void yield() = 0;
    // A steady clock, in seconds from any origin.
    [[nodiscard]] virtual double now_seconds() = 0;
    // Hides the system pointer over the window for good.
    virtual void hide_pointer() = 0;
    // Shows the frame drawn; waits for the vertical blank where the swap interval asks it.
    virtual void present() = 0;
    [[nodiscard]] virtual DrawableSize drawable_size() = 0;
    // Deletes the context and destroys the window; the audio output is closed by then.
    virtual void close_window() = 0;
};

}  // namespace tessarix
