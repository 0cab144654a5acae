// The decisions of the WGL context set-up that need no driver: which pixel format is closest to the
// wish, whether an extension is offered, and which words a refused context gets. Free of Windows headers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tessarix {

// What a driver says of one of its pixel formats (WGL_ARB_pixel_format attributes, or DescribePixelFormat).
struct PixelFormatTraits {
    int id = 0;  // the driver's 1-based format number
    bool supports_opengl = false;
    bool draws_to_window = false;
    bool rgba = false;  // not colour-indexed
    bool double_buffered = false;
    bool accelerated = false;        // anything but the software-only kind
    bool fully_accelerated = false;  // the driver's own (ICD) formats: preferred among equals
    int red_bits = 0;
    int green_bits = 0;
    int blue_bits = 0;
    int alpha_bits = 0;
    int depth_bits = 0;
    int stencil_bits = 0;
    int samples = 0;  // 0 without multisampling
};

struct PixelFormatWish {
    int colour_bits = 8;  // per red, green and blue channel
    int alpha_bits = 8;
    int depth_bits = 24;
    int stencil_bits = 8;
    int samples = 0;  // 0: no multisampling asked for
};

// The wish for a window asking for `sample_count` samples per pixel: samples only when above 1.
[[nodiscard]] PixelFormatWish pixel_format_wish(int sample_count);

// Among the formats that qualify (OpenGL, window, RGBA, double-buffered, accelerated), the closest to the
// wish: fewest wished-for buffers missing, then the nearest colour depth, then the nearest depth, stencil
// and sample counts. Nothing only when no format qualifies; a wish never met exactly is no failure.
[[nodiscard]] std::optional<std::size_t> choose_pixel_format(std::span<const PixelFormatTraits> formats,
                                                             const PixelFormatWish& wish);

// Whether `name` is one of the space-separated names in a WGL extension string (whole names only:
// "WGL_EXT_swap_control_tear" does not offer "WGL_EXT_swap_control").
[[nodiscard]] bool has_extension(std::string_view extensions, std::string_view name);

// The report for a refused wglCreateContextAttribsARB, from GetLastError(). Drivers put the WGL error in
// the low 16 bits and sometimes a facility in the high ones.
[[nodiscard]] std::string_view context_refusal_message(unsigned long last_error);

}  // namespace tessarix
