// Cell colours: dark black, lit white, wrong red; all shifted slightly pink once the game is over.
#include "harness/board_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tessarix::e2e {
namespace {

// Each reading looks at a small patch and trusts it only when all its pixels agree, so an
// edge, an overlay or a half-drawn frame reads as unclear rather than as a wrong answer.
// The gaps between cells are narrow (board_size / 100), hence a patch one pixel wide there.
template <typename Look, typename Classify>
Look read_patch(const Image& image, Point centre, int half_width, Classify classify, Look unclear) {
    std::optional<Look> agreed;
    // The patch is three pixels tall and 2 * half_width + 1 wide: half_width 1 gives 3 x 3 pixels,
    // half_width 0 a single column of three.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -half_width; dx <= half_width; ++dx) {
            const int x = centre.x + dx;
            const int y = centre.y + dy;
            // One pixel outside the image makes the whole patch unclear, so a sample point on or
            // past the edge needs no check by the caller.
            if (!image.contains(x, y)) return unclear;
            const Look look = classify(image.at(x, y));
            if (agreed && *agreed != look) return unclear;
            agreed = look;
        }
    }
    return agreed.value_or(unclear);
}

bool near(int value, int target, int tolerance) { return std::abs(value - target) <= tolerance; }

BackgroundLook classify_background(Rgb colour) {
    // Grey (130,130,130); with the pink tint at 32/255 over it, about (146,130,130).
    const int r = colour.r;
    const int g = colour.g;
    const int b = colour.b;
    // Green and blue must lie in 116..144 and within 6 of each other. Red is left out here because
    // it is the channel the tint moves.
    if (!near(g, 130, 14) || !near(b, 130, 14) || std::abs(g - b) > 6) return BackgroundLook::Unclear;
    if (near(r, g, 5)) return BackgroundLook::Plain;
    // The tinted grey (146,130,130) differs by 16 and lands here. Differences of 6 to 8 match
    // neither range, which keeps the two looks apart.
    if (r - g >= 9 && r - g <= 25) return BackgroundLook::GameOverTint;
    return BackgroundLook::Unclear;
}

}  // namespace

// A 640 x 660 window gives a board of side 640; the strip below it belongs to no cell.
BoardGeometry BoardGeometry::of_window(int width, int height) { return BoardGeometry(std::min(width, height)); }

// With a board of 640 the pitch is 160, so column 1, row 2 has its centre at (240, 400).
Point BoardGeometry::centre(Cell cell) const {
    return {static_cast<int>(std::floor((cell.column + 0.5) * pitch())),
            static_cast<int>(std::floor((cell.row + 0.5) * pitch()))};
}

Point BoardGeometry::sample_point(Cell cell) const {
    return {static_cast<int>(std::floor((cell.column + 0.85) * pitch())),
            static_cast<int>(std::floor((cell.row + 0.85) * pitch()))};
}

// The x lies on the boundary with the next column, and the y at 0.85 of the row keeps clear of the
// gaps between rows. For column 3 the x equals the board size, one pixel past the board.
Point BoardGeometry::gap_point(Cell cell) const {
    return {static_cast<int>(std::floor((cell.column + 1) * pitch())),
            static_cast<int>(std::floor((cell.row + 0.85) * pitch()))};
}

// The three ranges do not overlap, so the order of the tests does not matter. Wrong ignores blue,
// and the background grey (130,130,130) matches none of them and reads as unclear.
CellLook classify_cell(Rgb colour) {
    const int r = colour.r;
    const int g = colour.g;
    const int b = colour.b;
    if (r > 200 && g > 200 && b > 200) return CellLook::Lit;
    if (r > 150 && g < 100) return CellLook::Wrong;
    if (r < 70 && g < 70 && b < 70) return CellLook::Dark;
    return CellLook::Unclear;
}

// Assumes that the board starts at the image's top-left pixel; each cell is judged from a 3 x 3
// patch.
BoardLooks read_board(const Image& image, int board_size) {
    const BoardGeometry geometry(board_size);
    BoardLooks looks{};
    for (int index = 0; index < board_cells; ++index)
        looks[static_cast<std::size_t>(index)] =
            read_patch(image, geometry.sample_point(cell_at_index(index)), 1, classify_cell, CellLook::Unclear);
    return looks;
}

BoardLooks read_board(const Image& image) {
    return read_board(image, BoardGeometry::of_window(image.width(), image.height()).board_size());
}

// Cells come out in index order, row by row from the top left.
std::vector<Cell> cells_with(const BoardLooks& looks, CellLook look) {
    std::vector<Cell> cells;
    for (int index = 0; index < board_cells; ++index)
        if (looks[static_cast<std::size_t>(index)] == look) cells.push_back(cell_at_index(index));
    return cells;
}

int count_of(const BoardLooks& looks, CellLook look) {
    return static_cast<int>(std::count(looks.begin(), looks.end(), look));
}

// Three lit and thirteen dark make up all sixteen cells, so a single wrong or unclear cell is
// enough for false.
bool is_running_board(const BoardLooks& looks) {
    return count_of(looks, CellLook::Lit) == 3 && count_of(looks, CellLook::Dark) == board_cells - 3;
}

std::string to_text(const BoardLooks& looks) {
    std::string text;
    for (int index = 0; index < board_cells; ++index) {
        switch (looks[static_cast<std::size_t>(index)]) {
            case CellLook::Dark: text += '.'; break;
            case CellLook::Lit: text += 'L'; break;
            case CellLook::Wrong: text += 'X'; break;
            case CellLook::Unclear: text += '?'; break;
        }
        // Breaks the line after indexes 3, 7, 11 and 15, so the text also ends with a newline.
        if (index % board_columns == board_columns - 1) text += '\n';
    }
    return text;
}

BackgroundLook read_background(const Image& image) {
    const BoardGeometry geometry = BoardGeometry::of_window(image.width(), image.height());
    // Two gaps, so one stray overlay over a gap cannot decide the answer alone.
    const BackgroundLook first =
        read_patch(image, geometry.gap_point({0, 3}), 0, classify_background, BackgroundLook::Unclear);
    const BackgroundLook second =
        read_patch(image, geometry.gap_point({2, 1}), 0, classify_background, BackgroundLook::Unclear);
    // On a board of 640 the gaps are read at (160, 616) and (480, 296); if they disagree, the
    // result is unclear.
    return first == second ? first : BackgroundLook::Unclear;
}

std::ostream& operator<<(std::ostream& out, CellLook look) {
    switch (look) {
        case CellLook::Dark: return out << "dark";
        case CellLook::Lit: return out << "lit";
        case CellLook::Wrong: return out << "wrong";
        case CellLook::Unclear: return out << "unclear";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, BackgroundLook look) {
    switch (look) {
        case BackgroundLook::Plain: return out << "plain";
        case BackgroundLook::GameOverTint: return out << "game-over tint";
        case BackgroundLook::Unclear: return out << "unclear";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, Cell cell) {
    return out << "cell(column " << cell.column << ", row " << cell.row << ')';
}

}  // namespace tessarix::e2e
