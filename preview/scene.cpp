/*
 * Builds the scenes to draw: three ready-made shapes, or a mesh either whole as one object or
 * split into one object per surface name. Both mesh scenes share one camera and one fitting rule,
 * so a mesh is scaled and placed alike in each. A placement keeps its rotation as angles, which
 * become sines and cosines before any vector is rotated.
 */
#include "preview/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace preview {

Rotation Placement::rotation() const { return {std::cos(tiltX), std::sin(tiltX), std::cos(turnY), std::sin(turnY)}; }

// Tilts about x first, then turns about y; the order matters. With both angles a quarter turn, (0,
// 1, 0) tilts to (0, 0, 1) and turns to (1, 0, 0); turning first would end at (0, 0, 1).
Vec3 Rotation::apply(Vec3 v) const {
    const Vec3 t{v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z};
    return {cy * t.x + sy * t.z, t.y, -sy * t.x + cy * t.z};
}

// Adds to the present angle, in radians, so repeated calls accumulate; translations stay as they
// are.
void Scene::turn(double angle) {
    for (Object &o : objects)
        o.placement.turnY += angle;
}

Scene defaultScene() {
    Scene s;
    s.camera = Camera{{0, 1.5, 7.6}, {0, -0.05, 0}, {0, 1, 0}, 0.55};

    Object ball{"sphere", sphere(1.0, 128, 64), {}, {}};
    ball.placement.translation = {-2.25, 0, 0};
    ball.surface.color = {0.86, 0.83, 0.78};

    Object ring{"torus", torus(0.78, 0.32, 160, 64), {}, {}};
    ring.placement.tiltX = 1.05;
    ring.placement.turnY = -0.35;
    ring.placement.translation = {0, 0.05, 0.3};
    ring.surface.color = {0.62, 0.72, 0.86};
    ring.surface.specular = 0.6;
    ring.surface.roughness = 0.3;

    Object box{"rounded box", roundedBox({0.55, 0.55, 0.55}, 0.25, 48), {}, {}};
    box.placement.tiltX = 0.25;
    box.placement.turnY = 0.42;
    box.placement.translation = {2.25, 0, 0};
    box.surface.color = {0.72, 0.82, 0.66};
    box.surface.specular = 0.25;

    s.objects = {std::move(ball), std::move(ring), std::move(box)};
    return s;
}

namespace {

// Fits the mesh's bounding sphere into the view; the shader still sees file coordinates.
Placement fitted(const Mesh &mesh) {
    Placement p;
    // The radius must be above zero. A radius of 4 gives scale 0.4, and a centre at x = 10 then
    // needs translation -4, since the centre is scaled too.
    p.scale = 1.6 / mesh.radius();
    p.translation = -(p.scale * mesh.centre());
    return p;
}

const Camera kMeshCamera{{0, 1.2, 6.0}, {0, 0, 0}, {0, 1, 0}, 0.62};

} // namespace

Scene meshScene(Mesh mesh) {
    Scene s;
    Object o{"mesh", std::move(mesh), {}, {}};
    // Measured on `o.mesh`, because `mesh` has already been moved from.
    o.placement = fitted(o.mesh);
    s.camera = kMeshCamera;
    s.objects.push_back(std::move(o));
    return s;
}

Scene meshSurfacesScene(const Mesh &mesh) {
    Scene whole;
    whole.camera = kMeshCamera;
    // Fitted once to the whole mesh, so the parts keep their places relative to each other.
    const Placement fit = fitted(mesh);
    for (size_t material = 0; material < mesh.materials.size(); ++material) {
        const std::string &name = mesh.materials[material];
        // Materials of one name (an importer may make one per layer) are one surface.
        if (std::find(mesh.materials.begin(), mesh.materials.begin() + static_cast<std::ptrdiff_t>(material), name) !=
            mesh.materials.begin() + static_cast<std::ptrdiff_t>(material))
            continue;
        Object o{name, {}, fit, {}};
        // Each object keeps only the vertices its triangles use.
        std::vector<uint32_t> remap(mesh.positions.size(), UINT32_MAX);
        for (size_t t = 0; t < mesh.triangles.size(); ++t) {
            // Compares names, not indices: with materials A, B, A the first pass takes the
            // triangles of 0 and 2, and index 2 is skipped above.
            if (mesh.materials[mesh.triangleMaterials[t]] != name)
                continue;
            std::array<uint32_t, 3> tri{};
            for (int k = 0; k < 3; ++k) {
                // A reference, so the number given on first use is remembered: triangles {5, 9, 2}
                // and {9, 5, 4} become {0, 1, 2} and {1, 0, 3}.
                uint32_t &v = remap[mesh.triangles[t][static_cast<size_t>(k)]];
                if (v == UINT32_MAX) {
                    v = static_cast<uint32_t>(o.mesh.positions.size());
                    o.mesh.positions.push_back(mesh.positions[mesh.triangles[t][static_cast<size_t>(k)]]);
                    o.mesh.normals.push_back(mesh.normals[mesh.triangles[t][static_cast<size_t>(k)]]);
                }
                tri[static_cast<size_t>(k)] = v;
            }
            o.mesh.triangles.push_back(tri);
        }
        // A name without triangles makes no object; a mesh without materials gives a scene with no
        // objects.
        if (!o.mesh.triangles.empty())
            whole.objects.push_back(std::move(o));
    }
    return whole;
}

const std::vector<std::pair<const char *, double>> &showcaseSettings() {
    static const std::vector<std::pair<const char *, double>> kSettings = {
        {"edgeColor.r", 235}, {"edgeColor.g", 70},  {"edgeColor.b", 0},
        {"start", 0.0},       {"width", 0.3},       {"falloff", 0.3},     {"dissolve", 0.0},
        {"lineRoughness", 1}, {"lineSize.x", 0.25}, {"lineSize.y", 0.25}, {"lineSize.z", 0.25},
        {"lineContrast", 0.9}, {"lineLevel", 0.45},
        {"fallRoughness", 1}, {"gradiate", 1},      {"fallSize.x", 0.3},  {"fallSize.y", 0.3},
        {"fallSize.z", 0.3},  {"fallContrast", 0.7}, {"fallLevel", 0.35},
        {"channels.Color", 1}, {"channels.Luminosity", 1},
    };
    return kSettings;
}

} // namespace preview
