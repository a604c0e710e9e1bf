// The camera and look every picture command shares (render, its turntable, sweep, the studio, and
// whatever renders next): one set of options, checked in one place against one set of ranges,
// and one rule for which settings each surface of a scene is shaded with.
//
// Use from a command:
//   static ViewArgs view;                       // defaults as the command wants them
//   addViewOptions(*cmd, view, kImageSizes);    // --up --turn --tilt --zoom --fov --background
//                                               // --color --light --spp --width/--height
//   ... in the callback:
//   std::optional<Look> look = checkView(view, kImageSizes, error);   // what CLI11 cannot (NaN, "0.5,0.5,0.5")
//   std::optional<ViewScene> s = loadViewScene(mesh, view, load, error);   // built-in scene or a mesh file
//   applyView(s->scene, view, *look, turnSteps);     // colours, camera fitted and centred, light
//   std::optional<SurfaceShaders> shaders = shadeSurfaces(table, *s, given, error);   // one instance per object
//
// A caller that fills ViewArgs itself (a web page, a script) calls checkView too: it checks every
// number against kViewRanges, the ranges the options have; renderArguments gives the `halorim
// render` words that make the same picture.
//
// Errors: a function that can fail takes `std::string &error` and returns nullopt or false with
// one line in it. checkView's and parseColor's are the caller's usage (a bad option value).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostkit/settings_names.h"
#include "host/shader.h"
#include "pictures/option_checks.h"
#include "renderer/mesh.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "standin/shader.h"

