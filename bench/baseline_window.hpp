// The window, GL context and audio output that both baselines share with the game's shell: the game's size,
// GL attributes, 4x multisampling with its fallback, swap interval and audio format, and nothing drawn.
#pragma once

#include <SDL.h>

namespace tessarix {

struct BaselineWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    SDL_AudioDeviceID audio = 0;
};

// Opens the window with its context current and the audio device started, as the game's shell does; on
// failure prints why under the program's name and returns a window whose `window` is null.
[[nodiscard]] BaselineWindow open_baseline_window(const char* program, const char* title);

// Handles the frame's events; false once the window is closed or the program is asked to quit (SIGTERM).
[[nodiscard]] bool baseline_keeps_running();

// A GL entry point through SDL's loader, as the game's renderer gets its own rather than linking libGL.
template <typename Function>
Function baseline_gl_function(const char* name) {
    return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// Prints what failed and SDL's reason under the program's name; returns the exit status for it.
int baseline_failure(const char* program, const char* what);

void close_baseline_window(BaselineWindow& opened);

}  // namespace tessarix
