// The glyph cache: loading the built-in font, rasterising each (character, size) once, and an atlas that
// grows without moving what it already holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_assets.hpp"
#include "gfx/glyph_cache.hpp"
#include "gfx/text.hpp"
#include "outline_font.hpp"

namespace tessarix {
namespace {

// The built-in font: 2048 font units a em, every character 896 wide.
constexpr int units_per_em = 2048;
constexpr int advance_units = 896;

std::uint8_t atlas_pixel(const GlyphAtlas& a, int x, int y) {
    return a.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)];
}

std::vector<std::uint8_t> glyph_pixels(const GlyphAtlas& a, const Glyph& g) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) pixels.push_back(atlas_pixel(a, g.atlas_x + x, g.atlas_y + y));
    }
    return pixels;
}

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_font(cache, assets::score_font_ttf()), std::nullopt); }
    GlyphCache cache;
};

TEST(GlyphAtlas, StartsWithOnlyTheWhiteTexel) {
    const GlyphCache cache;
    const GlyphAtlas& a = glyph_atlas(cache);
    ASSERT_EQ(a.pixels.size(), static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    // The coordinates shapes are textured with, in atlas pixels, land on the one inked texel.
    EXPECT_EQ(atlas_pixel(a, static_cast<int>(white_texel_u), static_cast<int>(white_texel_v)), 255);
    std::size_t inked = 0;
    for (const std::uint8_t p : a.pixels) inked += p != 0;
    EXPECT_EQ(inked, 1u);
}

TEST_F(GlyphCacheTest, EachCharacterAndSizeIsRasterisedOnce) {
    DrawList list;
    const std::string score = "18446744073709551615";  // nine different digits: no '2'
    draw_text(list, cache, score, 20, 84, 128, {255, 255, 255, 255});
    EXPECT_EQ(rasterisation_count(cache), 9u);
    const std::uint64_t version = glyph_atlas(cache).version;
    for (int frame = 0; frame < 50; ++frame) {
        reset(list);
        draw_text(list, cache, score, 20, 84, 128, {255, 255, 255, 255});
    }
    EXPECT_EQ(rasterisation_count(cache), 9u);
    EXPECT_EQ(glyph_atlas(cache).version, version) << "nothing new, so nothing to upload again";

    draw_text(list, cache, "0123456789", 20, 84, 127, {255, 255, 255, 255});
    EXPECT_EQ(rasterisation_count(cache), 19u) << "another size is another set of glyphs";
    EXPECT_NE(glyph_atlas(cache).version, version);
}

TEST_F(GlyphCacheTest, MetricsFollowTheOutlinesRoundedOutwards) {
    struct Case {
        char32_t character;
        std::uint16_t size;
        int width, height, left, bottom;
        float advance;
    };
    // Digits span y 0..1024 units and start at x 128. At 128 px a font unit is 1/16 px.
    const Case cases[] = {
        {U'0', 128, 40, 64, 8, 0, 56.0f},   // x 128..762 units: 8..47.6 px
        {U'1', 128, 42, 64, 8, 0, 56.0f},   // x 128..786 units: 8..49.1 px
        {U'0', 66, 21, 33, 4, 0, 28.875f},  // x 4.1..24.6, y 0..33 px
        {U'7', 66, 23, 33, 4, 0, 28.875f},  // x 128..818 units: 4.1..26.4 px
        {U'8', 100, 34, 50, 6, 0, 43.75f},  // x 128..800 units: 6.25..39.1 px
        {U' ', 100, 0, 0, 0, 0, 43.75f},    // no outline, still an advance
    };
    for (const Case& c : cases) {
        const Glyph g = glyph_for(cache, c.character, c.size);
        SCOPED_TRACE(std::string(1, static_cast<char>(c.character)) + " at " + std::to_string(c.size));
        EXPECT_EQ(g.in_atlas, c.width > 0);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.bottom, c.bottom);
        EXPECT_FLOAT_EQ(g.advance, c.advance);
    }
}

TEST_F(GlyphCacheTest, RasterisesIntoItsOwnPaddedRectangle) {
    // Inked up to every edge of the bitmap; the padding column and row outside it stay blank.
    const Glyph g = glyph_for(cache, U'0', 128);
    ASSERT_TRUE(g.in_atlas);
    const GlyphAtlas& a = glyph_atlas(cache);
    bool top = false, bottom = false, left = false, right = false;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t p = atlas_pixel(a, g.atlas_x + x, g.atlas_y + y);
            if (p == 0) continue;
            top |= y == 0;
            bottom |= y == g.height - 1;
            left |= x == 0;
            right |= x == g.width - 1;
        }
    }
    EXPECT_TRUE(top && bottom && left && right);
    for (int y = 0; y <= g.height; ++y) EXPECT_EQ(atlas_pixel(a, g.atlas_x + g.width, g.atlas_y + y), 0);
    for (int x = 0; x <= g.width; ++x) EXPECT_EQ(atlas_pixel(a, g.atlas_x + x, g.atlas_y + g.height), 0);
}

