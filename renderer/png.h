// Picture files of a preview image: PNG (8-bit sRGB, with alpha when the image has it; 16-bit
// linear; the edge-weight mask as grey), JPEG of 8-bit pixels, and the turntable as one animated
// WebP file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/renderer.h"

namespace sysio {
class FileSet;
}

namespace renderer {

// Each writer below, given `into`, adds its file to that set (written by its commit) instead of
// writing it at once.

// Writes `image` as an 8-bit PNG, RGB or RGBA when it has alpha; on failure returns false with a
// one-line `error`. Every write goes to a temporary file renamed over `path` at the end.
bool writePng(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into = nullptr);
// `image` as 8-bit PNG bytes, as writePng writes them; false with `error` when it cannot.
bool encodePng(const Image &image, std::vector<uint8_t> &bytes, std::string &error);
// Its 16-bit linear colour (Image::linear16), with straight alpha when it has alpha (PNG's
// alpha is straight by definition; a pixel of alpha 0 is stored black), and a gAMA of 1.
bool writePng16(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into = nullptr);
// Its edge-weight mask (Image::mask) as an 8-bit grey PNG.
bool writeMaskPng(const std::string &path, const Image &image, std::string &error, sysio::FileSet *into = nullptr);

// `components` (1 grey, 3 RGB) 8-bit samples a pixel, rows top to bottom, as a baseline JPEG of
// quality 95 (full-resolution colour); written as writePng writes.
bool writeJpeg(const std::string &path, int width, int height, int components, const uint8_t *data, std::string &error,
               sysio::FileSet *into = nullptr);

struct AnimationOptions {
    double fps = 12.5; // frames per second
    int quality = -1; // 0..100 lossy; -1 lossless
    bool alpha = false; // keep the frames' alpha (only then does the file say it has alpha)
};

// Frames of one size gathered into a looping animated WebP: every frame whole (none blended
// over the one before), encoded on all threads a batch at a time.
class Animation {
public:
    struct Impl;
    Animation(int width, int height, const AnimationOptions &options);
    ~Animation();
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;

    bool add(const Image &frame, std::string &error);
    // With `into`, staged there to be renamed with the set's other files.
    bool write(const std::string &path, std::string &error, sysio::FileSet *into = nullptr);
    // The file's bytes, as write writes them; false with `error` when the encoder fails.
    bool encode(std::vector<uint8_t> &bytes, std::string &error);

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace renderer
