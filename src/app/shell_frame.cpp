// The game's frame steps, in the order every frame takes them.
#include "app/shell_frame.hpp"

#include "gfx/builtin_font.hpp"
#include "platform/audio_device.hpp"
#include "platform/fatal.hpp"

namespace tessarix {

// The font and the device's opening each end the game through fatal_error on failure, so the
// output starts only once it is open.
void GameFrameHandler::start(AudioDevice& audio_output) {
    if (auto error = load_builtin_font(glyphs_)) fatal_error("Cannot load the built-in font: " + *error);
    if (auto error = audio_output.open(audio_device_request(audio_))) fatal_error(audio_output_failure(*error));
    audio_output.start();
}

FrameOutcome GameFrameHandler::run_frame(FrameInput& input) {
    // Emptied before the task is resumed, so the list holds this frame's drawing alone.
    reset(draw_);
    FrameContext context{input, draw_, glyphs_, audio_};
    FrameOutcome outcome;
    outcome.task_returned = resume(task_, context) == ResumeResult::Returned;
    outcome.hide_system_pointer = context.hide_system_pointer;
    // The task has already run by here: a lost context skips only the rendering, and game and
    // audio go on.
    if (drawing_) {
        render(renderer_, draw_, glyph_atlas(glyphs_), static_cast<int>(input.window_width),
               static_cast<int>(input.window_height));
    }
    // Comes last because the task and the render both read the input.
    forget_frame_input(input);
    return outcome;
}

void GameFrameHandler::context_lost() { drawing_ = false; }

void GameFrameHandler::context_restored() {
    if (auto error = restore_gl_renderer(renderer_)) {
        fatal_error("Cannot create " + required_gl_context(renderer_) + " again: " + *error);
    }
    // Set only after the renderer is rebuilt on the new context.
    drawing_ = true;
}

}  // namespace tessarix
