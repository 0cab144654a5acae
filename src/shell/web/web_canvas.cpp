// The canvas's size in the browser window, and the pointer in its pixels.
#include "shell/web/web_canvas.hpp"

#include <algorithm>
#include <cmath>

namespace tessarix {

// Plain arithmetic on numbers passed in, with no state kept between calls. Page layout fits the
// canvas twice, once for each place the control can go, and keeps the wider result. Pointer
// mapping then scales page positions by the canvas's measured box, so it needs the pixel size that
// the same fit produced.
CanvasFit fit_canvas(double window_width, double window_height, double device_pixel_ratio, int proportion_width,
                     int proportion_height) {
    // A window smaller than the control's room arrives here as a negative length; it counts as
    // zero and ends as a 1 x 1 canvas.
    const double width = std::max(window_width, 0.0);
    const double height = std::max(window_height, 0.0);
    const double ratio = device_pixel_ratio > 0.0 ? device_pixel_ratio : 1.0;
    CanvasFit fit;
    // Whole CSS pixels, so that the canvas's edges fall on pixels and the page never needs a scrollbar; the
    // side that limits the canvas takes the window's whole length.
    if (width * proportion_height <= height * proportion_width) {
        fit.css_width = std::floor(width);
        fit.css_height = std::floor(width * proportion_height / proportion_width);
    } else {
        fit.css_height = std::floor(height);
        fit.css_width = std::floor(height * proportion_width / proportion_height);
    }
    fit.css_width = std::max(fit.css_width, 1.0);
    fit.css_height = std::max(fit.css_height, 1.0);
    // Rounded from the floored CSS size, so 333 CSS pixels at a ratio of 1.5 give 499.5, hence
    // 500.
    fit.pixel_width = std::max(static_cast<int>(std::lround(fit.css_width * ratio)), 1);
    fit.pixel_height = std::max(static_cast<int>(std::lround(fit.css_height * ratio)), 1);
    return fit;
}

PageLayout lay_out_page(double window_width, double window_height, double device_pixel_ratio, int proportion_width,
                        int proportion_height) {
    const PageLayout below{fit_canvas(window_width, window_height - control_room_below, device_pixel_ratio,
                                      proportion_width, proportion_height),
                           ControlPlace::Below};
    const PageLayout beside{fit_canvas(window_width - control_room_beside, window_height, device_pixel_ratio,
                                       proportion_width, proportion_height),
                            ControlPlace::Beside};
    // Both share one proportion, so width alone ranks them: at 3:4, a 1000 x 800 window gives 552
    // below and 600 beside.
    return beside.canvas.css_width > below.canvas.css_width ? beside : below;
}

SurfacePoint page_to_surface(double client_x, double client_y, const CanvasBox& box, int pixel_width,
                             int pixel_height) {
    // A collapsed box would otherwise divide by zero.
    const double width = box.width > 0.0 ? box.width : 1.0;
    const double height = box.height > 0.0 ? box.height : 1.0;
    // Not clamped: a pointer left of or above the canvas gives negative coordinates.
    return {static_cast<float>((client_x - box.left) * pixel_width / width),
            static_cast<float>((client_y - box.top) * pixel_height / height)};
}

}  // namespace tessarix
