#include "renderer/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace renderer {

Rotation Placement::rotation() const { return {std::cos(tiltX), std::sin(tiltX), std::cos(turnY), std::sin(turnY)}; }

Vec3 Rotation::apply(Vec3 v) const {
    const Vec3 t{v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z};
    return {cy * t.x + sy * t.z, t.y, -sy * t.x + cy * t.z};
}

void Scene::turn(double angle) {
    // Each object about its own pivot: the objects stay where they are and turn in place.
    for (Object &o : objects)
        o.placement.turnY += angle;
}

Scene defaultScene() {
    Scene s;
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
    frameView(s, {}, 640, 400);
    return s;
}

namespace {

// Scaled to a radius of 1.6 about the mesh's centre; the shader still sees file coordinates.
Placement fitted(const Mesh &mesh, UpAxis up) {
    Placement p;
    p.scale = 1.6 / mesh.radius();
    p.pivot = mesh.centre();
    if (up == UpAxis::Z) {
        // +z up, and the -y side (the front of such files) toward the camera's side.
        p.tiltX = -0.5 * std::numbers::pi;
        p.turnY = std::numbers::pi;
    }
    return p;
}

} // namespace

Scene meshScene(Mesh mesh, UpAxis up) {
    Scene s;
    Object o{"mesh", std::move(mesh), {}, {}};
    o.placement = fitted(o.mesh, up);
    s.viewSide = {0, 0, -1};
    s.objects.push_back(std::move(o));
    frameView(s, {}, 640, 400);
    return s;
}

Scene meshSurfacesScene(const Mesh &mesh, UpAxis up) {
    Scene whole;
    whole.viewSide = {0, 0, -1};
    const Placement fit = fitted(mesh, up);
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
            if (mesh.materials[mesh.triangleMaterials[t]] != name)
                continue;
            std::array<uint32_t, 3> tri{};
            for (int k = 0; k < 3; ++k) {
                uint32_t &v = remap[mesh.triangles[t][static_cast<size_t>(k)]];
                if (v == UINT32_MAX) {
                    v = static_cast<uint32_t>(o.mesh.positions.size());
                    o.mesh.positions.push_back(mesh.positions[mesh.triangles[t][static_cast<size_t>(k)]]);
                    o.mesh.normals.push_back(mesh.normals[mesh.triangles[t][static_cast<size_t>(k)]]);
                }
                tri[static_cast<size_t>(k)] = v;
            }
            o.mesh.triangles.push_back(tri);
            if (!mesh.triangleColors.empty())
                o.mesh.triangleColors.push_back(mesh.triangleColors[t]);
        }
        if (!o.mesh.triangles.empty())
            whole.objects.push_back(std::move(o));
    }
    frameView(whole, {}, 640, 400);
    return whole;
}

void frameView(Scene &scene, const ViewOptions &options, int width, int height, int turnSteps) {
    constexpr double kDegree = std::numbers::pi / 180.0;
    scene.turn(options.turn * kDegree);
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Aim at the centre of the objects' bounds (as they stand now).
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const Object &o : scene.objects) {
        const Rotation r = o.placement.rotation();
        for (const Vec3 &p : o.mesh.positions) {
            const Vec3 w = o.placement.toWorld(p, r);
            lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
            hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
        }
    }
    const Vec3 target = lo.x <= hi.x ? 0.5 * (lo + hi) : Vec3{};
    // The camera frame: on the view side, raised by the tilt.
    const Vec3 side = normalize(scene.viewSide);
    const double t = std::clamp(options.tilt, -89.0, 89.0) * kDegree;
    const Vec3 back = normalize(std::cos(t) * side + Vec3{0, std::sin(t), 0});
    const Vec3 right = normalize(cross(Vec3{0, 1, 0}, back));
    const Vec3 up = cross(back, right);
    // Half-extents of the frame at distance 1, less the margin.
    const double fov = std::clamp(options.fov, 1.0, 170.0) * kDegree;
    const double smaller = std::tan(0.5 * fov);
    const double tanX = (width >= height ? smaller * width / height : smaller) * (1.0 - options.margin);
    const double tanY = (width >= height ? smaller : smaller * height / width) * (1.0 - options.margin);
    // Nearest distance from the target at which every vertex (of every turn step) is in frame.
    double distance = 0.0;
    const int steps = std::max(turnSteps, 1);
    for (int k = 0; k < steps; ++k) {
        for (const Object &o : scene.objects) {
            Placement turned = o.placement;
            turned.turnY += 2.0 * std::numbers::pi * k / steps;
            const Rotation r = turned.rotation();
            // A sample of a very large mesh: the margin covers what it misses.
            const size_t stride = std::max<size_t>(1, o.mesh.positions.size() / 200000);
            for (size_t i = 0; i < o.mesh.positions.size(); i += stride) {
                const Vec3 d = turned.toWorld(o.mesh.positions[i], r) - target;
                const double z = dot(d, back);
                distance = std::max({distance, z + std::fabs(dot(d, right)) / tanX, z + std::fabs(dot(d, up)) / tanY});
            }
        }
    }
    if (!(distance > 0.0))
        distance = 1.0;
    distance /= std::max(options.zoom, 1e-3);
    scene.camera = Camera{target + distance * back, target, {0, 1, 0}, 2.0 * std::atan(tanY / (1.0 - options.margin))};
    // The key light stays above left and in front, as the camera sees it.
    scene.light.toKey = normalize(-0.55 * right + 0.75 * up + 0.65 * back);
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

} // namespace renderer
