// One frame's drawing, CPU side: a clear colour, vertices, 16-bit indices and the batches that draw them.
// Platform-neutral; the GL renderer turns it into a few draw calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessarix {

// Components between 0 and 1.
struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

struct ColourBytes {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const ColourBytes&, const ColourBytes&) = default;
};

// c x 255, truncated toward zero and clamped to 0..255 (NaN gives 0).
[[nodiscard]] std::uint8_t colour_byte(float c);
[[nodiscard]] ColourBytes to_bytes(Colour c);

// Position in window pixels (y down), texture coordinate in pixels of the shared atlas, colour.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    ColourBytes colour;
};

// A run of indices drawn with one call; indices count from base_vertex, so each run stays within 16 bits.
// Solid shapes (untextured, every vertex fully opaque) go into batches of their own, which the renderer
// draws without blending or texture reads: the same picture, since blending a colour of alpha 1 over
// anything gives that colour, at much less cost per pixel on a software rasteriser. A new batch starts
// whenever the kind changes, so submission order is kept.
struct DrawBatch {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint32_t base_vertex = 0;
    bool blended = true;
};

struct DrawList {
    bool has_clear = false;
    Colour clear_colour;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<DrawBatch> batches;
};

// Where untextured shapes sample, in texture pixels: the centre of pixel (0, 0), which the glyph atlas keeps
// fully white, so shapes and text share one texture.
inline constexpr float white_texel_u = 0.5f;
inline constexpr float white_texel_v = 0.5f;

// Starts a new frame; keeps the buffers' capacity so steady frames do not allocate.
void reset(DrawList& list);

// Clears the window to a colour. Takes effect at once: whatever was drawn earlier in the frame is dropped.
void clear(DrawList& list, Colour colour);

// The two triangles of a quad whose four corners go round it: 0-1-2 and 0-2-3.
inline constexpr std::uint16_t quad_indices[6] = {0, 1, 2, 0, 2, 3};

// Two triangles over (x, y), (x + w, y), (x + w, y + h), (x, y + h), untextured.
void fill_rect(DrawList& list, float x, float y, float w, float h, Colour colour);

// A triangle list; untextured meshes sample the white texel whatever their texture coordinates say.
void add_mesh(DrawList& list, std::span<const Vertex> vertices, std::span<const std::uint16_t> indices, bool textured);

}  // namespace tessarix
