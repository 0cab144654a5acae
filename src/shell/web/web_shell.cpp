// The browser shell on Emscripten's html5 API: the canvas and its WebGL 2 context, the page's events, the
// clock and the Web Audio output as app/shell_backend.hpp asks for them, and run_shell, which hands one
// iteration of the frame loop to each animation frame.
//
// Implemented features: the canvas fitted to the window with the page's New game control beside it, drawn at the
// screen's density, with a WebGL 2 context that survives being taken away; the mouse's buttons, keys by their
// place, touch (two fingers as the two buttons), focus loss and a hidden page; the Web Audio output, on the audio
// thread where the browser has AudioWorklet, tended from the pump. Left out: a close request (a page closes
// with its tab), frames from a modal loop (a browser has none) and giving the processor away (the browser
// paces the frames).
#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>

#include <cstdint>
#include <exception>
#include <string>

#include "app/shell.hpp"
#include "app/shell_backend.hpp"
#include "platform/fatal.hpp"
#include "shell/web/web_audio_device.hpp"
#include "shell/web/web_canvas.hpp"
#include "shell/web/web_input.hpp"

namespace tessarix {

namespace {

constexpr const char* canvas_selector = "#canvas";
constexpr const char* new_game_selector = "#new-game";

// clang-format off
EM_JS(void, read_window_size, (double* size), {
    HEAPF64[size >> 3] = window.innerWidth;
    HEAPF64[(size >> 3) + 1] = window.innerHeight;
});

EM_JS(void, read_canvas_box, (double* box), {
    const rect = document.getElementById('canvas').getBoundingClientRect();
    HEAPF64[box >> 3] = rect.left;
    HEAPF64[(box >> 3) + 1] = rect.top;
    HEAPF64[(box >> 3) + 2] = rect.width;
    HEAPF64[(box >> 3) + 3] = rect.height;
});

EM_JS(void, hide_canvas_pointer, (), {
    document.getElementById('canvas').style.cursor = 'none';
});

// Where the page's style puts the new-game control: under the canvas or beside it.
EM_JS(void, place_new_game_control, (int beside), {
    document.body.dataset.control = beside ? 'beside' : 'below';
});

// The first frame is drawn: the loading line goes, the control comes.
EM_JS(void, show_the_game, (), {
    document.body.classList.add('playing');
});
// clang-format on

// An exception must not leave for the browser's JavaScript, which would drop it (or end the program without a
// word) and carry on: it goes the way every uncaught exception goes, to the fatal report.
template <typename Body>
EM_BOOL guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        std::terminate();
    }
}

void* webgl_proc(const char* name) { return emscripten_webgl_get_proc_address(name); }

class WebBackend final : public ShellBackend {
public:
    GlProcLoader open_window(const WindowConfig& config) override {
        proportion_width_ = config.width;
        proportion_height_ = config.height;
        emscripten_set_window_title(config.title.c_str());
        fit_canvas_to_window();
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.majorVersion = 2;
        attributes.minorVersion = 0;
        attributes.alpha = EM_FALSE;  // the board is opaque; the page behind it never shows through
        attributes.depth = EM_FALSE;
        attributes.stencil = EM_FALSE;
        // The browser picks the sample count, 4 on most; software renderers count as a browser's own choice.
        attributes.antialias = config.sample_count > 1 ? EM_TRUE : EM_FALSE;
        attributes.failIfMajorPerformanceCaveat = EM_FALSE;
        attributes.enableExtensionsByDefault = EM_FALSE;
        context_ = emscripten_webgl_create_context(canvas_selector, &attributes);
        if (context_ <= 0) {
            fatal_error("Cannot create a WebGL 2 context: this browser does not offer WebGL 2, or it is turned off");
        }
        if (emscripten_webgl_make_context_current(context_) != EMSCRIPTEN_RESULT_SUCCESS) {
            fatal_error("Cannot make the WebGL 2 context current");
        }
        listen_to_the_page();
        return webgl_proc;
    }

    // The html5 callbacks have queued the events since the last frame; the page closes with its tab, so
    // no close request ever comes.
    bool pump_events(FrameInput& input, HeldFrames& /*held*/) override {
        apply_web_events(input, input_);
        // The context made, resumed or drained unheard, between frames.
        audio_.keep_output(now_seconds());
        return false;
    }

    AudioDevice& audio_output() override { return audio_; }
    // The browser runs one frame per animation frame: nothing to give away, and it shows the frame drawn
    // when the callback returns.
    void yield() override {}
    void present() override {
        if (shown_) return;
        shown_ = true;
        show_the_game();
    }
    double now_seconds() override { return emscripten_get_now() / 1000.0; }
    void hide_pointer() override { hide_canvas_pointer(); }

