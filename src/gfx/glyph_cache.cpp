// Loading the font with stb_truetype, rasterising glyphs on first use and shelf-packing them into the
// atlas, which doubles in size (keeping every pixel in place) when a glyph finds no room.
#include "gfx/glyph_cache.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace tessarix {

namespace {

constexpr int initial_atlas_side = 256;
// Blank pixels right of and below every glyph, so a quad whose edges fall between pixels never picks up
// a neighbour's coverage.
constexpr int padding = 1;

// A row of the atlas, as tall as the first glyph placed in it (plus padding), filled left to right.
struct Shelf {
    int y = 0;
    int height = 0;
    int next_x = 0;
};

struct AtlasSpot {
    int x = 0;
    int y = 0;
};

}  // namespace

struct GlyphCacheState {
    stbtt_fontinfo font{};
    bool has_font = false;
    GlyphAtlas atlas;
    std::vector<Shelf> shelves;
    std::unordered_map<std::uint64_t, Glyph> glyphs;
    std::uint64_t rasterisations = 0;
    std::uint64_t generation = 0;
};

namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// stb_truetype trusts every offset in the font and is never told its length, so a truncated or foreign
// file would have it read past the end. Checking the table directory first keeps that from happening to
// the tables it reads on loading.
std::optional<std::string> check_tables(std::span<const std::uint8_t> bytes, std::size_t font_offset) {
    constexpr std::size_t header_size = 12;
    constexpr std::size_t record_size = 16;
    if (font_offset + header_size > bytes.size()) return "the font is cut short before its table directory";
    const std::size_t table_count = read_u16(bytes, font_offset + 4);
    if (font_offset + header_size + table_count * record_size > bytes.size()) {
        return "the font is cut short inside its table directory";
    }
    // The least of each table that loading the font reads.
    const std::pair<const char*, std::uint32_t> needed[] = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}};
    std::uint32_t found = 0;
    for (std::size_t i = 0; i < table_count; ++i) {
        const std::size_t record = font_offset + header_size + i * record_size;
        const std::string tag(reinterpret_cast<const char*>(&bytes[record]), 4);
        const std::uint64_t offset = read_u32(bytes, record + 8);
        const std::uint64_t length = read_u32(bytes, record + 12);
        if (offset + length > bytes.size()) return "the font's '" + tag + "' table runs past its end";
        for (std::size_t n = 0; n < std::size(needed); ++n) {
            if (tag != needed[n].first) continue;
            if (length < needed[n].second) return "the font's '" + tag + "' table is too short";
            found |= 1u << n;
        }
    }
    for (std::size_t n = 0; n < std::size(needed); ++n) {
        if (!(found & 1u << n)) return std::string("the font has no '") + needed[n].first + "' table";
    }
    return std::nullopt;
}

std::size_t pixel_index(int row_width, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(row_width) + static_cast<std::size_t>(x);
}

std::optional<AtlasSpot> place_on_shelf(GlyphAtlas& atlas, std::vector<Shelf>& shelves, int width, int height) {
    // The lowest shelf that takes the glyph, so short glyphs do not waste the room of tall shelves.
    Shelf* best = nullptr;
    for (Shelf& shelf : shelves) {
        if (shelf.height < height + padding || shelf.next_x + width > atlas.width) continue;
        if (best == nullptr || shelf.height < best->height) best = &shelf;
    }
    if (best == nullptr) {
        const int free_y = shelves.empty() ? 0 : shelves.back().y + shelves.back().height;
        if (width > atlas.width || free_y + height > atlas.height) return std::nullopt;
        shelves.push_back(Shelf{free_y, height + padding, 0});
        best = &shelves.back();
    }
    const AtlasSpot spot{best->next_x, best->y};
    best->next_x += width + padding;
    return spot;
}

// Doubles the narrower side (the width first), copying the old rows so every pixel keeps its place.
bool grow(GlyphAtlas& atlas) {
    const bool wider = atlas.width < max_atlas_side && (atlas.width <= atlas.height || atlas.height >= max_atlas_side);
    if (!wider && atlas.height >= max_atlas_side) return false;
    const int new_width = wider ? atlas.width * 2 : atlas.width;
    const int new_height = wider ? atlas.height : atlas.height * 2;
    std::vector<std::uint8_t> pixels(pixel_index(new_width, 0, new_height), 0);
    for (int y = 0; y < atlas.height; ++y) {
        std::memcpy(&pixels[pixel_index(new_width, 0, y)], &atlas.pixels[pixel_index(atlas.width, 0, y)],
                    static_cast<std::size_t>(atlas.width));
    }
    atlas.pixels = std::move(pixels);
    atlas.width = new_width;
    atlas.height = new_height;
    ++atlas.version;
    return true;
}

// Packed like a 1 x 1 glyph, so it is the first thing on the first shelf: pixel (0, 0).
void place_white_texel(GlyphAtlas& atlas, std::vector<Shelf>& shelves) {
    const auto white = place_on_shelf(atlas, shelves, 1, 1);
    atlas.pixels[pixel_index(atlas.width, white->x, white->y)] = 255;
}

