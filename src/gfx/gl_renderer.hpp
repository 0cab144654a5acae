// Draws a DrawList with OpenGL 3.3 core, or OpenGL ES 3.0 (WebGL 2) in a browser: two shaders (solid, and
// atlas-sampled and blended), one vertex layout, one atlas texture, a draw call per batch. It decides
// nothing; the picture is what the list says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gfx/draw_list.hpp"
#include "gfx/gl_proc_loader.hpp"
#include "gfx/glyph_cache.hpp"

namespace tessarix {

struct GlRendererState;

// Which OpenGL the context speaks, read from its version string when the renderer starts.
enum class GlProfile : std::uint8_t { Core33, Es30 };

struct GlRenderer {
    std::unique_ptr<GlRendererState> state;
    GlRenderer();
    GlRenderer(GlRenderer&&) noexcept;
    GlRenderer& operator=(GlRenderer&&) noexcept;
    ~GlRenderer();
};

// Needs a current 3.3 core or ES 3.0 context. Returns a description of what is missing when it cannot run on it.
[[nodiscard]] std::optional<std::string> init_gl_renderer(GlRenderer& renderer, GlProcLoader loader);

// The context the renderer asks for, in words for a report: "an OpenGL 3.3 core context", or
// "a WebGL 2 (OpenGL ES 3.0) context" once the renderer has found an ES context.
[[nodiscard]] std::string required_gl_context(const GlRenderer& renderer);

// The driver's own words for itself: "4.5 (Core Profile) Mesa 22.3.6, llvmpipe (LLVM 15.0.6, 256 bits)".
[[nodiscard]] std::string gl_driver_description(const GlRenderer& renderer);

// Draws the list into the current framebuffer of the given size in pixels, uploading the glyph atlas
// first when it has changed since the last frame.
void render(GlRenderer& renderer, const DrawList& list, const GlyphAtlas& atlas, int width, int height);

// After the context was lost and given back (a browser takes the context of a page in the background): makes
// everything again on it, the atlas uploaded afresh by the next render. Returns what is missing when it cannot.
[[nodiscard]] std::optional<std::string> restore_gl_renderer(GlRenderer& renderer);

// Releases the GL objects while the context is still current.
void shutdown_gl_renderer(GlRenderer& renderer);

}  // namespace tessarix
