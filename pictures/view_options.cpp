/*
 * Turns view options into a framed scene with a shader for each object, and turns a view back into
 * a command line. addViewOptions binds the options to a ViewArgs; checkView checks the values and
 * parses the colour and light texts into a Look; loadViewScene builds the scene from a mesh file;
 * applyView puts the Look and the camera on it. shadeSurfaces then decides what each object is
 * shaded with. The warning functions work from the scene's extent and camera or from the render's
 * counts, so they belong after framing or rendering. Functions that return an optional scene, Look
 * or shading use nullopt for failure, with the reason in error.
 */
#include "pictures/view_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hostkit/session.h"
#include "objectfile/natural_order.h"
#include "objectfile/object_file.h"
#include "pictures/stored_blocks.h"
#include "renderer/normals.h"
#include "sysio/message_text.h"

namespace pictures {

namespace {

// Empty parts are kept, so the number of parts is the number of separators plus one: "1,,2" gives
// "1", "" and "2", and an empty text gives one empty part. Callers can therefore refuse a wrong
// count by size alone.
std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> parts(1);
    for (char c : text)
        if (c == by)
            parts.emplace_back();
        else
            parts.back() += c;
    return parts;
}

// Decodes one sRGB channel, 0..255, to linear light 0..1, with the curve's straight piece near
// black: 10 gives 0.0392 / 12.92 = 0.0030, 128 gives about 0.216 and 255 gives 1.
double srgbToLinear(double byte) {
    const double e = byte / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// Returns 0..15, or -1 for a character that is no hex digit; the caller must test for -1 before
// combining two digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<renderer::Vec3> parseLight(const std::string &text, std::string &error) {
    const std::vector<std::string> parts = split(text, ',');
    double v[3] = {};
    bool ok = parts.size() == 3;
    // The loop ends at the first bad part. With a wrong number of parts it never runs, so parts is
    // not indexed past its end.
    for (size_t i = 0; ok && i < 3; ++i) {
        const std::optional<double> n = parseNumber(parts[i]);
        ok = n && std::isfinite(*n) && std::fabs(*n) <= 1e6;
        v[i] = n.value_or(0.0);
    }
    // A direction whose components are all tiny has a squared length that underflows to 0, and
    // normalising it gives NaN: the picture came out unlit. At least one must be 1e-6 or more.
    const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    // ok is tested first, so a NaN or infinite component is refused whatever the maximum of the
    // three came to.
    if (!ok || largest < 1e-6) {
        error = "--light " + text +
                ": expected X,Y,Z, the direction toward the key light as the camera sees it "
                "(x right, y up, z toward the viewer), three finite numbers of at most 1e6, not all 0 (nor all "
                "below 1e-6)";
        return std::nullopt;
    }
    // The vector is returned as typed, not at unit length: 0,0,5 stays 0,0,5.
    return renderer::Vec3{v[0], v[1], v[2]};
}

// An LWO2/LWOB object file's surfaces and their Halorim blocks; nullopt with `error` empty for
// any other file, nullopt with a line in `error` for an object file that cannot be read.
std::optional<std::vector<ObjectSurface>> objectSurfaces(const std::string &path, std::string &error) {
    // A file that cannot be opened reads 0 bytes and leaves by the same way as a file of another
    // kind, with error untouched. The importer that runs next is left to report it.
    std::ifstream in(path, std::ios::binary);
    uint8_t head[12] = {};
    in.read(reinterpret_cast<char *>(head), sizeof head);
    // An IFF file starts with "FORM", four bytes of chunk size and the form type, so the type is
    // compared at offset 8 and the size is not looked at here.
    if (in.gcount() != 12 || std::memcmp(head, "FORM", 4) != 0 ||
        (std::memcmp(head + 8, "LWO2", 4) != 0 && std::memcmp(head + 8, "LWOB", 4) != 0))
        return std::nullopt;
    in.close();
    // Size-checked like every other read: a header alone must not make the tool hold a huge file.
    const std::optional<std::vector<uint8_t>> bytes = readObjectBytes(path, error);
    if (!bytes)
        return std::nullopt;
    std::optional<objectfile::ObjectFile> parsed = objectfile::parse(*bytes, error);
    if (!parsed) {
        // The parser's own message is still in error while the right-hand side is built, so it
        // ends up at the end of the new line.
        error = path + ": not a readable LWO2/LWOB object file: " + error;
        return std::nullopt;
    }
    std::vector<ObjectSurface> out;
    for (const objectfile::Surface &surface : parsed->surfaces) {
        ObjectSurface s{surface.name, false, false, {}};
        // The first block with the module's server name stands for the surface, even if it is
        // switched off; a later one on the same surface is not considered.
        for (const objectfile::ShaderBlock &b : surface.shaders)
            if (b.server == hostkit::kServerName) {
                s.hasBlock = true;
                s.enabled = b.enabled;
                s.data = b.data;
                break;
            }
        out.push_back(std::move(s));
    }
    return out;
}

// Axes are numbered 1..3 for x, y, z with the sign as direction, so a + 3 indexes the table: -3
// gives "-z", 2 gives "+y". 0 is no axis and gives "?". Each real name has its sign as first
// character, which chooseOrientation relies on.
const char *axisName(int a) {
    static const char *const kNames[] = {"-z", "-y", "-x", "?", "+x", "+y", "+z"};
    return a >= -3 && a <= 3 ? kNames[a + 3] : "?";
}

} // namespace

