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

#include "hostkit/block_numbers.h"
#include "hostkit/settings_names.h"
#include "renderer/mesh.h"
#include "renderer/png.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "objectfile/natural_order.h"
#include "objectfile/object_file.h"
#include "standin/block_file.h"
#include "sysio/ascii_case.h"
#include "sysio/file_io.h"
#include "sysio/message_text.h"
#include "tool/files.h"
#include "tool/pictures.h"
#include "tool/progress_bar.h"

namespace tool {

namespace {

// Turns the parsed options into picture files. The options fill one RenderArgs, which is checked
// for contradictions before the module session opens; settings and material blocks are read next,
// then the scene, whose radius scales the showcase sizes. Surfaces are paired with shader
// instances, and one image or a run of turntable frames is rendered. Outputs collect in one file
// set that is committed after the last frame, so the lines naming them are held back until then.
// Errors leave as Failure, with kUsageError for those in the command line itself.
struct RenderArgs {
    std::string settings, mesh, out, outDir; // out: empty is "preview.png"
    std::vector<std::string> assignments; // each --set, applied in order
    std::vector<std::string> materials; // each --material NAME=BLOCK
    // A turntable of 0 means a single image. The option accepts 1 to 3600, so 0 can come only from
    // leaving it out, and the code below tests it as "not given".
    int threads = 0, turntable = 0;
    double importSeconds = 0.0; // 0: by the file's size
    int importMegabytes = 4096;
    bool smoothNormals = false, override = false;
    ViewArgs view;
    bool alpha = false;
    std::string out16, mask, animation;
    double fps = 12.5;
    int quality = -1; // the animation's; -1 lossless
};

// A bar on standard error, only on a terminal and only once a render has run for a moment.
// The showcase's roughness sizes suit objects about 1 across; `scale` fits them to the model.
hostkit::SettingsNumbers chooseSettings(const RenderArgs &args, const HandlerTable &table, double scale) {
    // An empty --settings path selects the showcase as the starting point. The --set assignments
    // go in the same call, so they have to be passed again whenever the settings are rebuilt for
    // another scale.
    return inputSettings(table, {args.settings, args.settings.empty(), args.assignments, scale});
}

// The image in the format its name asks for (checked before rendering by checkArguments).
// With `into`, the file is added to that set rather than written at once.
void writeImage(const std::string &path, const renderer::Image &image, sysio::FileSet *into) {
    std::string error;
    // The JPEG branch gets the three-channel rgb buffer and nothing else, so coverage could not
    // reach the file. checkFormats has refused --alpha with a JPEG name before this runs.
    const bool written = imageFormat("--out", path) == ImageFormat::Jpeg
                             ? renderer::writeJpeg(path, image.width, image.height, 3, image.rgb.data(), error, into)
                             : renderer::writePng(path, image, error, into);
    if (!written)
        throw Failure{error};
}

void writeMask(const std::string &path, const renderer::Image &image, sysio::FileSet *into) {
    std::string error;
    // The mask is one channel per pixel, hence the 1 where writeImage passes 3. The buffer is
    // filled because renderCommand sets options.mask whenever --mask is given.
    const bool written = imageFormat("--mask", path) == ImageFormat::Jpeg
                             ? renderer::writeJpeg(path, image.width, image.height, 1, image.mask.data(), error, into)
                             : renderer::writeMaskPng(path, image, error, into);
    if (!written)
        throw Failure{error};
}

// Each output's name says a format that output writes: nothing is written in another.
void checkFormats(const RenderArgs &args, const std::string &out) {
    // imageFormat stands before args.alpha so that it runs for any non-empty name. With the two
    // swapped, a render without --alpha would skip the check of the name here. A turntable passes
    // an empty `out` and skips the whole test.
    if (!out.empty() && imageFormat("--out", out) == ImageFormat::Jpeg && args.alpha)
        throw Failure{"--out " + out + ": JPEG has no alpha; write --alpha to a .png", kUsageError};
    // The returned format is dropped here and for the mask below: the calls are made for the
    // refusal of a name that does not fit, before time is spent on rendering.
    if (!args.out16.empty())
        imageFormat("--out16", args.out16, false);
    if (!args.mask.empty())
        imageFormat("--mask", args.mask);
    // A name without an extension passes, so "spin" and "spin.webp" are accepted while "spin.gif"
    // is refused.
    const std::string animation = sysio::lowerExtension(args.animation);
    if (!args.animation.empty() && animation != ".webp" && !animation.empty())
        throw Failure{"--animation " + args.animation + ": --animation writes animated WebP (.webp) only", kUsageError};
}

// A --material's material name and block file: split at its last '=' (a material may be named
// with one, a block file seldom is).
std::pair<std::string, std::string> materialArgument(const std::string &given) {
    // For "a=b=c.blk" this gives the material "a=b" and the file "c.blk". An '=' at either end, as
    // in "=c.blk" or "wood=", leaves one half empty and is refused.
    const size_t at = given.rfind('=');
    if (at == std::string::npos || at == 0 || at + 1 == given.size())
        throw Failure{"--material " + given + ": give the material and its block as NAME=BLOCK.blk", kUsageError};
    return {given.substr(0, at), given.substr(at + 1)};
}

// The block files of --material, for the registration of input files in addRenderCommand. It skips
// an argument without '=' instead of throwing, and leaves the error message to materialArgument,
// which sees the same text when the command runs.
std::vector<std::string> materialFiles(const RenderArgs &args) {
    std::vector<std::string> files;
    for (const std::string &given : args.materials)
        if (const size_t at = given.rfind('='); at != std::string::npos)
            files.push_back(given.substr(at + 1));
    return files;
}

// Each --material's block, read before a long load; a name given twice is refused.
std::vector<GivenSettings::Material> materialBlocks(const RenderArgs &args, const HandlerTable &table) {
    // Without a mesh there is no material to match, so the option is refused rather than ignored.
    if (!args.materials.empty() && args.mesh.empty())
        throw Failure{"--material names a material of the --mesh file; give --mesh", kUsageError};
    std::vector<GivenSettings::Material> blocks;
    for (const std::string &given : args.materials) {
        // The pair is a copy, so both halves can be moved into the result below. The block has to
        // be read first, as that still needs the file name.
        auto [name, file] = materialArgument(given);
        for (const GivenSettings::Material &m : blocks)
            if (m.name == name)
                throw Failure{"--material " + name + " is given twice", kUsageError};
        hostkit::SettingsNumbers numbers = settingsFromBlockFile(table, file);
        blocks.push_back({std::move(name), std::move(file), std::move(numbers)});
    }
    return blocks;
}

// Every --material names a material of the split mesh: else the materials there, in natural order.
void checkMaterials(const std::vector<GivenSettings::Material> &blocks, const ViewScene &view) {
    if (blocks.empty())
        return;
    // Objects with surfaces of their own are refused before any name is compared, since their
    // blocks come from the object file.
    if (view.surfaces)
        throw Failure{"--material is for a mesh file's materials; an LWO object's surfaces keep their blocks in the "
                      "file (halorim object set)",
                      kUsageError};
    // The names stay empty when the mesh was not split by material. The first --material then
    // fails, and the message says there are no materials instead of printing an empty list.
    std::vector<std::string> names;
    for (const renderer::Object &o : view.scene.objects)
        if (view.materials)
            names.push_back(o.name);
    for (const GivenSettings::Material &m : blocks) {
        // (A name that is no UTF-8 is taken as the tool prints it, too.)
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string &n) { return n == m.name || objectfile::printable(n) == m.name; }))
            continue;
        // Built only for a name that matched nothing, as the loop ends in a throw right after.
        std::string list;
        for (size_t i : objectfile::naturalOrder(names))
            list += (list.empty() ? "" : ", ") + shellLine({objectfile::printable(names[i])});
        throw Failure{"--material " + objectfile::printable(m.name) + ": the mesh has no material of that name (" +
                          (names.empty() ? std::string("it has no materials") : "its materials: " + list) + ")",
                      kUsageError};
    }
}

