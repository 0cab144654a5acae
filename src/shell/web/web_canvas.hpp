// Where the canvas goes in the browser window and how the pointer maps into it. Plain code, no Emscripten.
#pragma once

#include <cstdint>

namespace tessarix {

// The canvas in CSS pixels on the page and its drawing surface in device pixels.
struct CanvasFit {
    double css_width = 1.0;
    double css_height = 1.0;
    int pixel_width = 1;
    int pixel_height = 1;
    friend bool operator==(const CanvasFit&, const CanvasFit&) = default;
};

// The largest canvas in the game window's proportions (width : height) that the browser window's inner size
// holds, in CSS pixels, with its drawing surface at the screen's density so that it is crisp.
[[nodiscard]] CanvasFit fit_canvas(double window_width, double window_height, double device_pixel_ratio,
                                   int proportion_width, int proportion_height);

// Where the page's new-game control goes: under the board and its bars, or beside them. Never over them.
enum class ControlPlace : std::uint8_t { Below, Beside };

// The room the control takes from the window, in CSS pixels: the control (48 tall under the board, 120 wide
// beside it, at least the 44 x 44 a thumb needs either way) and a margin of 8 all round. The page's style
// sizes the control to match.
inline constexpr double control_room_below = 64.0;
inline constexpr double control_room_beside = 136.0;

struct PageLayout {
    CanvasFit canvas;
    ControlPlace control = ControlPlace::Below;
    friend bool operator==(const PageLayout&, const PageLayout&) = default;
};

// The canvas fitted beside the control's room, the control placed where that leaves the larger canvas: under it
// in a tall window, beside it in a wide one, under it when both come out the same.
[[nodiscard]] PageLayout lay_out_page(double window_width, double window_height, double device_pixel_ratio,
                                      int proportion_width, int proportion_height);

// The canvas's box on the page, in CSS pixels (getBoundingClientRect).
struct CanvasBox {
    double left = 0.0;
    double top = 0.0;
    double width = 1.0;
    double height = 1.0;
};

struct SurfacePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A point on the page (an event's clientX, clientY) in the drawing surface's pixels, where the game reads
// the pointer.
[[nodiscard]] SurfacePoint page_to_surface(double client_x, double client_y, const CanvasBox& box, int pixel_width,
                                           int pixel_height);

}  // namespace tessarix
