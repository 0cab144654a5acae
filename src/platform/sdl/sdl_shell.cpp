// The Linux window shell on SDL2: opens the window and its GL 3.3 core context, then runs the frame loop.
// Implements platform/shell.hpp.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <thread>

#include "gfx/gl_renderer.hpp"
#include "platform/fatal.hpp"
#include "platform/sdl/sdl_gl_attributes.hpp"
#include "platform/sdl/sdl_audio_device.hpp"
#include "platform/sdl/sdl_input.hpp"
#include "platform/shell.hpp"
#include "platform/shell_frame.hpp"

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
SdlWindow open_window(const WindowConfig& config) {
    if (config.title.find('\0') != std::string::npos) fatal_error("The window title holds a NUL character");
    // A real display only: SDL would otherwise settle for its invisible offscreen driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fatal_error("Cannot open the display: " + std::string(SDL_GetError()));
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver != "x11" && driver != "wayland") fatal_error("Cannot open the display: SDL offers only its " + driver + " video driver");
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

// The drawable size the game lays out for: never below 1 x 1, and 1 x 1 while minimized.
void read_surface_size(SDL_Window* window, FrameInput& input) {
    int width = 1;
    int height = 1;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0) SDL_GL_GetDrawableSize(window, &width, &height);
    input.window_width = static_cast<float>(std::max(width, 1));
    input.window_height = static_cast<float>(std::max(height, 1));
}

bool is_quit_event(const SDL_Event& event) {
    return event.type == SDL_QUIT ||
           (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

void run_shell(const WindowConfig& config, GameTask& task) {
    route_terminate_to_fatal_report();
    SdlWindow opened = open_window(config);
    GlRenderer renderer;
    if (auto error = init_gl_renderer(renderer, sdl_gl_proc)) {
        fatal_error("Cannot create an OpenGL 3.3 core context: " + *error);
    }

    ShellFrame frame;
    SdlAudioDevice audio_output;  // after the frame's audio layer: closed before the mixer it pulls goes away
    read_surface_size(opened.window, frame.input);
    const double counter_frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last_frame_end = SDL_GetPerformanceCounter();
    bool quit = false;
    bool first_iteration = true;
    StaleButtons stale_buttons;

    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (is_quit_event(event)) quit = true;
            apply_input_event(frame.input, event);
            audio_output.take_event(event);
        }
        // The pointer's real state is a round trip to the display server: asked only when SDL's buttons
        // disagree with the game's.
        const Uint32 sdl_buttons = SDL_GetMouseState(nullptr, nullptr);
        if (buttons_may_be_stale(frame.input, stale_buttons, sdl_buttons)) {
            follow_stale_buttons(frame.input, stale_buttons, sdl_buttons, SDL_GetGlobalMouseState(nullptr, nullptr));
        }
        if (first_iteration) {
            start_drawing_and_audio(frame, audio_output);
            first_iteration = false;
        }
        audio_output.keep_output(static_cast<double>(SDL_GetPerformanceCounter()) / counter_frequency);

        std::this_thread::yield();
        const FrameOutcome outcome = run_game_frame(frame, task, renderer);
        if (outcome.task_returned) quit = true;
        if (outcome.hide_system_pointer) SDL_ShowCursor(SDL_DISABLE);
        const Uint64 frame_end = SDL_GetPerformanceCounter();
        frame.input.frame_duration =
            static_cast<float>(static_cast<double>(frame_end - last_frame_end) / counter_frequency);
        last_frame_end = frame_end;

        SDL_GL_SwapWindow(opened.window);
        read_surface_size(opened.window, frame.input);
    }

    audio_output.close();
    shutdown_gl_renderer(renderer);
    SDL_GL_DeleteContext(opened.context);
    SDL_DestroyWindow(opened.window);
    SDL_Quit();
}

}  // namespace tessarix
