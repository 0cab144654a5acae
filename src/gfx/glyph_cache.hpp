// The font in memory and the glyphs rasterised from it, packed into one 8-bit coverage atlas that the
// renderer uploads as its only texture. CPU side and platform-neutral.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessarix {

// One channel of coverage (0..255), row-major, `width` bytes a row. Pixel (0, 0) is fully white, so
// untextured shapes sample it (white_texel_u/v in draw_list.hpp) and shapes and text share one texture. Growing keeps
// every pixel where it was, so atlas-pixel coordinates written earlier stay valid; `version` changes whenever a pixel
// or the size changes, telling the renderer to upload again.
struct GlyphAtlas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint64_t version = 0;
};

// Beyond this the atlas does not grow. When a glyph finds no room in a full atlas, every glyph is dropped
// and the atlas starts afresh (sizes no longer shown go; the ones in use are rasterised again on their
// next request), so resizing the window for a long time never leaves the score undrawn. A glyph too big
// for even an empty atlas is not drawn.
inline constexpr int max_atlas_side = 2048;

// One character at one size, in whole pixels except the advance.
struct Glyph {
    // Bitmap size; 0 x 0 for a glyph with no outline (a space).
    int width = 0;
    int height = 0;
    // Where the bitmap's top-left pixel sits in the atlas; meaningful only when in_atlas.
    int atlas_x = 0;
    int atlas_y = 0;
    // False when the glyph has no outline or found no room in a full atlas: it is then not drawn, but its
    // advance still moves the pen.
    bool in_atlas = false;
    // The bitmap's left edge from the pen: the outline's leftmost point at this size, rounded down.
    int left = 0;
    // The bitmap's bottom edge above the baseline (positive upwards): the outline's lowest point at this
    // size, rounded down.
    int bottom = 0;
    // Pen movement to the next character, unrounded so that a line does not drift.
    float advance = 0.0f;
};

struct GlyphCacheState;

// Glyphs keyed by (character, pixels per em), each rasterised once and kept for the run. A moved-from
// cache may only be assigned to or destroyed.
struct GlyphCache {
    std::unique_ptr<GlyphCacheState> state;
    // An atlas holding only the white texel, and no font yet.
    GlyphCache();
    GlyphCache(GlyphCache&&) noexcept;
    GlyphCache& operator=(GlyphCache&&) noexcept;
    ~GlyphCache();
};

// Reads a TrueType or CFF OpenType font from memory; the bytes are not copied and must outlive the cache
// (the embedded font lives as long as the program). Returns what is wrong with them when they cannot be
// used; the cache then keeps whatever font it had before.
[[nodiscard]] std::optional<std::string> load_font(GlyphCache& cache, std::span<const std::uint8_t> font_bytes);

// The glyph for a character at `size` pixels per em, rasterised into the atlas on first request.
// Size 0, or no font loaded, gives an empty glyph that draws nothing and does not move the pen.
[[nodiscard]] Glyph glyph_for(GlyphCache& cache, char32_t character, std::uint16_t size);

[[nodiscard]] const GlyphAtlas& glyph_atlas(const GlyphCache& cache);

// How many (character, size) pairs have been rasterised (or found empty or without room) so far.
[[nodiscard]] std::uint64_t rasterisation_count(const GlyphCache& cache);

// How many times a full atlas has been started afresh; glyphs taken before a change are no longer valid.
[[nodiscard]] std::uint64_t atlas_generation(const GlyphCache& cache);

}  // namespace tessarix
