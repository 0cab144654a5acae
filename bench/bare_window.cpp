// The floor the game's start-up, frame rate and memory are measured against: the same SDL2 window, GL 3.3
// core context and audio output as the game's shell, and a loop that only clears and presents.
#include <SDL.h>

#include <cstdio>

// The game's own GL attributes (header-only: nothing of the game is linked), so both get the same visual.
#include "shell/sdl/sdl_gl_attributes.hpp"

namespace {

constexpr int window_width = 640;
constexpr int window_height = 660;
constexpr int sample_count = 4;
constexpr unsigned gl_color_buffer_bit = 0x4000;

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

Window open_window(int samples) {
    tessarix::set_gl_attributes(samples);
    Window opened;
    opened.window = SDL_CreateWindow("Bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_width,
                                     window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (opened.window == nullptr) return opened;
    opened.context = SDL_GL_CreateContext(opened.window);
    if (opened.context == nullptr) {
        SDL_DestroyWindow(opened.window);
        opened.window = nullptr;
    }
    return opened;
}

void SDLCALL write_silence(void*, Uint8* stream, int bytes) { SDL_memset(stream, 0, static_cast<size_t>(bytes)); }

SDL_AudioDeviceID open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 256;
    wanted.callback = &write_silence;
    SDL_AudioSpec obtained{};
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

int fail(const char* what) {
    std::fprintf(stderr, "bare_window: %s: %s\n", what, SDL_GetError());
    return 1;
}

}  // namespace

int main(int, char**) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("cannot open the display");
    Window opened = open_window(sample_count);
    if (opened.window == nullptr) opened = open_window(1);
    if (opened.window == nullptr) return fail("cannot create the window and its GL 3.3 core context");
    (void)SDL_GL_SetSwapInterval(1);

    // Through the loader, as the game's renderer does, rather than linking libGL.
    using ClearColorFn = void (*)(float, float, float, float);
    using ClearFn = void (*)(unsigned);
    const auto clear_color = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    const auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (clear_color == nullptr || clear == nullptr) return fail("the driver lacks glClear");

    const SDL_AudioDeviceID audio = open_audio();
    if (audio == 0) return fail("cannot open the audio output");
    SDL_PauseAudioDevice(audio, 0);

    bool quit = false;
    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                quit = true;
            }
        }
        clear_color(0.1f, 0.1f, 0.12f, 1.0f);
        clear(gl_color_buffer_bit);
        SDL_GL_SwapWindow(opened.window);
    }

    SDL_CloseAudioDevice(audio);
    SDL_GL_DeleteContext(opened.context);
    SDL_DestroyWindow(opened.window);
    SDL_Quit();
    return 0;
}
