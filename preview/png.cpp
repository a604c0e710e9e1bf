/*
 * Encodes an RGB image, three bytes a pixel with no row padding, as PNG in memory, then hands the
 * bytes to the file writer in one piece.
 */
#include "preview/png.h"

#include <cstdint>
#include <vector>

#include "standin/file_io.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace preview {

bool writePng(const std::string &path, const Image &image, std::string &error) {
    // The encoder gets no buffer length, so the size must match first; the cast makes the product
    // size_t rather than int.
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        error = path + ": no image to write";
        return false;
    }
    // Encoded in memory, then written whole, so a failing write leaves no partial picture.
    std::vector<uint8_t> bytes;
    // Without captures the lambda converts to stb's C callback; the vector arrives through
    // `context`.
    auto append = [](void *context, void *data, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    };
    if (!stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, image.rgb.data(), image.width * 3)) {
        error = path + ": cannot encode the PNG image";
        return false;
    }
    return standin::writeFileSafely(path, bytes, error);
}

} // namespace preview