// The options write straight into args, so args must outlive the parse. capture_default_str takes
// the values args holds at this moment as the defaults shown in the help, so a command with
// defaults of its own must set them before calling this.
void addViewOptions(CLI::App &cmd, ViewArgs &args, const SizeOptions &sizes) {
    cmd.add_option("--up", args.up,
                   "The mesh file's up axis (y or z). Without it: what the file says (FBX; Collada is stood up "
                   "on import), else its format's convention: glTF y up with its front toward +z; 3DS, STL, "
                   "Blender and Q3D z up, seen from -y; any other y up, seen from -z. --up y views from -z, --up z "
                   "from -y")
        ->check(CLI::IsMember({"y", "z"}));
    cmd.add_option("--turn", args.turn,
                   "Turn the objects by DEG about their vertical axes through their centres "
                   "(counter-clockwise seen from above; 180 shows a mesh's back)")
        ->check(finiteRange(-kViewRanges.turn, kViewRanges.turn));
    cmd.add_option("--tilt", args.tilt, "Camera DEG above the objects' centre (negative: from below)")
        ->check(finiteRange(kViewRanges.tiltLo, kViewRanges.tiltHi))
        ->capture_default_str();
    cmd.add_option("--fov", args.fov, "Field of view across the image's smaller side, in degrees")
        ->check(finiteRange(kViewRanges.fovLo, kViewRanges.fovHi))
        ->capture_default_str();
    cmd.add_option("--zoom", args.zoom, "Closer (> 1) or farther (< 1) than the fit of the objects into the frame")
        ->check(finiteRange(kViewRanges.zoomLo, kViewRanges.zoomHi))
        ->capture_default_str();
    cmd.add_flag("--orbit", args.orbit,
                 "Circle the camera about the objects' centre at a distance that keeps them whole at every turn "
                 "and tilt (the studio's view), instead of fitting them to the frame; --zoom divides the distance");
    // The colour and light texts get no check at parse time; checkView parses them and reports
    // what is wrong.
    cmd.add_option(
        "--background", args.background,
        "Background colour: R,G,B of whole numbers 0..255 or #rrggbb (quoted in a shell; default dark grey 48,52,58)");
    cmd.add_option("--color", args.color,
                   "Object colour: R,G,B of whole numbers 0..255 or #rrggbb; default: the file's vertex or material "
                   "colours, else grey");
    cmd.add_option("--light", args.light,
                   "Direction toward the key light as the camera sees it: X,Y,Z (x right, y up, z toward the "
                   "viewer); default -0.55,0.75,0.65, above left and in front");
    cmd.add_option("--scale-sizes", args.scaleSizes,
                   "Multiply the roughness sizes (Line Size, Falloff Size) of the settings given by this factor: "
                   "for a model much larger or smaller than the sizes were made for")
        ->check(finiteRange(kViewRanges.scaleLo, kViewRanges.scaleHi));
    cmd.add_option("--spp", args.spp, "Samples per pixel (anti-aliasing)")
        ->check(wholeRange(1, kViewRanges.sppHi))
        ->capture_default_str();
    // The size options' names come from the caller. A name other than --width or --height is
    // described as the size of a tile instead of the image.
    cmd.add_option(sizes.width, args.width,
                   std::string(std::strcmp(sizes.width, "--width") == 0 ? "Image" : "Tile") + " width in pixels")
        ->check(wholeRange(sizes.min, sizes.max))
        ->capture_default_str();
    cmd.add_option(sizes.height, args.height,
                   std::string(std::strcmp(sizes.height, "--height") == 0 ? "Image" : "Tile") + " height in pixels")
        ->check(wholeRange(sizes.min, sizes.max))
        ->capture_default_str();
}

