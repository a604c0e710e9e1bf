#include "preview/scene.h"

#include <cmath>
#include <numbers>

namespace preview {

Rotation Placement::rotation() const { return {std::cos(tiltX), std::sin(tiltX), std::cos(turnY), std::sin(turnY)}; }

Vec3 Rotation::apply(Vec3 v) const {
    const Vec3 t{v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z};
    return {cy * t.x + sy * t.z, t.y, -sy * t.x + cy * t.z};
}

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

Scene meshScene(Mesh mesh) {
    Scene s;
    Object o{"mesh", std::move(mesh), {}, {}};
    // Fit the mesh's bounding sphere into the view; the shader still sees file coordinates.
    const double r = o.mesh.radius();
    o.placement.scale = 1.6 / r;
    o.placement.translation = -(o.placement.scale * o.mesh.centre());
    s.camera = Camera{{0, 1.2, 6.0}, {0, 0, 0}, {0, 1, 0}, 0.62};
    s.objects.push_back(std::move(o));
    return s;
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
