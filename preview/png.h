// PNG output of a preview image.
#pragma once

#include <string>

#include "preview/renderer.h"

namespace preview {

// Writes `image` as an 8-bit RGB PNG; on failure returns false with a one-line `error`.
bool writePng(const std::string &path, const Image &image, std::string &error);

} // namespace preview