// The digits' curved and slanted edges are smoothed: each digit, at the score's smallest and largest usual
// sizes, holds partial coverage between its blank and its fully inked pixels, and some of both.
TEST_F(GlyphCacheTest, DigitEdgesAreAntialiased) {
    for (const std::uint16_t size : {40, 128, 400}) {
        for (char32_t c = U'0'; c <= U'9'; ++c) {
            const Glyph g = glyph_for(cache, c, size);
            ASSERT_TRUE(g.in_atlas);
            const std::vector<std::uint8_t> pixels = glyph_pixels(glyph_atlas(cache), g);
            const auto count = [&](auto keep) { return std::count_if(pixels.begin(), pixels.end(), keep); };
            const auto partial = count([](std::uint8_t p) { return p > 0 && p < 255; });
            SCOPED_TRACE(std::string(1, static_cast<char>(c)) + " at " + std::to_string(size));
            EXPECT_GT(count([](std::uint8_t p) { return p == 255; }), 0);
            EXPECT_GT(count([](std::uint8_t p) { return p == 0; }), 0);
            // The outline's length in pixels is about the size; most of its edge pixels are partial.
            EXPECT_GE(partial, size / 2);
        }
    }
}

// A font with descenders: a glyph below the baseline has a negative bottom, and one above it a positive one.
TEST(GlyphCacheOutlineFont, BottomsAndLeftsFollowEachOutline) {
    ASSERT_FALSE(testing::outline_font().empty()) << "install fonts-jetbrains-mono: " << testing::outline_font_path;
    GlyphCache cache;
    ASSERT_EQ(load_font(cache, testing::outline_font()), std::nullopt);
    struct Case {
        char32_t character;
        int width, height, left, bottom;
    };
    // At 66 px a font unit of 1000 a em is 0.066 px; no edge lands on a whole pixel.
    const Case cases[] = {
        {U'g', 31, 49, 4, -12},  // x 72..523, y -180..560 units: 4.75..34.5, -11.9..37.0 px
        {U'-', 22, 9, 9, 17},    // x 140..460, y 272..388 units: 9.2..30.4, 17.95..25.6 px
    };
    for (const Case& c : cases) {
        const Glyph g = glyph_for(cache, c.character, 66);
        SCOPED_TRACE(std::string(1, static_cast<char>(c.character)));
        EXPECT_TRUE(g.in_atlas);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.bottom, c.bottom);
        EXPECT_FLOAT_EQ(g.advance, 39.6f);
    }
}

TEST_F(GlyphCacheTest, GrowingKeepsEarlierGlyphsAndPacksWithoutOverlap) {
    const Glyph first = glyph_for(cache, U'0', 128);
    const std::vector<std::uint8_t> first_pixels = glyph_pixels(glyph_atlas(cache), first);
    const int start_width = glyph_atlas(cache).width;
    const int start_height = glyph_atlas(cache).height;

    std::vector<Glyph> glyphs{first};
    for (std::uint16_t size = 60; size <= 300; size += 20) {
        for (char32_t c = U'0'; c <= U'9'; ++c) glyphs.push_back(glyph_for(cache, c, size));
    }
    const GlyphAtlas& a = glyph_atlas(cache);
    ASSERT_GT(a.width * a.height, 4 * start_width * start_height) << "the atlas should have grown twice or more";

    const Glyph again = glyph_for(cache, U'0', 128);
    EXPECT_EQ(again.atlas_x, first.atlas_x);
    EXPECT_EQ(again.atlas_y, first.atlas_y);
    EXPECT_EQ(glyph_pixels(a, again), first_pixels);
    EXPECT_EQ(atlas_pixel(a, 0, 0), 255);

    // Every glyph inside the atlas and clear of the others and of the white texel, padding included.
    glyphs.push_back(Glyph{1, 1, 0, 0, true, 0, 0, 0.0f});
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        ASSERT_TRUE(g.in_atlas);
        EXPECT_LE(g.atlas_x + g.width, a.width);
        EXPECT_LE(g.atlas_y + g.height, a.height);
        for (std::size_t j = 0; j < i; ++j) {
            const Glyph& h = glyphs[j];
            const bool apart = g.atlas_x >= h.atlas_x + h.width + 1 || h.atlas_x >= g.atlas_x + g.width + 1 ||
                               g.atlas_y >= h.atlas_y + h.height + 1 || h.atlas_y >= g.atlas_y + g.height + 1;
            EXPECT_TRUE(apart) << "glyphs " << i << " and " << j;
        }
    }
}

