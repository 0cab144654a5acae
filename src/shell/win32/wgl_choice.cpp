// Pixel format scoring, extension lookup and context refusal messages for the WGL set-up.
#include "shell/win32/wgl_choice.hpp"

#include <algorithm>
#include <tuple>

namespace tessarix {

namespace {

// Makes the set-up's decisions on plain values, with no state kept between calls.
// choose_pixel_format() drops the formats that fail qualifies() and keeps the one with the
// smallest distance() to the wish, which pixel_format_wish() builds from a sample count.
// has_extension() and context_refusal_message() stand apart: one scans a list of names, the other
// maps an error code to fixed text.
bool qualifies(const PixelFormatTraits& format) {
    return format.supports_opengl && format.draws_to_window && format.rgba && format.double_buffered &&
           format.accelerated;
}

int squared(int value) { return value * value; }

// Lexicographic: a smaller tuple is a closer format.
auto distance(const PixelFormatTraits& format, const PixelFormatWish& wish) {
    int missing = 0;
    if (wish.alpha_bits > 0 && format.alpha_bits == 0) ++missing;
    if (wish.depth_bits > 0 && format.depth_bits == 0) ++missing;
    if (wish.stencil_bits > 0 && format.stencil_bits == 0) ++missing;
    if (wish.samples > 0 && format.samples == 0) ++missing;
    // Squares make one wide gap cost more than several narrow ones. Against a wish of 8 bits in
    // all four channels, 10-10-10-2 scores 4 + 4 + 4 + 36 = 48.
    const int colour = squared(format.red_bits - wish.colour_bits) + squared(format.green_bits - wish.colour_bits) +
                       squared(format.blue_bits - wish.colour_bits) + squared(format.alpha_bits - wish.alpha_bits);
    const int extra = squared(format.depth_bits - wish.depth_bits) + squared(format.stencil_bits - wish.stencil_bits) +
                      squared(format.samples - wish.samples);
    return std::make_tuple(missing, colour, extra, format.fully_accelerated ? 0 : 1);
}

}  // namespace

PixelFormatWish pixel_format_wish(int sample_count) {
    PixelFormatWish wish;
    // A count of 1 or less becomes 0, so a format with 4 samples then adds 16 to the extra
    // distance.
    wish.samples = sample_count > 1 ? sample_count : 0;
    return wish;
}

std::optional<std::size_t> choose_pixel_format(std::span<const PixelFormatTraits> formats,
                                               const PixelFormatWish& wish) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (!qualifies(formats[i])) continue;
        // Ties keep the driver's earlier format: drivers list their preferred ones first.
        if (!best || distance(formats[i], wish) < distance(formats[*best], wish)) best = i;
    }
    return best;
}

bool has_extension(std::string_view extensions, std::string_view name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    while (start < extensions.size()) {
        // find() gives npos after the last space; the minimum turns that into the end of the list,
        // so the last name is compared too.
        const std::size_t end = std::min(extensions.find(' ', start), extensions.size());
        if (extensions.substr(start, end - start) == name) return true;
        // Doubled spaces yield an empty piece, which cannot match since an empty name was turned
        // away above.
        start = end + 1;
    }
    return false;
}

std::string_view context_refusal_message(unsigned long last_error) {
    // 0xC0072095 and 0x2095 thus get the same message.
    switch (last_error & 0xffffu) {
        case 0x2095u: return "WGL: Driver does not support OpenGL version 3.3";            // ERROR_INVALID_VERSION_ARB
        case 0x2096u: return "WGL: Driver does not support the requested OpenGL profile";  // ERROR_INVALID_PROFILE_ARB
        case 0x2054u:  // ERROR_INCOMPATIBLE_DEVICE_CONTEXTS_ARB
            return "WGL: The share context is not compatible with the requested context";
        default: return "WGL: Failed to create OpenGL context";
    }
}

}  // namespace tessarix
