#include "preview/png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace preview {

bool writePng(const std::string &path, const Image &image, std::string &error) {
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
        error = path + ": no image to write";
        return false;
    }
    if (!stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3)) {
        error = path + ": cannot write the PNG file";
        return false;
    }
    return true;
}

} // namespace preview
