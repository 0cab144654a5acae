// The CPU side of drawing: colour bytes, rectangles, clears and 16-bit batches.
#include <gtest/gtest.h>

#include <limits>

#include "gfx/draw_list.hpp"

namespace tessarix {
namespace {

// Checks the contents of a draw list after shapes have been put into it. fill_rect and add_mesh
// append vertices and 16-bit indices, then either extend the last batch or start a new one; clear
// discards what was queued before it and keeps its colour. Indices count from the base_vertex of
// their batch, so the batch tests read base_vertex, first_index and index_count together. Each
// DrawList test starts from an empty list of its own, and the colour conversion is tested by
// itself first.
TEST(ColourByte, TruncatesAndClamps) {
    struct Case {
        float c;
        std::uint8_t byte;
    };
    // The float is scaled by 255 and its fraction cut off: 0.9 gives 229.5 and so 229, where
    // rounding would give 230. Values outside 0 to 1 go to the nearer end and NaN goes to 0. The
    // last two rows check that a byte divided by 255 comes back unchanged.
    const Case cases[] = {{0.0f, 0},
                          {1.0f, 255},
                          {0.9f, 229},
                          {0.16f, 40},
                          {0.22f, 56},
                          {0.51f, 130},
                          {0.99f, 252},
                          {-0.5f, 0},
                          {1.5f, 255},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {128.0f / 255.0f, 128},
                          {32.0f / 255.0f, 32}};
    for (const Case& c : cases) EXPECT_EQ(colour_byte(c.c), c.byte) << c.c;
}

TEST(DrawList, FillRectIsFourCornersAndTwoTriangles) {
    DrawList list;
    // The arguments are x, y, width and height, so the far corner is at 10 + 30 = 40 and 20 + 40 =
    // 60. Green 0.5 scales to 127.5 and is stored as 127.
    fill_rect(list, 10, 20, 30, 40, {1, 0.5f, 0, 1});
    ASSERT_EQ(list.vertices.size(), 4u);
    const float expected[4][2] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.vertices[i].x, expected[i][0]);
        EXPECT_EQ(list.vertices[i].y, expected[i][1]);
        EXPECT_EQ(list.vertices[i].u, white_texel_u);
        EXPECT_EQ(list.vertices[i].v, white_texel_v);
        EXPECT_EQ(list.vertices[i].colour, (ColourBytes{255, 127, 0, 255}));
    }
    // Both triangles share the diagonal from corner 0 to corner 2, so four vertices are enough.
    EXPECT_EQ(list.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(list.batches.size(), 1u);
    EXPECT_EQ(list.batches[0].index_count, 6u);
}

TEST(DrawList, ClearDropsEarlierDrawing) {
    DrawList list;
    fill_rect(list, 0, 0, 1, 1, {});
    clear(list, {0.1f, 0.2f, 0.3f, 1});
    fill_rect(list, 0, 0, 2, 2, {});
    EXPECT_TRUE(list.has_clear);
    EXPECT_EQ(list.clear_colour.b, 0.3f);
    EXPECT_EQ(list.vertices.size(), 4u);
    // The right edge is at 2 for the second rectangle and at 1 for the first, so this tells which
    // one survived.
    EXPECT_EQ(list.vertices[1].x, 2.0f);
}

TEST(DrawList, UntexturedMeshesSampleTheWhiteTexel) {
    DrawList list;
    const Vertex mesh[3] = {{0, 0, 0.9f, 0.1f, {}}, {1, 0, -1, 1, {}}, {0, 1, 1, 0, {}}};
    const std::uint16_t indices[3] = {0, 1, 2};
    add_mesh(list, mesh, indices, false);
    add_mesh(list, mesh, indices, true);
    // Vertex 1 came in with u = -1 and was rewritten; vertex 4 is the same corner from the
    // textured call and keeps its own.
    EXPECT_EQ(list.vertices[1].u, white_texel_u);
    EXPECT_EQ(list.vertices[1].v, white_texel_v);
    EXPECT_EQ(list.vertices[4].u, -1.0f);
    EXPECT_EQ(list.indices, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
}

// More than 65536 vertices in a frame: a new batch starts, with indices counted from its own base.
TEST(DrawList, BatchesNeverOverflowSixteenBitIndices) {
    DrawList list;
    constexpr int rects = 20000;  // 80000 vertices
    for (int i = 0; i < rects; ++i) fill_rect(list, static_cast<float>(i), 0, 1, 1, {});
    ASSERT_EQ(list.batches.size(), 2u);
    const DrawBatch& second = list.batches[1];
    // Sixteen bits address 65536 vertices, which is 16384 rectangles of four. The other 3616 go
    // into the second batch, whose indices start at 16384 * 6 = 98304.
    EXPECT_EQ(second.base_vertex, 16384u * 4u);
    EXPECT_EQ(second.first_index, 16384u * 6u);
    EXPECT_EQ(list.batches[0].index_count + second.index_count, static_cast<std::uint32_t>(rects * 6));
    EXPECT_EQ(list.indices[second.first_index], 0);
    for (const DrawBatch& batch : list.batches) {
        for (std::uint32_t i = batch.first_index; i < batch.first_index + batch.index_count; ++i) {
            ASSERT_LT(batch.base_vertex + list.indices[i], list.vertices.size());
        }
    }
}

}  // namespace
}  // namespace tessarix

namespace tessarix {
namespace {

// Solid shapes are batched apart from blended ones, in submission order, so the renderer can draw them
// without blending.
TEST(DrawList, SolidAndBlendedShapesGoIntoBatchesOfTheirKind) {
    DrawList list;
    fill_rect(list, 0, 0, 1, 1, {1, 1, 1, 1});     // solid
    fill_rect(list, 0, 0, 1, 1, {0, 0, 0, 1});     // solid: same batch
    fill_rect(list, 0, 0, 1, 1, {1, 0, 0, 0.5f});  // translucent
    const Vertex glyph[3] = {
        {0, 0, 3, 4, {255, 255, 255, 255}}, {1, 0, 5, 4, {255, 255, 255, 255}}, {0, 1, 3, 6, {255, 255, 255, 255}}};
    const std::uint16_t triangle[3] = {0, 1, 2};
    add_mesh(list, glyph, triangle, true);   // textured: blended even when opaque
    add_mesh(list, glyph, triangle, false);  // untextured and opaque: solid again
    // Solid work after blended work opens a third batch; joining the first would draw it ahead of
    // the blended shapes.
    ASSERT_EQ(list.batches.size(), 3u);
    EXPECT_FALSE(list.batches[0].blended);
    EXPECT_EQ(list.batches[0].index_count, 12u);
    EXPECT_TRUE(list.batches[1].blended);
    EXPECT_EQ(list.batches[1].first_index, 12u);
    EXPECT_EQ(list.batches[1].index_count, 9u);
    EXPECT_FALSE(list.batches[2].blended);
    // Two solid rectangles, the translucent one and the textured triangle come before it: 8 + 4 +
    // 3 = 15 vertices.
    EXPECT_EQ(list.batches[2].base_vertex, 15u);
    EXPECT_EQ(list.indices[list.batches[2].first_index], 0);
}

}  // namespace
}  // namespace tessarix
