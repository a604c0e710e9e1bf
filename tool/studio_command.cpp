// halorim studio: the module's options panel in a browser beside a live render of the surface.
#include "tool/commands.h"

#if HALORIM_WITH_STUDIO

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "hostkit/block_numbers.h"
#include "objectfile/natural_order.h"
#include "objectfile/object_file.h"
#include "standin/block_file.h"
#include "sysio/program_path.h"
#include "tool/pictures.h"
#include "tool/progress_bar.h"
#include "studio/reload.h"
#include "studio/server.h"
#include "studio/worker.h"

namespace tool {

namespace {

struct StudioArgs {
    std::string settings, mesh, object, surface;
    std::string worker; // "panel", "render" or "import": this run is one of a studio's workers
    // The render worker's: the server's import, mapped instead of importing again; the import
    // worker's: where it writes the mesh it imports.
    int sharedMesh = -1;
    int port = 0;
    bool smoothNormals = false, text = false;
    // A worker's: the server opened the mesh as one object (it has fewer than two materials).
    bool wholeMesh = false;
    ViewArgs view; // the camera and look, as render takes them
    double panelSeconds = 60.0; // a panel replay taking longer is a hung module
};

// Looks at the first 12 bytes: "FORM", four bytes that are skipped, then the type word at offset
// 8. A file that is shorter or cannot be opened gives false and goes on as an ordinary mesh.
bool isObjectFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    return in.gcount() == 12 && std::memcmp(head, "FORM", 4) == 0 &&
           (std::memcmp(head + 8, "LWO2", 4) == 0 || std::memcmp(head + 8, "LWOB", 4) == 0);
}

void studioCommand(const Context &context, StudioArgs args) {
    if (!args.object.empty() && !args.mesh.empty())
        throw Failure{"give the object file or --mesh, not both", kUsageError};
    if (args.object.empty() && !args.mesh.empty() && isObjectFile(args.mesh))
        std::swap(args.object, args.mesh);
    if (!args.object.empty() && !args.settings.empty())
        throw Failure{"an object's surface opens its own block; --settings goes with the built-in scene or --mesh",
                      kUsageError};
    if (args.object.empty() && !args.surface.empty())
        throw Failure{"--surface names a surface of an object file; give the object file", kUsageError};

    // The page orbits: one camera distance at every turn and tilt, so dragging never re-fits.
    args.view.orbit = true;
    if (!args.worker.empty()) {
        // A worker stuck in the module must not outlive its server. (Sent when the thread that
        // started it ends: the server's render thread or one of its request threads, which all
        // live as long as the server.)
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            return;
    }
    if (args.worker == "import") {
        // The model file imported again for a running server: no module, no scene of its own.
        const int status = serveImport(args.object.empty() ? args.mesh : args.object, args.view, args.smoothNormals,
                                       args.wholeMesh ? 0 : 2);
        if (status != 0)
            throw Failure{"the studio's import worker lost its server", status};
        return;
    }
    const Look look = checkView(args.view);
    // The panel's worker needs no scene; the render's builds the one the server did.
    const bool scene = args.worker != "panel";
    auto session = context.open(false);
    const HandlerTable &table = session->table();
    StudioSetup setup;
    setup.view = args.view;
    setup.panelSeconds = args.panelSeconds;
    setup.look = look;
    setup.scaleSizes = args.view.scaleSizes;
    MeshLoad load{0.0, 4096, args.smoothNormals};
    // A mesh of several materials: one session each. The workers split it as the server did (a
    // model reloaded with other materials is then refused as one whose objects changed).
    load.splitMaterials = args.wholeMesh ? 0 : 2;
    // One import for the whole studio: the server keeps the file the mesh came over in, and its
    // render worker maps that.
    if (args.worker.empty())
        load.keepShared = &setup.sharedMesh;
    else
        load.sharedMesh = args.sharedMesh;
    // The server's address comes first; the page shows the model loading, as the terminal does.
    std::optional<StudioServer> server;
    ProgressBar bar;
    const auto announce = [&] {
        if (server)
            return;
        server.emplace(std::string());
        std::string error;
        if (!server->bind(args.port, error))
            throw Failure{error};
        std::printf("open %s\n", server->url().c_str());
        std::printf("(serving on 127.0.0.1 only; Ctrl-C ends it)\n");
        std::fflush(stdout);
    };
    const auto sceneOf = [&](const std::string &path) {
        if (args.worker.empty()) {
            // The server's threads start once the import's child is forked, not before.
            load.started = announce;
            const renderer::ImportProgress line = bar.loading(path);
            load.progress = [&, line](const std::string &phase, double fraction) {
                server->loading(phase, fraction);
                if (line)
                    line(phase, fraction);
            };
        }
        ViewScene loaded = loadViewScene(path, args.view, load);
        if (!args.worker.empty() && !args.smoothNormals)
            setup.smoothScene = [path, view = args.view, smooth = load](std::string &error) mutable {
                smooth.smoothShared = true;
                std::optional<pictures::ViewScene> again = pictures::loadViewScene(path, view, smooth, error, nullptr);
                return again ? std::optional<renderer::Scene>(std::move(again->scene)) : std::nullopt;
            };
        if (args.worker.empty()) {
            announce(); // an import that needed no child
            server->loading("starting the module", 1.0);
        }
        return loaded;
    };
    double scale = 1.0;
    RenderLine line; // the files the render line names
    if (!args.object.empty()) {
        const std::vector<uint8_t> bytes = readObjectBytes(args.object);
        std::string error;
        std::optional<objectfile::ObjectFile> file = objectfile::parse(bytes, error);
        if (!file)
            throw Failure{args.object + ": not a readable LWO2/LWOB object file: " + error};
        if (file->surfaces.empty())
            throw Failure{args.object + ": the object has no surfaces"};
        // Every surface opens, in natural order (surface2 before surface10); --surface is the
        // one the page opens on.
        std::vector<std::string> names;
        for (const objectfile::Surface &s : file->surfaces)
            names.push_back(s.name);
        for (size_t i : objectfile::naturalOrder(names)) {
            const objectfile::Surface &s = file->surfaces[i];
            const objectfile::ShaderBlock *own = nullptr;
            for (const objectfile::ShaderBlock &b : s.shaders)
                if (!own && b.server == hostkit::kServerName)
                    own = &b;
            // As object set does: the surface's own block, else a new instance's defaults.
            StudioSurface surface{s.name, own ? binaryStream(own->data) : hostkit::defaultSettings(table).stream(),
                                  own != nullptr, own && own->enabled};
            if (s.name == args.surface)
                setup.chosen = setup.surfaces.size();
            setup.surfaces.push_back(std::move(surface));
        }
        if (!args.surface.empty() && setup.surfaces[setup.chosen].name != args.surface)
            throw Failure{args.object + ": no surface \"" + args.surface + "\"", kUsageError};
        setup.objectFile = args.object;
        setup.blockName = args.object;
        if (scene)
            setup.scene = sceneOf(args.object).scene;
        if (scene && args.worker.empty())
            for (const StudioSurface &s : setup.surfaces)
                if (std::none_of(setup.scene.objects.begin(), setup.scene.objects.end(),
                                 [&](const renderer::Object &o) { return o.name == s.name; }))
                    std::fprintf(stderr, "note: surface \"%s\" has no triangles in view\n",
                                 objectfile::printable(s.name).c_str());
        line.mesh = args.object;
    } else {
        // What the settings are is checked before the model loads; the showcase's sizes are
        // scaled to it after.
        std::error_code ec;
        const bool newFile =
            !args.settings.empty() && !std::filesystem::exists(std::filesystem::symlink_status(args.settings, ec));
        if (newFile) {
            const std::filesystem::path folder = std::filesystem::path(args.settings).parent_path();
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
                throw Failure{args.settings + ": no such file, and no folder " + folder.string() + " to create it in"};
        } else if (!args.settings.empty()) {
            // (A worker started again after a Save finds the file there: --text no longer matters.)
            if (args.text && args.worker.empty())
                throw Failure{"studio --text: " + args.settings + " exists, and Save keeps its form", kUsageError};
            setup.block = readSettingsBlock(args.settings);
            setup.saveTo = args.settings;
            setup.blockName = args.settings;
            line.settings = args.settings;
        }
        if (!args.mesh.empty()) {
            if (scene) {
                ViewScene loaded = sceneOf(args.mesh);
                scale = loaded.radius;
                setup.materials = loaded.materials;
                setup.scene = std::move(loaded.scene);
            }
            line.mesh = args.mesh;
        } else if (scene) {
            setup.scene = loadViewScene("", args.view, load, nullptr).scene;
        }
        // The showcase, its sizes scaled to a model of `radius`, in binary form unless --text. The
        // module's defaults are taken now: the server calls no module code once it serves.
        const auto showcase = [defaults = inputSettings(table, {"", false, {}, 1.0}),
                               text = args.text](double radius) {
            hostkit::SettingsNumbers start = defaults;
            hostkit::applyShowcase(start, radius);
            start.mode = text ? STREAM_TEXT : STREAM_BINARY;
            return start.stream();
        };
        if (newFile) {
            // A new file: the settings the studio shows without one (scaled to the model, so
            // that the block renders the same frame), which the first Save creates.
            setup.block = showcase(scale);
            setup.saveTo = args.settings;
            setup.blockName = args.settings + " (new: the showcase settings; Save creates it)";
            line.settings = args.settings;
        } else if (args.settings.empty()) {
            // The page names the file at the first Save, which writes it binary unless --text.
            setup.block = showcase(scale);
            setup.blockName = "the showcase settings";
            if (!args.mesh.empty())
                setup.impliedSettings = showcase;
        }
        if (setup.materials) {
            // Each material starts from the block the render line gives it without a --material.
            if (newFile)
                throw Failure{args.mesh + " has several materials, and Save writes each to a block file of its own; "
                              "--settings names a block they start from, which is not there",
                              kUsageError};
            std::vector<std::string> names;
            for (const renderer::Object &o : setup.scene.objects)
                names.push_back(o.name);
            for (size_t i : objectfile::naturalOrder(names))
                setup.surfaces.push_back({names[i], setup.block, false, false});
        }
    }
    // The look as given (turn, tilt, zoom and fov follow the page; the server puts them in). An
    // object's sizes are its surfaces' own, never scaled.
    line.smoothNormals = args.smoothNormals;
    line.view = args.view;
    if (!args.object.empty())
        line.view.scaleSizes = 1.0;
    setup.renderLine = line;
    setup.inputs = {line.mesh, context.modulePath.empty() ? hostkit::defaultModulePath() : context.modulePath};

    if (!args.worker.empty()) {
        const int status = serveStudioJobs(*session, setup);
        if (status != 0)
            throw Failure{"the studio's worker lost its server", status};
        return;
    }
    const std::string self = sysio::programPath();
    setup.workerCommand = {self.empty() ? std::string("halorim") : self};
    setup.workerCommand.insert(setup.workerCommand.end(), context.commandLine.begin(), context.commandLine.end());
    if (!args.mesh.empty() && !setup.materials)
        setup.workerCommand.push_back("--whole-mesh");
    // The server calls no module code of its own from here on.
    session.reset();
    announce();
    try {
        server->open(std::move(setup));
    } catch (const std::runtime_error &e) {
        throw Failure{e.what()};
    }
    server->run();
}

} // namespace