// Repeats the range checks made on the command line, so a ViewArgs filled in some other way is
// held to the same limits. Only the first problem found is reported.
std::optional<Look> checkView(const ViewArgs &args, const SizeOptions &sizes, std::string &error) {
    if (!args.up.empty() && args.up != "y" && args.up != "z") {
        error = "--up " + args.up + ": expected y or z";
        return std::nullopt;
    }
    const ViewRanges &r = kViewRanges;
    // All eight checks run while the list is built; the loop then picks the first non-empty
    // message, so the order here decides which one is reported.
    for (const std::string &why : {checkFinite("--turn", args.turn, -r.turn, r.turn),
                                   checkFinite("--tilt", args.tilt, r.tiltLo, r.tiltHi),
                                   checkFinite("--fov", args.fov, r.fovLo, r.fovHi),
                                   checkFinite("--zoom", args.zoom, r.zoomLo, r.zoomHi),
                                   checkFinite("--scale-sizes", args.scaleSizes, r.scaleLo, r.scaleHi),
                                   checkFinite("--spp", args.spp, 1, r.sppHi),
                                   checkFinite(sizes.width, args.width, sizes.min, sizes.max),
                                   checkFinite(sizes.height, args.height, sizes.min, sizes.max)})
        if (!why.empty()) {
            error = why;
            return std::nullopt;
        }
    Look look;
    // The parse result is assigned inside the condition, and an empty optional there means
    // failure. A text not given leaves the Look's member unset, which applyView takes as "keep
    // what the scene has".
    if (!args.background.empty() && !(look.background = parseColor("--background", args.background, error)))
        return std::nullopt;
    if (!args.color.empty() && !(look.color = parseColor("--color", args.color, error)))
        return std::nullopt;
    if (!args.light.empty() && !(look.light = parseLight(args.light, error)))
        return std::nullopt;
    return look;
}

std::optional<renderer::Vec3> parseColor(const std::string &option, const std::string &text, std::string &error) {
    // The message is written up front so that every early return below carries it. Both successful
    // ways out must clear it, since callers may read a non-empty error as failure.
    error = option + " " + text + ": expected R,G,B of whole numbers 0..255 (as edgeColor takes them) or #rrggbb";
    double c[3];
    if (text.size() == 7 && text[0] == '#') {
        // Digit pairs sit at 1-2, 3-4 and 5-6, after the '#'. In "#ff8000" the first pair gives 16
        // * 15 + 15 = 255 and so linear red 1.
        for (int i = 0; i < 3; ++i) {
            const int hi = hexDigit(text[static_cast<size_t>(1 + 2 * i)]),
                      lo = hexDigit(text[static_cast<size_t>(2 + 2 * i)]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c[i] = srgbToLinear(16 * hi + lo);
        }
        error.clear();
        return renderer::Vec3{c[0], c[1], c[2]};
    }
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 3)
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<double> v = parseNumber(parts[i]);
        // The range test is written as a negated "inside", so NaN, for which both comparisons are
        // false, is refused as well. The trunc comparison refuses fractions such as 12.5.
        if (!v || !(*v >= 0 && *v <= 255) || *v != std::trunc(*v))
            return std::nullopt;
        c[i] = srgbToLinear(*v);
    }
    error.clear();
    return renderer::Vec3{c[0], c[1], c[2]};
}

