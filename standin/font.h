// Text for the stand-in panels. With FreeType the glyphs are a real TrueType font (DejaVu Sans
// by default; $HALORIM_FONT names another); without FreeType, or when the font file cannot be
// read, a built-in fallback draws each character as a small box at a fixed advance, so the
// layout stays right while the letters are not readable.
//
// measure() is exactly the width draw() paints: no ink left of x or right of x + measure().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standin/raster.h"

namespace standin {

class Font {
public:
    explicit Font(int32_t pixelSize = 12);
    ~Font();
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    int32_t measure(const std::string &text) const;
    // Top-left of the text at x, y.
    void draw(Raster &raster, const std::string &text, int64_t x, int64_t y, Rgb colour) const;
    int32_t lineHeight() const;
    bool isTrueType() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
