// The OpenGL renderer on a real context (Mesa in a private Xvfb): the first frame, which draws everything
// with one program, shows exactly the pixels that every later frame shows with two; a frame after a resize
// shows what a fresh renderer shows; and on an OpenGL ES 3.0 context, as a browser's WebGL 2 gives it, the
// renderer draws the very same picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/game_task.hpp"
#include "game/game_window.hpp"
#include "gfx/builtin_font.hpp"
#include "gfx/draw_list.hpp"
#include "gfx/gl_renderer.hpp"
#include "gfx/glyph_cache.hpp"
#include "harness/xvfb_server.hpp"
#include "seeded_game.hpp"
#include "shell/sdl/sdl_gl_attributes.hpp"

namespace tessarix {
namespace {

constexpr int width = 640;
constexpr int height = 660;
constexpr unsigned gl_rgba = 0x1908;
constexpr unsigned gl_unsigned_byte = 0x1401;
using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);

void* sdl_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

// A hidden window with the game's context (3.3 core, forward compatible, 4x multisampling) on a private
// X server, and the renderer on it.
class GlRendererE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<e2e::XvfbServer>();
        ::setenv("DISPLAY", xvfb_->display_name().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        set_gl_attributes(window_config().sample_count);
        open_context();
        ASSERT_EQ(load_builtin_font(glyphs_), std::nullopt);
    }

    // The window, its context as the attributes set ask for it, and the renderer on it.
    void open_context() {
        window_ = SDL_CreateWindow("gl_renderer_e2e_test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                   height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        ASSERT_EQ(init_gl_renderer(renderer_, sdl_gl_proc), std::nullopt);
        read_pixels_ = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
        ASSERT_NE(read_pixels_, nullptr);
    }

    void close_context() {
        if (renderer_.state) shutdown_gl_renderer(renderer_);
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        context_ = nullptr;
        window_ = nullptr;
    }

    void TearDown() override {
        close_context();
        SDL_Quit();
    }

    // Renders the list on a surface of the given size (the window's lower left corner) and reads back the
    // (resolved) picture before presenting it.
    std::vector<std::uint8_t> render_and_read(const DrawList& list, int surface_width = width,
                                              int surface_height = height) {
        render(renderer_, list, glyph_atlas(glyphs_), surface_width, surface_height);
        std::vector<std::uint8_t> pixels(std::size_t(surface_width) * std::size_t(surface_height) * 4);
        read_pixels_(0, 0, surface_width, surface_height, gl_rgba, gl_unsigned_byte, pixels.data());
        SDL_GL_SwapWindow(window_);
        return pixels;
    }

    // A game's frame with solid batches (cells, bars) and blended ones (score text, cursor disc).
    DrawList game_frame(int surface_width = width, int surface_height = height) {
        testing::SeededGame game;
        FrameInput input = testing::frame_with({});
        input.window_width = static_cast<float>(surface_width);
        input.window_height = static_cast<float>(surface_height);
        input.pointer_x = static_cast<float>(surface_width) / 2.0f;
        input.pointer_y = static_cast<float>(surface_height) / 2.0f;
        DrawList list;
        FrameContext frame{input, list, glyphs_, game.audio};
        frame_body(game.state, frame);
        return list;
    }

    std::unique_ptr<e2e::XvfbServer> xvfb_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GlRenderer renderer_;
    ReadPixels read_pixels_ = nullptr;
    GlyphCache glyphs_;
};

TEST_F(GlRendererE2eTest, FirstFrameShowsWhatLaterFramesShow) {
    const DrawList list = game_frame();
    bool solid = false;
    bool blended = false;
    for (const DrawBatch& batch : list.batches) (batch.blended ? blended : solid) = true;
    ASSERT_TRUE(solid && blended) << "the frame should have both kinds of batch";

    const auto first = render_and_read(list);
    const auto second = render_and_read(list);
    const auto third = render_and_read(list);

    // The picture is really there: the cells cover most of the window, in more than a handful of colours.
    const Colour clear = list.clear_colour;
    const auto clear_byte = [](float c) { return static_cast<std::uint8_t>(c * 255.0f + 0.5f); };
    std::size_t drawn = 0;
    std::set<std::uint32_t> colours;
    for (std::size_t at = 0; at < first.size(); at += 4) {
        if (first[at] != clear_byte(clear.r) || first[at + 1] != clear_byte(clear.g) ||
            first[at + 2] != clear_byte(clear.b)) {
            ++drawn;
        }
        colours.insert(std::uint32_t{first[at]} << 16 | std::uint32_t{first[at + 1]} << 8 | first[at + 2]);
    }
    EXPECT_GT(drawn, std::size_t{width} * height / 2);
    EXPECT_GT(colours.size(), 5u);

    EXPECT_TRUE(first == second) << "the first frame differs from the second";
    EXPECT_TRUE(second == third) << "later frames differ";
}

// The renderer keeps the state it set from one frame to the next and sets only what changed: a frame after
// a resize must show what a fresh renderer shows at the new size (viewport, both programs' viewport size).
TEST_F(GlRendererE2eTest, AFrameAfterAResizeShowsWhatAFreshRendererShows) {
    constexpr int small_width = 400;
    constexpr int small_height = 300;
    const DrawList small = game_frame(small_width, small_height);
    render_and_read(game_frame());
    render_and_read(game_frame());  // both programs have drawn at the full size
    const auto resized = render_and_read(small, small_width, small_height);
    close_context();

    set_gl_attributes(window_config().sample_count);
    open_context();
    if (HasFatalFailure()) return;
    render_and_read(small, small_width, small_height);  // past the first frame's single program
    const auto fresh = render_and_read(small, small_width, small_height);
    std::size_t differing = 0;
    for (std::size_t at = 0; at < fresh.size(); ++at) differing += resized[at] != fresh[at] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes that differ between the resized and the fresh renderer's picture";
}

// Without base-vertex draws, every batch after the first is drawn by pointing the attributes at its first
// vertex: a batch drawn from the wrong vertices, a shader that ES refuses or a surface left unresolved would
// all change the picture.
TEST_F(GlRendererE2eTest, AnEsContextShowsWhatTheCoreContextShows) {
    const DrawList list = game_frame();
    bool past_first_vertex = false;
    for (const DrawBatch& batch : list.batches) past_first_vertex = past_first_vertex || batch.base_vertex > 0;
    ASSERT_TRUE(past_first_vertex) << "the frame should have a batch that starts past the first vertex";
    EXPECT_EQ(required_gl_context(renderer_), "an OpenGL 3.3 core context");
    render_and_read(list);  // the first frame draws with one program; compare later frames
    const auto core = render_and_read(list);
    close_context();

    set_gl_attributes(window_config().sample_count);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    open_context();
    if (HasFatalFailure()) return;
    EXPECT_EQ(required_gl_context(renderer_), "a WebGL 2 (OpenGL ES 3.0) context") << gl_driver_description(renderer_);
    const DrawList es_list = game_frame();
    render_and_read(es_list);
    const auto es = render_and_read(es_list);
    std::size_t differing = 0;
    for (std::size_t at = 0; at < core.size(); ++at) differing += core[at] != es[at] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes that differ between the core and the ES picture";
}

}  // namespace
}  // namespace tessarix
