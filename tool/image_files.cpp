/*
 * Picks PNG or JPEG from an output's file name and writes a raster accordingly. saveRaster asks
 * imageFormat first, so a name with an unsupported extension throws a usage Failure before
 * anything is written. JPEG depends on the build having the renderer.
 */
#include "tool/image_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tool/commands.h"

#if HALORIM_WITH_RENDERER
#include "renderer/png.h"
#endif

namespace tool {

namespace {

std::string extensionOf(const std::string &path) {
    std::string e = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, so each char goes in as unsigned. "Shot.PNG" gives
    // ".png".
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

#if HALORIM_WITH_RENDERER
constexpr bool kJpegWriter = true;
#else
constexpr bool kJpegWriter = false;
#endif

} // namespace

ImageFormat imageFormat(const std::string &option, const std::string &path, bool jpeg) {
    const std::string e = extensionOf(path);
    if (e.empty() || e == ".png")
        return ImageFormat::Png;
    const bool jpegName = e == ".jpg" || e == ".jpeg";
    if (jpegName && jpeg && kJpegWriter)
        return ImageFormat::Jpeg;
    const std::string writes = jpeg && kJpegWriter ? "PNG (.png) or JPEG (.jpg, .jpeg); name the file for one of them"
                                                   : "PNG (.png) only; name the file .png";
    // "this build's" is added only when the option could take JPEG but the build has no writer for
    // it; otherwise the limit is the option's own.
    throw Failure{option + " " + path + ": " + (jpegName && jpeg ? "this build's " + option : option) + " writes " +
                      writes,
                  kUsageError};
}

void saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path) {
    std::string error;
    bool written = false;
    // The other branch needs no fallback without the renderer: imageFormat returns Jpeg only when
    // kJpegWriter is true.
    if (imageFormat(option, path) == ImageFormat::Png) {
        written = raster.savePng(path, error);
    } else {
#if HALORIM_WITH_RENDERER
        written = renderer::writeJpeg(path, raster.width(), raster.height(), 3, raster.pixels().data(), error);
#endif
    }
    if (!written)
        throw Failure{error};
}

} // namespace tool
