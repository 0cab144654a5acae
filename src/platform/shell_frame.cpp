// The shells' common frame steps, in the order every frame takes them.
#include "platform/shell_frame.hpp"

#include "gfx/builtin_font.hpp"
#include "platform/fatal.hpp"

namespace tessarix {

// Prepares the font and the audio output once, then carries each frame from input to rendered
// picture. Both functions work on the shell's ShellFrame, whose audio layer supplies the request
// the device is opened with. The set-up has to come before the first frame, which renders with the
// glyph atlas.
void start_drawing_and_audio(ShellFrame& frame, AudioDevice& audio_output) {
    if (auto error = load_builtin_font(frame.glyphs)) fatal_error("Cannot load the built-in font: " + *error);
    if (auto error = audio_output.open(audio_device_request(frame.audio))) {
        fatal_error("Cannot open the audio output: " + *error);
    }
    audio_output.start();
}

FrameOutcome run_game_frame(ShellFrame& frame, GameTask& task, GlRenderer& renderer) {
    reset(frame.draw);
    FrameContext context{frame.input, frame.draw, frame.glyphs, frame.audio};
    FrameOutcome outcome;
    outcome.task_returned = resume(task, context) == ResumeResult::Returned;
    outcome.hide_system_pointer = context.hide_system_pointer;
    render(renderer, frame.draw, glyph_atlas(frame.glyphs), static_cast<int>(frame.input.window_width),
           static_cast<int>(frame.input.window_height));
    // This has to follow resume(): the task reads presses and releases from this input, and
    // clearing them sooner would lose clicks.
    forget_frame_input(frame.input);
    return outcome;
}

}  // namespace tessarix
