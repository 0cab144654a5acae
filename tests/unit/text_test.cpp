// Text in the draw list: where the score's digits land for a board size, and what each character adds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "embedded_assets.hpp"
#include "gfx/text.hpp"
#include "outline_font.hpp"

namespace tessarix {
namespace {

constexpr ColourBytes score_colour{250, 240, 200, 255};

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_font(cache, assets::score_font_ttf()), std::nullopt); }
    GlyphCache cache;
    DrawList list;
};

// The score as the game places it, for board sizes from tiny to 4K: at board/5 pixels a em on the baseline
// board/10 + 20, the built-in digits (half an em tall, 1/16 em from the pen, 7/16 em apart) stand with their
// tops within a pixel of y = 20. Each digit's edges are whole pixels: its left rounded down, its top up.
struct ScorePlaceCase {
    int board;
    std::uint16_t size;
    float baseline;
    float first_left;  // the first digit's left edge: the pen at 20 plus the bearing, rounded down
    float top;         // the baseline less the digit's height, rounded up
    float advance;
    float end;  // the pen after ten digits
};

const ScorePlaceCase score_places[] = {
    {5, 1, 20.5f, 20, 19.5f, 0.4375f, 24.375f},    {9, 1, 20.9f, 20, 19.9f, 0.4375f, 24.375f},
    {10, 2, 21, 20, 20, 0.875f, 28.75f},           {16, 3, 21.6f, 20, 19.6f, 1.3125f, 33.125f},
    {99, 19, 29.9f, 21, 19.9f, 8.3125f, 103.125f}, {333, 66, 53.3f, 24, 20.3f, 28.875f, 308.75f},
    {500, 100, 70, 26, 20, 43.75f, 457.5f},        {640, 128, 84, 28, 20, 56, 580},
    {1080, 216, 128, 33, 20, 94.5f, 965},          {2160, 432, 236, 47, 20, 189, 1910},
    {4000, 800, 420, 70, 20, 350, 3520},
};

TEST_F(TextTest, ScoreDigitsSitOnTheBaselineOneAdvanceApartTwentyPixelsDown) {
    const std::string digits = "0123456789";
    for (const ScorePlaceCase& c : score_places) {
        SCOPED_TRACE("board " + std::to_string(c.board));
        reset(list);
        EXPECT_FLOAT_EQ(draw_text(list, cache, digits, 20, c.baseline, c.size, score_colour), c.end);
        ASSERT_EQ(list.vertices.size(), 4 * digits.size());
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const Vertex* quad = &list.vertices[4 * i];
            EXPECT_FLOAT_EQ(quad[0].x, c.first_left + static_cast<float>(i) * c.advance) << i;
            EXPECT_FLOAT_EQ(quad[0].y, c.top) << i;
            EXPECT_FLOAT_EQ(quad[2].y, c.baseline) << i;
        }
    }
}

TEST_F(TextTest, EachCharacterIsAQuadTexturedByItsAtlasPixels) {
    draw_text(list, cache, "10", 20, 84, 128, score_colour);
    ASSERT_EQ(list.vertices.size(), 8u);
    EXPECT_EQ(list.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    for (std::size_t q = 0; q < 2; ++q) {
        const Glyph g = glyph_for(cache, q == 0 ? U'1' : U'0', 128);
        const Vertex* v = &list.vertices[4 * q];
        const float x0 = 20.0f + 56.0f * static_cast<float>(q) + static_cast<float>(g.left);
        const float x1 = x0 + static_cast<float>(g.width);
        const auto u0 = static_cast<float>(g.atlas_x);
        const auto v0 = static_cast<float>(g.atlas_y);
        const float u1 = u0 + static_cast<float>(g.width);
        const float v1 = v0 + static_cast<float>(g.height);
        // Digits at 128 px stand 64 px tall on the baseline at 84.
        const float corners[4][4] = {{x0, 20, u0, v0}, {x1, 20, u1, v0}, {x1, 84, u1, v1}, {x0, 84, u0, v1}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("quad " + std::to_string(q) + " corner " + std::to_string(i));
            EXPECT_EQ(v[i].x, corners[i][0]);
            EXPECT_EQ(v[i].y, corners[i][1]);
            EXPECT_EQ(v[i].u, corners[i][2]);
            EXPECT_EQ(v[i].v, corners[i][3]);
            EXPECT_EQ(v[i].colour, score_colour);
        }
    }
}

TEST_F(TextTest, TheLongestScoreIsTwentyQuadsInOneBatch) {
    const float end = draw_text(list, cache, "18446744073709551615", 20, 84, 128, score_colour);
    EXPECT_EQ(list.vertices.size(), 80u);
    EXPECT_EQ(list.indices.size(), 120u);
    ASSERT_EQ(list.batches.size(), 1u);
    EXPECT_EQ(list.batches[0].index_count, 120u);
    EXPECT_FLOAT_EQ(end, 20.0f + 20 * 56.0f);
}

// In a font with descenders: at 66 px, 'g' spans y -11.9..37.0 px (its bitmap rows -37..12 around the
// baseline) from x 4.75, '-' y 17.95..25.6 px (rows -26..-17) from x 9.2; every advance is 39.6 px.
TEST(TextOutlineFont, EachCharacterHangsFromItsOwnOffsetsAndASpaceOnlyMovesThePen) {
    ASSERT_FALSE(testing::outline_font().empty()) << "install fonts-jetbrains-mono: " << testing::outline_font_path;
    GlyphCache cache;
    ASSERT_EQ(load_font(cache, testing::outline_font()), std::nullopt);
    DrawList list;
    EXPECT_FLOAT_EQ(draw_text(list, cache, "g -", 10, 50, 66, score_colour), 10.0f + 3 * 39.6f);
    ASSERT_EQ(list.vertices.size(), 8u);
    EXPECT_EQ(list.vertices[0].x, 14.0f);
    EXPECT_EQ(list.vertices[0].y, 13.0f);
    EXPECT_EQ(list.vertices[2].y, 62.0f);
    EXPECT_FLOAT_EQ(list.vertices[4].x, 10.0f + 2 * 39.6f + 9.0f);
    EXPECT_EQ(list.vertices[4].y, 24.0f);
    EXPECT_EQ(list.vertices[6].y, 33.0f);
}

}  // namespace
}  // namespace tessarix