void addStudioCommand(CLI::App &app, const Context &context) {
    static StudioArgs args;
    CLI::App *cmd = app.add_subcommand(
        "studio",
        "The options panel in a browser, beside a live render of the built-in scene, a mesh or an object's surfaces");
    cmd->add_option("object", args.object, "An LWO2/LWOB object file: edit the Halorim blocks of its surfaces");
    cmd->add_option("--surface", args.surface, "The object's surface the page opens on (default: the first)");
    cmd->add_option("--mesh", args.mesh,
                    "Render this mesh file (OBJ, glTF, ... through assimp) instead of the built-in scene; one of "
                    "several materials opens each with a session of its own, and Save writes each changed one to "
                    "MESH-STEM.MATERIAL.blk in the folder the studio started in");
    cmd->add_option(
        "--settings", args.settings,
        "Settings block file to edit; Save writes it back in its own form (a file not there yet starts from the "
        "showcase settings and Save creates it; default: showcase settings, no Save)");
    cmd->add_flag("--text", args.text, "A block file Save creates (a new --settings file, or the one the page names) is written in text form (default: binary)");
    cmd->add_option("--port", args.port, "Port on 127.0.0.1 (default: a free one)")->check(wholeRange(0, 65535));
    cmd->add_flag("--smooth-normals", args.smoothNormals,
                  "Rebuild smooth normals even where the mesh file has its own");
    // The camera and look options every picture command takes; turn, tilt and zoom are where
    // the page starts.
    addViewOptions(*cmd, args.view, kImageSizes);
    // Started by the server only; hidden from the help.
    cmd->add_option("--worker", args.worker)->check(CLI::IsMember({"panel", "render", "import"}))->group("");
    cmd->add_flag("--whole-mesh", args.wholeMesh)->needs("--worker")->group("");
    cmd->add_option("--shared-mesh", args.sharedMesh)->check(CLI::Range(3, 3))->needs("--worker")->group("");
    // For the tests of a hung module; hidden.
    cmd->add_option("--panel-seconds", args.panelSeconds)->check(CLI::Range(0.1, 3600.0))->group("");
    cmd->callback([&context] {
        try {
            studioCommand(context, args);
        } catch (const Failure &f) {
            // A worker that cannot start (its mesh gone since the server read it) tells the
            // server why, for the page.
            if (!args.worker.empty())
                writeMessage(0, {{"error", f.message}});
            throw;
        }
    });
}

} // namespace tool

#else

namespace tool {

void addStudioCommand(CLI::App &app, const Context &) {
    app.add_subcommand("studio", "The options panel in a browser (not in this build)")->callback([] {
        throw Failure{"this build has no studio (it needs the preview renderer, libmicrohttpd and nlohmann-json)"};
    });
}

} // namespace tool

#endif
