// Building a frame's draw list: appending shapes and keeping each batch within 16-bit indices.
#include "gfx/draw_list.hpp"

#include <cassert>
#include <limits>

namespace tessarix {

namespace {

// Shapes pass through add_mesh, which gets a batch from batch_for, appends the vertices and
// rebases the indices onto that batch's first vertex. Only the last batch ever grows, so each one
// covers a contiguous run of both arrays. A frame begins with reset or clear. The limit is 65536
// vertices because 16-bit indices run from 0 to 65535.
constexpr std::size_t max_batch_vertices = std::numeric_limits<std::uint16_t>::max() + std::size_t{1};

// The batch that the next shape of `vertex_count` vertices goes into, opened afresh when the current one
// is of the other kind or would overflow 16-bit indices.
DrawBatch& batch_for(DrawList& list, std::size_t vertex_count, bool blended) {
    const auto vertex_end = list.vertices.size();
    // The empty test must come first, since back() needs an element. With 65534 vertices in the
    // batch, a quad would make 65538, so it opens a new one.
    if (list.batches.empty() || list.batches.back().blended != blended ||
        vertex_end - list.batches.back().base_vertex + vertex_count > max_batch_vertices) {
        list.batches.push_back(DrawBatch{static_cast<std::uint32_t>(list.indices.size()), 0,
                                         static_cast<std::uint32_t>(vertex_end), blended});
    }
    return list.batches.back();
}

bool all_opaque(std::span<const Vertex> vertices) {
    for (const Vertex& vertex : vertices) {
        if (vertex.colour.a != 255) return false;
    }
    return true;
}

}  // namespace

std::uint8_t colour_byte(float c) {
    const float scaled = c * 255.0f;
    // Negated so that NaN also lands here; both range checks must precede the cast, which is
    // undefined for values a byte cannot hold.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
}

ColourBytes to_bytes(Colour c) { return {colour_byte(c.r), colour_byte(c.g), colour_byte(c.b), colour_byte(c.a)}; }

void reset(DrawList& list) {
    list.has_clear = false;
    list.vertices.clear();
    list.indices.clear();
    list.batches.clear();
}

void clear(DrawList& list, Colour colour) {
    // The reset has to come first because it also lowers has_clear.
    reset(list);
    list.has_clear = true;
    list.clear_colour = colour;
}

void fill_rect(DrawList& list, float x, float y, float w, float h, Colour colour) {
    const ColourBytes bytes = to_bytes(colour);
    const Vertex corners[4] = {
        {x, y, 0.0f, 0.0f, bytes},
        {x + w, y, 0.0f, 0.0f, bytes},
        {x + w, y + h, 0.0f, 0.0f, bytes},
        {x, y + h, 0.0f, 0.0f, bytes},
    };
    add_mesh(list, corners, quad_indices, false);
}

void add_mesh(DrawList& list, std::span<const Vertex> vertices, std::span<const std::uint16_t> indices, bool textured) {
    assert(vertices.size() <= max_batch_vertices);
    DrawBatch& batch = batch_for(list, vertices.size(), textured || !all_opaque(vertices));
    // Taken before the vertices are appended: with base 100 and 108 vertices stored, the offset is
    // 8 and a quad's indices become 8, 9, 10, 8, 10, 11.
    const auto offset = static_cast<std::uint16_t>(list.vertices.size() - batch.base_vertex);
    for (Vertex vertex : vertices) {
        if (!textured) {
            vertex.u = white_texel_u;
            vertex.v = white_texel_v;
        }
        list.vertices.push_back(vertex);
    }
    for (const std::uint16_t index : indices) list.indices.push_back(static_cast<std::uint16_t>(offset + index));
    batch.index_count += static_cast<std::uint32_t>(indices.size());
}

}  // namespace tessarix
