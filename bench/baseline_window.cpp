// The baselines' shared window, context and audio output, opened and closed as the game's SDL shell does.
#include "baseline_window.hpp"

#include <cstdio>

// The game's own GL attributes (header-only: nothing of the game is linked), so the baselines get its visual.
#include "shell/sdl/sdl_gl_attributes.hpp"

namespace tessarix {

namespace {

constexpr int window_width = 640;
constexpr int window_height = 660;
constexpr int sample_count = 4;

// Tries one multisample count. A false return leaves both `window` and `context` null, so the
// caller can try again with another count.
bool open_window(BaselineWindow& opened, const char* title, int samples) {
    set_gl_attributes(samples);
    opened.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_width,
                                     window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (opened.window == nullptr) return false;
    opened.context = SDL_GL_CreateContext(opened.window);
    if (opened.context != nullptr) return true;
    // The sample count is fixed with the window's visual when it is created, so a retry needs a
    // new window, not just a new context.
    SDL_DestroyWindow(opened.window);
    opened.window = nullptr;
    return false;
}

// Runs on SDL's audio thread. `bytes` is a byte count, and all-zero bytes are 0.0f in the float
// format requested below.
void SDLCALL write_silence(void*, Uint8* stream, int bytes) { SDL_memset(stream, 0, static_cast<size_t>(bytes)); }

SDL_AudioDeviceID open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 512;  // the game's device buffer
    wanted.callback = &write_silence;
    SDL_AudioSpec obtained{};
    // Returns 0 on failure, as the early return above does. Only the buffer size may differ from
    // the request; SDL converts the rest.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

}  // namespace

int baseline_failure(const char* program, const char* what) {
    std::fprintf(stderr, "%s: %s: %s\n", program, what, SDL_GetError());
    return 1;
}

BaselineWindow open_baseline_window(const char* program, const char* title) {
    // SDL reads this list while starting video, so it must be set before SDL_Init; x11 is tried
    // first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    BaselineWindow opened;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        (void)baseline_failure(program, "cannot open the display");
        return opened;
    }
    // The second call runs only if 4 samples failed, and asks for 1.
    if (!open_window(opened, title, sample_count) && !open_window(opened, title, 1)) {
        (void)baseline_failure(program, "cannot create the window and its GL 3.3 core context");
        return opened;
    }
    (void)SDL_GL_SetSwapInterval(1);
    opened.audio = open_audio();
    if (opened.audio == 0) {
        (void)baseline_failure(program, "cannot open the audio output");
        // Also nulls `opened.window`, which is how callers recognise failure.
        close_baseline_window(opened);
        return opened;
    }
    // SDL opens devices paused; the callback starts here.
    SDL_PauseAudioDevice(opened.audio, 0);
    return opened;
}

bool baseline_keeps_running() {
    bool running = true;
    SDL_Event event;
    // Drains the whole queue even after a quit event.
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            running = false;
        }
    }
    return running;
}

void close_baseline_window(BaselineWindow& opened) {
    // The callback stops first, and the context goes before its window. The checks allow a partly
    // opened set.
    if (opened.audio != 0) SDL_CloseAudioDevice(opened.audio);
    if (opened.context != nullptr) SDL_GL_DeleteContext(opened.context);
    if (opened.window != nullptr) SDL_DestroyWindow(opened.window);
    opened = BaselineWindow{};
    SDL_Quit();
}

}  // namespace tessarix