TEST_F(GlyphCacheTest, AGlyphTooLargeForTheFullestAtlasIsSkippedButAdvances) {
    // 65535 px a em makes a digit about 20000 px wide.
    const Glyph g = glyph_for(cache, U'0', 65535);
    EXPECT_FALSE(g.in_atlas);
    EXPECT_FLOAT_EQ(g.advance, 65535.0f * advance_units / units_per_em);
    EXPECT_LE(glyph_atlas(cache).width, max_atlas_side);
    EXPECT_LE(glyph_atlas(cache).height, max_atlas_side);

    DrawList list;
    const float pen = draw_text(list, cache, "00", 20, 84, 65535, {255, 255, 255, 255});
    EXPECT_TRUE(list.vertices.empty());
    EXPECT_FLOAT_EQ(pen, 20.0f + 2.0f * g.advance);
    EXPECT_EQ(rasterisation_count(cache), 1u);
}

TEST_F(GlyphCacheTest, SizeZeroDrawsNothing) {
    const Glyph g = glyph_for(cache, U'7', 0);
    EXPECT_FALSE(g.in_atlas);
    EXPECT_EQ(g.advance, 0.0f);
    DrawList list;
    EXPECT_EQ(draw_text(list, cache, "42", 20, 20, 0, {255, 255, 255, 255}), 20.0f);
    EXPECT_TRUE(list.vertices.empty());
    EXPECT_EQ(rasterisation_count(cache), 0u);
}

TEST_F(GlyphCacheTest, RefusesBytesThatAreNotAWholeFontAndKeepsTheOldOne) {
    const auto font = assets::score_font_ttf();
    const std::vector<std::uint8_t> whole(font.begin(), font.end());
    const std::vector<std::uint8_t> garbage(4096, 0x5a);
    struct Case {
        const char* what;
        std::span<const std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"a header only", std::span(whole).first(11)},
        {"cut inside the table directory", std::span(whole).first(40)},
        {"cut after the table directory", std::span(whole).first(whole.size() / 2)},
        // Tables are padded to 4 bytes, so 4 bytes short cuts into the last one.
        {"four bytes short", std::span(whole).first(whole.size() - 4)},
        {"not a font", garbage},
    };
    for (const Case& c : cases) {
        const auto problem = load_font(cache, c.bytes);
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_FALSE(problem->empty()) << c.what;
    }
    const Glyph g = glyph_for(cache, U'0', 16);
    EXPECT_TRUE(g.in_atlas);
    EXPECT_FLOAT_EQ(g.advance, 7.0f);
}

TEST(GlyphCacheWithoutFont, DrawsNothing) {
    GlyphCache cache;
    DrawList list;
    EXPECT_EQ(draw_text(list, cache, "12", 20, 84, 128, {255, 255, 255, 255}), 20.0f);
    EXPECT_TRUE(list.vertices.empty());
}

}  // namespace
}  // namespace tessarix

namespace tessarix {
namespace {

// Resizing through many board sizes fills the atlas; it then starts afresh instead of refusing glyphs, and
// a line drawn across that moment still has every glyph in the atlas it will be drawn from.
TEST(GlyphAtlasFull, StartsAfreshAndKeepsTheLineWhole) {
    GlyphCache cache;
    ASSERT_EQ(load_font(cache, assets::score_font_ttf()), std::nullopt);
    DrawList list;
    std::uint16_t size = 200;
    while (atlas_generation(cache) == 0) {
        reset(list);
        draw_text(list, cache, "0123456789", 20, 84, size++, {255, 255, 255, 255});
        ASSERT_LT(size, 2000) << "the atlas never filled";
    }
    const GlyphAtlas& a = glyph_atlas(cache);
    EXPECT_EQ(a.width, max_atlas_side);
    EXPECT_EQ(a.height, max_atlas_side);
    EXPECT_EQ(atlas_pixel(a, 0, 0), 255);
    // The frame that started afresh drew all ten digits, each from inked atlas pixels.
    ASSERT_EQ(list.vertices.size(), 40u);
    for (std::size_t quad = 0; quad < 10; ++quad) {
        const Vertex& top_left = list.vertices[quad * 4];
        const Vertex& bottom_right = list.vertices[quad * 4 + 2];
        int inked = 0;
        for (int y = static_cast<int>(top_left.v); y < static_cast<int>(bottom_right.v); ++y)
            for (int x = static_cast<int>(top_left.u); x < static_cast<int>(bottom_right.u); ++x)
                inked += atlas_pixel(a, x, y) > 0;
        EXPECT_GT(inked, 0) << "digit " << quad;
    }
    // And those glyphs stay cached afterwards.
    const std::uint64_t count = rasterisation_count(cache);
    reset(list);
    draw_text(list, cache, "0123456789", 20, 84, static_cast<std::uint16_t>(size - 1), {255, 255, 255, 255});
    EXPECT_EQ(rasterisation_count(cache), count);
}

}  // namespace
}  // namespace tessarix