    // Followed in the frame after the browser window's size or density changes.
    DrawableSize drawable_size() override {
        fit_canvas_to_window();
        return {fit_.pixel_width, fit_.pixel_height, false, context_lost_, context_restores_};
    }

    void close_window() override {
        emscripten_html5_remove_all_event_listeners();
        emscripten_webgl_destroy_context(context_);
        context_ = 0;
    }

private:
    void fit_canvas_to_window() {
        double window_size[2] = {0.0, 0.0};
        read_window_size(window_size);
        const PageLayout layout = lay_out_page(window_size[0], window_size[1], emscripten_get_device_pixel_ratio(),
                                               proportion_width_, proportion_height_);
        if (layout.control != control_ || !control_placed_) {
            control_ = layout.control;
            control_placed_ = true;
            place_new_game_control(control_ == ControlPlace::Beside ? 1 : 0);
        }
        if (layout.canvas == fit_) return;
        fit_ = layout.canvas;
        emscripten_set_element_css_size(canvas_selector, fit_.css_width, fit_.css_height);
        emscripten_set_canvas_element_size(canvas_selector, fit_.pixel_width, fit_.pixel_height);
    }

    SurfacePoint surface_point(long client_x, long client_y) const {
        CanvasBox box;
        read_canvas_box(&box.left);
        return page_to_surface(static_cast<double>(client_x), static_cast<double>(client_y), box, fit_.pixel_width,
                               fit_.pixel_height);
    }

    void queue(WebEventKind kind, std::optional<GameInput> input, std::uint16_t buttons, long touch_id,
               SurfacePoint point) {
        input_.queue.push_back({kind, input, buttons, touch_id, point.x, point.y});
    }

    void queue_mouse(WebEventKind kind, const EmscriptenMouseEvent& event) {
        const std::optional<GameInput> input =
            kind == WebEventKind::MouseMove ? std::nullopt : mouse_button_input(event.button);
        queue(kind, input, event.buttons, 0, surface_point(event.clientX, event.clientY));
    }

    // Queues the fingers that changed; the page neither scrolls, zooms nor makes mouse events of them.
    EM_BOOL queue_touches(WebEventKind kind, const EmscriptenTouchEvent& event) {
        for (int i = 0; i < event.numTouches; ++i) {
            const EmscriptenTouchPoint& touch = event.touches[i];
            if (!touch.isChanged) continue;
            queue(kind, std::nullopt, 0, touch.identifier, surface_point(touch.clientX, touch.clientY));
        }
        return EM_TRUE;
    }

    static WebBackend& self(void* user) { return *static_cast<WebBackend*>(user); }

    void listen_to_the_page() {
        const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
        // Presses count on the canvas; ups and moves anywhere, so a button let go of beside the canvas comes up.
        emscripten_set_mousedown_callback(canvas_selector, this, EM_TRUE, on_mouse_down);
        emscripten_set_mouseup_callback(window, this, EM_TRUE, on_mouse_up);
        emscripten_set_mousemove_callback(window, this, EM_TRUE, on_mouse_move);
        emscripten_set_keydown_callback(window, this, EM_TRUE, on_key_down);
        emscripten_set_keyup_callback(window, this, EM_TRUE, on_key_up);
        emscripten_set_touchstart_callback(canvas_selector, this, EM_TRUE, on_touch_start);
        emscripten_set_touchend_callback(canvas_selector, this, EM_TRUE, on_touch_end);
        emscripten_set_touchcancel_callback(canvas_selector, this, EM_TRUE, on_touch_end);
        emscripten_set_touchmove_callback(canvas_selector, this, EM_TRUE, on_touch_move);
        emscripten_set_blur_callback(window, this, EM_TRUE, on_blur);
        emscripten_set_visibilitychange_callback(this, EM_TRUE, on_visibility_change);
        emscripten_set_click_callback(new_game_selector, this, EM_TRUE, on_new_game);
        emscripten_set_webglcontextlost_callback(canvas_selector, this, EM_TRUE, on_context_lost);
        emscripten_set_webglcontextrestored_callback(canvas_selector, this, EM_TRUE, on_context_restored);
    }