namespace pictures {

// The ranges of the view's numbers: the options' checks, checkView's, and what the studio's page
// may send (it has them from the state the studio sends).
struct ViewRanges {
    double turn = 3600; // -turn..turn degrees
    double tiltLo = -89, tiltHi = 89;
    double fovLo = 5, fovHi = 120;
    double zoomLo = 0.05, zoomHi = 20;
    double scaleLo = 1e-6, scaleHi = 1e6;
    int sppHi = 1024;
};
inline constexpr ViewRanges kViewRanges{};

struct ViewArgs {
    std::string up; // "y" or "z"; empty: what the file says, else its format's convention
    double turn = 0.0; // degrees about the vertical axis, counter-clockwise from above
    double tilt = 12.0; // degrees the camera stands above the objects' centre
    double fov = 32.0; // degrees across the image's smaller side
    double zoom = 1.0; // > 1 closer than the fit
    std::string background, color; // colour texts as given; empty: the defaults
    std::string light; // "X,Y,Z" toward the key light, camera frame; empty: the default
    double scaleSizes = 1.0; // multiplies the given settings' roughness sizes
    int spp = 4;
    int width = 640, height = 400; // the image (render) or each tile (sweep)
    bool orbit = false; // the camera circles the objects' centre at one distance (renderer::ViewOptions)
};

// The size options' names and limits, which differ between an image and a sweep's tiles.
struct SizeOptions {
    const char *width, *height;
    int min, max;
};
inline constexpr SizeOptions kImageSizes{"--width", "--height", 1, 16384};
inline constexpr SizeOptions kTileSizes{"--tile-width", "--tile-height", 16, 4096};

// Adds the view and look options to `cmd` (and --scale-sizes); their defaults are the values
// `args` holds.
void addViewOptions(CLI::App &cmd, ViewArgs &args, const SizeOptions &sizes);

// The look options parsed: colours linear 0..1, the light a unit vector in the camera frame
// (x right, y up, z toward the viewer).
struct Look {
    std::optional<renderer::Vec3> background, color, light;
};

// Checks every number of `args` against the options' ranges (finite, in range) and parses the
// colour and light texts; nullopt and one line naming the option for anything else.
std::optional<Look> checkView(const ViewArgs &args, const SizeOptions &sizes, std::string &error);

// A colour option: "R,G,B" of whole numbers 0..255 (sRGB, as a colour picker and edgeColor give
// them) or "#rrggbb"; linear 0..1. nullopt and one line naming `option` for anything else.
std::optional<renderer::Vec3> parseColor(const std::string &option, const std::string &text, std::string &error);

// An LWO2/LWOB object file's surfaces and the Halorim block each holds (null: none), by name.
struct ObjectSurface {
    std::string name;
    bool hasBlock = false, enabled = false;
    std::vector<uint8_t> data; // the block's bytes when it has one
};

struct MeshLoad {
    double seconds = 0.0; // import time limit; 0: by the file's size
    int megabytes = 4096;
    bool smoothNormals = false;
    renderer::ImportProgress progress = {}; // what the import is doing, for a progress line
    // The mesh already imported by another process, in the shared file it kept (a studio's render
    // worker): taken from there, the file not read again. -1: import the file.
    int sharedMesh = -1;
    // When not null, receives the shared file of this import, kept open for such a process.
    int *keepShared = nullptr;
    // Called once the importing child runs (renderer::importMesh): the caller's threads start there.
    std::function<void()> started = {};
    // With `sharedMesh`: smooth normals made from the mapped mesh as an import with smoothNormals
    // makes them (every edge smoothed; they depend only on the triangles' corners, not on how the
    // vertices were numbered), for a studio whose server imported the file without them.
    bool smoothShared = false;
    // One object per material of the mesh, each named after it (as an LWO object's surfaces are
    // always split), for blocks given per material, when it has at least this many materials
    // with triangles; else (and with 0) a mesh file is one object.
    int splitMaterials = 0;
};

// A mesh file imported in a child process held to `load`'s time (0: one by the file's size) and
// memory; nullopt and one line when it cannot be.
std::optional<renderer::Mesh> importMeshFile(const std::string &path, const MeshLoad &load, std::string &error);

// A scene ready to frame: the built-in one, or a mesh file (one object per surface when it is an
// LWO object file, whose blocks come along).
struct ViewScene {
    renderer::Scene scene;
    std::optional<std::vector<ObjectSurface>> surfaces; // set for an LWO object file
    bool materials = false; // a mesh file split into its materials (MeshLoad::splitMaterials)
    double radius = 1.0; // the mesh's, in its own units (1 for the built-in scene)
    std::string orientation; // how its up axis was chosen, in words ("" for the built-in scene)
    bool vertexColors = false, materialColors = false;
};

// How a mesh stands: as --up says ("y", "z"), else as the file says or its format's convention
// (renderer::Mesh::up and front), else y up seen from -z; `words` (when not null) says which.
renderer::Orientation chooseOrientation(const std::string &up, const renderer::Mesh &mesh,
                                        std::string *words = nullptr);

// Loads the built-in scene (`mesh` empty) or the mesh file, oriented by --up or, without it, by
// the file's stated up axis or its format's convention. Prints one line on a mesh (size, colours,
// orientation) to `out` when it is not null. nullopt and one line when the file cannot be shown.
std::optional<ViewScene> loadViewScene(const std::string &mesh, const ViewArgs &args, const MeshLoad &load,
                                       std::string &error, std::FILE *out = stdout);

// Colours, background, camera and key light: the objects turned by --turn, the camera on their
// front side raised by --tilt, moved to where every vertex fits (at every one of `turnSteps`
// turns) and aimed so the fitted bounds sit in the middle of the frame.
void applyView(renderer::Scene &scene, const ViewArgs &args, const Look &look, int turnSteps = 1);

// What the user gave to shade with.
struct GivenSettings {
    hostkit::SettingsNumbers numbers;
    bool given = false; // --settings, --set (or a sweep) said something
    std::string name; // how to name them in a line: the file, or "the settings given by --set"
    bool showcase = false; // the numbers are the showcase settings (nothing given)
    bool override = false; // --override: every surface gets them, its own block or not
    // A mesh file's materials with blocks of their own (--material NAME=FILE): an object of that
    // name, or of that name as objectfile::printable writes it (a name that is no UTF-8, as the
    // tool lists it), is shaded with its block in place of the given settings.
    struct Material {
        std::string name, file; // `file`: how to name the block in a line
        hostkit::SettingsNumbers numbers;
    };
    std::vector<Material> materials = {};
};

// One instance per object. The rule, the same in every command: an object file's surface whose
// Halorim block is on keeps it unless --override; every other object gets the given settings, or
// the showcase settings when nothing was given, except that an object file's surfaces without a
// block of their own are shown without the shader when nothing was given; a mesh material named
// in `given.materials` gets its own block.
struct SurfaceShaders {
    std::vector<std::unique_ptr<standin::Instance>> instances;
    std::vector<const standin::Instance *> shading; // per object; null: without the shader
    bool anyGiven = false; // some object takes the given settings
};

// Makes the instances, prints one line per object file surface or, with `given.materials`, per
// mesh material to `out` (null: silent), and the
// warning on standard error when settings were given but every surface kept its own block.
// nullopt and one line when the module makes no instance.
std::optional<SurfaceShaders> shadeSurfaces(const HandlerTable &table, const ViewScene &view,
                                            const GivenSettings &given, std::string &error, std::FILE *out = stdout);

// A warning about a picture: its line (without "warning: ") and the options that mend it, each
// as the words to add to the command line ("--scale-sizes 4.1", "--smooth-normals"), best first;
// none when no option does. The CLI prints the line; the studio can offer each fix as a button.
struct PictureWarning {
    std::string text;
    std::vector<std::string> fixes;
};

// Prints "warning: TEXT" on standard error, after what standard output holds so far.
void printWarning(const PictureWarning &warning);

// When the framed objects span less than a pixel of the `width` x `height` image one way (a flat
// model seen edge-on), with the option that shows its face.
std::optional<PictureWarning> edgeOnWarning(const renderer::Scene &scene, int width, int height);

// When the shader was evaluated but changed no sample, naming the likely cause: the faces in
// view all face the camera (no sample seen at a grazing angle: flat faces seen face-on, with the
// options that show a rim: --smooth-normals when `offerSmoothNormals`, a turn from `turn`; a
// model of one plane, which no view but edge-on grazes), else the settings.
std::optional<PictureWarning> noBandWarning(const renderer::Scene &scene, const renderer::RenderStats &stats,
                                            double turn, bool offerSmoothNormals);

// Multiplies the roughness sizes (hostkit/settings_names.h).
using hostkit::scaleSizes;

// Pixels one object unit covers at the scene's camera, at the middle of the objects: the
// roughness sizes' size on screen.
double pixelsPerUnit(const renderer::Scene &scene, int height);

// One warning for each roughness size of `settings` (`whose`: "the settings given") that comes
// out below about a pixel in this view (the outline then turns to grain), the fix the
// --scale-sizes that makes it about 2 px; warnSmallSizes prints them.
std::vector<PictureWarning> smallSizeWarnings(const renderer::Scene &scene, int height,
                                              const hostkit::SettingsNumbers &settings, const std::string &whose);
void warnSmallSizes(const renderer::Scene &scene, int height, const hostkit::SettingsNumbers &settings,
                    const std::string &whose);

// What a `halorim render` command line says of a picture beyond its settings: the mesh, the
// settings file, and the view.
struct RenderLine {
    std::string mesh, settings; // --mesh, --settings; empty: none
    std::vector<std::pair<std::string, std::string>> materials; // each --material NAME=FILE
    bool smoothNormals = false;
    ViewArgs view;
};

// The `halorim render` arguments that make `line`'s picture, one word each (not quoted): the
// files, then every view option whose value differs from ViewArgs' default, --tilt, --zoom and
// --fov always (a view a page turns keeps its line steady) and --turn unless 0. Each number is
// the shortest text the options read back as the same double.
std::vector<std::string> renderArguments(const RenderLine &line);

// `words` as one POSIX shell line: each word quoted where the shell would act on it.
std::string shellLine(const std::vector<std::string> &words);

} // namespace pictures
