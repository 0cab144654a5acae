// The built-in score font, read back through stb_truetype as the game reads it: the metrics the score's
// placement is built on. A font made again by tools/make_score_font.py that drifts from them fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <stb/stb_truetype.h>

#include "embedded_assets.hpp"

namespace tessarix {
namespace {

class ScoreFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bytes = assets::score_font_ttf();
        ASSERT_NE(stbtt_InitFont(&font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)), 0);
    }

    int units_per_em() const {
        const unsigned char* head = font.data + font.head;
        return head[18] << 8 | head[19];
    }

    std::string name(int name_id) const {
        int length = 0;
        // Windows, Unicode BMP, US English: UTF-16 big-endian; the names here are ASCII.
        const char* utf16 = stbtt_GetFontNameString(&font, &length, STBTT_PLATFORM_ID_MICROSOFT,
                                                    STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, name_id);
        std::string text;
        for (int i = 1; utf16 != nullptr && i < length; i += 2) text += utf16[i];
        return text;
    }

    stbtt_fontinfo font{};
};

TEST_F(ScoreFontTest, EmAscenderAndDescender) {
    EXPECT_EQ(units_per_em(), 2048);
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &line_gap);
    EXPECT_EQ(ascent, 1216);
    EXPECT_EQ(descent, -448);
    EXPECT_EQ(line_gap, 0);
    ASSERT_NE(stbtt_GetFontVMetricsOS2(&font, &ascent, &descent, &line_gap), 0);
    EXPECT_EQ(ascent, 1216);
    EXPECT_EQ(descent, -448);
    EXPECT_EQ(line_gap, 0);
}

TEST_F(ScoreFontTest, HoldsTheDigitsAndTheSpaceOnlyEachAdvancingSevenSixteenthsOfAnEm) {
    for (const char c : std::string("0123456789 ")) {
        EXPECT_NE(stbtt_FindGlyphIndex(&font, c), 0) << "'" << c << "' is missing";
    }
    EXPECT_EQ(stbtt_FindGlyphIndex(&font, 'A'), 0);
    EXPECT_EQ(font.numGlyphs, 12) << "the digits, the space and .notdef";
    for (int glyph = 0; glyph < font.numGlyphs; ++glyph) {
        int advance = 0, left_bearing = 0;
        stbtt_GetGlyphHMetrics(&font, glyph, &advance, &left_bearing);
        EXPECT_EQ(advance, 896) << "glyph " << glyph;
    }
}

TEST_F(ScoreFontTest, EveryDigitIsHalfAnEmTallOnTheBaselineFromASixteenthOfAnEm) {
    // Right edges in font units, '0' to '9': the only measure that differs between digits.
    const int right[10] = {762, 786, 787, 777, 759, 765, 812, 818, 800, 812};
    for (int digit = 0; digit < 10; ++digit) {
        SCOPED_TRACE("digit " + std::to_string(digit));
        const int codepoint = '0' + digit;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_NE(stbtt_GetCodepointBox(&font, codepoint, &x0, &y0, &x1, &y1), 0);
        EXPECT_EQ(x0, 128);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(x1, right[digit]);
        EXPECT_EQ(y1, 1024);
        int advance = 0, left_bearing = 0;
        stbtt_GetCodepointHMetrics(&font, codepoint, &advance, &left_bearing);
        EXPECT_EQ(left_bearing, 128);
    }
}

// A modified font must not carry its source's name.
TEST_F(ScoreFontTest, IsNamedAsTheGamesOwn) {
    EXPECT_EQ(name(1), "Tessarix Score");
    EXPECT_EQ(name(4), "Tessarix Score");
    EXPECT_EQ(name(6), "TessarixScore-Regular");
    EXPECT_NE(name(13).find("SIL Open Font License"), std::string::npos) << name(13);
}

}  // namespace
}  // namespace tessarix