// An explicit --up wins over the file's own axes, and those win over the y-up convention. If words
// is given, it receives the choice and where it came from, for the user to read.
renderer::Orientation chooseOrientation(const std::string &up, const renderer::Mesh &m, std::string *words) {
    // The file's axes unless --up says otherwise; a y-up file seen from -z when nothing says.
    std::string said;
    // The "y" branch and the last branch set only the words and keep this starting value.
    renderer::Orientation orientation = renderer::kYUp;
    if (up == "z") {
        orientation = renderer::kZUp;
        said = "z up as --up says, seen from -y";
    } else if (up == "y") {
        said = "y up as --up says, seen from -z";
    } else if (renderer::validOrientation({m.up, m.front})) {
        orientation = {m.up, m.front};
        // The up axis drops the '+' of its name by skipping the first character, and gets a '-'
        // back only when negative: 3 reads "z up", -2 reads "-y up". The front axis keeps its sign
        // either way.
        said = std::string(m.up > 0 ? "" : "-") + (axisName(m.up) + 1) + " up, seen from " + axisName(m.front) + " (" +
               m.axesFrom + ")";
    } else {
        said = "y up, seen from -z (the file does not say; --up z for a z-up file)";
    }
    if (words)
        *words = said;
    return orientation;
}

std::optional<renderer::Mesh> importMeshFile(const std::string &path, const MeshLoad &load, std::string &error) {
    // A mesh already in shared memory takes the place of the import: path then serves only to name
    // the file in an error, and the size and time limits do not apply.
    if (load.sharedMesh >= 0) {
        std::optional<renderer::Mesh> shared = renderer::mapSharedMesh(load.sharedMesh, error);
        if (!shared)
            error = path + ": " + error;
        else if (load.smoothShared)
            renderer::buildSmoothNormals(*shared, renderer::kSmoothEveryEdge);
        return shared;
    }
    // Real files import in well under a second per megabyte; a damaged one can loop for ever.
    std::error_code ec;
    // On failure file_size returns the largest value of its type, which would give an enormous
    // time limit; ec is therefore tested below and the size counted as 0.
    const double size = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
    // The megabytes are widened before the shift, so 4096 or more does not overflow 32 bits.
    // Without a time limit from the caller, a 20 MB file gets 10 + 2 * 20 = 50 seconds, and one
    // whose size is unknown gets 10.
    const renderer::ImportLimits limits{static_cast<uint64_t>(load.megabytes) << 20,
                                        load.seconds > 0 ? load.seconds : 10.0 + 2.0 * (ec ? 0.0 : size)};
    return renderer::importMesh(path, limits, error, {load.smoothNormals}, load.progress, load.keepShared,
                               load.started);
}

// Without a mesh path the built-in scene is returned, with no surfaces, orientation words or
// radius taken from a file. With one, the file is looked at twice: for object file surfaces first,
// then by the importer.
std::optional<ViewScene> loadViewScene(const std::string &mesh, const ViewArgs &args, const MeshLoad &load,
                                       std::string &error, std::FILE *out) {
    ViewScene v;
    if (mesh.empty()) {
        v.scene = renderer::defaultScene();
        return v;
    }
    // objectSurfaces returns nullopt both for another kind of file and for a broken object file,
    // and only error tells them apart. A message left from before would turn the first case into a
    // failure.
    error.clear();
    v.surfaces = objectSurfaces(mesh, error);
    if (!error.empty())
        return std::nullopt;
    std::optional<renderer::Mesh> imported = importMeshFile(mesh, load, error);
    if (!imported)
        return std::nullopt;
    renderer::Mesh &m = *imported;
    // These facts are copied out now because the mesh may be moved into the scene at the end.
    v.radius = m.radius();
    v.vertexColors = !m.vertexColors.empty();
    v.materialColors = !m.triangleColors.empty();
    const renderer::Orientation orientation = chooseOrientation(args.up, m, &v.orientation);
    if (out) {
        // Roughness sizes are in the mesh's own units: say how big it is.
        std::fprintf(out, "%s: %zu triangles, radius %.4g in its own coordinates%s\n", sysio::messageText(mesh).c_str(),
                     m.triangles.size(), v.radius,
                     v.vertexColors     ? ", with vertex colours"
                     : v.materialColors ? ", with material colours"
                                        : "");
        std::fprintf(out, "view: %s; --up and --turn change it\n", v.orientation.c_str());
    }
    // Splitting by material is only for files without object surfaces. Just the materials some
    // triangle uses are counted, each name once: with a limit of 2 and used materials "a", "b",
    // "a" there are two names, so the mesh is split; with only the two "a" in use it is not.
    if (!v.surfaces && load.splitMaterials > 0) {
        // Materials of one name are one object (renderer::meshSurfacesScene).
        std::vector<bool> used(m.materials.size());
        // A triangle whose material index lies past the list is skipped, so it neither counts nor
        // writes outside used.
        for (uint32_t material : m.triangleMaterials)
            if (material < used.size())
                used[material] = true;
        std::vector<std::string> names;
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i] && std::find(names.begin(), names.end(), m.materials[i]) == names.end())
                names.push_back(m.materials[i]);
        v.materials = names.size() >= static_cast<size_t>(load.splitMaterials);
    }
    // An object file takes the per-surface scene even when its surface list is empty, since the
    // test is whether the optional holds a list. In the other case m is moved from, so nothing may
    // read it after this.
    v.scene = v.surfaces || v.materials ? renderer::meshSurfacesScene(m, orientation)
                                        : renderer::meshScene(std::move(m), orientation);
    return v;
}

