/*
 * Holds a picture as packed r, g, b bytes, paints clipped shapes into it and encodes it as PNG.
 * reset() and assign() keep the byte count equal to width times height times 3, and the index
 * arithmetic in the other methods relies on that. outline() and bevel() are built from fill(), and
 * blend() from at() and plot(), so clipping is decided in just two places, contains() and fill().
 */
#include "standin/raster.h"
#include "sysio/file_io.h"

#include <algorithm>
#include <vector>

#if HALORIM_STANDIN_PNG
#include <png.h>
#endif

namespace standin {

void Raster::reset(int32_t width, int32_t height, Rgb background) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
    fill(0, 0, width_, height_, background);
}

// A zero width or height is accepted only with an empty vector.
bool Raster::assign(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    // In 64 bits the product of two int32 and 3 cannot overflow.
    if (width < 0 || height < 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 != static_cast<uint64_t>(pixels.size()))
        return false;
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
    return true;
}

Rgb Raster::at(int32_t x, int32_t y) const {
    if (!contains(x, y))
        return {};
    // Three bytes per pixel without row padding: in a raster 10 wide, pixel (2, 1) starts at (1 *
    // 10 + 2) * 3 = 36.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

void Raster::plot(int64_t x, int64_t y, Rgb c) {
    if (!contains(x, y))
        return;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
}

void Raster::blend(int64_t x, int64_t y, Rgb c, uint8_t coverage) {
    if (!contains(x, y) || coverage == 0)
        return;
    const Rgb under = at(static_cast<int32_t>(x), static_cast<int32_t>(y));
    auto mix = [coverage](uint8_t over, uint8_t below) {
        // Adding 127 rounds to nearest, and coverage 255 gives `over` exactly. For 200 over 100 at
        // coverage 128: (25600 + 12700 + 127) / 255 = 150.
        return static_cast<uint8_t>((over * coverage + below * (255 - coverage) + 127) / 255);
    };
    plot(x, y, {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)});
}

void Raster::fill(int64_t x, int64_t y, int64_t w, int64_t h, Rgb c) {
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    // The far edge is taken from the unclipped x, so what is cut off at the left is not added at
    // the right: x = -3, w = 5 fills columns 0 and 1.
    const int64_t x1 = std::min<int64_t>(x + std::max<int64_t>(w, 0), width_);
    const int64_t y1 = std::min<int64_t>(y + std::max<int64_t>(h, 0), height_);
    // Already clipped: write the rows straight (every panel paint fills the whole raster).
    for (int64_t j = y0; j < y1; ++j) {
        uint8_t *p =
            pixels_.data() + (static_cast<size_t>(j) * static_cast<size_t>(width_) + static_cast<size_t>(x0)) * 3;
        for (int64_t i = x0; i < x1; ++i, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

void Raster::outline(int64_t x, int64_t y, int64_t w, int64_t h, Rgb c) {
    // Without this, a zero height would still paint the one-pixel rows below.
    if (w <= 0 || h <= 0)
        return;
    fill(x, y, w, 1, c);
    fill(x, y + h - 1, w, 1, c);
    fill(x, y, 1, h, c);
    fill(x + w - 1, y, 1, h, c);
}

void Raster::bevel(int64_t x, int64_t y, int64_t w, int64_t h, int64_t depth, Rgb light, Rgb shade) {
    depth = std::clamp<int64_t>(depth, 0, 64);
    // Each pass draws a ring one pixel further in, until none is left: a width of 5 allows at most
    // three.
    for (int64_t i = 0; i < depth && 2 * i < w && 2 * i < h; ++i) {
        const int64_t iw = w - 2 * i, ih = h - 2 * i;
        fill(x + i, y + i, iw, 1, light);
        fill(x + i, y + i, 1, ih, light);
        // Shade goes on after light, so it takes the top right and bottom left corners, and the
        // whole of a ring one pixel thin.
        fill(x + i, y + i + ih - 1, iw, 1, shade);
        fill(x + i + iw - 1, y + i, 1, ih, shade);
    }
}

bool Raster::savePng(const std::string &path, std::string &error, sysio::FileSet *into) const {
#if HALORIM_STANDIN_PNG
    if (width_ == 0 || height_ == 0) {
        error = path + ": nothing to write (the panel has no size)";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory first, so a failing disk leaves no half-written picture behind.
    png_alloc_size_t size = 0;
    // This call only measures. The row stride of 0 tells libpng that rows are packed, as they are
    // here.
    if (!png_image_write_get_memory_size(image, size, 0, pixels_.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels_.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    // The encoder has set size to the bytes it really wrote.
    bytes.resize(size);
    return into ? into->add(path, bytes, error) : sysio::writeFileSafely(path, bytes, error);
#else
    (void)into;
    error = path + ": this build of the stand-in host writes no PNG files (built without libpng)";
    return false;
#endif
}

} // namespace standin
