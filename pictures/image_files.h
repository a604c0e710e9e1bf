// Which picture format an output's file name asks for, and the writers that honour it: a
// picture is never written in a format its name does not say.
//
// Errors: one line in `error`; imageFormat's is the caller's usage (a name of the wrong kind).
#pragma once

#include <optional>
#include <string>

#include "standin/raster.h"
#include "sysio/file_io.h"

namespace pictures {

enum class ImageFormat { Png, Jpeg };

// The format of `path` for `option`: ".png" (any case) or no extension is PNG, ".jpg" and
// ".jpeg" JPEG when `jpeg` (and the build has the renderer's JPEG writer). Anything else is
// nullopt, with a line naming what the option writes.
std::optional<ImageFormat> imageFormat(const std::string &option, const std::string &path, bool jpeg,
                                       std::string &error);

// Writes `raster` in the format of its name (checked by imageFormat); false with one line.
// With `into`, staged there to be renamed with the set's other files.
bool saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path,
                std::string &error, sysio::FileSet *into = nullptr);

} // namespace pictures
