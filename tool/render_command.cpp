// halorim render: the preview renderer, a small host that shows what the shader does.
#include "tool/commands.h"

#if HALORIM_WITH_RENDERER

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "hostkit/block.h"
#include "hostkit/settings.h"
#include "renderer/mesh.h"
#include "renderer/png.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "objectfile/object_file.h"
#include "standin/block_file.h"
#include "standin/file_io.h"
#include "tool/files.h"
#include "tool/object_settings.h"
#include "tool/image_files.h"
#include "tool/pictures.h"

namespace tool {

renderer::Mesh importMeshFile(const std::string &path, double seconds, int megabytes, bool smoothNormals) {
    std::string error;
    // Real files import in well under a second per megabyte; a damaged one can loop for ever.
    std::error_code ec;
    const double size = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
    const renderer::ImportLimits limits{static_cast<uint64_t>(megabytes) << 20,
                                       seconds > 0 ? seconds : 10.0 + 2.0 * (ec ? 0.0 : size)};
    std::optional<renderer::Mesh> mesh = renderer::importMesh(path, limits, error, {smoothNormals});
    if (!mesh)
        throw Failure{error};
    return std::move(*mesh);
}

namespace {

struct RenderArgs {
    std::string settings, mesh, out, outDir; // out: empty is "preview.png"
    std::vector<std::string> assignments; // each --set, applied in order
    int width = 640, height = 400, spp = 4, threads = 0, turntable = 0;
    double importSeconds = 0.0; // 0: by the file's size
    int importMegabytes = 4096;
    bool smoothNormals = false;
    renderer::ViewOptions view;
    std::string up = "y", background, color;
    bool alpha = false;
    std::string out16, mask, animation;
};

// "R,G,B" of whole numbers 0..255 (sRGB, as a colour picker shows them) to linear 0..1.
std::optional<renderer::Vec3> parseColor(const std::string &option, const std::string &text) {
    if (text.empty())
        return std::nullopt;
    double c[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(',', at) : text.size();
        const std::string part = end == std::string::npos ? "" : text.substr(at, end - at);
        double v = -1;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size() || !(v >= 0 && v <= 255))
            throw Failure{option + " " + text + ": expected R,G,B, each 0..255", kUsageError};
        const double e = v / 255.0;
        c[i] = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        at = end + 1;
    }
    return renderer::Vec3{c[0], c[1], c[2]};
}

// A bar on standard error, only on a terminal and only once a render has run for a moment.
class ProgressBar {
public:
    void operator()(double fraction) {
        if (!terminal_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::milliseconds(400) || (fraction < 1.0 && now - last_ < std::chrono::milliseconds(100)))
            return;
        last_ = now;
        const int filled = static_cast<int>(fraction * 40.0);
        std::fprintf(stderr, "\r%s [%-40.*s] %3d%%", label_.c_str(), filled, "########################################",
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown_ = true;
    }
    void start(std::string label) {
        label_ = std::move(label);
        started_ = last_ = std::chrono::steady_clock::now();
    }
    // A line shown at once while a phase without steps runs (loading, writing).
    void note(const std::string &text) {
        if (!terminal_)
            return;
        clear();
        label_ = text;
        std::fprintf(stderr, "\r%s ...", text.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_)
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 48, "");
        shown_ = false;
    }

private:
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    std::string label_;
    std::chrono::steady_clock::time_point started_, last_;
};

// The showcase's roughness sizes suit objects about 1 across; `scale` fits them to the model.
hostkit::SettingsNumbers chooseSettings(const RenderArgs &args, const HandlerTable &table, double scale) {
    return inputSettings(table, {args.settings, args.settings.empty(), args.assignments, scale});
}

// The enabled Halorim block of each surface of an LWO2/LWOB object file, by surface name;
// nullopt when the mesh file is not such an object.
std::optional<std::vector<std::pair<std::string, const objectfile::ShaderBlock *>>> objectBlocks(
    const std::string &path, std::vector<uint8_t> &bytes, objectfile::ObjectFile &file) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[12] = {};
    in.read(reinterpret_cast<char *>(head), sizeof head);
    if (in.gcount() != 12 || std::memcmp(head, "FORM", 4) != 0 ||
        (std::memcmp(head + 8, "LWO2", 4) != 0 && std::memcmp(head + 8, "LWOB", 4) != 0))
        return std::nullopt;
    in.close();
    // Size-checked like every other read: a header alone must not make the tool hold a huge file.
    bytes = readObjectBytes(path);
    std::string error;
    std::optional<objectfile::ObjectFile> parsed = objectfile::parse(bytes, error);
    if (!parsed)
        throw Failure{path + ": not a readable LWO2/LWOB object file: " + error};
    file = std::move(*parsed);
    std::vector<std::pair<std::string, const objectfile::ShaderBlock *>> out;
    for (const objectfile::Surface &surface : file.surfaces) {
        const objectfile::ShaderBlock *own = nullptr;
        for (const objectfile::ShaderBlock &b : surface.shaders)
            if (b.server == "Halorim") {
                own = &b;
                break;
            }
        out.emplace_back(surface.name, own);
    }
    return out;
}

