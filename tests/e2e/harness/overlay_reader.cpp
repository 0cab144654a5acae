// Colour classes for the overlays, loose enough for the tint and for antialiased edges.
#include "harness/overlay_reader.hpp"

#include <algorithm>
#include <cstdlib>

namespace tessarix::e2e {
namespace {

// Recognises overlays by the colour of single pixels and turns those answers into positions.
// Expected colours come from blending a paint over what lies beneath, while the classifiers
// compare channels and their differences, so that the tint still passes. Bars are measured by
// walking right until the window's grey returns, and the score is found by testing the pixels of a
// box scaled to the board. The callers pass the board size, which must fit the image for rows and
// boxes to land on the right spots.
std::uint8_t blend_channel(int under, int over, int alpha) {
    // Adding 127 rounds to the nearest value: 128 at alpha 128 over 0 gives (16384 + 127) / 255 =
    // 64, and over 255 it gives 191.
    return static_cast<std::uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}

bool near_value(int value, int target, int tolerance) { return std::abs(value - target) <= tolerance; }

}  // namespace

Rgb blend(Rgb under, Translucent over) {
    return {blend_channel(under.r, over.colour.r, over.alpha), blend_channel(under.g, over.colour.g, over.alpha),
            blend_channel(under.b, over.colour.b, over.alpha)};
}

bool near_colour(Rgb a, Rgb b, int tolerance) {
    return near_value(a.r, b.r, tolerance) && near_value(a.g, b.g, tolerance) && near_value(a.b, b.b, tolerance);
}

bool shows_disc_at(const Image& image, Point pointer, Rgb under) {
    const Point inside{pointer.x + 2, pointer.y + 1};
    return image.contains(inside.x, inside.y) &&
           near_colour(image.at(inside.x, inside.y), blend(under, cursor_disc_paint));
}

Rgb colour_of(CellLook look) {
    switch (look) {
        case CellLook::Dark: return dark_cell_colour;
        case CellLook::Lit: return lit_cell_colour;
        case CellLook::Wrong: return wrong_cell_colour;
        case CellLook::Unclear: break;
    }
    return window_grey;
}

bool is_window_grey(Rgb colour) {
    // Plain (130,130,130); under the tint about (146,130,130).
    const int r = colour.r;
    const int g = colour.g;
    const int b = colour.b;
    // The red range is lopsided because the tint lifts red alone: 146 - 130 = 16 passes, while a
    // white bar already fails on green.
    return near_value(g, 130, 8) && near_value(b, 130, 8) && std::abs(g - b) <= 4 && r - g >= -4 && r - g <= 24;
}

bool is_meter_red(Rgb colour) { return colour.r > 180 && colour.g < 90 && colour.b < 100; }

int bar_end(const Image& image, int row, int board_size) {
    const int start = StripGeometry(board_size).bar_start();
    // at() does no bounds check, so the row must lie inside the image.
    for (int x = start; x < image.width(); ++x)
        if (is_window_grey(image.at(x, row))) return x;
    return image.width();
}

bool looks_like_score_text(Rgb colour) {
    // (64,64,128) over a dark cell, (191,191,255) over a lit one; the tint lifts red a little.
    const int r = colour.r;
    const int g = colour.g;
    const int b = colour.b;
    // Tinted text over a dark cell is about (88,72,128), with differences of 56, 40 and 16, so it
    // passes; white and black fail because their blue does not exceed their green.
    return b - g >= 40 && b - r >= 25 && r - g >= -4 && r - g <= 20;
}

Box score_text_box(int board_size) {
    const int baseline = board_size / 10 + 20;
    // For a board of 640 the baseline is 84 and the box spans columns 0 to 155 and rows 0 to 91.
    return {0, 0, board_size / 4 - board_size / 200 - 1, baseline + 8};
}

std::vector<bool> score_text_mask(const Image& image, int board_size) {
    const Box box = score_text_box(board_size);
    std::vector<bool> mask;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            mask.push_back(image.contains(x, y) && looks_like_score_text(image.at(x, y)));
    return mask;
}

int count_set(const std::vector<bool>& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), true)); }

std::vector<Box> score_digit_boxes(const Image& image, int board_size) {
    const Box area = score_text_box(board_size);
    std::vector<Box> digits;
    bool in_digit = false;
    for (int x = area.x0; x < area.x1; ++x) {
        // Starting from opposite ends lets min and max narrow to the text; top still at area.y1
        // afterwards means the column held none.
        int top = area.y1;
        int bottom = area.y0;
        for (int y = area.y0; y < area.y1; ++y) {
            if (!image.contains(x, y) || !looks_like_score_text(image.at(x, y))) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
        if (top == area.y1) {
            in_digit = false;
            continue;
        }
        // A blank column closes a digit and the next column with text opens another: text in
        // columns 5 to 8 and 11 to 14 gives x ranges [5, 9) and [11, 15). Digits that touch would
        // share one box.
        if (!in_digit) digits.push_back({x, top, x + 1, bottom});
        in_digit = true;
        Box& digit = digits.back();
        digit.x1 = x + 1;
        digit.y0 = std::min(digit.y0, top);
        digit.y1 = std::max(digit.y1, bottom);
    }
    return digits;
}

}  // namespace tessarix::e2e
