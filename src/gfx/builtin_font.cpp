// Tessarix Score, the digits of JetBrains Mono Bold reshaped by tools/make_score_font.py (SIL OFL 1.1;
// assets/score_font_license.txt), built in as bytes: no font file is opened at run time. Its metrics, in
// font units of 2048 a em: every glyph advances 896 (7/16 em); every digit is 1024 tall (1/2 em), stands
// on the baseline and starts 128 (1/16 em) right of the pen; ascender 1216, descender -448. It holds the
// digits, the space and .notdef only.
#include "gfx/builtin_font.hpp"

#include "embedded_assets.hpp"

namespace tessarix {

std::optional<std::string> load_builtin_font(GlyphCache& cache) { return load_font(cache, assets::score_font_ttf()); }

}  // namespace tessarix
