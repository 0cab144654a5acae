// The 4 x 4 board: one byte per cell, stored row by row.
#pragma once

#include <array>
#include <cstdint>

namespace tessarix {

enum class CellState : std::uint8_t { Dark = 0, Lit = 1, Wrong = 2 };

inline constexpr std::uint64_t board_columns = 4;
inline constexpr std::uint64_t board_rows = 4;

// Cell (column c, row r), counted from the top left, has index c + 4 r.
using Board = std::array<CellState, board_columns * board_rows>;

[[nodiscard]] constexpr std::size_t cell_index(std::uint64_t column, std::uint64_t row) {
    return static_cast<std::size_t>(column + board_columns * row);
}

}  // namespace tessarix
