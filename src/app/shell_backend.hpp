// What a window shell gives the frame loop: the primitives of one operating system's window, context,
// events, clock and audio output. Each backend (shell/sdl, shell/win32) implements it; the loop decides
// the order.
#pragma once

#include <cstdint>

#include "gfx/gl_proc_loader.hpp"
#include "platform/audio_device.hpp"
#include "platform/frame_input.hpp"
#include "platform/window_config.hpp"

namespace tessarix {

// The drawing surface as the window system reports it; the loop turns it into what the game reads.
class FrameLoop;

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
    // Takes every pending event; input events update `input`. True when the window has been asked to close.
    [[nodiscard]] virtual bool pump_events(FrameInput& input) = 0;
    // The output the loop opens on the first iteration and closes before the window.
    [[nodiscard]] virtual AudioDevice& audio_output() = 0;
    // Once per frame, after the events: a backend whose output needs tending (brought back after a loss)
    // does it here. `now_seconds` is read from now_seconds().
    virtual void keep_audio_output(double now_seconds) = 0;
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
    // The loop that runs on this backend, from its start (nullptr once it ends). A backend whose window system
    // can hold the events up in a modal loop of its own (a window dragged or sized, its menu open) keeps the
    // frames coming from there with FrameLoop::run_frame_while_events_held; the others need nothing.
    virtual void attach_frame_loop(FrameLoop* /*loop*/) {}
};

}  // namespace tessarix
