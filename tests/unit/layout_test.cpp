// Board geometry from the window size, the pointer-to-cell mapping, and the board's drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/layout.hpp"
#include "seeded_game.hpp"

namespace tessarix {
namespace {

// One window size and the geometry it must give. The board takes the smaller side, the pitch is a
// quarter of that, the gap 4% of the pitch, the margin half the gap, and the drawn side is the
// pitch less the gap. For 640x660 that is 160, 6.4, 3.2 and 153.6.
struct LayoutCase {
    const char* name;
    float width;
    float height;
    float board_size;
    float cell_pitch;
    float cell_gap;
    float cell_margin;
    float cell_side;
    // A 64th of the board size: 640 gives 10 and 500 gives 7.8125.
    float bar_height;
    // Each aspect is that window side over the smaller side, so one of the two is 1: 660 / 640
    // gives 1.03125 for y.
    float aspect_x;
    float aspect_y;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, BoardSpansTheSmallerSide) {
    const LayoutCase& c = GetParam();
    // compute_layout also writes aspect_x and aspect_y into the state, which is why the state is
    // checked along with the returned layout.
    GameState state;
    const Layout layout = compute_layout(state, c.width, c.height);
    // Compared exactly because the board size is one of the two inputs unchanged; the values below
    // come from arithmetic and get a few units of rounding.
    EXPECT_EQ(layout.board_size, c.board_size);
    EXPECT_FLOAT_EQ(layout.cell_pitch, c.cell_pitch);
    EXPECT_FLOAT_EQ(layout.cell_gap, c.cell_gap);
    EXPECT_FLOAT_EQ(layout.cell_margin, c.cell_margin);
    EXPECT_FLOAT_EQ(layout.cell_side, c.cell_side);
    EXPECT_FLOAT_EQ(layout.bar_height, c.bar_height);
    EXPECT_FLOAT_EQ(state.aspect_x, c.aspect_x);
    EXPECT_FLOAT_EQ(state.aspect_y, c.aspect_y);
}

INSTANTIATE_TEST_SUITE_P(Windows, LayoutTest,
                         ::testing::Values(LayoutCase{"Initial640x660", 640, 660, 640, 160, 6.4f, 3.2f, 153.6f, 10, 1,
                                                      1.03125f},
                                           LayoutCase{"Wide1000x500", 1000, 500, 500, 125, 5, 2.5f, 120, 7.8125f, 2, 1},
                                           LayoutCase{"Tall500x1000", 500, 1000, 500, 125, 5, 2.5f, 120, 7.8125f, 1, 2},
                                           LayoutCase{"Square", 700, 700, 700, 175, 7, 3.5f, 168, 10.9375f, 1, 1},
                                           LayoutCase{"Tiny", 1, 1, 1, 0.25f, 0.01f, 0.005f, 0.24f, 0.015625f, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pointer mapping ----

struct PointerCase {
    const char* name;
    float width;
    float height;
    float pixel_x;
    float pixel_y;
    std::uint64_t column;
    std::uint64_t row;
};

class PointerTest : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerTest, MapsPixelsToPitchSquares) {
    const PointerCase& c = GetParam();
    GameState state;
    (void)compute_layout(state, c.width, c.height);
    // pointer_local sees just this input, while the aspects come from compute_layout, so both must
    // be given the same window size.
    FrameInput input;
    input.window_width = c.width;
    input.window_height = c.height;
    input.pointer_x = c.pixel_x;
    input.pointer_y = c.pixel_y;
    // The result may lie off the board: at 1000x500 the pitch is 125, so x = 600 gives 600 / 125 =
    // 4.8, column 4, one past the last.
    const CellPosition cell = pointer_cell(pointer_local(input), state.aspect_x, state.aspect_y);
    EXPECT_EQ(cell.column, c.column);
    EXPECT_EQ(cell.row, c.row);
}

// Converting NaN to an integer is undefined in C++ and NaN fails ordinary comparisons, so the
// mapping has to handle it explicitly.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The gaps belong to cells too: at 640x660 pixels 158 and 162 sit on either side of the line at
// 160. In the 900x600 case the pitch is 150, so x = 449 is still column 2; dividing the width by
// four instead would give column 1.
INSTANTIATE_TEST_SUITE_P(Pointers, PointerTest,
                         ::testing::Values(PointerCase{"TopLeft", 640, 660, 0, 0, 0, 0},
                                           PointerCase{"BottomRightCell", 640, 660, 639, 639, 3, 3},
                                           PointerCase{"OverTheBars", 640, 660, 100, 645, 0, 4},
                                           PointerCase{"GapLeftOfTheLine", 640, 660, 158, 10, 0, 0},
                                           PointerCase{"GapRightOfTheLine", 640, 660, 162, 10, 1, 0},
                                           PointerCase{"WideRightOfTheBoard", 1000, 500, 600, 100, 4, 0},
                                           PointerCase{"WideLastColumn", 1000, 500, 499, 499, 3, 3},
                                           PointerCase{"TallBelowTheBoard", 500, 1000, 100, 500, 0, 4},
                                           PointerCase{"TallFarBelow", 500, 1000, 100, 999, 0, 7},
                                           PointerCase{"Wide900x600EndOfColumn2StartOfRow2", 900, 600, 449, 301, 2, 2},
                                           PointerCase{"Tall600x900StartOfColumn2EndOfRow2", 600, 900, 301, 449, 2, 2},
                                           PointerCase{"Wide900x600RightOfTheBoard", 900, 600, 601, 599, 4, 3},
                                           PointerCase{"NegativeSaturatesToZero", 640, 660, -50, -3000, 0, 0},
                                           PointerCase{"NaNGivesZero", 640, 660, nan, nan, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both values exceed the 64-bit range, where a plain float conversion is undefined, so they must
// be clamped to the maximum.
TEST(Pointer, HugeValuesSaturate) {
    const CellPosition cell = pointer_cell({1e30f, std::numeric_limits<float>::infinity()}, 1.0f, 1.0f);
    EXPECT_EQ(cell.column, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cell.row, std::numeric_limits<std::uint64_t>::max());
}

// ---- Drawing the board ----

TEST(DrawBoard, ClearsThenDrawsSixteenCellsColumnByColumn) {
    GameState state;
    const Layout layout = compute_layout(state, 640, 660);
    Board board{};
    // Column and row differ here and in the next line, so a drawing with the two swapped would
    // colour the wrong rectangles.
    board[cell_index(1, 0)] = CellState::Lit;
    board[cell_index(2, 3)] = CellState::Wrong;
    board[cell_index(3, 3)] = static_cast<CellState>(7);  // anything else shows as wrong
    DrawList list;
    fill_rect(list, 0, 0, 5, 5, {1, 0, 0, 1});  // dropped by the clear
    draw_board(list, board, layout);

    ASSERT_TRUE(list.has_clear);
    EXPECT_EQ(list.clear_colour.r, 0.51f);
    EXPECT_EQ(list.clear_colour.g, 0.51f);
    EXPECT_EQ(list.clear_colour.b, 0.51f);
    EXPECT_EQ(list.clear_colour.a, 1.0f);
    // Four vertices and six indices per cell. A rectangle surviving from before the clear would
    // make 68 vertices, and the assertion stops the test before the loop indexes a list that is
    // too short.
    ASSERT_EQ(list.vertices.size(), 16u * 4u);
    ASSERT_EQ(list.indices.size(), 16u * 6u);

    const ColourBytes black{0, 0, 0, 255};
    const ColourBytes white{255, 255, 255, 255};
    const ColourBytes red{229, 40, 56, 255};
    // Runs on across both loops, so it equals c * 4 + r: cell (2, 3) is rectangle 11, with
    // vertices 44 to 47.
    int rect = 0;
    for (std::uint64_t c = 0; c < 4; ++c) {
        for (std::uint64_t r = 0; r < 4; ++r, ++rect) {
            const Vertex& top_left = list.vertices[static_cast<std::size_t>(rect) * 4];
            const Vertex& bottom_right = list.vertices[static_cast<std::size_t>(rect) * 4 + 2];
            EXPECT_FLOAT_EQ(top_left.x, static_cast<float>(c) * 160.0f + 3.2f);
            EXPECT_FLOAT_EQ(top_left.y, static_cast<float>(r) * 160.0f + 3.2f);
            // The margin is taken off both sides of the pitch square: column 1 runs from 163.2 to
            // 316.8, which is 153.6 wide.
            EXPECT_FLOAT_EQ(bottom_right.x, static_cast<float>(c + 1) * 160.0f - 3.2f);
            EXPECT_FLOAT_EQ(bottom_right.y, static_cast<float>(r + 1) * 160.0f - 3.2f);
            const CellState cell = board[cell_index(c, r)];
            const ColourBytes expected = cell == CellState::Dark ? black : cell == CellState::Lit ? white : red;
            EXPECT_EQ(top_left.colour, expected) << "cell " << c << "," << r;
        }
    }
}

}  // namespace
}  // namespace tessarix