// Puts the Look and the camera on a loaded scene. The up axis is not applied here: it was settled
// when the scene was built, so a changed --up needs loadViewScene again, while turn, tilt, fov or
// zoom need only this call.
void applyView(renderer::Scene &scene, const ViewArgs &args, const Look &look, int turnSteps) {
    if (look.color)
        for (renderer::Object &o : scene.objects) {
            // One colour for every object replaces the vertex and material colours from the file,
            // so the use of those is switched off along with it.
            o.surface.color = *look.color;
            o.fileColors = false;
        }
    if (look.background)
        scene.light.background = *look.background;
    renderer::ViewOptions view;
    view.turn = args.turn;
    view.tilt = args.tilt;
    view.fov = args.fov;
    view.zoom = args.zoom;
    view.orbit = args.orbit;
    renderer::frameView(scene, view, args.width, args.height, turnSteps, look.light.value_or(renderer::kKeyLight));
}

void printWarning(const PictureWarning &warning) {
    // stdout is buffered apart from stderr; flushing it first keeps the warning after the lines
    // printed before it when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "warning: %s\n", sysio::messageText(warning.text).c_str()); // it may name a file
}

std::optional<PictureWarning> edgeOnWarning(const renderer::Scene &scene, int width, int height) {
    if (scene.objects.empty())
        return std::nullopt;
    // The bounds span less than a pixel one way, and many times that the other: a flat model
    // whose plane holds the view. (In a picture a few pixels across, or one row, every model
    // spans less than a pixel one way: the built-in scene at 3 x 3 was called flat.)
    const double tall = scene.spanY * height, wide = scene.spanX * width;
    // The spans are shares of the frame, so the products are pixels. A model 0.5 px tall and 600
    // px wide warns, since 600 > 8 * 0.5; one 0.9 px both ways does not, since 0.9 < 7.2. Two zero
    // spans do not warn either.
    if (tall < 1.0 && wide > 8.0 * tall)
        return PictureWarning{"the model is flat and seen edge-on from the side; --tilt 45 shows its face",
                              {"--tilt 45"}};
    if (wide < 1.0 && tall > 8.0 * wide)
        return PictureWarning{"the model is flat and seen edge-on; --turn 90 shows its face", {"--turn 90"}};
    return std::nullopt;
}

namespace {

// Whether every normal of every object lies along one line: a model of one plane.
bool onePlane(const renderer::Scene &scene) {
    // The first usable normal, scaled to length 1, is the line the others are measured against.
    std::optional<renderer::Vec3> first;
    for (const renderer::Object &o : scene.objects)
        for (const renderer::Vec3 &n : o.mesh.normals) {
            const double length = renderer::length(n);
            // Skips zero-length normals, which have no direction, and NaN, for which the
            // comparison is false.
            if (!(length > 0.5))
                continue;
            // With first at unit length, the dot product is the length of n times the cosine
            // between them, so n need not be normalised. 0.9999 allows about 0.8 degrees, and fabs
            // lets opposite normals, the two sides of a sheet, count as one line.
            if (!first)
                first = (1.0 / length) * n;
            else if (std::fabs(renderer::dot(*first, n)) < 0.9999 * length)
                return false;
        }
    // A scene without a usable normal also ends up here and counts as one plane.
    return true;
}

} // namespace

