// A window's pixels as plain 8-bit RGB, with a PPM writer for screenshots and failure evidence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace tessarix::e2e {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);

class Image {
public:
    Image() = default;
    Image(int width, int height, Rgb fill = {});

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Precondition: contains(x, y).
    [[nodiscard]] Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, Rgb colour) { pixels_[index(x, y)] = colour; }
    void fill_rect(int x0, int y0, int x1, int y1, Rgb colour);  // [x0, x1) x [y0, y1), clipped

    // Binary PPM (P6); throws std::runtime_error when the file cannot be written.
    void save_ppm(const std::filesystem::path& path) const;

private:
    [[nodiscard]] std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

}  // namespace tessarix::e2e
