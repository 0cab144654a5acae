// Writing the score in base 10 and handing it to the text drawing.
#include "game/score_text.hpp"

#include <array>
#include <charconv>
#include <string_view>

#include "game/numeric.hpp"
#include "gfx/text.hpp"

namespace tessarix {

std::uint16_t score_font_size(float board_size) {
    return static_cast<std::uint16_t>(saturating_cast<std::uint16_t>(board_size) / 5);
}

float score_baseline_y(float board_size) { return board_size / 10.0f + 20.0f; }

void draw_score_text(DrawList& list, GlyphCache& glyphs, std::uint64_t score, float board_size) {
    // Twenty digits hold the largest score; the text lives on the stack for this frame only.
    std::array<char, 20> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), score);
    const std::string_view text(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
    draw_text(list, glyphs, text, score_origin_x, score_baseline_y(board_size), score_font_size(board_size),
              score_colour);
}

}  // namespace tessarix
