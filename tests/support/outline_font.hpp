// A full outline font from the system for the text tests that need characters the built-in font lacks (a
// descender, a hyphen): JetBrains Mono Bold from Debian's fonts-jetbrains-mono, the font the built-in one
// is made from. 1000 units a em, every glyph advancing 600.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace tessarix::testing {

inline constexpr const char* outline_font_path = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf";

// The font's bytes, read once per program; empty when the font is not installed.
inline const std::vector<std::uint8_t>& outline_font() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(outline_font_path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

}  // namespace tessarix::testing
