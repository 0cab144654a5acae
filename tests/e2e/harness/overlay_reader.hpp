// Reads what the game draws over and around the board off a screenshot: the combo meter and
// time bars under the board, the cursor disc and the score text, and the colours they blend to.
#pragma once

#include <vector>

#include "harness/board_reader.hpp"
#include "harness/image.hpp"

namespace tessarix::e2e {

// A colour drawn at alpha / 255 over what is already there.
struct Translucent {
    Rgb colour;
    int alpha = 255;
};

// The window's own colours, as a player sees them.
inline constexpr Rgb window_grey{130, 130, 130};
inline constexpr Rgb dark_cell_colour{0, 0, 0};
inline constexpr Rgb lit_cell_colour{255, 255, 255};
inline constexpr Rgb wrong_cell_colour{229, 40, 56};
inline constexpr Rgb time_bar_colour{255, 255, 255};
inline constexpr Translucent score_text_paint{{128, 128, 255}, 128};
inline constexpr Translucent cursor_disc_paint{{64, 255, 64}, 192};
inline constexpr Translucent game_over_tint_paint{{255, 128, 128}, 32};

// Source-over blending in 8 bits, the way the renderer's output reads back.
[[nodiscard]] Rgb blend(Rgb under, Translucent over);
// Every channel within the tolerance: enough for rounding and multisampling inside a shape.
[[nodiscard]] bool near_colour(Rgb a, Rgb b, int tolerance = 6);
[[nodiscard]] Rgb colour_of(CellLook look);  // the colour of a cell that reads as the look

// Whether the cursor disc shows at the pointer over a part of the picture of the colour `under`: a pixel or two
// off its centre, clear of where the disc's triangles meet.
[[nodiscard]] bool shows_disc_at(const Image& image, Point pointer, Rgb under);

// The strip under the board: the meter bar over the time bar, each board_size / 64 high,
// both starting at the cells' margin on the left.
struct StripGeometry {
    explicit StripGeometry(int board_size) : board_size(board_size) {}
    [[nodiscard]] int meter_row() const { return board_size + board_size / 128; }
    [[nodiscard]] int time_row() const { return board_size + 3 * board_size / 128; }
    // The first column sure to be inside a bar that is there at all.
    [[nodiscard]] int bar_start() const { return board_size / 200 + 2; }
    int board_size;
};

// The window's grey, plain or under the game-over tint: what the strip shows where no bar is.
[[nodiscard]] bool is_window_grey(Rgb colour);
[[nodiscard]] bool is_meter_red(Rgb colour);  // the meter's lowest level, tinted or not
// The first column from bar_start() on that shows the grey: the bar's right end, bar_start()
// when there is no bar, the image's width when the bar reaches the window's edge.
[[nodiscard]] int bar_end(const Image& image, int row, int board_size);

// The score text, over a dark or a lit cell and tinted or not: bluish, red and green equal.
[[nodiscard]] bool looks_like_score_text(Rgb colour);

struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;  // exclusive
    int y1 = 0;  // exclusive
};
// Where the first two digits of the score are, with room around them: the top-left cell, down to a little
// below the baseline.
[[nodiscard]] Box score_text_box(int board_size);
// Which pixels of the box show score text, row by row.
[[nodiscard]] std::vector<bool> score_text_mask(const Image& image, int board_size);
[[nodiscard]] int count_set(const std::vector<bool>& mask);
// The score's digits as seen: the box around each run of columns of score text in score_text_box, left
// to right.
[[nodiscard]] std::vector<Box> score_digit_boxes(const Image& image, int board_size);

}  // namespace tessarix::e2e