// The image in the format its name asks for (checked before rendering by checkArguments).
void writeImage(const std::string &path, const renderer::Image &image) {
    std::string error;
    const bool written = imageFormat("--out", path) == ImageFormat::Jpeg
                             ? renderer::writeJpeg(path, image.width, image.height, 3, image.rgb.data(), error)
                             : renderer::writePng(path, image, error);
    if (!written)
        throw Failure{error};
}

void writeMask(const std::string &path, const renderer::Image &image) {
    std::string error;
    const bool written = imageFormat("--mask", path) == ImageFormat::Jpeg
                             ? renderer::writeJpeg(path, image.width, image.height, 1, image.mask.data(), error)
                             : renderer::writeMaskPng(path, image, error);
    if (!written)
        throw Failure{error};
}

// Each output's name says a format that output writes: nothing is written in another.
void checkFormats(const RenderArgs &args, const std::string &out) {
    if (!out.empty() && imageFormat("--out", out) == ImageFormat::Jpeg && args.alpha)
        throw Failure{"--out " + out + ": JPEG has no alpha; write --alpha to a .png", kUsageError};
    if (!args.out16.empty())
        imageFormat("--out16", args.out16, false);
    if (!args.mask.empty())
        imageFormat("--mask", args.mask);
    std::string animation = std::filesystem::path(args.animation).extension().string();
    std::transform(animation.begin(), animation.end(), animation.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!args.animation.empty() && animation != ".webp" && !animation.empty())
        throw Failure{"--animation " + args.animation + ": --animation writes animated WebP (.webp) only", kUsageError};
}

std::string outPath(const RenderArgs &args) { return args.out.empty() ? "preview.png" : args.out; }

std::string framePath(const std::string &folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return (std::filesystem::path(folder) / name).string();
}

// Refuses, before anything is read or written, what would lose the user's work or be ignored.
void checkArguments(const RenderArgs &args) {
    if (args.turntable > 0 && args.outDir.empty() && args.animation.empty())
        throw Failure{"--turntable needs --out-dir for its frames or --animation FILE.webp", kUsageError};
    if (args.turntable == 0 && !args.animation.empty())
        throw Failure{"--animation is the --turntable as one file; give --turntable N too", kUsageError};
    if (args.turntable > 0 && (!args.out16.empty() || !args.mask.empty()))
        throw Failure{"--out16 and --mask go with a single image, not --turntable", kUsageError};
    if (args.turntable > 0 && !args.out.empty())
        throw Failure{"--out names a single image; --turntable writes its frames into --out-dir", kUsageError};
    if (args.turntable == 0 && !args.outDir.empty())
        throw Failure{"--out-dir is for --turntable frames; a single image goes to --out", kUsageError};
    const std::string out = args.turntable == 0 ? outPath(args) : "";
    checkFormats(args, out);
}

