// Reads the 4 x 4 board off a screenshot of the game window, the way a player sees it.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "harness/image.hpp"

namespace tessarix::e2e {

inline constexpr int board_columns = 4;
inline constexpr int board_rows = 4;
inline constexpr int board_cells = board_columns * board_rows;

enum class CellLook { Dark, Lit, Wrong, Unclear };

struct Cell {
    int column = 0;  // 0..3 from the left
    int row = 0;     // 0..3 from the top
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

// Cell index = row * 4 + column.
[[nodiscard]] inline int index_of(Cell cell) { return cell.row * board_columns + cell.column; }
[[nodiscard]] inline Cell cell_at_index(int index) { return {index % board_columns, index / board_columns}; }

// The board is the top-left square of side min(width, height) of the client area.
class BoardGeometry {
public:
    explicit BoardGeometry(int board_size) : board_size_(board_size) {}
    static BoardGeometry of_window(int width, int height);

    [[nodiscard]] int board_size() const { return board_size_; }
    [[nodiscard]] double pitch() const { return board_size_ / 4.0; }
    [[nodiscard]] double margin() const { return board_size_ / 200.0; }
    // Where a click lands on the cell: its centre.
    [[nodiscard]] Point centre(Cell cell) const;
    // Where the cell's colour is read: near its bottom-right corner, clear of the pointer
    // marker that follows the centre and of the score digits in the top-left.
    [[nodiscard]] Point sample_point(Cell cell) const;
    // A point in the gap right of the cell, which shows the window background.
    [[nodiscard]] Point gap_point(Cell cell) const;

private:
    int board_size_;
};

using BoardLooks = std::array<CellLook, board_cells>;

[[nodiscard]] inline BoardLooks unclear_board() {
    BoardLooks looks;
    looks.fill(CellLook::Unclear);
    return looks;
}

// Tolerant on purpose: the game-over tint and multisampling shift colours a little.
[[nodiscard]] CellLook classify_cell(Rgb colour);
[[nodiscard]] BoardLooks read_board(const Image& image, int board_size);
[[nodiscard]] BoardLooks read_board(const Image& image);  // board size from the image's size

[[nodiscard]] std::vector<Cell> cells_with(const BoardLooks& looks, CellLook look);
[[nodiscard]] int count_of(const BoardLooks& looks, CellLook look);
// Three lit, the rest dark: what a game in progress shows.
[[nodiscard]] bool is_running_board(const BoardLooks& looks);
// Four rows of 'L' lit, '.' dark, 'X' wrong, '?' unclear, for failure messages.
[[nodiscard]] std::string to_text(const BoardLooks& looks);

enum class BackgroundLook { Plain, GameOverTint, Unclear };
[[nodiscard]] BackgroundLook read_background(const Image& image);

std::ostream& operator<<(std::ostream& out, CellLook look);
std::ostream& operator<<(std::ostream& out, BackgroundLook look);
std::ostream& operator<<(std::ostream& out, Cell cell);

}  // namespace tessarix::e2e
