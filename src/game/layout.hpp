// Per-frame geometry from the window size, the cell under the pointer, and drawing the board.
#pragma once

#include "game/board.hpp"
#include "game/game_state.hpp"
#include "gfx/draw_list.hpp"

namespace tessarix {

// All in pixels; worked out afresh every frame, nothing of it kept.
struct Layout {
    float board_size = 0.0f;
    float cell_pitch = 0.0f;
    float cell_gap = 0.0f;
    float cell_margin = 0.0f;
    float cell_side = 0.0f;
    float bar_height = 0.0f;
};

inline constexpr Colour background_colour{0.51f, 0.51f, 0.51f, 1.0f};
// The red of a missed cell, which the combo meter's lowest level shares.
inline constexpr Colour miss_red{0.9f, 0.16f, 0.22f, 1.0f};

// Also stores the aspect factors into the state for pointer_cell.
[[nodiscard]] Layout compute_layout(GameState& state, float window_width, float window_height);

// The pointer's position mapped to -1..1 across the window on both axes, y downwards.
struct LocalPoint {
    float x = 0.0f;
    float y = 0.0f;
};
[[nodiscard]] LocalPoint pointer_local(const FrameInput& input);

[[nodiscard]] CellPosition pointer_cell(LocalPoint pointer, float aspect_x, float aspect_y);

[[nodiscard]] Colour cell_colour(CellState cell);

// Clears the window and draws the 16 cells, column by column.
void draw_board(DrawList& list, const Board& board, const Layout& layout);

}  // namespace tessarix
