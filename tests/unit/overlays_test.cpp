// The bars under the board, the cursor disc and the game-over tint.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/layout.hpp"
#include "game/overlays.hpp"
#include "gfx/glyph_cache.hpp"

namespace tessarix {
namespace {

// Each layout is computed from a default-constructed GameState, so expected positions in these
// tests depend on the window size alone.
Layout layout_for(float width, float height) {
    GameState state;
    return compute_layout(state, width, height);
}

struct Rect {
    float x, y, w, h;
    ColourBytes colour;
};

// The single rectangle a draw call added.
Rect only_rect(const DrawList& list) {
    // Vertex 0 is read as the top left corner and vertex 2 as the opposite one, so the size is
    // their difference and a change of vertex order breaks each caller. EXPECT does not stop the
    // function, but at() throws on a list that is too short, so the test fails instead of reading
    // past the end.
    EXPECT_EQ(list.vertices.size(), 4u);
    const Vertex& a = list.vertices.at(0);
    const Vertex& c = list.vertices.at(2);
    return {a.x, a.y, c.x - a.x, c.y - a.y, a.colour};
}

struct BarCase {
    const char* name;
    float width, height;
    float combo;
    float time_left;
    Rect meter;
    Rect time;
};

class BarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarTest, BarsSitUnderTheBoard) {
    const BarCase& c = GetParam();
    const Layout layout = layout_for(c.width, c.height);
    DrawList meter;
    draw_meter_bar(meter, c.combo, layout);
    DrawList time;
    draw_time_bar(time, c.time_left, layout);
    // Both bars go through the same checks; the lists are passed by pointer, while the expected
    // rectangles are copied into the pairs.
    for (const auto& [list, expected] : {std::pair{&meter, c.meter}, std::pair{&time, c.time}}) {
        const Rect got = only_rect(*list);
        EXPECT_FLOAT_EQ(got.x, expected.x);
        EXPECT_FLOAT_EQ(got.y, expected.y);
        // The width is a difference of two edges, so the rounding of x plus width stays in it and
        // needs an absolute tolerance.
        EXPECT_NEAR(got.w, expected.w, 1e-3f);
        EXPECT_FLOAT_EQ(got.h, expected.h);
        EXPECT_EQ(got.colour, expected.colour);
    }
}

constexpr ColourBytes red{229, 40, 56, 255};
constexpr ColourBytes yellow{252, 249, 0, 255};
constexpr ColourBytes green{0, 226, 48, 255};
constexpr ColourBytes blue{0, 119, 242, 255};
constexpr ColourBytes purple{198, 122, 255, 255};
constexpr ColourBytes white{255, 255, 255, 255};

// Sizes scale with the board, and the time bar starts where the meter bar ends. On the 640 board a
// meter of 0.5 gives 320 px, and 7.5 of 15 seconds also gives 320. In the 1000 x 500 window the
// board is 500, so the bars are 500 / 64 = 7.8125 high, and 20 seconds is cut to the full 500 px.
INSTANTIATE_TEST_SUITE_P(
    Bars, BarTest,
    ::testing::Values(
        BarCase{"FreshGame", 640, 660, 0.0f, 15.0f, {3.2f, 640, 0, 10, red}, {3.2f, 650, 640, 10, white}},
        BarCase{"MidGame", 640, 660, 0.5f, 7.5f, {3.2f, 640, 320, 10, green}, {3.2f, 650, 320, 10, white}},
        BarCase{
            "TimeBelowZeroGivesNoBar", 640, 660, 0.85f, -0.2f, {3.2f, 640, 544, 10, purple}, {3.2f, 650, 0, 10, white}},
        BarCase{"WideWindowBarsBelowTheBottomEdge",
                1000,
                500,
                0.65f,
                20.0f,
                {2.5f, 500, 325, 7.8125f, blue},
                {2.5f, 507.8125f, 500, 7.8125f, white}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeterColour, LevelsChangeWhereFiveTimesTheMeterReachesAWholeNumber) {
    struct Case {
        float combo;
        std::uint64_t level;
        ColourBytes colour;
    };
    // The largest float below a boundary must stay in the lower level, so rounding up too early
    // fails here.
    const Case cases[] = {{0.0f, 0, red},    {std::nextafter(0.2f, 0.0f), 0, red},
                          {0.2f, 1, yellow},  // 5 x 0.2f is exactly 1 in floats
                          {0.4f, 2, green},  {0.6f, 3, blue},
                          {0.8f, 4, purple}, {std::nextafter(1.0f, 0.0f), 4, purple}};
    for (const Case& c : cases) {
        EXPECT_EQ(meter_level(c.combo), c.level) << c.combo;
        EXPECT_EQ(to_bytes(meter_colour(c.level)), c.colour) << c.combo;
    }
}

TEST(MeterColour, AFullMeterHasAColourOfItsOwn) {
    ASSERT_EQ(meter_level(1.0f), 5u);
    const ColourBytes full = to_bytes(meter_colour(5));
    // Level 5 is reached only by a full meter, so its colour must differ from the five below it,
    // and from the white of the time bar.
    for (std::uint64_t level = 0; level < 5; ++level) EXPECT_NE(full, to_bytes(meter_colour(level)));
    EXPECT_NE(full, white);
    EXPECT_EQ(full.a, 255);
    DrawList list;
    draw_meter_bar(list, 1.0f, layout_for(640, 660));
    EXPECT_FLOAT_EQ(only_rect(list).w, 640.0f);
}

TEST(CursorDisc, IsATwentySidedFanAroundThePointer) {
    DrawList list;
    // Pointer at pixel (100, 330) of a 640 x 660 window.
    const LocalPoint pointer{100.0f / 640.0f * 2.0f - 1.0f, 0.0f};
    // The pointer is in coordinates from -1 to 1: pixel 100 of 640 becomes -0.6875, and 0 is half
    // the height, pixel 330. The 22 vertices are the centre and 21 rim points, and 20 triangles of
    // three indices make 60.
    draw_cursor_disc(list, pointer, 640, 660, 640);
    ASSERT_EQ(list.vertices.size(), 22u);
    ASSERT_EQ(list.indices.size(), 60u);
    const float radius = 12.8f;
    EXPECT_FLOAT_EQ(list.vertices[0].x, 100.0f);
    EXPECT_FLOAT_EQ(list.vertices[0].y, 330.0f);
    EXPECT_FLOAT_EQ(list.vertices[1].x, 100.0f + radius);
    EXPECT_FLOAT_EQ(list.vertices[1].y, 330.0f);
    // The last rim point repeats the first after a full turn, equal only up to the rounding of the
    // angle.
    EXPECT_NEAR(list.vertices[21].x, list.vertices[1].x, 1e-3f);
    EXPECT_NEAR(list.vertices[21].y, list.vertices[1].y, 1e-3f);
    for (std::size_t i = 1; i < 22; ++i) {
        EXPECT_NEAR(std::hypot(list.vertices[i].x - 100.0f, list.vertices[i].y - 330.0f), radius, 1e-3f);
    }
    for (const Vertex& v : list.vertices) {
        EXPECT_EQ(v.colour, (ColourBytes{64, 255, 64, 192}));
        // Untextured: the disc samples the white texel.
        EXPECT_EQ(v.u, white_texel_u);
        EXPECT_EQ(v.v, white_texel_v);
    }
    // Triangle t joins the centre to rim points t + 1 and t + 2. The last one is 0, 20, 21, so the
    // fan closes through the repeated point and no index wraps back to 1.
    for (std::size_t t = 0; t < 20; ++t) {
        EXPECT_EQ(list.indices[t * 3], 0);
        EXPECT_EQ(list.indices[t * 3 + 1], t + 1);
        EXPECT_EQ(list.indices[t * 3 + 2], t + 2);
    }
}

TEST(CursorDisc, MeshTextureCoordinatesFollowTheRim) {
    const DiscMesh mesh = cursor_disc_mesh(0, 0, 1);
    EXPECT_EQ(mesh.vertices[0].u, 0.0f);
    EXPECT_EQ(mesh.vertices[0].v, 0.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].u, 1.0f);
    EXPECT_NEAR(mesh.vertices[6].u, 0.0f, 1e-6f);  // a quarter turn
    EXPECT_FLOAT_EQ(mesh.vertices[6].v, 1.0f);
}

TEST(GameOverTint, CoversTheWholeWindow) {
    DrawList list;
    // The window is wider than its 500 px board, so a tint that covered just the board would fail.
    draw_game_over_tint(list, 1000, 500);
    const Rect got = only_rect(list);
    EXPECT_EQ(got.x, 0.0f);
    EXPECT_EQ(got.y, 0.0f);
    EXPECT_EQ(got.w, 1000.0f);
    EXPECT_EQ(got.h, 500.0f);
    EXPECT_EQ(got.colour, (ColourBytes{255, 128, 128, 32}));
}

}  // namespace
}  // namespace tessarix
