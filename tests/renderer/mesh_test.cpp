// Mesh files and the normals made for them: a shared-vertex cube stays a box, a torus gets its
// true normals, and the normals do not depend on the thread count.
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "renderer/mesh.h"
#include "renderer/normals.h"

namespace {

using renderer::Mesh;
using renderer::Vec3;

const std::string kFixtures = HALORIM_FIXTURES;

double degreesBetween(Vec3 a, Vec3 b) {
    const double c = renderer::dot(renderer::normalize(a), renderer::normalize(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// A torus of `segments` x `sides` without its own normals, and the largest angle between the
// made normals and the true ones.
double torusError(int segments, int sides, double maxAngle) {
    Mesh m = renderer::torus(1.0, 0.35, segments, sides);
    // The seam's rings at 2 pi repeat those at 0 to the bit, as a file written from one ring
    // would (sin(2 pi) is not 0 in doubles).
    const size_t row = static_cast<size_t>(segments) + 1;
    for (size_t s = 0; s <= static_cast<size_t>(sides); ++s)
        for (size_t g = 0; g < row; ++g)
            if (s == static_cast<size_t>(sides) || g + 1 == row)
                m.positions[s * row + g] = m.positions[(s % sides) * row + g % segments];
    m.normals.clear();
    renderer::buildSmoothNormals(m, maxAngle);
    double worst = 0;
    for (size_t v = 0; v < m.positions.size(); ++v) {
        const Vec3 p = m.positions[v];
        const Vec3 ring = renderer::normalize({p.x, 0, p.z});
        worst = std::max(worst, degreesBetween(m.normals[v], p - ring));
    }
    return worst;
}

TEST(SmoothNormals, TorusGetsItsTrueNormals) {
    // The grid's seam repeats a ring of positions: they must weld, or the seam shows.
    EXPECT_LT(torusError(96, 48, renderer::kSmoothingAngle), 0.5);
    EXPECT_LT(torusError(96, 48, 180.0), 0.5);
}

TEST(SmoothNormals, SharedVertexCubeStaysABox) {
    std::string error;
    for (bool smooth : {false, true}) {
        const std::optional<Mesh> m = renderer::loadMesh(kFixtures + "/cube.ply", error, {smooth});
        ASSERT_TRUE(m) << error;
        ASSERT_EQ(m->triangles.size(), 12u);
        if (smooth) {
            // Every edge smoothed: one vertex per corner, its normal pointing out of the corner
            // (the two triangles of a face weigh by area, so not exactly along the diagonal).
            ASSERT_EQ(m->positions.size(), 8u);
            for (size_t v = 0; v < 8; ++v)
                EXPECT_LT(degreesBetween(m->normals[v], m->positions[v]), 54.8) << v;
            continue;
        }
        // Each face its own four vertices, every normal the face's.
        ASSERT_EQ(m->positions.size(), 24u);
        for (const auto &t : m->triangles) {
            const Vec3 face = renderer::cross(m->positions[t[1]] - m->positions[t[0]],
                                              m->positions[t[2]] - m->positions[t[0]]);
            for (uint32_t v : t)
                EXPECT_EQ(degreesBetween(m->normals[v], face), 0.0);
        }
    }
}

TEST(SmoothNormals, SameBitsWhateverTheThreadCount) {
    // Big enough that oneTBB splits every loop; a torus with a bumpy radius so that sums differ
    // in their last bits when taken in another order.
    Mesh base = renderer::torus(1.0, 0.35, 400, 200);
    for (size_t v = 0; v < base.positions.size(); ++v)
        base.positions[v] = (1.0 + 0.01 * std::sin(static_cast<double>(v) * 0.37)) * base.positions[v];
    base.normals.clear();
    Mesh one = base, many = base;
    {
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        renderer::buildSmoothNormals(one);
    }
    renderer::buildSmoothNormals(many);
    ASSERT_EQ(one.positions.size(), many.positions.size());
    ASSERT_EQ(one.triangles, many.triangles);
    for (size_t v = 0; v < one.normals.size(); ++v) {
        ASSERT_EQ(one.normals[v].x, many.normals[v].x) << v;
        ASSERT_EQ(one.normals[v].y, many.normals[v].y) << v;
        ASSERT_EQ(one.normals[v].z, many.normals[v].z) << v;
        ASSERT_EQ(one.positions[v].x, many.positions[v].x) << v;
    }
}

} // namespace
