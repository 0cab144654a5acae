// The bars under the board, the cursor disc and the game-over tint.
#include "game/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/game_state.hpp"
#include "game/layout.hpp"
#include "game/numeric.hpp"

namespace tessarix {

namespace {

// Each draw function works out its shape in window pixels and appends it to the caller's draw
// list; nothing is remembered between calls, and what is submitted later lies on top. The bars and
// the tint are rectangles for fill_rect, while the disc becomes a mesh for add_mesh. The combo
// picks its colour here through meter_level and meter_colour, so the entries must stay in level
// order.
constexpr std::array<Colour, 6> meter_colours = {{
    miss_red,
    {0.99f, 0.98f, 0.0f, 1.0f},   // yellow
    {0.0f, 0.89f, 0.19f, 1.0f},   // green
    {0.0f, 0.47f, 0.95f, 1.0f},   // blue
    {0.78f, 0.48f, 1.0f, 1.0f},   // purple
    {0.25f, 0.95f, 0.95f, 1.0f},  // cyan: a full meter, a colour of its own beside the white time bar
}};

}  // namespace

std::uint64_t meter_level(float combo) { return saturating_cast<std::uint64_t>(5.0f * combo); }

Colour meter_colour(std::uint64_t level) {
    // The cap keeps the index inside the table when the combo passes 1: 1.5 gives level 7, drawn
    // with entry 5.
    return meter_colours[std::min<std::uint64_t>(level, meter_colours.size() - 1)];
}

void draw_meter_bar(DrawList& list, float combo, const Layout& layout) {
    // The width follows the combo itself, not its level: 0.5 on a 640 board is 320 pixels wide, in
    // level 2's green.
    fill_rect(list, layout.cell_margin, layout.board_size, combo * layout.board_size, layout.bar_height,
              meter_colour(meter_level(combo)));
}

void draw_time_bar(DrawList& list, float time_left, const Layout& layout) {
    // Clamping rules out a negative width and a bar longer than the board.
    const float fraction = std::clamp(time_left / round_seconds, 0.0f, 1.0f);
    fill_rect(list, layout.cell_margin, layout.board_size + layout.bar_height, fraction * layout.board_size,
              layout.bar_height, {1.0f, 1.0f, 1.0f, 1.0f});
}

DiscMesh cursor_disc_mesh(float centre_x, float centre_y, float radius) {
    DiscMesh mesh;
    mesh.vertices[0] = {centre_x, centre_y, 0.0f, 0.0f, disc_colour};
    // Running to i = 20 inclusive repeats the first rim point, so the last triangle, 0-20-21,
    // closes the disc without wrapping its indices.
    for (int i = 0; i <= disc_segments; ++i) {
        const float angle =
            static_cast<float>(i) / static_cast<float>(disc_segments) * std::numbers::pi_v<float> * 2.0f;
        const float cos_a = std::cos(angle);
        const float sin_a = std::sin(angle);
        mesh.vertices[static_cast<std::size_t>(i) + 1] = {centre_x + radius * cos_a, centre_y + radius * sin_a, cos_a,
                                                          sin_a, disc_colour};
    }
    for (int i = 0; i < disc_segments; ++i) {
        const auto at = static_cast<std::size_t>(i) * 3;
        mesh.indices[at] = 0;
        mesh.indices[at + 1] = static_cast<std::uint16_t>(i + 1);
        mesh.indices[at + 2] = static_cast<std::uint16_t>(i + 2);
    }
    return mesh;
}

void draw_cursor_disc(DrawList& list, LocalPoint pointer, float window_width, float window_height, float board_size) {
    const DiscMesh mesh = cursor_disc_mesh((pointer.x + 1.0f) * (window_width * 0.5f),
                                           (pointer.y + 1.0f) * (window_height * 0.5f), board_size / 50.0f);
    add_mesh(list, mesh.vertices, mesh.indices, false);
}

void draw_game_over_tint(DrawList& list, float window_width, float window_height) {
    fill_rect(list, 0.0f, 0.0f, window_width, window_height, game_over_tint);
}

}  // namespace tessarix