// The default name is put in here and not in args.out, so that an empty args.out still means --out
// was not given. checkArguments needs that difference to refuse --out beside --turntable.
std::string outPath(const RenderArgs &args) { return args.out.empty() ? "preview.png" : args.out; }

// Four digits cover the largest turntable, whose 3600 frames end at frame_3599.png, so sorting by
// name gives playing order. That name also fits the buffer with room to spare.
std::string framePath(const std::string &folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return (std::filesystem::path(folder) / name).string();
}

// Refuses, before anything is read or written, what would lose the user's work or be ignored.
void checkArguments(const RenderArgs &args) {
    // Either destination is enough, and both may be given: the frames then go to the folder and
    // into the animation as well.
    if (args.turntable > 0 && args.outDir.empty() && args.animation.empty())
        throw Failure{"--turntable needs --out-dir for its frames or --animation FILE.webp", kUsageError};
    if (args.turntable == 0 && !args.animation.empty())
        throw Failure{"--animation is the --turntable as one file; give --turntable N too", kUsageError};
    // Each of these options names one file, which successive frames would write again and again.
    if (args.turntable > 0 && (!args.out16.empty() || !args.mask.empty()))
        throw Failure{"--out16 and --mask go with a single image, not --turntable", kUsageError};
    if (args.turntable > 0 && !args.out.empty())
        throw Failure{"--out names a single image; --turntable writes its frames into --out-dir", kUsageError};
    if (args.turntable == 0 && !args.outDir.empty())
        throw Failure{"--out-dir is for --turntable frames; a single image goes to --out", kUsageError};
    // A turntable has no single output name. The empty string keeps checkFormats from judging the
    // default "preview.png", which will not be written.
    const std::string out = args.turntable == 0 ? outPath(args) : "";
    checkFormats(args, out);
}

