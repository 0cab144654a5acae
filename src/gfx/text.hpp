// Drawing a line of text into the draw list, one textured rectangle per character from the glyph cache.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/draw_list.hpp"
#include "gfx/glyph_cache.hpp"

namespace tessarix {

// Draws `text` (each byte one character, Latin-1) with its pen starting at x on the baseline, at `size`
// pixels per em: no kerning, no line breaks. Each drawn character is 4 vertices and 6 indices whose
// texture coordinates are atlas pixels; the colour's alpha is multiplied by the glyph's coverage.
// Returns where the pen ends, for text that follows.
float draw_text(DrawList& list, GlyphCache& cache, std::string_view text, float x, float baseline_y, std::uint16_t size,
                ColourBytes colour);

}  // namespace tessarix
