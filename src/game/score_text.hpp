// The score, printed over the board's top-left corner at a size that follows the board.
#pragma once

#include <cstdint>

#include "gfx/draw_list.hpp"
#include "gfx/glyph_cache.hpp"

namespace tessarix {

// The score's pen starts at x = 20 on a baseline board/10 + 20 down, at board/5 pixels a em. The built-in
// font's digits are half an em tall and start 1/16 em right of the pen (gfx/builtin_font.cpp), so their
// tops sit 20 pixels below the window's top at every board size (to the pixel where the board is a
// multiple of 5), and the first digit starts at 20 + board/80.
inline constexpr float score_origin_x = 20.0f;
inline constexpr ColourBytes score_colour{128, 128, 255, 128};

// The board size as a saturating 16-bit integer, over 5: 128 for a 640 board, 0 below 5.
[[nodiscard]] std::uint16_t score_font_size(float board_size);
[[nodiscard]] float score_baseline_y(float board_size);

void draw_score_text(DrawList& list, GlyphCache& glyphs, std::uint64_t score, float board_size);

}  // namespace tessarix
