// The board fills the window's smaller side from the top-left corner; hit areas are whole pitch squares.
#include "game/layout.hpp"

#include "game/numeric.hpp"

namespace tessarix {

Layout compute_layout(GameState& state, float window_width, float window_height) {
    const float w = window_width;
    const float h = window_height;
    Layout layout;
    layout.board_size = h > w ? w : h;
    layout.cell_pitch = layout.board_size * 0.25f;
    layout.cell_gap = layout.board_size / 100.0f;
    layout.cell_side = layout.cell_pitch - layout.cell_gap;
    layout.cell_margin = layout.cell_gap * 0.5f;
    layout.bar_height = layout.board_size * 0.015625f;
    if (h > w) {
        state.aspect_x = 1.0f;
        state.aspect_y = h / w;
    } else {
        state.aspect_x = w / h;
        state.aspect_y = 1.0f;
    }
    return layout;
}

LocalPoint pointer_local(const FrameInput& input) {
    return {input.pointer_x / input.window_width * 2.0f - 1.0f, input.pointer_y / input.window_height * 2.0f - 1.0f};
}

CellPosition pointer_cell(LocalPoint pointer, float aspect_x, float aspect_y) {
    // (l + 1) x 2 x aspect is the pointer's pixel position over the cell pitch.
    const float column = (pointer.x + 1.0f) * 2.0f * aspect_x;
    const float row = (pointer.y + 1.0f) * 2.0f * aspect_y;
    return {saturating_cast<std::uint64_t>(column), saturating_cast<std::uint64_t>(row)};
}

Colour cell_colour(CellState cell) {
    switch (cell) {
        case CellState::Dark: return {0.0f, 0.0f, 0.0f, 1.0f};
        case CellState::Lit: return {1.0f, 1.0f, 1.0f, 1.0f};
        case CellState::Wrong: break;
    }
    // Anything that is neither dark nor lit shows as a wrong cell.
    return miss_red;
}

void draw_board(DrawList& list, const Board& board, const Layout& layout) {
    clear(list, background_colour);
    for (std::uint64_t c = 0; c < board_columns; ++c) {
        for (std::uint64_t r = 0; r < board_rows; ++r) {
            fill_rect(list, static_cast<float>(c) * layout.cell_pitch + layout.cell_margin,
                      static_cast<float>(r) * layout.cell_pitch + layout.cell_margin, layout.cell_side,
                      layout.cell_side, cell_colour(board[cell_index(c, r)]));
        }
    }
}

}  // namespace tessarix
