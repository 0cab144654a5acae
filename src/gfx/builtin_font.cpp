// ProggyTinyTT (MIT, Tristan Grimmer; assets/proggy_tiny_license.txt), from Debian's fonts-proggy, built in
// as bytes: no font file is opened at run time. Its metrics, in font units of 2048 a em: every character
// advances 768 (0.375 em); digits stand on the baseline and are 896 tall (0.4375 em), left bearing 0
// ('1': 128); ascender 960, descender -320.
#include "gfx/builtin_font.hpp"

#include "embedded_assets.hpp"

namespace tessarix {

std::optional<std::string> load_builtin_font(GlyphCache& cache) { return load_font(cache, assets::proggy_tiny_ttf()); }

}  // namespace tessarix
