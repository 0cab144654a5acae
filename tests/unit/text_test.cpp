// Text in the draw list: where the score's digits land for a board size, and what each character adds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "embedded_assets.hpp"
#include "gfx/text.hpp"
#include "outline_font.hpp"

namespace tessarix {
namespace {

// The built-in font in font units: 2048 a em, advance 896, digits 1024 tall on the baseline with a left
// bearing of 128.
constexpr double units_per_em = 2048;
constexpr double digit_top = 1024;
constexpr double advance_units = 896;
constexpr double left_bearing = 128;

constexpr ColourBytes score_colour{250, 240, 200, 255};

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_font(cache, assets::score_font_ttf()), std::nullopt); }
    GlyphCache cache;
    DrawList list;
};

// The score as the game places it, for board sizes from tiny to 4K: the digits' tops within a pixel of
// y = 20 at every size.
TEST_F(TextTest, ScoreDigitsSitOnTheBaselineOneAdvanceApartTwentyPixelsDown) {
    const std::string digits = "0123456789";
    for (const int board : {5, 9, 10, 16, 99, 333, 500, 640, 1080, 2160, 4000}) {
        SCOPED_TRACE("board " + std::to_string(board));
        reset(list);
        const auto size = static_cast<std::uint16_t>(board / 5);
        const float baseline = static_cast<float>(board) / 10.0f + 20.0f;
        const double px = size / units_per_em;
        const float end = draw_text(list, cache, digits, 20, baseline, size, score_colour);
        ASSERT_EQ(list.vertices.size(), 4 * digits.size());
        EXPECT_FLOAT_EQ(end, static_cast<float>(20 + 10 * advance_units * px));
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const Vertex* quad = &list.vertices[4 * i];
            const double pen = 20 + static_cast<double>(i) * advance_units * px;
            EXPECT_FLOAT_EQ(quad[0].x, static_cast<float>(pen + std::floor(left_bearing * px))) << i;
            EXPECT_FLOAT_EQ(quad[0].y, static_cast<float>(baseline - std::ceil(digit_top * px))) << i;
            EXPECT_FLOAT_EQ(quad[2].y, baseline) << i;
            EXPECT_NEAR(quad[0].y, 20.0f, 1.0f) << i;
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
