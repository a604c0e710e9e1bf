// What the preview renders: objects (a mesh in its own coordinates, placed in the world, with
// one surface each), a camera, and the light.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "renderer/mesh.h"
#include "renderer/vec.h"

namespace renderer {

// A surface's base channel values, before the shader changes them.
struct Surface {
    Vec3 color{0.8, 0.8, 0.8};
    double luminous = 0.0;
    double diffuse = 0.8;
    double specular = 0.4;
    double mirror = 0.0;
    double transparency = 0.0;
    double roughness = 0.4; // 0 a sharp highlight, 1 a broad one
};

// How a mesh file's axes stand, as signed axis numbers (1, 2, 3 for +x, +y, +z; -1, -2, -3
// for the negative ones): which one is up, and which way the model's front faces. The default
// view looks at the front.
struct Orientation {
    int up = 2; // +y
    int front = -3; // toward -z: a y-up file is seen from its -z side
    bool operator==(const Orientation &) const = default;
};
inline constexpr Orientation kYUp{2, -3};
inline constexpr Orientation kZUp{3, -2}; // z up, the front toward -y
inline constexpr Orientation kGltf{2, 3}; // y up, the front toward +z
// Whether `o` names two different axes (each of them 1..3 or -1..-3).
bool validOrientation(const Orientation &o);

// A file's axes onto the placement's: each world axis takes one file axis, signed. Exact (no
// rounding), and the identity for a y-up file, so such a file renders as it always has.
struct AxisMap {
    int from[3] = {0, 1, 2};
    double sign[3] = {1.0, 1.0, 1.0};
    Vec3 apply(Vec3 v) const;
    bool identity() const;
};
// The map that stands `o` with its up along +y and its front toward -z.
AxisMap axisMapOf(const Orientation &o);

// A placement's axis map and two turns as their cosines and sines, taken once per object and
// frame so that the per-sample work is multiplications only.
struct Rotation {
    double cx, sx; // about x
    double cy, sy; // about y
    AxisMap axes;
    Vec3 apply(Vec3 v) const;
};

// Object to world: about the pivot (in object coordinates), the file's axes stood up, a uniform
// scale, then a turn about x, then about y, then translation. Turning an object turns it about
// its pivot.
struct Placement {
    double scale = 1.0;
    AxisMap axes;
    double tiltX = 0.0; // radians
    double turnY = 0.0; // radians
    Vec3 translation;
    Vec3 pivot;

    Rotation rotation() const;
    Vec3 rotate(Vec3 v) const { return rotation().apply(v); }
    Vec3 toWorld(Vec3 p) const { return toWorld(p, rotation()); }
    // With the rotation() of this placement taken ahead.
    Vec3 toWorld(Vec3 p, const Rotation &r) const { return translation + scale * r.apply(p - pivot); }
};

struct Object {
    std::string name;
    Mesh mesh;
    Placement placement;
    Surface surface;
    bool fileColors = true; // shade with the mesh's own triangle colours where it has them
};

struct Camera {
    Vec3 eye{0, 1.2, 7.0};
    Vec3 target{0, 0, 0};
    Vec3 up{0, 1, 0};
    double fovY = 0.5; // radians
};

// The lighting model, applied to a sample after the shader has changed its channels:
//   direct    = color * diffuse * (ambient + key * max(0, N.L))
//             + specular * key * max(0, N.H)^(2^(1 + 10 (1 - roughness)))   (Blinn highlight)
//   lit       = direct + luminous * color
//   reflected = (1 - mirror) * lit + mirror * environment          (a constant environment)
//   final     = (1 - transparency) * reflected + transparency * background
// N is the unit shading normal, L the direction to the key light, H the half vector of L and
// the direction to the eye. Channel values are clamped into 0..1 first; the result is clamped
// and written to the image in the sRGB curve.
// The key light's direction in the camera's frame by default: above left, in front.
inline const Vec3 kKeyLight{-0.55, 0.75, 0.65};

struct Lighting {
    Vec3 toKey = normalize(kKeyLight);
    double key = 0.9;
    double ambient = 0.18;
    Vec3 environment{0.62, 0.66, 0.72};
    // Dark, so that a lit surface facing the camera stands out from it.
    Vec3 background{0.030, 0.034, 0.042};
};

struct Scene {
    std::vector<Object> objects;
    Camera camera;
    Lighting light;
    Vec3 viewSide{0, 0, 1}; // the camera stands on this side of the objects (before its tilt)
    // Set by frameView: the share of the frame's width and height the objects' bounds span (1:
    // the whole frame less its margins); a flat model seen edge-on spans almost none of one.
    double spanX = 0.0, spanY = 0.0;

    // Turns every object by `angle` radians about its own vertical axis (a turntable frame).
    void turn(double angle);
};

// The turn, in radians, of frame `frame` of a turntable of `frames` (one whole turn): every
// program that renders a turntable takes it from here, so their frames agree bit for bit.
double turntableAngle(int frame, int frames);

// The objects of `scene` turned in place for frame `frame` of a turntable of `frames`, and
// turned back exactly as they were when this ends (not copied: a copy of a big mesh would
// double the memory). `frames` 0 turns nothing.
class TurntableTurn {
public:
    TurntableTurn(Scene &scene, int frame, int frames);
    ~TurntableTurn();
    TurntableTurn(const TurntableTurn &) = delete;
    TurntableTurn &operator=(const TurntableTurn &) = delete;

private:
    Scene &scene_;
    std::vector<double> turns_;
};

// A sphere, a torus and a rounded box side by side on a dark background, framed for 640 x 400.
Scene defaultScene();

// One mesh turned about its centre; its object coordinates stay those of the file.
Scene meshScene(Mesh mesh, Orientation orientation = kYUp);
// The same view with one object per material name of the mesh (those without triangles left
// out), each named after its material, as a host keeps one instance per surface; they turn
// together about the whole mesh's centre.
Scene meshSurfacesScene(const Mesh &mesh, Orientation orientation = kYUp);

// Where the camera stands, relative to the view a scene was made with.
struct ViewOptions {
    double turn = 0.0; // degrees the objects turn about their vertical axes (counter-clockwise from above)
    double tilt = 12.0; // degrees the camera looks down on the objects' centre
    double fov = 32.0; // degrees across the image's smaller side
    double zoom = 1.0; // > 1 moves closer than the fit
    double margin = 0.06; // share of each half of the frame left free around the objects
    // The camera circles the objects' centre at a distance that holds their bounding sphere in
    // the frame, whatever the turn and tilt (an orbiting viewer): `turn` moves the camera, not
    // each object about its own axis, and `zoom` divides the distance.
    bool orbit = false;
};

// Turns the objects, places the camera on the scene's view side raised by `tilt`, and moves it
// to where every vertex fits the `width` x `height` frame (with `turnSteps` > 1, at every step of
// a full turn too: a turntable then keeps one camera) with the fitted bounds in the middle: the
// margins left and right are equal, and so are those above and below. The key light keeps its
// place relative to the camera: `toKey` in the camera's frame (x right, y up, z toward the viewer).
// With `orbit`, the camera stands as that option says instead, and `turnSteps` is not used.
void frameView(Scene &scene, const ViewOptions &options, int width, int height, int turnSteps = 1,
               Vec3 toKey = kKeyLight);

} // namespace renderer