// Explains a render in which the shader ran but changed nothing, trying the causes in turn:
// grazing samples were there, so the settings are to blame; the model is one flat face; or the
// faces in view all face the camera. Only the last comes with fixes to offer.
std::optional<PictureWarning> noBandWarning(const renderer::Scene &scene, const renderer::RenderStats &stats,
                                            double turn, bool offerSmoothNormals) {
    if (stats.shaderCalls == 0 || stats.changedSamples > 0)
        return std::nullopt;
    // The grazing test below asks for more than one sample in a thousand: of 100000 shader calls,
    // 101 grazing ones blame the settings, while 100 go on to the causes that lie in the model.
    const std::string said = "the shader changed no sample: no edge band shows";
    // An outline lies where the view grazes the surface; a share this small of such samples is
    // a few stray pixels at most, which no setting turns into a line.
    if (stats.grazingSamples * 1000 > stats.shaderCalls)
        return PictureWarning{said + " (see Start, Width, Dissolve and the channels)", {}};
    if (onePlane(scene))
        return PictureWarning{said + ": the model is one flat face, seen at the same slant everywhere, and only a "
                                     "view almost edge-on grazes it where an outline would lie",
                              {}};
    char slant[32];
    // fmod keeps the suggested angle within a full circle either way: a turn of 0 suggests 30, 350
    // suggests 20 and -90 suggests -60.
    std::snprintf(slant, sizeof slant, "%g", std::fmod(turn + 30.0, 360.0));
    PictureWarning w{said + ": the faces in view all face the camera (flat faces seen face-on), so the view grazes " +
                         "no surface where an outline would lie; " +
                         (offerSmoothNormals ? "--smooth-normals rounds the normals off toward each face's rim, or "
                                             : "") +
                         "--turn " + slant + " shows the model at a slant",
                     {}};
    if (offerSmoothNormals)
        w.fixes.push_back("--smooth-normals");
    w.fixes.push_back(std::string("--turn ") + slant);
    return w;
}

