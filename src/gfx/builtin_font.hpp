// The font built into the executable, for the score.
#pragma once

#include <optional>
#include <string>

#include "gfx/glyph_cache.hpp"

namespace tessarix {

// Loads the built-in font into the cache; says what is wrong when it cannot.
[[nodiscard]] std::optional<std::string> load_builtin_font(GlyphCache& cache);

}  // namespace tessarix
