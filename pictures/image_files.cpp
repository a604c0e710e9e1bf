/*
 * Picks a picture format from an output path's extension and sends the raster to the matching
 * writer. saveRaster asks imageFormat first, so a refused name returns false with its message
 * before any writer is called.
 */
#include "pictures/image_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "sysio/ascii_case.h"

#if HALORIM_WITH_RENDERER
#include "renderer/png.h"
#endif

namespace pictures {

namespace {

#if HALORIM_WITH_RENDERER
constexpr bool kJpegWriter = true;
#else
constexpr bool kJpegWriter = false;
#endif

} // namespace

std::optional<ImageFormat> imageFormat(const std::string &option, const std::string &path, bool jpeg,
                                       std::string &error) {
    const std::string e = sysio::lowerExtension(path);
    if (e.empty() || e == ".png")
        return ImageFormat::Png;
    const bool jpegName = e == ".jpg" || e == ".jpeg";
    if (jpegName && jpeg && kJpegWriter)
        return ImageFormat::Jpeg;
    const std::string writes = jpeg && kJpegWriter ? "PNG (.png) or JPEG (.jpg, .jpeg); name the file for one of them"
                                                   : "PNG (.png) only; name the file .png";
    // A JPEG name with `jpeg` set gets this far only when the build has no JPEG writer, so the
    // message blames the build: "--out a.jpg: this build's --out writes PNG (.png) only; ...".
    // Other refusals name the option alone.
    error = option + " " + path + ": " + (jpegName && jpeg ? "this build's " + option : option) + " writes " + writes;
    return std::nullopt;
}

bool saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path,
                std::string &error, sysio::FileSet *into) {
    const std::optional<ImageFormat> format = imageFormat(option, path, true, error);
    if (!format)
        return false;
    if (*format == ImageFormat::Png)
        return raster.savePng(path, error, into);
#if HALORIM_WITH_RENDERER
    return renderer::writeJpeg(path, raster.width(), raster.height(), 3, raster.pixels().data(), error, into);
#else
    // No format leads here: without the JPEG writer imageFormat gives Png or nullopt, both handled
    // above.
    return false;
#endif
}

} // namespace pictures
