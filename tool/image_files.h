// Which picture format an output's file name asks for, and the writers that honour it: a
// picture is never written in a format its name does not say.
#pragma once

#include <string>

#include "standin/raster.h"

namespace tool {

enum class ImageFormat { Png, Jpeg };

// The format of `path` for `option`: ".png" (any case) or no extension is PNG, ".jpg" and
// ".jpeg" JPEG when `jpeg` (and the build has the renderer's JPEG writer). Anything else is a
// usage Failure naming what the option writes.
ImageFormat imageFormat(const std::string &option, const std::string &path, bool jpeg = true);

// Writes `raster` in the format of its name (checked by imageFormat); a Failure with one line.
void saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path);

} // namespace tool
