// run_shell's steps in their order, for every backend: checks before the window, the renderer on its
// context, the frame loop, and the way down.
#include <string>

#include "app/frame_loop.hpp"
#include "app/shell.hpp"
#include "app/shell_frame.hpp"
#include "platform/fatal.hpp"

namespace tessarix {

void run_shell(const WindowConfig& config, GameTask& task, ShellBackend& backend) {
    route_terminate_to_fatal_report();
    // The window systems take the title as a terminated string, which would end it early.
    if (config.title.find('\0') != std::string::npos) fatal_error("The window title holds a NUL character");
    const GlProcLoader gl_proc = backend.open_window(config);
    GlRenderer renderer;
    if (auto error = init_gl_renderer(renderer, gl_proc)) {
        fatal_error("Cannot create an OpenGL 3.3 core context: " + *error);
    }

    FrameInput input;
    {
        GameFrameHandler handler(task, renderer);
        run_frame_loop(backend, input, handler);
        // The output pulls from the handler's mixer: it stops before the mixer goes away.
        backend.audio_output().close();
    }
    shutdown_gl_renderer(renderer);
    backend.close_window();
}

}  // namespace tessarix