// Caps the request at the hardware's thread count: 64 asked on a machine with 16 gives a note and
// 16. A request of 0 passes through unchanged. hardware_concurrency may return 0 when the count is
// unknown, and then no cap applies.
int threadsToUse(int asked) {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    if (hardware > 0 && asked > hardware) {
        std::fprintf(stderr, "note: --threads %d is more than the %d hardware threads; using %d\n", asked, hardware,
                     hardware);
        return hardware;
    }
    return asked;
}

// Uses the steady clock, so a change of the system time during a long render cannot distort the
// figures or make them negative.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The order of steps matters: cheap checks and block files come before the mesh load, sizes are
// final before instances are made, and the commit comes before anything is reported as written.
void renderCommand(const Context &context, const RenderArgs &args) {
    checkArguments(args);
    const Look look = checkView(args.view);
    // The session stays open to the end of the command, because the table obtained from it is used
    // again after the load to rescale settings and to shade the surfaces.
    auto session = context.open();
    const HandlerTable &table = session->table();
    // --settings and --set are read and checked once, before a long load.
    hostkit::SettingsNumbers settings = chooseSettings(args, table, 1.0);
    std::vector<GivenSettings::Material> materials = materialBlocks(args, table);

    ProgressBar bar;
    double loadSeconds = 0.0;
    const auto started = std::chrono::steady_clock::now();
    if (!args.mesh.empty())
        bar.note("loading " + args.mesh);
    // The progress callback holds a pointer to `bar`, which therefore has to outlive this call.
    // The final 0 or 1 asks for one object per material only when --material was given, which is
    // also what provides the names checkMaterials compares.
    ViewScene view = loadViewScene(args.mesh, args.view,
                                   {args.importSeconds, args.importMegabytes, args.smoothNormals, bar.loading(args.mesh),
                                    -1, nullptr, {}, false, materials.empty() ? 0 : 1});
    // Clears the line before checkMaterials, whose error message would otherwise follow leftover
    // progress text.
    bar.clear();
    checkMaterials(materials, view);
    // Stays 0 for the built-in scene, so the closing times line counts mesh loading alone.
    if (!args.mesh.empty())
        loadSeconds = since(started);
    renderer::Scene &scene = view.scene;
    const double scale = view.radius;
    // Only the showcase's sizes follow the mesh; a block file is read once.
    if (args.settings.empty() && scale != 1.0)
        settings = inputSettings(table, {{}, true, args.assignments, scale}, true);
    // Has to follow the rebuild above, which replaces `settings` and would discard an earlier
    // scaling. For a showcase on a model of radius 5 with --scale-sizes 2, the sizes end up
    // multiplied by 10.
    scaleSizes(settings, args.view.scaleSizes);
    // Blocks from --material get the user's factor but not the model's radius: their sizes were
    // read from a file and are taken as they stand. This must happen before the blocks are moved
    // into `given`.
    for (GivenSettings::Material &m : materials)
        scaleSizes(m.numbers, args.view.scaleSizes);
    // The last argument is at least 24 for a turntable: 8 frames pass 24, 100 frames pass 100, and
    // a single image passes 1.
    applyView(scene, args.view, look, args.turntable > 0 ? std::max(args.turntable, 24) : 1);

    // One instance per surface, as a host keeps them; which settings each gets is the rule
    // every picture command shares.
    const bool settingsGiven = !args.settings.empty() || !args.assignments.empty();
    // `materials` is moved from here and must not be read afterwards. The text after settingsGiven
    // is the name messages can use for the settings: the file's path, or a phrase when there is
    // none.
    GivenSettings given{settings, settingsGiven, args.settings.empty() ? "the settings given by --set" : args.settings,
                        args.settings.empty(), args.override, std::move(materials)};
    const SurfaceShaders shaders = shadeSurfaces(table, view, given);
    // A reference into `shaders`, which therefore has to live until the last frame is rendered.
    // Entries may be null, which the warnings at the end take into account.
    const std::vector<const standin::Instance *> &shading = shaders.shading;
    // True also when --set changed the showcase, since those settings still start from it. It is
    // false when no surface ended up using the given settings, so no sizes are reported that the
    // picture does not show.
    const bool showcaseUsed = shaders.anyGiven && args.settings.empty();

    if (showcaseUsed && scale != 1.0) {
        // The command that writes these settings as a block, its factor in full (the shortest
        // text that reads back as the same double), so that block renders this picture. With
        // --scale-sizes as well the sizes are scaled twice, which that command does not repeat.
        std::string command;
        if (args.view.scaleSizes == 1.0) {
            // to_chars writes no terminating zero. The end passed to it is one short of the buffer
            // to keep room for it, and the shortest form of a double needs at most 24 characters.
            char factor[32];
            *std::to_chars(factor, factor + sizeof factor - 1, scale).ptr = '\0';
            command = std::string("; halorim block new --showcase --scale-sizes ") + factor;
            for (const std::string &set : args.assignments)
                command += " --set " + shellLine({set});
            command += " FILE writes these settings";
        }
        std::printf("showcase roughness sizes scaled to the model: line %.4g, falloff %.4g (object units)%s\n",
                    settings.numbers[static_cast<size_t>(hostkit::fieldIndex("lineSize.x"))],
                    settings.numbers[static_cast<size_t>(hostkit::fieldIndex("fallSize.x"))], command.c_str());
    }
    // The label follows the source: the block's path if there is one, "the settings given" for
    // --set alone, and "the showcase settings" when neither was used.
    if (shaders.anyGiven)
        warnSmallSizes(scene, args.view.height, settings,
                       args.settings.empty() ? (settingsGiven ? "the settings given" : "the showcase settings")
                                             : args.settings);
    const int width = args.view.width, height = args.view.height;
    renderer::RenderOptions options{width, height, args.view.spp, threadsToUse(args.threads), 0};
    options.transparent = args.alpha;
    // The wide and mask results are requested only when a file will be written from them.
    options.wide = !args.out16.empty();
    options.mask = !args.mask.empty();
    // Left null when no animation is asked for; the frame loop and the final write both test the
    // pointer.
    std::unique_ptr<renderer::Animation> animation;
    if (!args.animation.empty())
        animation = std::make_unique<renderer::Animation>(
            width, height, renderer::AnimationOptions{args.fps, args.quality, args.alpha});
    const int frames = args.turntable > 0 ? args.turntable : 1;
    // Done before the first frame, so an impossible folder fails at once and not after a render. A
    // folder that already exists is no error. It is not part of the output set, so it remains if a
    // later step fails.
    if (args.turntable > 0 && !args.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(args.outDir, ec);
        if (ec)
            throw Failure{args.outDir + ": cannot create the folder (" + ec.message() + ")"};
    }

    renderer::RenderStats total;
    double writeSeconds = 0.0;
    // Every output (--out, --out16, --mask; a turntable's frames and its animation) is renamed
    // into place together at the end, or none of them: one that fails, a full disk halfway
    // through the frames, leaves every file as it was.
    sysio::FileSet outputs;
    sysio::FileSet *into = &outputs;
    // The "wrote" lines wait here until the commit succeeds. Printed as the files are queued, they
    // would name files that a later failure keeps from appearing.
    std::vector<std::string> written;
    auto wrote = [&](const std::string &line) { written.push_back(line); };
    for (int frame = 0; frame < frames; ++frame) {
        // `turn` works through its lifetime: it is never called again but has to stay in scope
        // while the frame renders, so it needs a name. `turned` is the same scene under another
        // name, not a rotated copy.
        const renderer::TurntableTurn turn(scene, frame, frames);
        const renderer::Scene &turned = scene;
        options.frame = frame;
        const std::string path = args.turntable > 0 ? framePath(args.outDir, frame) : outPath(args);
        if (!args.mesh.empty())
            bar.note("ray-tracing structure for " + std::to_string(triangleCount(scene)) + " triangles");
        // Starting prints nothing. The bar appears once 400 ms have passed, so on a fast frame the
        // note about the ray-tracing structure stays up until the clear below.
        bar.start(frames > 1 ? "frame " + std::to_string(frame + 1) + "/" + std::to_string(frames) : "rendering");
        renderer::RenderStats stats;
        const renderer::Image image = renderer::render(turned, shading, options, stats, [&bar](double f) { bar(f); });
        bar.clear();
        // Counts encoding as well as queuing, and the animation's add too, all of which go into
        // the write time and not the render time.
        const auto writing = std::chrono::steady_clock::now();
        bar.note("writing " + path);
        std::string error;
        // A turntable with --animation but no --out-dir writes no stills; its frames go into the
        // animation alone.
        if (args.turntable == 0 || !args.outDir.empty()) {
            writeImage(path, image, into);
            wrote("wrote " + path);
        }
        // Reached for single images only, as checkArguments refuses --out16 and --mask with a
        // turntable, so one path is never queued once per frame.
        if (!args.out16.empty()) {
            if (!renderer::writePng16(args.out16, image, error, into))
                throw Failure{error};
            wrote("wrote " + args.out16 + " (16-bit linear" + (args.alpha ? ", straight alpha" : "") + ")");
        }
        if (!args.mask.empty()) {
            writeMask(args.mask, image, into);
            wrote("wrote " + args.mask + " (edge weight as grey)");
        }
        // Each image goes in during its own pass because it is gone when the pass ends. The file
        // itself is written after the loop, when all frames are known.
        if (animation && !animation->add(image, error))
            throw Failure{error};
        bar.clear();
        writeSeconds += since(writing);
        total.samples += stats.samples;
        total.shaderCalls += stats.shaderCalls;
        total.changedSamples += stats.changedSamples;
        total.grazingSamples += stats.grazingSamples;
        total.seconds += stats.seconds;
        total.buildSeconds += stats.buildSeconds;
        // Assigned and not summed: the count describes the renderer's threads, and adding it up
        // over 36 frames would report 36 times too many.
        total.threads = stats.threads;
    }
    if (animation) {
        const auto writing = std::chrono::steady_clock::now();
        std::string error;
        if (!animation->write(args.animation, error, into))
            throw Failure{error};
        writeSeconds += since(writing);
        char fps[32];
        // %g prints the default rate as 12.5, where std::to_string would give 12.500000.
        std::snprintf(fps, sizeof fps, "%g", args.fps);
        wrote("wrote " + args.animation + " (" + std::to_string(frames) + " frames at " + fps +
                " fps, animated WebP, " + (args.quality < 0 ? "lossless" : "quality " + std::to_string(args.quality)) +
                (args.alpha ? ", with alpha" : "") + ")");
    }
    {
        const auto writing = std::chrono::steady_clock::now();
        std::string error;
        // Until this succeeds no output is in place. A failure throws before the loop below, so
        // nothing is reported as written.
        if (!outputs.commit(error))
            throw Failure{error};
        writeSeconds += since(writing);
        for (const std::string &line : written)
            sayDone(line);
    }
    // The chain prints at most one warning, with the edge-on case first. If that picture also
    // shows no object, the fact is added to its text, since the next branch is then not reached.
    if (std::optional<PictureWarning> edgeOn = edgeOnWarning(scene, width, height)) {
        if (total.shaderCalls == 0)
            edgeOn->text += " (no object is in view)";
        printWarning(*edgeOn);
    } else if (total.samples > 0 && total.shaderCalls == 0 &&
               std::none_of(shading.begin(), shading.end(), [](auto *p) { return p == nullptr; })) {
        // Zero shader calls prove an empty view only if no entry of `shading` is null, hence the
        // test above: an object without an instance could be in view and still cause no call.
        printWarning({"no object is in view (the image shows only the background)", {}});
    } else if (const auto noBand =
                   noBandWarning(scene, total, args.view.turn, !args.mesh.empty() && !args.smoothNormals)) {
        printWarning(*noBand);
    }
    std::printf("%dx%d, %d frame%s, %d spp: %lld samples, %lld shader calls, %.2f s on %d thread%s\n", width, height,
                frames, frames == 1 ? "" : "s", args.view.spp, static_cast<long long>(total.samples),
                static_cast<long long>(total.shaderCalls), total.seconds, total.threads, total.threads == 1 ? "" : "s");
    // The renderer's seconds include building the structure, so that part is subtracted to list
    // the two separately. With 5.0 s in total and 1.2 s of building, the render time shown is 3.8
    // s.
    std::printf("times: load %.2f s, ray-tracing structure %.2f s, render %.2f s, write %.2f s\n", loadSeconds,
                total.buildSeconds, total.seconds - total.buildSeconds, writeSeconds);
}

} // namespace

