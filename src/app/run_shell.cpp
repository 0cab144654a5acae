// run_shell's steps in their order, for every backend: checks before the window, the renderer on its
// context, the frame loop, and the way down.
#include <string>

#include "app/frame_loop.hpp"
#include "app/shell.hpp"
#include "app/shell_frame.hpp"
#include "platform/fatal.hpp"

namespace tessarix {

namespace {

GlRenderer open_window_and_renderer(const WindowConfig& config, ShellBackend& backend) {
    route_terminate_to_fatal_report();
    // The window systems take the title as a terminated string, which would end it early.
    if (config.title.find('\0') != std::string::npos) fatal_error("The window title holds a NUL character");
    const GlProcLoader gl_proc = backend.open_window(config);
    GlRenderer renderer;
    if (auto error = init_gl_renderer(renderer, gl_proc)) {
        fatal_error("Cannot create " + required_gl_context(renderer) + ": " + *error);
    }
    return renderer;
}

}  // namespace

// What lives from the open window to the way down, in the order it is built.
struct ShellSession {
    ShellSession(const WindowConfig& config, GameTask& task, ShellBackend& backend)
        : renderer(open_window_and_renderer(config, backend)), handler(task, renderer), loop(backend, input, handler) {}

    GlRenderer renderer;
    FrameInput input;
    GameFrameHandler handler;
    FrameLoop loop;
};

ShellRun::ShellRun(const WindowConfig& config, GameTask& task, ShellBackend& backend)
    : backend_(backend), session_(std::make_unique<ShellSession>(config, task, backend)) {}

ShellRun::~ShellRun() = default;

bool ShellRun::run_iteration() { return session_->loop.run_iteration(); }

void ShellRun::finish() {
    if (!session_) return;
    // The output pulls from the handler's mixer: it stops before the mixer goes away.
    backend_.audio_output().close();
    shutdown_gl_renderer(session_->renderer);
    session_.reset();
    backend_.close_window();
}

void run_shell(const WindowConfig& config, GameTask& task, ShellBackend& backend) {
    ShellRun run(config, task, backend);
    while (!run.run_iteration()) {
    }
    run.finish();
}

}  // namespace tessarix
