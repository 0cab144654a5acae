// Turning characters into atlas-textured rectangles placed on a baseline.
#include "gfx/text.hpp"

namespace tessarix {

float draw_text(DrawList& list, GlyphCache& cache, std::string_view text, float x, float baseline_y, std::uint16_t size,
                ColourBytes colour) {
    // Make every glyph of the line resident first. Should a full atlas start afresh on the way, the
    // glyphs taken before it are gone: take the line once more, so all of it shares one atlas.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t generation = atlas_generation(cache);
        for (const char c : text) (void)glyph_for(cache, static_cast<unsigned char>(c), size);
        if (atlas_generation(cache) == generation) break;
    }
    float pen = x;
    for (const char c : text) {
        const Glyph g = glyph_for(cache, static_cast<unsigned char>(c), size);
        if (g.in_atlas) {
            const float left = pen + static_cast<float>(g.left);
            const float right = left + static_cast<float>(g.width);
            const float bottom = baseline_y - static_cast<float>(g.bottom);
            const float top = bottom - static_cast<float>(g.height);
            const auto u0 = static_cast<float>(g.atlas_x);
            const auto v0 = static_cast<float>(g.atlas_y);
            const float u1 = u0 + static_cast<float>(g.width);
            const float v1 = v0 + static_cast<float>(g.height);
            const Vertex corners[4] = {
                {left, top, u0, v0, colour},
                {right, top, u1, v0, colour},
                {right, bottom, u1, v1, colour},
                {left, bottom, u0, v1, colour},
            };
            add_mesh(list, corners, quad_indices, true);
        }
        pen += g.advance;
    }
    return pen;
}

}  // namespace tessarix
