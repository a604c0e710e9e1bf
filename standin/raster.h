// An RGB framebuffer with the few drawing operations the stand-in panels need. Every operation
// clips to the framebuffer, so a caller may draw partly or wholly outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sysio {
class FileSet;
}

namespace standin {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

class Raster {
public:
    Raster() = default;
    Raster(int32_t width, int32_t height, Rgb background) { reset(width, height, background); }

    // New size (negative counts as 0), every pixel `background`.
    void reset(int32_t width, int32_t height, Rgb background);
    // New size and pixels (rows of r, g, b); false, and nothing changed, when they do not fit.
    bool assign(int32_t width, int32_t height, std::vector<uint8_t> pixels);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // The pixel at x, y; outside the raster, black.
    Rgb at(int32_t x, int32_t y) const;

    void plot(int64_t x, int64_t y, Rgb c);
    // c over the pixel with coverage 0..255.
    void blend(int64_t x, int64_t y, Rgb c, uint8_t coverage);
    void fill(int64_t x, int64_t y, int64_t w, int64_t h, Rgb c);
    // Outline one pixel thick.
    void outline(int64_t x, int64_t y, int64_t w, int64_t h, Rgb c);
    // Raised frame `depth` pixels thick: light at top and left, shade at bottom and right.
    void bevel(int64_t x, int64_t y, int64_t w, int64_t h, int64_t depth, Rgb light, Rgb shade);

    const std::vector<uint8_t> &pixels() const { return pixels_; } // rows of r, g, b

    // Writes the raster as an 8-bit RGB PNG (into `into`, when given, to be renamed with the
    // set's other files); false with a one-line `error` when it cannot.
    bool savePng(const std::string &path, std::string &error, sysio::FileSet *into = nullptr) const;

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

} // namespace standin
