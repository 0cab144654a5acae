// The game thread's cost of one frame, in two parts: the game's frame body writing its draw list, and the
// renderer submitting that draw list to OpenGL (in a hidden window; needs a display, e.g. Xvfb).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/game_task.hpp"
#include "game/game_window.hpp"
#include "gfx/builtin_font.hpp"
#include "gfx/draw_list.hpp"
#include "gfx/gl_renderer.hpp"
#include "gfx/glyph_cache.hpp"
#include "seeded_game.hpp"
#include "shell/sdl/sdl_gl_attributes.hpp"

namespace tessarix {
namespace {

constexpr int frame_width = 640;
constexpr int frame_height = 660;

// A seeded game in play with the built-in font, its pointer over the board and no clicks: the clock waits
// for the first hit, so every frame draws the same picture.
struct FrameRig {
    FrameRig() {
        if (auto error = load_builtin_font(glyphs)) {
            std::fprintf(stderr, "frame_bench: cannot load the built-in font: %s\n", error->c_str());
            std::exit(1);
        }
        input.pointer_x = frame_width / 2.0f;
        input.pointer_y = frame_height / 2.0f;
        draw_frame();  // glyphs rasterised and buffers grown, as in any frame after the first
    }

    void draw_frame() {
        reset(draw);
        FrameContext frame{input, draw, glyphs, game.audio};
        frame_body(game.state, frame);
    }

    testing::SeededGame game;
    GlyphCache glyphs;
    DrawList draw;
    FrameInput input = testing::frame_with({});
};

// A hidden window with the game's context: 3.3 core, 4x multisampling.
struct GlRig {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlRenderer renderer;
    void (*finish)() = nullptr;

    GlRig() = default;
    GlRig(const GlRig&) = delete;
    GlRig& operator=(const GlRig&) = delete;
    ~GlRig() {
        if (renderer.state) shutdown_gl_renderer(renderer);
        if (context != nullptr) SDL_GL_DeleteContext(context);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void* sdl_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

std::unique_ptr<GlRig> open_gl_rig(std::string& error) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    auto rig = std::make_unique<GlRig>();
    set_gl_attributes(window_config().sample_count);
    rig->window = SDL_CreateWindow("frame_bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, frame_width,
                                   frame_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (rig->window != nullptr) rig->context = SDL_GL_CreateContext(rig->window);
    if (rig->context == nullptr) {
        error = std::string("no 3.3 core context with 4x multisampling: ") + SDL_GetError();
        return nullptr;
    }
    (void)SDL_GL_SetSwapInterval(0);
    if (auto failure = init_gl_renderer(rig->renderer, sdl_gl_proc)) {
        error = *failure;
        return nullptr;
    }
    rig->finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    if (rig->finish == nullptr) {
        error = "the driver lacks glFinish";
        return nullptr;
    }
    return rig;
}

double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

benchmark::internal::Benchmark* with_min_max(benchmark::internal::Benchmark* bench) {
    return bench->ComputeStatistics("min", smallest)->ComputeStatistics("max", largest);
}

// Everything the game does for one frame between reading input and rendering: releases, layout, the
// picture into the draw list (board, bars, score text, cursor disc), then the rules' update.
void frame_body_benchmark(benchmark::State& state, FrameRig& rig) {
    for (auto _ : state) {
        rig.draw_frame();
        benchmark::DoNotOptimize(rig.draw.vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = static_cast<double>(rig.draw.vertices.size());
    state.counters["batches"] = static_cast<double>(rig.draw.batches.size());
}

// render() alone, on the calling thread: GL state, the orphaned vertex and index uploads and the draw calls,
// which in Mesa include state validation and, on llvmpipe, vertex shading and binning into tiles. Not timed:
// rasterising and shading the fragments, which llvmpipe's worker threads do when the frame is flushed; each
// frame is presented and finished outside the timing, so every render() starts on an idle queue as in the
// game, where a swap follows every frame.
void render_benchmark(benchmark::State& state, GlRig& gl, const DrawList& list, const GlyphAtlas& atlas) {
    render(gl.renderer, list, atlas, frame_width, frame_height);  // the atlas uploaded once, as in play
    SDL_GL_SwapWindow(gl.window);
    gl.finish();
    for (auto _ : state) {
        render(gl.renderer, list, atlas, frame_width, frame_height);
        state.PauseTiming();
        SDL_GL_SwapWindow(gl.window);
        gl.finish();
        state.ResumeTiming();
    }
}

}  // namespace
}  // namespace tessarix

int main(int argc, char** argv) {
    using namespace tessarix;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    FrameRig frame;
    std::string gl_error;
    std::unique_ptr<GlRig> gl = open_gl_rig(gl_error);

    SDL_version sdl{};
    SDL_GetVersion(&sdl);
    benchmark::AddCustomContext(
        "sdl_version", std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." + std::to_string(sdl.patch));
    benchmark::AddCustomContext("gl_driver", gl ? gl_driver_description(gl->renderer) : gl_error);
    benchmark::AddCustomContext("compiler", TESSARIX_COMPILER);
    benchmark::AddCustomContext("build_type", TESSARIX_BUILD_TYPE);

    with_min_max(benchmark::RegisterBenchmark(
        "BM_FrameBody", [&frame](benchmark::State& state) { frame_body_benchmark(state, frame); }));
    // The game's frame, then a frame that is only the clear: the GL work the bare window does each frame,
    // which is the driver's cost of starting a frame whatever is drawn.
    DrawList clear_only;
    clear(clear_only, frame.draw.clear_colour);
    const struct {
        const char* name;
        const DrawList& list;
    } render_cases[] = {{"BM_RenderSubmit", frame.draw}, {"BM_RenderSubmit/clear_only", clear_only}};
    for (const auto& render_case : render_cases) {
        const DrawList* list = &render_case.list;
        // Fixed iterations: each one also pays, untimed, for presenting a whole frame on the CPU.
        const auto run = [&gl, list, &frame, &gl_error](benchmark::State& state) {
            if (!gl) {
                state.SkipWithError(gl_error.c_str());
                return;
            }
            render_benchmark(state, *gl, *list, glyph_atlas(frame.glyphs));
        };
        with_min_max(benchmark::RegisterBenchmark(render_case.name, run)->Iterations(200));
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
