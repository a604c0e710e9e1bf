/*
 * Adapts functions that report trouble through an empty optional or false, with an error string
 * beside it, to callers that expect a thrown Failure. A wrapper passes a local error string down
 * and gives an optional result to orFail, which unwraps it or throws. Failures over the text of an
 * option carry kUsageError, while those from files, the module or a mesh keep the default status.
 * Where warnings are collected apart from assign, they are printed before the result is tested.
 */
#include "tool/pictures.h"

#include "sysio/file_io.h"

namespace tool {

namespace {

// A library's nullopt or false as the command's Failure.
template <class T> T orFail(std::optional<T> value, const std::string &error, int status = 1) {
    // Callers fill `error` in the same expression that passes it here. That works in either order
    // of argument evaluation because `error` is a reference and its text is read only now, after
    // the library call has returned.
    if (!value)
        throw Failure{error, status};
    // Moving out of the by-value parameter avoids a copy and lets T be a type that can only be
    // moved.
    return std::move(*value);
}

void warn(const std::vector<std::string> &warnings) {
    for (const std::string &warning : warnings)
        sayLine("warning: ", warning);
}

} // namespace

ImageFormat imageFormat(const std::string &option, const std::string &path, bool jpeg) {
    std::string error;
    return orFail(pictures::imageFormat(option, path, jpeg, error), error, kUsageError);
}

void saveRaster(const std::string &option, const standin::Raster &raster, const std::string &path,
                sysio::FileSet *into) {
    // Checked first so that a bad file name ends with the usage status; a failure in the saving
    // below gets the default one.
    imageFormat(option, path);
    std::string error;
    // With `into` set, the picture joins that set and appears under its name when the caller
    // commits; a caller that passes a set must therefore commit it.
    if (!pictures::saveRaster(option, raster, path, error, into))
        throw Failure{error};
}

StrengthCurve sampleStrength(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                             const SamplingOptions &options, std::string label) {
    std::string error;
    return orFail(pictures::sampleStrength(table, settings, options, std::move(label), error), error);
}

void assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option, bool quiet) {
    std::string error;
    std::vector<std::string> warnings;
    // On failure the Failure is thrown before any warning is printed, and `quiet` has no say in
    // it.
    if (!pictures::assign(settings, assignments, option, error, warnings))
        throw Failure{error, kUsageError};
    if (!quiet)
        warn(warnings);
}

hostkit::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input, bool quiet) {
    std::string error;
    std::vector<std::string> warnings;
    std::optional<hostkit::SettingsNumbers> start = pictures::startingSettings(table, input, error, warnings);
    // Printed before orFail can throw, so warnings that explain a failed start are not lost.
    // `quiet` does not cover them, only those of the --set texts below.
    warn(warnings);
    hostkit::SettingsNumbers settings = orFail(std::move(start), error);
    // Applied in the order given, each to what the one before left, so the order of the --set
    // options can matter.
    for (const std::string &set : input.sets)
        assign(settings, set, "--set", quiet);
    return settings;
}

std::vector<double> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data) {
    std::string error;
    return orFail(pictures::loadedNumbers(table, data, error), error);
}

std::vector<uint8_t> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings) {
    std::string error;
    return orFail(pictures::savedBlock(table, settings, error), error);
}

standin::MemoryStream readSettingsBlock(const std::string &path, bool mustLoad) {
    std::string error;
    std::vector<std::string> warnings;
    std::optional<standin::MemoryStream> stored = pictures::readSettingsBlock(path, mustLoad, error, warnings);
    // As in inputSettings, the warnings go out before a missing stream becomes a Failure.
    warn(warnings);
    return orFail(std::move(stored), error);
}

hostkit::SettingsNumbers settingsFromBlockFile(const HandlerTable &table, const std::string &path) {
    std::string error;
    std::vector<std::string> warnings;
    std::optional<hostkit::SettingsNumbers> settings = pictures::settingsFromBlockFile(table, path, error, warnings);
    warn(warnings);
    return orFail(std::move(settings), error);
}

std::vector<uint8_t> readObjectBytes(const std::string &path) {
    std::string error;
    return orFail(pictures::readObjectBytes(path, error), error);
}

sysio::FileEdit editObjectFile(const std::string &path) {
    std::string error;
    return orFail(pictures::editObjectFile(path, error), error);
}

void writeFileOrFail(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::string error;
    if (!sysio::writeFileSafely(path, bytes, error))
        throw Failure{error};
}

#if HALORIM_WITH_RENDERER
Look checkView(const ViewArgs &args, const SizeOptions &sizes) {
    std::string error;
    // The values come from the command line, hence the usage status, as in parseColor below.
    return orFail(pictures::checkView(args, sizes, error), error, kUsageError);
}

renderer::Vec3 parseColor(const std::string &option, const std::string &text) {
    std::string error;
    return orFail(pictures::parseColor(option, text, error), error, kUsageError);
}

renderer::Mesh importMeshFile(const std::string &path, double seconds, int megabytes, bool smoothNormals) {
    std::string error;
    // The braces fill the load options by position: seconds, megabytes, then smoothNormals. A
    // change in the order of those members would have to be followed here.
    return orFail(pictures::importMeshFile(path, {seconds, megabytes, smoothNormals}, error), error);
}

ViewScene loadViewScene(const std::string &mesh, const ViewArgs &args, const MeshLoad &load, std::FILE *out) {
    std::string error;
    // The library takes `error` before `out`, while this wrapper has `out` last so that it can
    // default to stdout; shadeSurfaces does the same.
    return orFail(pictures::loadViewScene(mesh, args, load, error, out), error);
}

SurfaceShaders shadeSurfaces(const HandlerTable &table, const ViewScene &view, const GivenSettings &given,
                             std::FILE *out) {
    std::string error;
    return orFail(pictures::shadeSurfaces(table, view, given, error, out), error);
}
#endif

} // namespace tool