// Picks the settings for each object: a material given for its name first, then its own enabled
// block unless override is set, then the general settings. An object that gets none of these is
// left unshaded with a null entry. out may be null, and then nothing is listed.
std::optional<SurfaceShaders> shadeSurfaces(const HandlerTable &table, const ViewScene &view,
                                            const GivenSettings &given, std::string &error, std::FILE *out) {
    SurfaceShaders s;
    std::vector<std::string> kept; // object file surfaces that kept their own block
    std::vector<std::string> names, lines; // of each object: its name and what it is shaded with
    for (const renderer::Object &o : view.scene.objects) {
        const ObjectSurface *surface = nullptr;
        // The first surface of the object's name is taken. It stays null when the file has none of
        // that name, which the listing below reports.
        if (view.surfaces)
            for (const ObjectSurface &candidate : *view.surfaces)
                if (candidate.name == o.name) {
                    surface = &candidate;
                    break;
                }
        const bool own = surface && surface->hasBlock && surface->enabled;
        const GivenSettings::Material *material = nullptr;
        // There is no break, so of several entries matching one name the last wins. The printable
        // form is compared too, because that is the spelling the listing shows and a user would
        // copy.
        for (const GivenSettings::Material &m : given.materials)
            if (!view.surfaces && (m.name == o.name || m.name == objectfile::printable(o.name)))
                material = &m;
        std::string said = "without the shader";
        std::unique_ptr<standin::Instance> instance;
        if (material) {
            instance = hostkit::loadedInstance(table, material->numbers);
            said = material->file;
        } else if (own && !given.override) {
            std::optional<std::vector<double>> numbers = loadedNumbers(table, surface->data, error);
            if (!numbers)
                return std::nullopt;
            instance = hostkit::loadedInstance(table, {std::move(*numbers), STREAM_BINARY});
            said = "its own Halorim block (" + std::to_string(surface->data.size()) + " bytes, " +
                   blockLayout(surface->data) + ")";
            // Outside object files every object reaches this point with settings, the showcase
            // ones when none were given. In an object file, a surface without an enabled block
            // stays unshaded unless settings were given.
            kept.push_back(o.name);
        } else if (!view.surfaces || given.given) {
            instance = hostkit::loadedInstance(table, given.numbers);
            said = given.given ? given.name : "the showcase settings";
            if (own)
                said += " (--override: in place of its own Halorim block)";
            s.anyGiven = true;
        }
        // said still has its first value only if no branch above tried to make an instance, so a
        // null pointer with any other text means the module failed.
        if (!instance && said != "without the shader") {
            error = "the module could not create an instance";
            return std::nullopt;
        }
        // names and lines are filled only when out is set; the printing loop after this one then
        // has nothing to do for a null out. The two must grow together, as the loop indexes lines
        // by positions in names.
        if (!view.surfaces && !given.materials.empty() && out) {
            names.push_back(o.name);
            lines.push_back("material \"" + objectfile::printable(o.name) + "\": " + said);
        }
        if (view.surfaces && out) {
            const char *why = !surface             ? " (no surface of that name in the object file)"
                              : !surface->hasBlock ? " (it has no Halorim block)"
                              : !surface->enabled  ? " (its Halorim block is off)"
                                                   : "";
            names.push_back(o.name);
            lines.push_back("surface \"" + objectfile::printable(o.name) + "\": " + said + (own ? "" : why));
        }
        // Both lists get one entry per object, in scene order. shading borrows its pointers from
        // instances, which must live as long as shading is used; growing the vector moves the
        // owning pointers, not the instances themselves.
        s.instances.push_back(std::move(instance));
        s.shading.push_back(s.instances.back().get());
    }
    // Listed by name in natural order (surface2 before surface10), not in the importer's order.
    for (size_t i : objectfile::naturalOrder(names))
        std::fprintf(out, "%s\n", lines[i].c_str());
    // Warns when settings were given but each place they might have gone was taken by a block of
    // the file's own, so the user would otherwise see no effect and no reason.
    if (out && view.surfaces && given.given && !s.anyGiven && !kept.empty()) {
        std::string keptNames;
        for (size_t i : objectfile::naturalOrder(kept))
            keptNames += (keptNames.empty() ? "\"" : ", \"") + objectfile::printable(kept[i]) + "\"";
        std::fflush(out);
        std::fprintf(stderr,
                     "warning: %s applied to no surface: %s kept the file's own Halorim block%s; add --override "
                     "to shade every surface with them\n",
                     sysio::messageText(given.name).c_str(), keptNames.c_str(), kept.size() == 1 ? "" : "s");
    }
    return s;
}

// Pixels covered by one unit of the first object's own coordinates, at the distance of the
// camera's target; 0 when that cannot be worked out. Objects nearer or farther, or with another
// scale, differ.
double pixelsPerUnit(const renderer::Scene &scene, int height) {
    if (scene.objects.empty())
        return 0.0;
    const renderer::Camera &c = scene.camera;
    const double depth = renderer::length(c.eye - c.target);
    if (!(depth > 0.0))
        return 0.0;
    // The frame is 2 * tan(fovY / 2) * depth world units high at the target. With a 90 degree
    // view, depth 10 and height 400 that is 20 units, so 20 px per world unit, and a placement
    // scale of 0.5 makes it 10 px per object unit.
    return scene.objects[0].placement.scale * height / (2.0 * std::tan(0.5 * c.fovY) * depth);
}

