// Plain RGB images and their PPM form.
#include "harness/image.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tessarix::e2e {

// Holds pixels row by row in one vector whose length is width times height. Filling clips to that
// area, and saving writes the vector out in its stored order.
std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << '(' << int{colour.r} << ',' << int{colour.g} << ',' << int{colour.b} << ')';
}

// A negative side counts as 0. The pixel count uses width_ and height_, so they must stay declared
// before pixels_.
Image::Image(int width, int height, Rgb fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

void Image::fill_rect(int x0, int y0, int x1, int y1, Rgb colour) {
    // On a 10-pixel-wide image, x from -3 to 4 fills columns 0 to 3.
    x0 = std::clamp(x0, 0, width_);
    x1 = std::clamp(x1, 0, width_);
    y0 = std::clamp(y0, 0, height_);
    y1 = std::clamp(y1, 0, height_);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) set(x, y, colour);
}

void Image::save_ppm(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (const Rgb& pixel : pixels_) {
        const char bytes[3] = {static_cast<char>(pixel.r), static_cast<char>(pixel.g), static_cast<char>(pixel.b)};
        file.write(bytes, 3);
    }
    // A failed open also surfaces here, since the stream stays in its failed state.
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tessarix::e2e
