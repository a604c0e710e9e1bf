// Mesh files and the normals made for them: a shared-vertex cube stays a box, a torus gets its
// true normals, and the normals do not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "renderer/mapped_file.h"
#include "renderer/mesh.h"
#include "renderer/mesh_readers.h"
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

// The file's triangles as a sorted list, each one its corners' positions starting from the
// smallest, so the list ignores the order of triangles and vertices but not winding. Positions
// are snapped to a grid far finer than any model's detail (2^-12 of its radius), so that the
// last-bit differences of assimp's number parser do not count.
std::vector<std::array<int64_t, 9>> triangleSet(const Mesh &m) {
    const double cell = m.radius() / 4096.0;
    std::vector<std::array<int64_t, 9>> out;
    for (const auto &t : m.triangles) {
        std::array<std::array<int64_t, 3>, 3> c;
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = m.positions[t[k]];
            c[k] = {std::llround(p.x / cell), std::llround(p.y / cell), std::llround(p.z / cell)};
        }
        const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
        std::array<int64_t, 9> key;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                key[k * 3 + j] = c[(first + k) % 3][j];
        out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each reader of ours against assimp on the package's models of its format: the same triangles.
class SameTrianglesAsAssimp : public ::testing::TestWithParam<const char *> {};

TEST_P(SameTrianglesAsAssimp, OnThePackageModel) {
    const std::string path = GetParam();
    ASSERT_NE(renderer::readerFor(path), "assimp");
    std::string error;
    std::optional<Mesh> ours = renderer::loadMesh(path, error);
    ASSERT_TRUE(ours) << error;
    std::optional<Mesh> theirs = renderer::readWithAssimp(path, error, true);
    ASSERT_TRUE(theirs && renderer::finishMesh(*theirs, path, error, {})) << error;
    EXPECT_EQ(ours->triangles.size(), theirs->triangles.size());
    EXPECT_TRUE(triangleSet(*ours) == triangleSet(*theirs));
    EXPECT_EQ(ours->vertexColors.empty(), theirs->vertexColors.empty());
    // assimp makes up a white material for PLY files and for glTF primitives without one; ours
    // give them none, so the same surface shows the same colour in every format.
    if (renderer::readerFor(path) == "obj") {
        EXPECT_EQ(ours->triangleColors.empty(), theirs->triangleColors.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Obj, SameTrianglesAsAssimp,
                         ::testing::Values("/usr/share/assimp/models/OBJ/WusonOBJ.obj",
                                           "/usr/share/assimp/models/OBJ/box.obj",
                                           "/usr/share/assimp/models/OBJ/box_longline.obj",
                                           "/usr/share/assimp/models/OBJ/box_mat_with_spaces.obj",
                                           "/usr/share/assimp/models/OBJ/box_without_lineending.obj",
                                           "/usr/share/assimp/models/OBJ/concave_polygon.obj",
                                           "/usr/share/assimp/models/OBJ/cube_mtllib_after_g.obj",
                                           "/usr/share/assimp/models/OBJ/cube_usemtl.obj",
                                           "/usr/share/assimp/models/OBJ/cube_with_vertexcolors.obj",
                                           "/usr/share/assimp/models/OBJ/cube_with_vertexcolors_uni.obj",
                                           "/usr/share/assimp/models/OBJ/empty_mat.obj",
                                           "/usr/share/assimp/models/OBJ/multiple_spaces.obj",
                                           "/usr/share/assimp/models/OBJ/regr01.obj",
                                           "/usr/share/assimp/models/OBJ/regr_3429812.obj",
                                           "/usr/share/assimp/models/OBJ/space_in_material_name.obj",
                                           "/usr/share/assimp/models/OBJ/spider.obj",
                                           "/usr/share/assimp/models/OBJ/testmixed.obj"));
INSTANTIATE_TEST_SUITE_P(Ply, SameTrianglesAsAssimp,
                         ::testing::Values("/usr/share/assimp/models/PLY/Wuson.ply",
                                           "/usr/share/assimp/models/PLY/cube.ply",
                                           "/usr/share/assimp/models/PLY/cube_binary.ply",
                                           "/usr/share/assimp/models/PLY/cube_uv.ply",
                                           "/usr/share/assimp/models/PLY/float-color.ply"));
// nodes.glb: translation, rotation, scale and a matrix on nested nodes, a strip, a material.
// 2CylinderEngine differs in rounding only (assimp places vertices with float matrices, ours with
// doubles), which moves a few corners across the hash's grid.
INSTANTIATE_TEST_SUITE_P(Gltf, SameTrianglesAsAssimp,
                         ::testing::Values("/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf",
                                           "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                                           "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
                                           "/usr/share/assimp/models/glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
                                           "/usr/share/assimp/models/glTF2/cameras/Cameras.gltf",
                                           "/usr/share/assimp/models/glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
                                           "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf",
                                           "/usr/share/assimp/models/glTF2/textureTransform/TextureTransformTest.gltf",
                                           "/usr/share/assimp/models/glTF2/draco/2CylinderEngine.gltf",
                                           HALORIM_FIXTURES "/nodes.glb"));

// OBJ numbers parse correctly rounded: the same floats as glibc's strtof (which rounds
// correctly), on the package's model and on numbers with more digits than a float holds.
TEST(ObjReader, PositionsAreCorrectlyRounded) {
    std::string text;
    uint64_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        char line[160];
        // Long mantissas and exponents both ways, where a sloppy parser rounds the wrong way.
        std::snprintf(line, sizeof line, "v %.17g %.12ge%d -%.9g\n", static_cast<double>(state >> 11) / 9007199254740992.0,
                      static_cast<double>(state >> 30) / 1e5, static_cast<int>(state % 60) - 30,
                      static_cast<double>(state % 1000003) / 7.0);
        text += line;
    }
    text += "f 1 2 3\n";
    std::ifstream wuson("/usr/share/assimp/models/OBJ/WusonOBJ.obj", std::ios::binary);
    const std::string model((std::istreambuf_iterator<char>(wuson)), std::istreambuf_iterator<char>());
    for (const std::string &file : {text, model}) {
        std::string error;
        const std::optional<Mesh> m = renderer::readObj(file.data(), file.size(), "test.obj", "", false, error);
        ASSERT_TRUE(m) << error;
        std::istringstream lines(file);
        std::string line;
        size_t v = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("v ", 0) != 0)
                continue;
            const char *p = line.c_str() + 2;
            char *end = nullptr;
            const float x = std::strtof(p, &end), y = std::strtof(end, &end), z = std::strtof(end, &end);
            ASSERT_LT(v, m->positions.size());
            EXPECT_EQ(static_cast<float>(m->positions[v].x), x) << line;
            EXPECT_EQ(static_cast<float>(m->positions[v].y), y) << line;
            EXPECT_EQ(static_cast<float>(m->positions[v].z), z) << line;
            ++v;
        }
        EXPECT_EQ(v, m->positions.size());
    }
}

