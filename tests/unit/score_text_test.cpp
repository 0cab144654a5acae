// The score as the game prints it: its size and baseline from the board, its fixed x origin, and the
// digits the number is written as, from a score of 0 up to the largest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/score_text.hpp"
#include "gfx/builtin_font.hpp"

namespace tessarix {
namespace {

struct SizeCase {
    const char* name;
    float board_size;
    std::uint16_t font_size;
};

class ScoreFontSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScoreFontSizeTest, IsTheBoardSizeAsASaturatedSixteenBitIntegerOverFive) {
    EXPECT_EQ(score_font_size(GetParam().board_size), GetParam().font_size);
}

INSTANTIATE_TEST_SUITE_P(BoardSizes, ScoreFontSizeTest,
                         ::testing::Values(SizeCase{"Initial640", 640, 128}, SizeCase{"RemainderDropped659", 659, 131},
                                           SizeCase{"Fraction659Point9", 659.9f, 131}, SizeCase{"Exactly5", 5, 1},
                                           SizeCase{"Below5", 4.99f, 0}, SizeCase{"One", 1, 0},
                                           SizeCase{"Negative", -20, 0},
                                           SizeCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
                                           SizeCase{"Largest16Bit", 65535, 13107}, SizeCase{"Above65535", 65536, 13107},
                                           SizeCase{"FarAbove", 1e9f, 13107},
                                           SizeCase{"Infinite", std::numeric_limits<float>::infinity(), 13107}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreBaseline, IsATenthOfTheBoardBelowTwentyPixels) {
    EXPECT_EQ(score_baseline_y(640), 84.0f);
    EXPECT_FLOAT_EQ(score_baseline_y(659), 85.9f);
    EXPECT_FLOAT_EQ(score_baseline_y(500), 70.0f);
    EXPECT_FLOAT_EQ(score_baseline_y(1), 20.1f);
}

class ScoreTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_builtin_font(glyphs), std::nullopt); }

    // Checks that the list holds `text` as the game draws the score for `board_size`: one quad per digit,
    // each textured by that digit's glyph at the score's size, the pen starting at x 20 on the baseline.
    void expect_drawn(const std::string& text, float board_size) {
        const std::uint16_t size = score_font_size(board_size);
        ASSERT_EQ(list.vertices.size(), 4 * text.size()) << text;
        float pen = 20.0f;
        for (std::size_t i = 0; i < text.size(); ++i) {
            SCOPED_TRACE("digit " + std::to_string(i) + " of " + text);
            const Glyph glyph = glyph_for(glyphs, static_cast<char32_t>(text[i]), size);
            const Vertex* quad = &list.vertices[4 * i];
            EXPECT_EQ(quad[0].u, static_cast<float>(glyph.atlas_x));
            EXPECT_EQ(quad[0].v, static_cast<float>(glyph.atlas_y));
            EXPECT_FLOAT_EQ(quad[0].x, pen + static_cast<float>(glyph.left));
            EXPECT_FLOAT_EQ(quad[2].y, score_baseline_y(board_size) - static_cast<float>(glyph.bottom));
            EXPECT_EQ(quad[0].colour, (ColourBytes{128, 128, 255, 128}));
            pen += glyph.advance;
        }
    }

    GlyphCache glyphs;
    DrawList list;
};

// The number in base ten, without padding or separators, from the same place whatever the board or the length.
struct ScoreCase {
    const char* name;
    std::uint64_t score;
    float board_size;
    const char* digits;
};

class ScoreDigitsTest : public ScoreTextTest, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(ScoreDigitsTest, AreTheNumberInBaseTenFromXTwenty) {
    draw_score_text(list, glyphs, GetParam().score, GetParam().board_size);
    expect_drawn(GetParam().digits, GetParam().board_size);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, ScoreDigitsTest,
    ::testing::Values(
        ScoreCase{"ZeroOnBoard5", 0, 5, "0"}, ScoreCase{"ZeroOnBoard99", 0, 99, "0"},
        ScoreCase{"ZeroOnBoard640", 0, 640, "0"}, ScoreCase{"ZeroOnBoard659", 0, 659, "0"},
        ScoreCase{"ZeroOnBoard2160", 0, 2160, "0"}, ScoreCase{"Seven", 7, 640, "7"}, ScoreCase{"Ten", 10, 640, "10"},
        ScoreCase{"AMillion", 1000000, 640, "1000000"},
        ScoreCase{"LargestOnBoard100", std::numeric_limits<std::uint64_t>::max(), 100, "18446744073709551615"},
        ScoreCase{"LargestOnBoard640", std::numeric_limits<std::uint64_t>::max(), 640, "18446744073709551615"},
        ScoreCase{"LargestOnBoard1000", std::numeric_limits<std::uint64_t>::max(), 1000, "18446744073709551615"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the player sees the digits: the window's top 20 pixels stay clear and the digits' outlines follow the
// board. At 640 x 660 the outlines span y 20..84 from x 28, 56 px apart.
TEST_F(ScoreTextTest, DigitsStandTwentyPixelsBelowTheTopAtEveryBoardSize) {
    struct Case {
        float board_size;
        float top;         // the digits' top edge
        float bottom;      // the baseline
        float first_left;  // the first digit's left edge
        float spacing;     // from one digit's left edge to the next
    };
    const Case cases[] = {
        {640, 20, 84, 28, 56},
        {659, 19.9f, 85.9f, 28, 57.3125f},  // size 131: digits 65.5 px tall, rounded out to 66
        {2000, 20, 220, 45, 175},           // size 400
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("board " + std::to_string(c.board_size));
        reset(list);
        draw_score_text(list, glyphs, 88, c.board_size);
        ASSERT_EQ(list.vertices.size(), 8u);
        for (std::size_t digit = 0; digit < 2; ++digit) {
            const Vertex* quad = &list.vertices[4 * digit];
            EXPECT_FLOAT_EQ(quad[0].y, c.top);
            EXPECT_FLOAT_EQ(quad[2].y, c.bottom);
            EXPECT_FLOAT_EQ(quad[0].x, c.first_left + c.spacing * static_cast<float>(digit));
        }
    }
}

}  // namespace
}  // namespace tessarix