void addRenderCommand(CLI::App &app, const Context &context) {
    // Static because the options write into these fields, and the callbacks read them, after this
    // function has returned. That is also why the lambdas below use args without capturing it.
    static RenderArgs args;
    CLI::App *cmd = app.add_subcommand(
        "render", "Render a preview of the shader: the built-in scene (sphere, torus, rounded box) or a mesh file");
    cmd->add_option("--settings", args.settings,
                    "Settings block file (binary or text form); default: showcase settings");
    cmd->add_option("--set", args.assignments,
                    "Change settings: name=value,... Field names (width, lineSize.x) take block values (0..1); panel "
                    "labels (Width, Line Level) take what the panel shows (0..100); Line Size=2,2,2 sets a vector. "
                    "May be given again; later ones win")
        ->take_all();
    cmd->add_option("--mesh", args.mesh,
                    "Render this mesh file (OBJ, PLY, glTF, LWO, ... through assimp); an LWO2/LWOB object's "
                    "surfaces use their own Halorim blocks");
    cmd->add_option("--material", args.materials,
                    "Shade the --mesh file's material NAME with this block file (NAME=BLOCK.blk; may be given again): "
                    "the mesh is drawn as one object per material, those without a --material shaded with "
                    "--settings (and --set) or the showcase settings")
        ->take_all();
    cmd->add_flag("--smooth-normals", args.smoothNormals,
                  "Rebuild smooth normals even where the mesh file has its own");
    // The range applies to a value that is given. The default of 0 lies outside it on purpose and
    // keeps its meaning of a limit derived from the file's size.
    cmd->add_option("--import-seconds", args.importSeconds,
                    "Time limit of the mesh import (default: 10 s + 2 s per MiB of file)")
        ->check(finiteRange(0.1, 86400.0));
    // The upper bound, 1 << 20 MiB, is 1 TiB.
    cmd->add_option("--import-memory", args.importMegabytes, "Memory limit of the mesh import, in MiB")
        ->check(wholeRange(64, 1 << 20))
        ->capture_default_str();
    cmd->add_flag("--override", args.override,
                  "Shade every surface of an LWO object file with the settings given (--settings, --set), also "
                  "those with a Halorim block of their own");
    addViewOptions(*cmd, args.view, kImageSizes);
    // default_str changes the help text only; args.out stays empty and outPath supplies the name.
    cmd->add_option("--out", args.out, "Image file to write: PNG (.png) or JPEG (.jpg, .jpeg), by its name")
        ->default_str("preview.png");
    cmd->add_flag("--alpha", args.alpha,
                  "Transparent background: the PNG (and WebP) get the objects' coverage as alpha");
    cmd->add_option("--out16", args.out16, "Also write a 16-bit linear PNG of the image, for compositing");
    cmd->add_option(
        "--mask", args.mask,
        "Also write the edge weight the shader applied as grey, PNG or JPEG by its name (white: full edge colour)");
    cmd->add_option("--animation", args.animation, "With --turntable: the frames as one looping animated WebP file");
    cmd->add_option("--fps", args.fps, "Frames per second of the --animation")
        ->check(finiteRange(0.1, 1000.0))
        ->capture_default_str();
    // The lossless default of -1 is outside the accepted range, so it cannot be typed and is
    // reached by leaving the option out.
    cmd->add_option("--quality", args.quality,
                    "Lossy --animation at this quality (0..100; smaller files); default lossless")
        ->check(wholeRange(0, 100));
    cmd->add_option("--threads", args.threads, "Render threads (0: all; more than the hardware has are clamped)")
        ->check(wholeRange(0, 1024))
        ->capture_default_str();
    cmd->add_option("--turntable", args.turntable, "Render N frames of the objects turning once")
        ->check(wholeRange(1, 3600));
    cmd->add_option("--out-dir", args.outDir, "Folder for the turntable frames (frame_0000.png, ...)");
    inputFile(cmd, "--settings", fileOf(args.settings));
    inputFile(cmd, "--mesh", fileOf(args.mesh));
    // A lambda, because the list has to be worked out after parsing; at this point args.materials
    // is still empty.
    inputFile(cmd, "--material", [] { return materialFiles(args); });
    // For a turntable it yields an empty name, so the unused default "preview.png" is not declared
    // as an output.
    outputFile(cmd, "--out", [] { return std::vector<std::string>{args.turntable == 0 ? outPath(args) : ""}; });
    outputFile(cmd, "--out16", fileOf(args.out16));
    outputFile(cmd, "--mask", fileOf(args.mask));
    outputFile(cmd, "--animation", fileOf(args.animation));
    // Lists the frames one by one, since they are the files written: a folder "o" with 3 frames
    // gives o/frame_0000.png to o/frame_0002.png. Without a folder the loop does not start and the
    // list is empty.
    outputFile(cmd, "--out-dir", [] {
        std::vector<std::string> frames;
        for (int frame = 0; !args.outDir.empty() && frame < args.turntable; ++frame)
            frames.push_back(framePath(args.outDir, frame));
        return frames;
    });
    // Holds `context` by reference, so the caller's object has to outlive the parsing that
    // triggers this.
    cmd->callback([&context] { renderCommand(context, args); });
}

} // namespace tool

#else

namespace tool {

// Registers the same subcommand in a build without the renderer, so "render" fails with the reason
// instead of being an unknown command.
void addRenderCommand(CLI::App &app, const Context &) {
    app.add_subcommand("render", "Preview renderer (not in this build)")->callback([] {
        throw Failure{"this build has no preview renderer (configured with HALORIM_BUILD_RENDERER=OFF)"};
    });
}

} // namespace tool

#endif
