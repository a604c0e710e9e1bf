#include "renderer/polygon.h"

#include <algorithm>
#include <cmath>

namespace renderer {

void triangulatePolygon(const std::vector<PolygonCorner> &poly, const std::vector<Vec3> &pos,
                        std::vector<std::array<PolygonCorner, 3>> &out) {
    const size_t n = poly.size();
    auto at = [&](size_t i) { return pos[poly[i].v]; };
    if (n == 3) {
        out.push_back({poly[0], poly[1], poly[2]});
        return;
    }
    if (n == 4) {
        size_t start = 0;
        for (size_t i = 0; i < 4; ++i) {
            const Vec3 v = at(i);
            const Vec3 left = normalize(at((i + 3) % 4) - v), diag = normalize(at((i + 2) % 4) - v),
                       right = normalize(at((i + 1) % 4) - v);
            const double angle = std::acos(std::clamp(dot(left, diag), -1.0, 1.0)) +
                                 std::acos(std::clamp(dot(right, diag), -1.0, 1.0));
            if (angle > 3.14159265358979323846) {
                start = i;
                break;
            }
        }
        out.push_back({poly[start], poly[(start + 1) % 4], poly[(start + 2) % 4]});
        out.push_back({poly[start], poly[(start + 2) % 4], poly[(start + 3) % 4]});
        return;
    }
    // The polygon's normal (Newell), and its corners projected on the plane across its largest
    // axis, mirrored where that axis points away so the outline runs counter-clockwise.
    Vec3 normal{};
    for (size_t i = 0; i < n; ++i) {
        const Vec3 a = at(i), b = at((i + 1) % n);
        normal = normal + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    int ac = 0, bc = 1;
    double inv = normal.z;
    if (ax > ay) {
        if (ax > az)
            ac = 1, bc = 2, inv = normal.x;
    } else if (ay > az) {
        ac = 2, bc = 0, inv = normal.y;
    }
    if (inv < 0)
        std::swap(ac, bc);
    std::vector<std::array<double, 2>> flat(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3 p = at(i);
        const double c[3] = {p.x, p.y, p.z};
        flat[i] = {c[ac], c[bc]};
    }
    auto area2 = [&](size_t a, size_t b, size_t c) {
        return (flat[b][0] - flat[a][0]) * (flat[c][1] - flat[a][1]) - (flat[b][1] - flat[a][1]) * (flat[c][0] - flat[a][0]);
    };
    // Inside or on an edge (barycentric): assimp tests strictly inside, which lets a corner that
    // lies on the new diagonal through and folds the outline over.
    auto inside = [&](size_t a, size_t b, size_t c, size_t q) {
        const double v0x = flat[b][0] - flat[a][0], v0y = flat[b][1] - flat[a][1];
        const double v1x = flat[c][0] - flat[a][0], v1y = flat[c][1] - flat[a][1];
        const double v2x = flat[q][0] - flat[a][0], v2y = flat[q][1] - flat[a][1];
        const double d00 = v0x * v0x + v0y * v0y, d01 = v0x * v1x + v0y * v1y, d02 = v0x * v2x + v0y * v2y;
        const double d11 = v1x * v1x + v1y * v1y, d12 = v1x * v2x + v1y * v2y;
        const double inverse = 1 / (d00 * d11 - d01 * d01);
        const double u = (d11 * d02 - d01 * d12) * inverse, w = (d00 * d12 - d01 * d02) * inverse;
        return u >= 0 && w >= 0 && u + w <= 1;
    };
    // Ear clipping in assimp's order: the search for the next ear goes on from the corner after
    // the last one clipped; after two rounds without an ear the rest becomes a fan.
    std::vector<char> done(n, 0);
    size_t left = n, prev = n - 1, ear = 0, next = 0;
    while (left > 2) {
        int wrapped = 0;
        for (ear = next;; prev = ear, ear = next) {
            for (next = ear + 1; done[next >= n ? (next = 0) : next]; ++next) {
            }
            if (next < ear && ++wrapped == 2)
                break;
            if (area2(prev, ear, next) < 0)
                continue; // a reflex corner is no ear
            size_t q = 0;
            for (; q < n; ++q)
                if (flat[q] != flat[ear] && flat[q] != flat[next] && flat[q] != flat[prev] && inside(prev, ear, next, q))
                    break;
            if (q == n)
                break;
        }
        if (wrapped == 2) {
            std::vector<size_t> rest;
            for (size_t i = 0; i < n; ++i)
                if (!done[i])
                    rest.push_back(i);
            for (size_t k = 1; k + 1 < rest.size(); ++k)
                out.push_back({poly[rest[0]], poly[rest[k]], poly[rest[k + 1]]});
            return;
        }
        out.push_back({poly[prev], poly[ear], poly[next]});
        done[ear] = 1;
        --left;
        if (left == 3)
            break;
    }
    std::vector<size_t> rest;
    for (size_t i = 0; i < n; ++i)
        if (!done[i])
            rest.push_back(i);
    if (rest.size() == 3)
        out.push_back({poly[rest[0]], poly[rest[1]], poly[rest[2]]});
}

} // namespace renderer
