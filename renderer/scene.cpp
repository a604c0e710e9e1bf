#include "renderer/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>


namespace renderer {

namespace {

double component(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

bool validOrientation(const Orientation &o) {
    auto ok = [](int a) { return a != 0 && a >= -3 && a <= 3; };
    return ok(o.up) && ok(o.front) && std::abs(o.up) != std::abs(o.front);
}

Vec3 AxisMap::apply(Vec3 v) const {
    if (identity())
        return v;
    return {sign[0] * component(v, from[0]), sign[1] * component(v, from[1]), sign[2] * component(v, from[2])};
}

bool AxisMap::identity() const {
    return from[0] == 0 && from[1] == 1 && from[2] == 2 && sign[0] == 1.0 && sign[1] == 1.0 && sign[2] == 1.0;
}

AxisMap axisMapOf(const Orientation &o) {
    if (!validOrientation(o))
        return {};
    // World y is the file's up, world z the file's back (the front faces the camera on -z), and
    // world x completes a right-handed frame: x = y cross z.
    auto axis = [](int a) {
        Vec3 v;
        (std::abs(a) == 1 ? v.x : std::abs(a) == 2 ? v.y : v.z) = a > 0 ? 1.0 : -1.0;
        return v;
    };
    const Vec3 y = axis(o.up), z = -axis(o.front), x = cross(y, z);
    AxisMap m;
    const Vec3 rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (component(rows[i], k) != 0.0) {
                m.from[i] = k;
                m.sign[i] = component(rows[i], k);
            }
    return m;
}

Rotation Placement::rotation() const {
    return {std::cos(tiltX), std::sin(tiltX), std::cos(turnY), std::sin(turnY), axes};
}

Vec3 Rotation::apply(Vec3 v) const {
    v = axes.apply(v);
    const Vec3 t{v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z};
    return {cy * t.x + sy * t.z, t.y, -sy * t.x + cy * t.z};
}

void Scene::turn(double angle) {
    // Each object about its own pivot: the objects stay where they are and turn in place.
    for (Object &o : objects)
        o.placement.turnY += angle;
}

double turntableAngle(int frame, int frames) { return 2.0 * std::numbers::pi * frame / std::max(frames, 1); }

TurntableTurn::TurntableTurn(Scene &scene, int frame, int frames) : scene_(scene) {
    if (frames <= 0)
        return;
    for (const Object &o : scene.objects)
        turns_.push_back(o.placement.turnY);
    scene.turn(turntableAngle(frame, frames));
}

TurntableTurn::~TurntableTurn() {
    for (size_t i = 0; i < turns_.size() && i < scene_.objects.size(); ++i)
        scene_.objects[i].placement.turnY = turns_[i];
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
Placement fitted(const Mesh &mesh, Orientation orientation) {
    Placement p;
    p.scale = 1.6 / mesh.radius();
    p.pivot = mesh.centre();
    p.axes = axisMapOf(orientation);
    return p;
}

} // namespace

Scene meshScene(Mesh mesh, Orientation orientation) {
    Scene s;
    Object o{"mesh", std::move(mesh), {}, {}};
    o.placement = fitted(o.mesh, orientation);
    s.viewSide = {0, 0, -1};
    s.objects.push_back(std::move(o));
    frameView(s, {}, 640, 400);
    return s;
}

Scene meshSurfacesScene(const Mesh &mesh, Orientation orientation) {
    Scene whole;
    whole.viewSide = {0, 0, -1};
    const Placement fit = fitted(mesh, orientation);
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
                    if (!mesh.vertexColors.empty())
                        o.mesh.vertexColors.push_back(mesh.vertexColors[mesh.triangles[t][static_cast<size_t>(k)]]);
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

namespace {

// One direction of the framing: the points' coordinate across it (a) and their depth toward the
// camera (c), kept as the corners of their convex hull in (a, c).
class Framing {
public:
    Framing(const std::vector<Vec3> &points, double Vec3::*across) {
        // Points inside the octagon of the extreme points in eight directions are no corner of
        // the hull: dropping them first leaves little to sort, even for a turntable of a large mesh.
        static constexpr double kDirections[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                                     {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        std::pair<double, double> corner[8];
        double best[8];
        for (int d = 0; d < 8; ++d)
            best[d] = -1e300;
        for (const Vec3 &v : points)
            for (int d = 0; d < 8; ++d) {
                const double score = kDirections[d][0] * (v.*across) + kDirections[d][1] * v.z;
                if (score > best[d])
                    best[d] = score, corner[d] = {v.*across, v.z};
            }
        // Strictly inside every edge of the octagon (edges of one corner twice are no edge); with
        // fewer than three corners nothing is inside.
        int edges = 0;
        for (int d = 0; d < 8; ++d)
            edges += corner[d] != corner[(d + 1) % 8];
        auto inside = [&](double a, double c) {
            if (edges < 3)
                return false;
            for (int d = 0; d < 8; ++d) {
                const auto &[a0, c0] = corner[d];
                const auto &[a1, c1] = corner[(d + 1) % 8];
                if ((a0 != a1 || c0 != c1) && (a1 - a0) * (c - c0) - (c1 - c0) * (a - a0) <= 0)
                    return false;
            }
            return true;
        };
        std::vector<std::pair<double, double>> p;
        for (const Vec3 &v : points)
            if (!inside(v.*across, v.z))
                p.emplace_back(v.*across, v.z);
        std::sort(p.begin(), p.end());
        p.erase(std::unique(p.begin(), p.end()), p.end());
        // Andrew's monotone chain: lower then upper hull.
        auto turn = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                       const std::pair<double, double> &b) {
            return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
        };
        std::vector<std::pair<double, double>> h(2 * p.size() + 1);
        size_t k = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0)
                --k;
            h[k++] = p[i];
        }
        for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0)
                --k;
            h[k++] = p[i];
        }
        h.resize(p.size() < 3 ? p.size() : k - 1);
        hull_ = std::move(h);
    }
    // The hull's corners, sorted.
    std::vector<std::pair<double, double>> corners() const {
        std::vector<std::pair<double, double>> c = hull_;
        std::sort(c.begin(), c.end());
        return c;
    }
    double nearest() const {
        double c = -1e300;
        for (const auto &[a, d] : hull_)
            c = std::max(c, d);
        return c;
    }
    double farthest() const {
        double c = 1e300;
        for (const auto &[a, d] : hull_)
            c = std::min(c, d);
        return c;
    }
    // The eye's coordinate across at which, from depth ec, the picture's two margins are equal:
    // the sum of the outermost positions falls as the eye moves across, so halving finds it.
    double centred(double ec) const {
        double lo = 1e300, hi = -1e300;
        for (const auto &[a, c] : hull_)
            lo = std::min(lo, a), hi = std::max(hi, a);
        for (int i = 0; i < 200 && lo < hi; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (mid <= lo || mid >= hi)
                break;
            const auto [x0, x1] = extent(mid, ec);
            (x0 + x1 > 0 ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    // Half the picture's extent from depth ec, the eye centred.
    double halfSpan(double ec) const {
        const auto [x0, x1] = extent(centred(ec), ec);
        return 0.5 * (x1 - x0);
    }

private:
    std::pair<double, double> extent(double ea, double ec) const {
        double x0 = 1e300, x1 = -1e300;
        for (const auto &[a, c] : hull_) {
            const double x = (a - ea) / std::max(ec - c, 1e-300);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
        return {x0, x1};
    }
    std::vector<std::pair<double, double>> hull_;
};

// Cuts `points` to those that are a corner of their hull across (x, z) or up (y, z): the only
// points the framing's results depend on, since the hull of points and more is the hull of
// their corners and the rest.
void keepHullCorners(std::vector<Vec3> &points) {
    const std::vector<std::pair<double, double>> across = Framing(points, &Vec3::x).corners(),
                                                 upward = Framing(points, &Vec3::y).corners();
    std::erase_if(points, [&](const Vec3 &v) {
        return !std::binary_search(across.begin(), across.end(), std::pair{v.x, v.z}) &&
               !std::binary_search(upward.begin(), upward.end(), std::pair{v.y, v.z});
    });
}

} // namespace

void frameView(Scene &scene, const ViewOptions &options, int width, int height, int turnSteps, Vec3 toKey) {
    constexpr double kDegree = std::numbers::pi / 180.0;
    if (!options.orbit)
        scene.turn(options.turn * kDegree);
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The camera frame: on the view side (turned the other way about the vertical for an orbit,
    // so the objects seem to turn as --turn says), raised by the tilt.
    Vec3 side = normalize(scene.viewSide);
    if (options.orbit) {
        const double a = -options.turn * kDegree;
        side = Vec3{std::cos(a) * side.x + std::sin(a) * side.z, side.y, -std::sin(a) * side.x + std::cos(a) * side.z};
    }
    const double t = std::clamp(options.tilt, -89.0, 89.0) * kDegree;
    const Vec3 back = normalize(std::cos(t) * side + Vec3{0, std::sin(t), 0});
    const Vec3 right = normalize(cross(Vec3{0, 1, 0}, back));
    const Vec3 up = cross(back, right);
    // Half-extents of the frame at distance 1, less the margin.
    const double fov = std::clamp(options.fov, 1.0, 170.0) * kDegree;
    const double smaller = std::tan(0.5 * fov);
    const double tanX = (width >= height ? smaller * width / height : smaller) * (1.0 - options.margin);
    const double tanY = (width >= height ? smaller : smaller * height / width) * (1.0 - options.margin);

    // Every vertex (of every turn step) in the camera's frame: a across, b up, c toward the
    // camera. Seen from an eye at (ea, eb, ec) it shows at x = (a - ea) / (ec - c) and
    // y = (b - eb) / (ec - c) on the image plane at distance 1.
    // A turntable's steps are cut to their hulls' corners one by one: every point of every step
    // at once took gigabytes (3600 frames of a mesh of 200,000 vertices: about 40 GB).
    const int steps = options.orbit ? 1 : std::max(turnSteps, 1);
    std::vector<Vec3> points, corners;
    for (int k = 0; k < steps; ++k) {
        for (const Object &o : scene.objects) {
            Placement turned = o.placement;
            turned.turnY += 2.0 * std::numbers::pi * k / steps;
            const Rotation r = turned.rotation();
            // A sample of a very large mesh: the margin covers what it misses.
            const size_t stride = std::max<size_t>(1, o.mesh.positions.size() / 200000);
            for (size_t i = 0; i < o.mesh.positions.size(); i += stride) {
                const Vec3 w = turned.toWorld(o.mesh.positions[i], r);
                points.push_back({dot(w, right), dot(w, up), dot(w, back)});
            }
        }
        if (steps > 1) {
            keepHullCorners(points);
            corners.insert(corners.end(), points.begin(), points.end());
            points.clear();
        }
    }
    if (steps > 1)
        points = std::move(corners);
    Vec3 eye = 7.0 * back, target;
    if (options.orbit && !points.empty()) {
        // The bounds' centre and the sphere about it that holds every point: from a distance at
        // which that sphere fits the smaller half-angle, no turn or tilt leaves the frame.
        Vec3 lo = points[0], hi = points[0];
        for (const Vec3 &p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        const Vec3 mid = 0.5 * (lo + hi);
        double radius = 0;
        for (const Vec3 &p : points)
            radius = std::max(radius, length(p - mid));
        radius = std::max(radius, 1e-9);
        const double distance = radius / std::sin(std::atan(std::min(tanX, tanY)));
        target = mid.x * right + mid.y * up + mid.z * back;
        eye = target + (distance / std::max(options.zoom, 1e-3)) * back;
        // How much of the frame the objects span from that distance (before the zoom).
        const double frame = 1.0 / (1.0 - options.margin);
        double x = 0, y = 0;
        for (const Vec3 &p : points) {
            const double depth = std::max(distance - (p.z - mid.z), 1e-300);
            x = std::max(x, std::fabs(p.x - mid.x) / depth);
            y = std::max(y, std::fabs(p.y - mid.y) / depth);
        }
        scene.spanX = x / (tanX * frame);
        scene.spanY = y / (tanY * frame);
    } else if (!points.empty()) {
        // The outermost point across or up is always a corner of the convex hull of the points
        // in (a, c) or (b, c): only those few are searched.
        const Framing across(points, &Vec3::x), upward(points, &Vec3::y);
        const double nearest = across.nearest(), middle = 0.5 * (nearest + across.farthest());
        const double clearance = 1e-6 * std::max(1.0, std::fabs(nearest));
        // How far the picture spans, as a share of the frame, with the eye at depth ec moved
        // across and up so that the margins on opposite sides are equal.
        auto fit = [&](double ec) { return std::max(across.halfSpan(ec) / tanX, upward.halfSpan(ec) / tanY); };
        double lo = nearest + clearance, hi = lo + 1.0;
        while (fit(hi) > 1.0 && hi < 1e300)
            hi = nearest + 2.0 * (hi - nearest);
        if (fit(lo) <= 1.0)
            hi = lo;
        for (int i = 0; i < 100 && lo < hi && lo + 1e-12 * std::fabs(hi) < hi; ++i) {
            const double mid = 0.5 * (lo + hi);
            (fit(mid) > 1.0 ? lo : hi) = mid;
        }
        const double ec = hi;
        const double ea = across.centred(ec), eb = upward.centred(ec);
        target = ea * right + eb * up + middle * back;
        eye = target + ((ec - middle) / std::max(options.zoom, 1e-3)) * back;
        // How much of the frame the objects span (before the zoom).
        const double frame = 1.0 / (1.0 - options.margin);
        scene.spanX = across.halfSpan(ec) / (tanX * frame);
        scene.spanY = upward.halfSpan(ec) / (tanY * frame);
    }
    scene.camera = Camera{eye, target, {0, 1, 0}, 2.0 * std::atan(tanY / (1.0 - options.margin))};
    // The key light stays where toKey puts it, as the camera sees it.
    scene.light.toKey = normalize(toKey.x * right + toKey.y * up + toKey.z * back);
}

} // namespace renderer