// What the OBJ reader takes from a file, each on a small text: continuations, negative indices,
// concave polygons, lines and points, vertex colours.
TEST(ObjReader, ReadsWhatAssimpTookFromTheFile) {
    struct Case {
        const char *name, *text;
        size_t triangles;
        bool colors;
    };
    const Case cases[] = {
        {"continued lines", "v 0 0 0\nv 1 0 \\\n 0\nv 0 1 0\nf 1 \\\r\n 2 3\n", 1, false},
        {"negative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 1 1 0\nf -3 -2 -1\n", 2, false},
        {"lines and points", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\np 3\nf 1 2\nf 1 2 3\n", 1, false},
        {"vertex colours", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n", 1, true},
        {"with texture and normal indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n", 1,
         false},
    };
    for (const Case &c : cases) {
        std::string error;
        const std::string text = c.text;
        const std::optional<Mesh> m = renderer::readObj(text.data(), text.size(), "t.obj", "", true, error);
        ASSERT_TRUE(m) << c.name << ": " << error;
        EXPECT_EQ(m->triangles.size(), c.triangles) << c.name;
        EXPECT_EQ(m->vertexColors.empty(), !c.colors) << c.name;
    }
    // A concave L-shaped hexagon: its triangles cover its area exactly (a fan from the first
    // corner would cover the notch and twice the rest).
    const std::string shape = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\n";
    std::string error;
    for (int turn = 0; turn < 6; ++turn) {
        // The same outline started at each corner.
        std::string text = shape.substr(0, shape.find('f')) + "f";
        for (int k = 0; k < 6; ++k)
            text += " " + std::to_string((k + turn) % 6 + 1);
        text += "\n";
        const std::optional<Mesh> m = renderer::readObj(text.data(), text.size(), "t.obj", "", true, error);
        ASSERT_TRUE(m) << error;
        ASSERT_EQ(m->triangles.size(), 4u);
        double area = 0;
        for (const auto &t : m->triangles) {
            const Vec3 n = renderer::cross(m->positions[t[1]] - m->positions[t[0]], m->positions[t[2]] - m->positions[t[0]]);
            EXPECT_GT(n.z, 0) << "every triangle winds as the outline does, start " << turn;
            area += 0.5 * n.z;
        }
        EXPECT_DOUBLE_EQ(area, 3.0) << "start " << turn;
    }
}

} // namespace

namespace {

// An import reports its phases in order to the caller: reading, then the normals it makes with
// the triangle count, and an empty phase when it has ended.
TEST(ImportProgress, PhasesComeInOrderAndEnd) {
    const std::string path = ::testing::TempDir() + "/progress.obj";
    {
        std::ofstream out(path);
        out << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";
    }
    std::vector<std::pair<std::string, double>> seen;
    std::string error;
    const std::optional<Mesh> m = renderer::importMesh(
        path, {}, error, {}, [&](const std::string &phase, double fraction) { seen.emplace_back(phase, fraction); });
    ASSERT_TRUE(m) << error;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().first, "reading");
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const auto &p) { return p.first == "smooth normals for 2 triangles"; }));
    EXPECT_EQ(seen.back().first, "");
    for (const auto &[phase, fraction] : seen)
        EXPECT_TRUE(fraction >= 0 && fraction <= 1) << phase << " " << fraction;
}

} // namespace
