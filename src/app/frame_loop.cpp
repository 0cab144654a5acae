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

void run_frame_loop(ShellBackend& backend, FrameInput& input, FrameHandler& handler) {
    report_surface_size(backend.drawable_size(), input);
    double last_frame_end = backend.now_seconds();
    bool quit = false;
    bool first_iteration = true;
    bool pointer_hidden = false;
    while (!quit) {
        // A close request still lets this iteration finish, its frame included.
        if (backend.pump_events(input)) quit = true;
        // After the first events, so that the audio output and the font come up in a window already
        // shown, and before the first resume, which loads the clips onto the running mixer.
        if (first_iteration) {
            handler.start(backend.audio_output());
            first_iteration = false;
        }
        backend.keep_audio_output(backend.now_seconds());

        // With vertical sync the present below is the pacing; the yield lets the audio thread and the
        // system in once a frame even where the driver ignores the swap interval.
        backend.yield();
        const FrameOutcome outcome = handler.run_frame(input);
        if (outcome.task_returned) quit = true;
        if (outcome.hide_system_pointer && !pointer_hidden) {
            backend.hide_pointer();
            pointer_hidden = true;
        }
        // Between the ends of the last two frames: the next frame's game time covers this frame's wait
        // for the display as well as its work.
        const double frame_end = backend.now_seconds();
        input.frame_duration = static_cast<float>(frame_end - last_frame_end);
        last_frame_end = frame_end;

        backend.present();
        report_surface_size(backend.drawable_size(), input);
    }
}

}  // namespace tessarix