    // The page's control for a player without a keyboard: a tap is Space to the game, down for a frame and
    // then up (the pump holds a release back to the frame after its press), like a quick key press. The
    // control takes no focus, so Space on a keyboard never presses it as well.
    static EM_BOOL on_new_game(int, const EmscriptenMouseEvent*, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.audio_.resume_in_gesture(backend.now_seconds());
            backend.queue(WebEventKind::KeyDown, GameInput::KeySpace, 0, 0, {});
            backend.queue(WebEventKind::KeyUp, GameInput::KeySpace, 0, 0, {});
            return EM_TRUE;
        });
    }
    // A browser takes the contexts of pages in the background, on phones above all. Taking the default away
    // keeps this one restorable; until it is back the frames go on without drawing.
    static EM_BOOL on_context_lost(int, const void*, void* user) {
        return guarded([&] {
            self(user).context_lost_ = true;
            return EM_TRUE;
        });
    }
    static EM_BOOL on_context_restored(int, const void*, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.context_lost_ = false;
            ++backend.context_restores_;
            return EM_TRUE;
        });
    }

    // A press or a key is a gesture that lets the page start its sound: inside its handler, before the
    // frame that plays the hit.
    static EM_BOOL on_mouse_down(int, const EmscriptenMouseEvent* event, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.audio_.resume_in_gesture(backend.now_seconds());
            backend.queue_mouse(WebEventKind::MouseDown, *event);
            return EM_FALSE;
        });
    }
    static EM_BOOL on_mouse_up(int, const EmscriptenMouseEvent* event, void* user) {
        return guarded([&] {
            self(user).queue_mouse(WebEventKind::MouseUp, *event);
            return EM_FALSE;
        });
    }
    static EM_BOOL on_mouse_move(int, const EmscriptenMouseEvent* event, void* user) {
        return guarded([&] {
            self(user).queue_mouse(WebEventKind::MouseMove, *event);
            return EM_FALSE;
        });
    }
    static EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.audio_.resume_in_gesture(backend.now_seconds());
            const std::optional<GameInput> input = key_code_input(event->code);
            backend.queue(WebEventKind::KeyDown, input, 0, 0, {});
            // Space would scroll the page; every other key stays the browser's.
            return input == GameInput::KeySpace ? EM_TRUE : EM_FALSE;
        });
    }
    static EM_BOOL on_key_up(int, const EmscriptenKeyboardEvent* event, void* user) {
        return guarded([&] {
            const std::optional<GameInput> input = key_code_input(event->code);
            self(user).queue(WebEventKind::KeyUp, input, 0, 0, {});
            return input == GameInput::KeySpace ? EM_TRUE : EM_FALSE;
        });
    }
    // Browsers let a finger start the sound at touchstart or only at touchend: asked at both.
    static EM_BOOL on_touch_start(int, const EmscriptenTouchEvent* event, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.audio_.resume_in_gesture(backend.now_seconds());
            return backend.queue_touches(WebEventKind::TouchStart, *event);
        });
    }
    static EM_BOOL on_touch_end(int, const EmscriptenTouchEvent* event, void* user) {
        return guarded([&] {
            WebBackend& backend = self(user);
            backend.audio_.resume_in_gesture(backend.now_seconds());
            return backend.queue_touches(WebEventKind::TouchEnd, *event);
        });
    }
    static EM_BOOL on_touch_move(int, const EmscriptenTouchEvent* event, void* user) {
        return guarded([&] { return self(user).queue_touches(WebEventKind::TouchMove, *event); });
    }
    static EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void* user) {
        return guarded([&] {
            self(user).queue(WebEventKind::FocusLost, std::nullopt, 0, 0, {});
            return EM_FALSE;
        });
    }
    static EM_BOOL on_visibility_change(int, const EmscriptenVisibilityChangeEvent* event, void* user) {
        return guarded([&] {
            if (event->hidden) self(user).queue(WebEventKind::FocusLost, std::nullopt, 0, 0, {});
            return EM_FALSE;
        });
    }

    int proportion_width_ = 1;
    int proportion_height_ = 1;
    CanvasFit fit_{0.0, 0.0, 0, 0};
    ControlPlace control_ = ControlPlace::Below;
    bool control_placed_ = false;
    bool shown_ = false;  // the first frame has been drawn
    bool context_lost_ = false;
    std::uint32_t context_restores_ = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_ = 0;
    WebInput input_;
    WebAudioDevice audio_;
};

// One animation frame: one iteration of the frame loop.
void run_animation_frame(void* run) {
    guarded([&] {
        ShellRun& shell_run = *static_cast<ShellRun*>(run);
        if (shell_run.run_iteration()) {
            emscripten_cancel_main_loop();
            shell_run.finish();
        }
        return EM_FALSE;
    });
}

}  // namespace

void run_shell(const WindowConfig& config, GameTask& task) {
    // The page's singletons, alive for as long as the page is open. Not on this call's stack: leaving for
    // the browser's loop below unwinds it, and its memory goes to the next call.
    static WebBackend backend;
    ShellRun* run = nullptr;
    guarded([&] {
        static ShellRun opened(config, task, backend);
        run = &opened;
        return EM_FALSE;
    });
    // Never returns: the browser calls run_animation_frame once per animation frame from here on.
    emscripten_set_main_loop_arg(run_animation_frame, run, 0, EM_TRUE);
}

}  // namespace tessarix