std::vector<PictureWarning> smallSizeWarnings(const renderer::Scene &scene, int height,
                                              const hostkit::SettingsNumbers &settings, const std::string &whose) {
    const double perUnit = pixelsPerUnit(scene, height);
    // A name that is not known, or a list too short to hold it, reads as 0. For a roughness flag
    // that means off, so such settings give no warning.
    auto field = [&](const char *name) {
        const int i = hostkit::fieldIndex(name);
        return i >= 0 && static_cast<size_t>(i) < settings.numbers.size() ? settings.numbers[static_cast<size_t>(i)]
                                                                          : 0.0;
    };
    struct Size {
        const char *label, *flag, *axes[3];
    };
    static const Size kSizes[] = {{"Line Size", "lineRoughness", {"lineSize.x", "lineSize.y", "lineSize.z"}},
                                  {"Falloff Size", "fallRoughness", {"fallSize.x", "fallSize.y", "fallSize.z"}}};
    std::vector<PictureWarning> warnings;
    for (const Size &s : kSizes) {
        if (field(s.flag) == 0.0)
            continue;
        // The finest axis decides, since it is the first to fall below a pixel. The sign of a size
        // does not matter.
        const double size =
            std::min({std::fabs(field(s.axes[0])), std::fabs(field(s.axes[1])), std::fabs(field(s.axes[2]))});
        const double pixels = size * perUnit;
        // Written as a negation so that NaN is skipped along with 0, which comes from a zero size
        // on one axis or from a view that could not be measured.
        if (!(pixels > 0.0) || pixels >= 1.0)
            continue;
        char factor[32], text[320];
        // Aims at 2 px: a size of 0.01 at 20 px per unit is 0.2 px, and 2 / 0.2 suggests a factor
        // of 10. The same text goes into the message and the fix, so the two agree.
        std::snprintf(factor, sizeof factor, "%.3g", 2.0 / pixels);
        std::snprintf(text, sizeof text,
                      "%s %.4g of %s is %.2g px at this image size: noise below about a pixel turns the outline to "
                      "grain; --scale-sizes %s makes it about 2 px",
                      s.label, size, whose.c_str(), pixels, factor);
        warnings.push_back({text, {std::string("--scale-sizes ") + factor}});
    }
    return warnings;
}

void warnSmallSizes(const renderer::Scene &scene, int height, const hostkit::SettingsNumbers &settings,
                    const std::string &whose) {
    for (const PictureWarning &w : smallSizeWarnings(scene, height, settings, whose))
        printWarning(w);
}

// Writes the options that bring back this view, one word per element and unquoted; shellLine does
// the quoting. Most options appear only when they differ from a fresh ViewArgs or from empty.
std::vector<std::string> renderArguments(const RenderLine &line) {
    std::vector<std::string> words;
    const auto add = [&words](const char *option, std::string value) {
        words.emplace_back(option);
        words.push_back(std::move(value));
    };
    // The shortest text that reads back as the same double (a page's 1.25 stays "1.25").
    const auto number = [](double v) {
        char text[32];
        // to_chars writes no terminating zero, so the string is built from the start and the
        // returned end.
        return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    const ViewArgs &v = line.view;
    const ViewArgs defaults;
    using Text = std::pair<const char *, const std::string *>; // an option given as text, "" when not given
    const auto addTexts = [&add](std::initializer_list<Text> texts) {
        for (const auto &[option, text] : texts)
            if (!text->empty())
                add(option, *text);
    };
    addTexts({{"--mesh", &line.mesh}, {"--settings", &line.settings}});
    for (const auto &[name, file] : line.materials)
        add("--material", name + "=" + file);
    addTexts({{"--up", &v.up}});
    if (line.smoothNormals)
        words.emplace_back("--smooth-normals");
    addTexts({{"--background", &v.background}, {"--color", &v.color}, {"--light", &v.light}});
    if (v.spp != defaults.spp)
        add("--spp", std::to_string(v.spp));
    // Width and height are written as a pair even if only one differs.
    if (v.width != defaults.width || v.height != defaults.height) {
        add("--width", std::to_string(v.width));
        add("--height", std::to_string(v.height));
    }
    if (v.scaleSizes != defaults.scaleSizes)
        add("--scale-sizes", number(v.scaleSizes));
    if (v.orbit)
        words.emplace_back("--orbit");
    if (v.turn != 0)
        add("--turn", number(v.turn));
    // Tilt, zoom and field of view are written even at their defaults, so the line states the
    // camera in full.
    add("--tilt", number(v.tilt));
    add("--zoom", number(v.zoom));
    add("--fov", number(v.fov));
    return words;
}

// Joins words into one line for a POSIX shell. A word made up only of the listed characters stays
// bare; others, such as '#ff8000' or a path with a space, go in single quotes, and an empty word
// becomes '' so that it is not lost.
std::string shellLine(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &w : words) {
        if (!line.empty())
            line += ' ';
        if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=,:") ==
                              std::string::npos) {
            line += w;
            continue;
        }
        line += '\'';
        // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        for (char c : w)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

} // namespace pictures
