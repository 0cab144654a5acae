// The Linux window shell on SDL2: the window and its GL 3.3 core context, events, clock and audio output
// as app/shell_backend.hpp asks for them, and run_shell on them.
//
// Implemented features: a resizable window with an OpenGL 3.3 core context and vertical sync; the mouse's
// buttons, keys by their place on the keyboard, focus loss and buttons let go of outside the window; the size in
// pixels and minimising; the audio output (the game's own PulseAudio stream, or SDL's audio), opened again
// after a loss from the pump. Left out: frames from a modal loop (SDL has none to hold the events up) and a
// context taken away (a desktop keeps it).
#include <SDL.h>

#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/shell.hpp"
#include "app/shell_backend.hpp"
#include "platform/fatal.hpp"
#include "shell/sdl/sdl_audio_device.hpp"
#include "shell/sdl/sdl_gl_attributes.hpp"
#include "shell/sdl/sdl_input.hpp"

namespace tessarix {

namespace {

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

Uint32 window_flags(const WindowConfig& config) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (config.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return flags;
}

// One attempt at a window with a context; on failure `error` says what went wrong.
SdlWindow try_open_window(const WindowConfig& config, int sample_count, std::string& error) {
    set_gl_attributes(sample_count);
    SdlWindow opened;
    opened.window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     config.width, config.height, window_flags(config));
    if (opened.window == nullptr) {
        error = "Cannot create the window: " + std::string(SDL_GetError());
        return opened;
    }
    opened.context = SDL_GL_CreateContext(opened.window);
    if (opened.context == nullptr) {
        error = "Cannot create an OpenGL 3.3 core context: " + std::string(SDL_GetError());
        SDL_DestroyWindow(opened.window);
        opened.window = nullptr;
    }
    return opened;
}

// Multisampling where the driver offers it; without it, never an error.
SdlWindow open_sdl_window(const WindowConfig& config) {
    // A real display only: SDL would otherwise settle for its invisible offscreen driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // Before the window and the sound: the desktop and the sound server's mixer list the game by its name,
    // and the stream as a game's, for desktops that route or duck sound by role.
    SDL_SetHint(SDL_HINT_APP_NAME, config.title.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, config.title.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Sound effects");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Game");  // PipeWire's word for it
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fatal_error("Cannot open the display: " + std::string(SDL_GetError()));
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver != "x11" && driver != "wayland") {
        fatal_error("Cannot open the display: SDL offers only its " + driver + " video driver");
    }
    // SDL starts with text input on, and an input method would then take Z, X and Space as text.
    SDL_StopTextInput();
    std::string error;
    SdlWindow opened = try_open_window(config, config.sample_count, error);
    if (opened.window == nullptr && config.sample_count > 1) opened = try_open_window(config, 1, error);
    if (opened.window == nullptr) fatal_error(error);
    // Vertical sync where the driver offers it; otherwise the loop runs as fast as it can.
    (void)SDL_GL_SetSwapInterval(1);
    return opened;
}

void* sdl_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

bool is_quit_event(const SDL_Event& event) {
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

class SdlBackend final : public ShellBackend {
public:
    GlProcLoader open_window(const WindowConfig& config) override {
        opened_ = open_sdl_window(config);
        counter_frequency_ = static_cast<double>(SDL_GetPerformanceFrequency());
        return sdl_gl_proc;
    }

    bool pump_events(FrameInput& input, HeldFrames& /*held*/) override {
        bool quit = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (is_quit_event(event)) quit = true;
            apply_input_event(input, event);
            audio_output_.take_event(event);
        }
        // The pointer's real state is a round trip to the display server: asked only when SDL's buttons
        // disagree with the game's.
        const Uint32 sdl_buttons = SDL_GetMouseState(nullptr, nullptr);
        if (buttons_may_be_stale(input, stale_buttons_, sdl_buttons)) {
            follow_stale_buttons(input, stale_buttons_, sdl_buttons, SDL_GetGlobalMouseState(nullptr, nullptr));
        }
        // An output lost (a headset pulled, the sound server gone) is opened again from here, between frames.
        audio_output_.keep_output(now_seconds());
        return quit;
    }

    AudioDevice& audio_output() override { return audio_output_; }
    void yield() override { std::this_thread::yield(); }

    double now_seconds() override { return static_cast<double>(SDL_GetPerformanceCounter()) / counter_frequency_; }

    void hide_pointer() override { SDL_ShowCursor(SDL_DISABLE); }
    void present() override { SDL_GL_SwapWindow(opened_.window); }

    DrawableSize drawable_size() override {
        DrawableSize size;
        size.minimised = (SDL_GetWindowFlags(opened_.window) & SDL_WINDOW_MINIMIZED) != 0;
        if (!size.minimised) SDL_GL_GetDrawableSize(opened_.window, &size.width, &size.height);
        return size;
    }

    void close_window() override {
        SDL_GL_DeleteContext(opened_.context);
        SDL_DestroyWindow(opened_.window);
        opened_ = {};
        SDL_Quit();
    }

private:
    SdlWindow opened_;
    double counter_frequency_ = 1.0;
    StaleButtons stale_buttons_;
    SdlAudioDevice audio_output_;
};

// glibc raises its mmap threshold to the largest block freed so far, up to 32 MiB, and serves later blocks
// of that size from the heap, which it keeps resident. The GL driver allocates and frees a framebuffer's
// worth at each resize, so after a few resizes the freed framebuffers would stay in the resident size for good,
// though nothing leaked (docs/BENCHMARKS.md, memory after resizing). A fixed threshold gives every block of
// 128 KiB or more back to the system as soon as it is freed.
void keep_freed_memory_unresident() {
#if defined(__GLIBC__)
    (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

void run_shell(const WindowConfig& config, GameTask& task) {
    keep_freed_memory_unresident();
    SdlBackend backend;
    run_shell(config, task, backend);
}

}  // namespace tessarix