int threadsToUse(int asked) {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    if (hardware > 0 && asked > hardware) {
        std::fprintf(stderr, "note: --threads %d is more than the %d hardware threads; using %d\n", asked, hardware, hardware);
        return hardware;
    }
    return asked;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void renderCommand(const Context &context, const RenderArgs &args) {
    checkArguments(args);
    const std::optional<renderer::Vec3> background = parseColor("--background", args.background);
    const std::optional<renderer::Vec3> color = parseColor("--color", args.color);
    auto session = context.open();
    const HandlerTable &table = session->table();
    // --settings and --set are read and checked once, before a long load.
    hostkit::SettingsNumbers settings = chooseSettings(args, table, 1.0);

    ProgressBar bar;
    renderer::Scene scene;
    std::vector<uint8_t> objectBytes;
    objectfile::ObjectFile object;
    std::optional<std::vector<std::pair<std::string, const objectfile::ShaderBlock *>>> blocks;
    double loadSeconds = 0.0, scale = 1.0;
    if (args.mesh.empty()) {
        scene = renderer::defaultScene();
    } else {
        const auto started = std::chrono::steady_clock::now();
        bar.note("loading " + args.mesh);
        blocks = objectBlocks(args.mesh, objectBytes, object);
        std::optional<renderer::Mesh> mesh =
            importMeshFile(args.mesh, args.importSeconds, args.importMegabytes, args.smoothNormals);
        bar.clear();
        loadSeconds = since(started);
        // Roughness sizes are in the mesh's own units: say how big it is.
        std::printf("%s: %zu triangles, radius %.4g in its own coordinates%s\n", args.mesh.c_str(), mesh->triangles.size(),
                    mesh->radius(), mesh->triangleColors.empty() ? "" : ", with material colours");
        scale = mesh->radius();
        const renderer::UpAxis up = args.up == "z" ? renderer::UpAxis::Z : renderer::UpAxis::Y;
        scene = blocks ? renderer::meshSurfacesScene(*mesh, up) : renderer::meshScene(std::move(*mesh), up);
    }
    if (args.settings.empty() && scale != 1.0)
        settings = inputSettings(table, {{}, true, args.assignments, scale}, true);
    for (renderer::Object &o : scene.objects)
        if (color) {
            o.surface.color = *color;
            o.fileColors = false;
        }
    if (background)
        scene.light.background = *background;
    renderer::frameView(scene, args.view, args.width, args.height, args.turntable > 0 ? std::max(args.turntable, 24) : 1);

    // One instance per surface, as a host keeps them. An object file's surface with a Halorim
    // block of its own that is on is shaded with it; the others with the settings given, or
    // without the shader when none are.
    const bool settingsGiven = !args.settings.empty() || !args.assignments.empty();
    const std::string givenName = args.settings.empty() ? "the settings given by --set" : args.settings;
    std::vector<std::unique_ptr<standin::Instance>> surfaces;
    std::vector<const standin::Instance *> shading;
    bool showcaseUsed = false;
    for (const renderer::Object &o : scene.objects) {
        const objectfile::ShaderBlock *own = nullptr;
        bool known = false;
        if (blocks)
            for (const auto &[name, block] : *blocks)
                if (name == o.name) {
                    known = true;
                    own = block;
                    break;
                }
        std::string said = "without the shader";
        std::unique_ptr<standin::Instance> instance;
        if (own && own->enabled) {
            instance = hostkit::loadedInstance(table, {loadedNumbers(table, own->data), STREAM_BINARY});
            said = "its own Halorim block (" + std::to_string(own->data.size()) + " bytes, " + blockLayout(own->data) + ")";
        } else if (!blocks || settingsGiven) {
            instance = hostkit::loadedInstance(table, settings);
            said = settingsGiven ? givenName : "the showcase settings";
            showcaseUsed = args.settings.empty();
        }
        if (!instance && said != "without the shader")
            throw Failure{"the module could not create an instance"};
        if (blocks) {
            const char *why = !known        ? " (no surface of that name in the object file)"
                              : !own         ? " (it has no Halorim block)"
                              : !own->enabled ? " (its Halorim block is off)"
                                              : "";
            std::printf("surface \"%s\": %s%s\n", objectfile::printable(o.name).c_str(), said.c_str(), why);
        }
        surfaces.push_back(std::move(instance));
        shading.push_back(surfaces.back().get());
    }

    if (showcaseUsed && scale != 1.0)
        std::printf("showcase roughness sizes scaled to the model: line %.4g, falloff %.4g (object units)\n",
                    settings.numbers[static_cast<size_t>(hostkit::fieldIndex("lineSize.x"))],
                    settings.numbers[static_cast<size_t>(hostkit::fieldIndex("fallSize.x"))]);
    renderer::RenderOptions options{args.width, args.height, args.spp, threadsToUse(args.threads), 0};
    options.transparent = args.alpha;
    options.wide = !args.out16.empty();
    options.mask = !args.mask.empty();
    std::unique_ptr<renderer::Animation> animation;
    if (!args.animation.empty())
        animation = std::make_unique<renderer::Animation>(args.width, args.height, 80);
    const int frames = args.turntable > 0 ? args.turntable : 1;
    if (args.turntable > 0 && !args.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(args.outDir, ec);
        if (ec)
            throw Failure{args.outDir + ": cannot create the folder (" + ec.message() + ")"};
    }

    renderer::RenderStats total;
    double writeSeconds = 0.0;
    for (int frame = 0; frame < frames; ++frame) {
        renderer::Scene turned = scene;
        turned.turn(2.0 * std::numbers::pi * frame / frames);
        options.frame = frame;
        const std::string path = args.turntable > 0 ? framePath(args.outDir, frame) : outPath(args);
        bar.start(frames > 1 ? "frame " + std::to_string(frame + 1) + "/" + std::to_string(frames) : "rendering");
        renderer::RenderStats stats;
        const renderer::Image image = renderer::render(turned, table, shading, options, stats, [&bar](double f) { bar(f); });
        bar.clear();
        const auto writing = std::chrono::steady_clock::now();
        bar.note("writing " + path);
        std::string error;
        if (args.turntable == 0 || !args.outDir.empty()) {
            writeImage(path, image);
            std::printf("wrote %s\n", path.c_str());
        }
        if (!args.out16.empty()) {
            if (!renderer::writePng16(args.out16, image, error))
                throw Failure{error};
            std::printf("wrote %s (16-bit linear%s)\n", args.out16.c_str(), args.alpha ? ", straight alpha" : "");
        }
        if (!args.mask.empty()) {
            writeMask(args.mask, image);
            std::printf("wrote %s (edge weight as grey)\n", args.mask.c_str());
        }
        if (animation && !animation->add(image, error))
            throw Failure{error};
        bar.clear();
        writeSeconds += since(writing);
        total.samples += stats.samples;
        total.shaderCalls += stats.shaderCalls;
        total.changedSamples += stats.changedSamples;
        total.seconds += stats.seconds;
        total.buildSeconds += stats.buildSeconds;
        total.threads = stats.threads;
    }
    if (animation) {
        const auto writing = std::chrono::steady_clock::now();
        std::string error;
        if (!animation->write(args.animation, error))
            throw Failure{error};
        writeSeconds += since(writing);
        std::printf("wrote %s (%d frames, animated WebP)\n", args.animation.c_str(), frames);
    }
    std::fflush(stdout); // the warnings after what came before them
    if (total.samples > 0 && total.shaderCalls == 0 && std::none_of(shading.begin(), shading.end(), [](auto *p) { return p == nullptr; }))
        std::fprintf(stderr, "warning: no object is in view (the image shows only the background)\n");
    else if (total.shaderCalls > 0 && total.changedSamples == 0)
        std::fprintf(stderr, "warning: the shader changed no sample: no edge band shows (see Start, Width, Dissolve "
                             "and the channels)\n");
    std::printf("%dx%d, %d frame%s, %d spp: %lld samples, %lld shader calls, %.2f s on %d thread%s\n", args.width,
                args.height, frames, frames == 1 ? "" : "s", args.spp, static_cast<long long>(total.samples),
                static_cast<long long>(total.shaderCalls), total.seconds, total.threads, total.threads == 1 ? "" : "s");
    std::printf("times: load %.2f s, ray-tracing structure %.2f s, render %.2f s, write %.2f s\n", loadSeconds,
                total.buildSeconds, total.seconds - total.buildSeconds, writeSeconds);
}

} // namespace

