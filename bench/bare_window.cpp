// The baseline the game's start-up, frame rate and memory are measured against: the same SDL2 window, GL 3.3
// core context and audio output as the game's shell, and a loop that only clears and presents.
#include "baseline_window.hpp"

namespace {

constexpr unsigned gl_color_buffer_bit = 0x4000;

}  // namespace

int main(int, char**) {
    using namespace tessarix;
    BaselineWindow opened = open_baseline_window("bare_window", "Bare");
    if (opened.window == nullptr) return 1;

    using ClearColorFn = void (*)(float, float, float, float);
    using ClearFn = void (*)(unsigned);
    const auto clear_color = baseline_gl_function<ClearColorFn>("glClearColor");
    const auto clear = baseline_gl_function<ClearFn>("glClear");
    if (clear_color == nullptr || clear == nullptr) {
        const int status = baseline_failure("bare_window", "the driver lacks glClear");
        close_baseline_window(opened);
        return status;
    }

    while (baseline_keeps_running()) {
        clear_color(0.1f, 0.1f, 0.12f, 1.0f);
        clear(gl_color_buffer_bit);
        SDL_GL_SwapWindow(opened.window);
    }
    close_baseline_window(opened);
    return 0;
}
