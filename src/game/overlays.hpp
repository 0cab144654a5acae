// What is drawn around and over the board: the combo meter bar, the time bar, the cursor disc that stands
// in for the hidden system pointer, and the tint over an ended game.
#pragma once

#include <array>
#include <cstdint>

#include "game/layout.hpp"
#include "gfx/draw_list.hpp"

namespace tessarix {

inline constexpr int disc_segments = 20;
inline constexpr ColourBytes disc_colour{64, 255, 64, 192};
inline constexpr Colour game_over_tint{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 32.0f / 255.0f};

// 5 x combo, truncated: 0 (red) to 4 (purple), and 5 when the meter is full.
[[nodiscard]] std::uint64_t meter_level(float combo);
[[nodiscard]] Colour meter_colour(std::uint64_t level);

void draw_meter_bar(DrawList& list, float combo, const Layout& layout);
void draw_time_bar(DrawList& list, float time_left, const Layout& layout);

// The disc's mesh: the centre, then 21 rim vertices (the last on the first), fanned into 20 triangles.
struct DiscMesh {
    std::array<Vertex, disc_segments + 2> vertices;
    std::array<std::uint16_t, disc_segments * 3> indices;
};
[[nodiscard]] DiscMesh cursor_disc_mesh(float centre_x, float centre_y, float radius);

void draw_cursor_disc(DrawList& list, LocalPoint pointer, float window_width, float window_height, float board_size);
void draw_game_over_tint(DrawList& list, float window_width, float window_height);

}  // namespace tessarix