void addRenderCommand(CLI::App &app, const Context &context) {
    static RenderArgs args;
    CLI::App *cmd = app.add_subcommand(
        "render", "Render a preview of the shader: the built-in scene (sphere, torus, rounded box) or a mesh file");
    cmd->add_option("--settings", args.settings, "Settings block file (binary or text form); default: showcase settings");
    cmd->add_option("--set", args.assignments,
                    "Change settings: name=value,... Field names (width, lineSize.x) take block values (0..1); panel "
                    "labels (Width, Line Level) take what the panel shows (0..100); Line Size=2,2,2 sets a vector. "
                    "May be given again; later ones win")
        ->take_all();
    cmd->add_option("--mesh", args.mesh, "Render this mesh file (OBJ, PLY, glTF, LWO, ... through assimp); an LWO2/LWOB object's "
                    "surfaces use their own Halorim blocks");
    cmd->add_flag("--smooth-normals", args.smoothNormals, "Rebuild smooth normals even where the mesh file has its own");
    cmd->add_option("--import-seconds", args.importSeconds, "Time limit of the mesh import (default: 10 s + 2 s per MiB of file)")
        ->check(CLI::Range(0.1, 86400.0));
    cmd->add_option("--import-memory", args.importMegabytes, "Memory limit of the mesh import, in MiB")
        ->check(CLI::Range(64, 1 << 20))->capture_default_str();
    cmd->add_option("--up", args.up, "The mesh file's up axis; the view shows its front: from -z for y up, from -y for z up")
        ->check(CLI::IsMember({"y", "z"}))->capture_default_str();
    cmd->add_option("--turn", args.view.turn, "Turn the objects by DEG about their vertical axes through their centres "
                                              "(counter-clockwise seen from above; 180 shows a mesh's back)")
        ->check(CLI::Range(-3600.0, 3600.0));
    cmd->add_option("--tilt", args.view.tilt, "Camera DEG above the objects' centre (negative: from below)")
        ->check(CLI::Range(-89.0, 89.0))->capture_default_str();
    cmd->add_option("--fov", args.view.fov, "Field of view across the image's smaller side, in degrees")
        ->check(CLI::Range(5.0, 120.0))->capture_default_str();
    cmd->add_option("--zoom", args.view.zoom, "Closer (> 1) or farther (< 1) than the fit of the objects into the frame")
        ->check(CLI::Range(0.05, 20.0))->capture_default_str();
    cmd->add_option("--background", args.background, "Background colour R,G,B (0..255; default dark grey 48,52,58)");
    cmd->add_option("--color", args.color, "Object colour R,G,B (0..255); default: the file's material colours, else grey");
    cmd->add_option("--out", args.out, "Image file to write: PNG (.png) or JPEG (.jpg, .jpeg), by its name")->default_str("preview.png");
    cmd->add_flag("--alpha", args.alpha, "Transparent background: the PNG (and WebP) get the objects' coverage as alpha");
    cmd->add_option("--out16", args.out16, "Also write a 16-bit linear PNG of the image, for compositing");
    cmd->add_option("--mask", args.mask, "Also write the edge weight the shader applied as grey, PNG or JPEG by its name (white: full edge colour)");
    cmd->add_option("--animation", args.animation, "With --turntable: the frames as one looping animated WebP file");
    cmd->add_option("--width", args.width, "Image width in pixels")->check(CLI::Range(1, 16384))->capture_default_str();
    cmd->add_option("--height", args.height, "Image height in pixels")->check(CLI::Range(1, 16384))->capture_default_str();
    cmd->add_option("--spp", args.spp, "Samples per pixel (anti-aliasing)")->check(CLI::Range(1, 1024))->capture_default_str();
    cmd->add_option("--threads", args.threads, "Render threads (0: all; more than the hardware has are clamped)")
        ->check(CLI::Range(0, 1024))->capture_default_str();
    cmd->add_option("--turntable", args.turntable, "Render N frames of the objects turning once")->check(CLI::Range(1, 3600));
    cmd->add_option("--out-dir", args.outDir, "Folder for the turntable frames (frame_0000.png, ...)");
    inputFile(cmd, "--settings", fileOf(args.settings));
    inputFile(cmd, "--mesh", fileOf(args.mesh));
    outputFile(cmd, "--out", [] { return std::vector<std::string>{args.turntable == 0 ? outPath(args) : ""}; });
    outputFile(cmd, "--out16", fileOf(args.out16));
    outputFile(cmd, "--mask", fileOf(args.mask));
    outputFile(cmd, "--animation", fileOf(args.animation));
    outputFile(cmd, "--out-dir", [] {
        std::vector<std::string> frames;
        for (int frame = 0; !args.outDir.empty() && frame < args.turntable; ++frame)
            frames.push_back(framePath(args.outDir, frame));
        return frames;
    });
    cmd->callback([&context] { renderCommand(context, args); });
}

} // namespace tool

#else

namespace tool {

void addRenderCommand(CLI::App &app, const Context &) {
    app.add_subcommand("render", "Preview renderer (not in this build)")->callback([] {
        throw Failure{"this build has no preview renderer (configured with HALORIM_BUILD_RENDERER=OFF)"};
    });
}

} // namespace tool

#endif