// Drops every glyph and keeps the atlas's size: only the white texel stays.
void start_afresh(GlyphCacheState& s) {
    s.glyphs.clear();
    s.shelves.clear();
    std::fill(s.atlas.pixels.begin(), s.atlas.pixels.end(), std::uint8_t{0});
    place_white_texel(s.atlas, s.shelves);
    ++s.atlas.version;
    ++s.generation;
}

std::optional<AtlasSpot> reserve(GlyphCacheState& s, int width, int height) {
    if (width + padding > max_atlas_side || height + padding > max_atlas_side) return std::nullopt;
    for (;;) {
        if (auto spot = place_on_shelf(s.atlas, s.shelves, width, height)) return spot;
        if (grow(s.atlas)) continue;
        if (s.glyphs.empty()) return std::nullopt;
        start_afresh(s);
    }
}

Glyph rasterise(GlyphCacheState& s, char32_t character, std::uint16_t size) {
    // Beyond Unicode there is nothing to look up: the font's missing-character glyph (index 0) stands in.
    constexpr char32_t last_code_point = 0x10FFFF;
    const int index = character > last_code_point ? 0 : stbtt_FindGlyphIndex(&s.font, static_cast<int>(character));
    const float scale = stbtt_ScaleForMappingEmToPixels(&s.font, static_cast<float>(size));
    int advance = 0;
    stbtt_GetGlyphHMetrics(&s.font, index, &advance, nullptr);
    // The box is in pixels, y down from the baseline, its edges rounded outwards to whole pixels.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&s.font, index, scale, scale, &x0, &y0, &x1, &y1);

    Glyph glyph;
    glyph.width = x1 - x0;
    glyph.height = y1 - y0;
    glyph.left = x0;
    glyph.bottom = -y1;
    glyph.advance = static_cast<float>(advance) * scale;
    if (glyph.width <= 0 || glyph.height <= 0) {
        glyph.width = glyph.height = 0;
        return glyph;
    }
    const auto spot = reserve(s, glyph.width, glyph.height);
    if (!spot) return glyph;
    glyph.atlas_x = spot->x;
    glyph.atlas_y = spot->y;
    glyph.in_atlas = true;
    GlyphAtlas& a = s.atlas;
    stbtt_MakeGlyphBitmap(&s.font, &a.pixels[pixel_index(a.width, spot->x, spot->y)], glyph.width, glyph.height,
                          a.width, scale, scale, index);
    ++a.version;
    return glyph;
}

std::uint64_t glyph_key(char32_t character, std::uint16_t size) { return std::uint64_t{character} << 16 | size; }

}  // namespace

GlyphCache::GlyphCache() : state(std::make_unique<GlyphCacheState>()) {
    GlyphAtlas& a = state->atlas;
    a.width = initial_atlas_side;
    a.height = initial_atlas_side;
    a.pixels.assign(pixel_index(a.width, 0, a.height), 0);
    place_white_texel(a, state->shelves);
    a.version = 1;
}

GlyphCache::GlyphCache(GlyphCache&&) noexcept = default;
GlyphCache& GlyphCache::operator=(GlyphCache&&) noexcept = default;
GlyphCache::~GlyphCache() = default;

std::optional<std::string> load_font(GlyphCache& cache, std::span<const std::uint8_t> font_bytes) {
    const bool collection = font_bytes.size() >= 4 && std::memcmp(font_bytes.data(), "ttcf", 4) == 0;
    if (font_bytes.size() < (collection ? 16u : 12u)) {
        return "the font is cut short at " + std::to_string(font_bytes.size()) + " bytes";
    }
    const int offset = stbtt_GetFontOffsetForIndex(font_bytes.data(), 0);
    if (offset < 0) return std::string("the font is neither TrueType nor OpenType");
    if (auto problem = check_tables(font_bytes, static_cast<std::size_t>(offset))) return problem;
    stbtt_fontinfo font{};
    if (!stbtt_InitFont(&font, font_bytes.data(), offset)) {
        return std::string("stb_truetype cannot read the font: it lacks glyph outlines or a Unicode character map");
    }
    GlyphCacheState& s = *cache.state;
    s.font = font;
    s.has_font = true;
    // Glyphs of an earlier font stay in the atlas unreferenced; a font is normally loaded once.
    s.glyphs.clear();
    return std::nullopt;
}

Glyph glyph_for(GlyphCache& cache, char32_t character, std::uint16_t size) {
    GlyphCacheState& s = *cache.state;
    if (size == 0 || !s.has_font) return {};
    const std::uint64_t key = glyph_key(character, size);
    if (const auto found = s.glyphs.find(key); found != s.glyphs.end()) return found->second;
    ++s.rasterisations;
    return s.glyphs.emplace(key, rasterise(s, character, size)).first->second;
}

const GlyphAtlas& glyph_atlas(const GlyphCache& cache) { return cache.state->atlas; }

std::uint64_t rasterisation_count(const GlyphCache& cache) { return cache.state->rasterisations; }

std::uint64_t atlas_generation(const GlyphCache& cache) { return cache.state->generation; }

}  // namespace tessarix
