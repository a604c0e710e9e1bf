// The picture library (pictures/) as the commands call it: each function that can fail throws
// the Failure of its line (with the usage status where the line is about an option's value),
// and the warnings it returns go to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pictures/chart.h"
#include "pictures/image_files.h"
#include "pictures/settings_input.h"
#include "pictures/stored_blocks.h"
#include "pictures/strength.h"
#if HALORIM_WITH_RENDERER
#include "pictures/view_options.h"
#endif
#include "tool/commands.h"

namespace tool {

using pictures::binaryStream;
using pictures::blockLayout;
using pictures::ChartOptions;
using pictures::drawStrengthChart;
using pictures::ImageFormat;
using pictures::SamplingOptions;
using pictures::SettingsInput;
using pictures::StrengthCurve;
using pictures::strengthCsv;

ImageFormat imageFormat(const std::string &option, const std::string &path, bool jpeg = true);
void saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path,
                sysio::FileSet *into = nullptr);
StrengthCurve sampleStrength(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                             const SamplingOptions &options, std::string label);

// The settings of `input`: its starting settings, then each --set. `quiet` leaves out the --set
// warnings (for settings made again once a mesh has given their scale).
hostkit::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input, bool quiet = false);
// One --set text applied; its warnings printed unless `quiet`.
void assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option = "--set",
            bool quiet = false);

std::vector<double> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data);
std::vector<uint8_t> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings);
hostkit::SettingsNumbers settingsFromBlockFile(const HandlerTable &table, const std::string &path);
std::vector<uint8_t> readObjectBytes(const std::string &path);
sysio::FileEdit editObjectFile(const std::string &path);
// sysio::writeFileSafely, or a Failure with its line.
void writeFileOrFail(const std::string &path, const std::vector<uint8_t> &bytes);

#if HALORIM_WITH_RENDERER
using pictures::addViewOptions;
using pictures::applyView;
using pictures::chooseOrientation;
using pictures::edgeOnWarning;
using pictures::GivenSettings;
using pictures::kImageSizes;
using pictures::kTileSizes;
using pictures::kViewRanges;
using pictures::Look;
using pictures::MeshLoad;
using pictures::noBandWarning;
using pictures::ObjectSurface;
using pictures::PictureWarning;
using pictures::pixelsPerUnit;
using pictures::printWarning;
using pictures::renderArguments;
using pictures::RenderLine;
using pictures::scaleSizes;
using pictures::shellLine;
using pictures::SizeOptions;
using pictures::SurfaceShaders;
using pictures::ViewArgs;
using pictures::ViewScene;
using pictures::warnSmallSizes;

Look checkView(const ViewArgs &args, const SizeOptions &sizes = kImageSizes);
renderer::Vec3 parseColor(const std::string &option, const std::string &text);
renderer::Mesh importMeshFile(const std::string &path, double seconds = 0, int megabytes = 4096,
                              bool smoothNormals = false);
ViewScene loadViewScene(const std::string &mesh, const ViewArgs &args, const MeshLoad &load, std::FILE *out = stdout);
SurfaceShaders shadeSurfaces(const HandlerTable &table, const ViewScene &view, const GivenSettings &given,
                             std::FILE *out = stdout);
#endif

} // namespace tool
