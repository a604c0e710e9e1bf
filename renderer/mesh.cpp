/*
 * Makes triangle meshes, either from formulas (sphere, torus, rounded box) or from a file. The
 * shapes push grids of vertices with computed normals and let gridTriangles join them. For a file,
 * loadMesh picks a reader by extension, runs it on the mapped bytes or through assimp, and passes
 * what comes back through finishMesh, so a reader's mesh is not yet fully checked when it returns.
 * readWithAssimp joins the scene's meshes into one Mesh whose arrays grow in step, and empties an
 * optional array at the end when the file did not fill it.
 */
#include "renderer/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

#include "renderer/mapped_file.h"
#include "renderer/mesh_readers.h"
#include "renderer/normals.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace renderer {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

uint32_t u32(int v) { return static_cast<uint32_t>(v); }

// Triangles of a (columns + 1) x (rows + 1) vertex grid whose first vertex is `base`.
void gridTriangles(Mesh &m, uint32_t base, int columns, int rows) {
    const uint32_t stride = u32(columns + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // A row holds one vertex more than it has cells, so the vertex one row on is a +
            // stride. With base 10 and 2 columns, stride is 3, and the cell at row 1, column 0 has
            // a = 13, b = 14, d = 16, e = 17.
            const uint32_t a = base + u32(r) * stride + u32(c), b = a + 1, d = a + stride, e = d + 1;
            m.triangles.push_back({a, d, b});
            m.triangles.push_back({b, d, e});
        }
}

} // namespace

// The loops include their upper bounds: the last column repeats the places of the first to close
// the seam, and the first and last rings gather a whole row of vertices at a pole. gridTriangles
// relies on that full grid. Both counts are divisors and must be above zero.
Mesh sphere(double radius, int segments, int rings) {
    Mesh m;
    for (int r = 0; r <= rings; ++r) {
        const double theta = std::numbers::pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double phi = kTwoPi * s / segments;
            const Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            m.positions.push_back(radius * n);
            m.normals.push_back(n);
        }
    }
    gridTriangles(m, 0, segments, rings);
    return m;
}

Mesh torus(double major, double minor, int segments, int sides) {
    Mesh m;
    for (int s = 0; s <= sides; ++s) {
        const double v = kTwoPi * s / sides;
        for (int g = 0; g <= segments; ++g) {
            const double u = kTwoPi * g / segments;
            const Vec3 ring{std::cos(u), 0, std::sin(u)};
            // n leads from the tube's centre circle to its surface, and is unit because ring and
            // the y axis are perpendicular unit vectors. With major 2 and minor 0.5, u = v = 0
            // gives n = (1, 0, 0) and the position (2.5, 0, 0).
            const Vec3 n = std::cos(v) * ring + Vec3{0, std::sin(v), 0};
            m.positions.push_back(major * ring + minor * n);
            m.normals.push_back(n);
        }
    }
    gridTriangles(m, 0, segments, sides);
    return m;
}

Mesh roundedBox(Vec3 half, double round, int steps) {
    // Each face of the box grown by `round` is a grid; a grid point q lands on the rounded
    // surface at its nearest point of the inner box plus `round` along the way out to q.
    Mesh m;
    const Vec3 outer = half + Vec3{round, round, round};
    auto place = [&](Vec3 q) {
        // Over a face's flat part only the coordinate along its axis is clamped, so n is the face
        // normal; near an edge or corner two or three are, and n turns. With half extents 1 and
        // round 0.5, q = (1.5, 1.5, 0) gives inner (1, 1, 0) and n about (0.707, 0.707, 0). round
        // must be above zero, or q can equal inner and n has no direction.
        const Vec3 inner{std::clamp(q.x, -half.x, half.x), std::clamp(q.y, -half.y, half.y),
                         std::clamp(q.z, -half.z, half.z)};
        const Vec3 n = normalize(q - inner);
        m.positions.push_back(inner + round * n);
        m.normals.push_back(n);
    };
    // Faces as (axis of the normal, sign); the grid spans the other two axes in an order
    // that makes the triangles wind outward.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {1, -1}) {
            // Each face starts a grid of its own, so vertices on the border between two faces are
            // repeated, not shared.
            const uint32_t base = static_cast<uint32_t>(m.positions.size());
            for (int r = 0; r <= steps; ++r)
                for (int c = 0; c <= steps; ++c) {
                    const double a = -1.0 + 2.0 * c / steps, b = -1.0 + 2.0 * r / steps;
                    double q[3];
                    const double o[3] = {outer.x, outer.y, outer.z};
                    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
                    q[axis] = sign * o[axis];
                    q[sign > 0 ? i : j] = (sign > 0 ? a : b) * o[sign > 0 ? i : j];
                    q[sign > 0 ? j : i] = (sign > 0 ? b : a) * o[sign > 0 ? j : i];
                    place({q[0], q[1], q[2]});
                }
            gridTriangles(m, base, steps, steps);
        }
    return m;
}

namespace {

// The diffuse (or base) colour a material gives, if it gives one of its own.
std::optional<Vec3> materialColor(const aiScene &scene, unsigned index) {
    if (index >= scene.mNumMaterials || !scene.mMaterials[index])
        return std::nullopt;
    const aiMaterial &m = *scene.mMaterials[index];
    aiString name;
    // assimp makes this one up for files that have no materials at all.
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME)
        return std::nullopt;
    aiColor4D c;
    // The diffuse colour is asked for only when there is no base colour.
    if (m.Get(AI_MATKEY_BASE_COLOR, c) != AI_SUCCESS && m.Get(AI_MATKEY_COLOR_DIFFUSE, c) != AI_SUCCESS)
        return std::nullopt;
    // std::clamp would let a NaN through, so a channel that is not finite becomes 0 first.
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
    return Vec3{unit(c.r), unit(c.g), unit(c.b)};
}

// How the file's axes stand: its own up axis where the importer exposes it (FBX keeps it in the
// scene's metadata; Collada's is applied on import, leaving y up), else its format's convention.
void fileAxes(const aiScene &scene, const std::string &path, Mesh &m) {
    int32_t up = 0, upSign = 0, front = 0, frontSign = 0;
    // All four entries must be present and in range, and up and front must differ, or the format's
    // convention is used instead. The file counts axes from 0 and Mesh from 1 with a sign: UpAxis
    // 2 with sign 1 becomes 3 (+z), FrontAxis 1 with sign -1 becomes -2 (-y).
    if (scene.mMetaData && scene.mMetaData->Get("UpAxis", up) && scene.mMetaData->Get("UpAxisSign", upSign) &&
        scene.mMetaData->Get("FrontAxis", front) && scene.mMetaData->Get("FrontAxisSign", frontSign) && up >= 0 &&
        up <= 2 && front >= 0 && front <= 2 && up != front) {
        m.up = (up + 1) * (upSign < 0 ? -1 : 1);
        m.front = (front + 1) * (frontSign < 0 ? -1 : 1);
        m.axesFrom = "as the file says";
        return;
    }
    conventionAxes(path, m);
}

} // namespace

std::optional<Mesh> readWithAssimp(const std::string &path, std::string &error, bool useNormals) {
    const bool dropNormals = !useNormals;
    Assimp::Importer importer;
    // Points and lines carry no surface to shade.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // PreTransformVertices bakes the node transforms into the vertices, so the loop over mMeshes
    // below can ignore the node tree.
    unsigned flags = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices |
                     aiProcess_JoinIdenticalVertices;
    // Without normals in the scene, allNormals ends up false and m.normals comes back empty, which
    // makes finishMesh build smooth ones.
    if (dropNormals)
        flags |= aiProcess_DropNormals;
    const aiScene *scene = importer.ReadFile(path, flags);
    if (!scene) {
        error = path + ": cannot read mesh (" + importer.GetErrorString() + ")";
        // assimp's LWOB reader builds no scene from many such files; say what the file is.
        char head[12] = {};
        std::ifstream in(path, std::ios::binary);
        // An IFF file has its form type at byte 8, after "FORM" and a four-byte length. A file
        // shorter than 12 bytes fails the read and keeps the general message.
        if (in.read(head, sizeof head) && std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "LWOB", 4) == 0)
            error = path + ": is an object file in the older LWOB form, which the mesh importer cannot read (it says \"" +
                    importer.GetErrorString() + "\"); render an LWO2 copy of it (the host saves objects as LWO2)";
        return std::nullopt;
    }
    Mesh m;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        m.materials.emplace_back(name.C_Str());
    }
    bool anyColor = false, anyVertexColor = false, allNormals = true;
    std::vector<std::pair<size_t, Vec3>> colorRuns; // first triangle of each mesh and its colour
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh *am = scene->mMeshes[i];
        if (!(am->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        if (am->mMaterialIndex >= m.materials.size()) {
            error = path + ": a mesh of the file names material " + std::to_string(am->mMaterialIndex) + " of " +
                    std::to_string(m.materials.size());
            return std::nullopt;
        }
        // Each assimp mesh numbers its vertices from 0, so its indices are shifted by the vertices
        // already gathered.
        const uint32_t base = static_cast<uint32_t>(m.positions.size());
        const std::optional<Vec3> color = materialColor(*scene, am->mMaterialIndex);
        auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
        const bool vertexColored = am->HasVertexColors(0);
        anyVertexColor = anyVertexColor || vertexColored;
        allNormals = allNormals && am->HasNormals();
        for (unsigned v = 0; v < am->mNumVertices; ++v) {
            const aiVector3D &p = am->mVertices[v];
            m.positions.push_back({p.x, p.y, p.z});
            if (am->HasNormals()) {
                const aiVector3D &n = am->mNormals[v];
                m.normals.push_back(normalize({n.x, n.y, n.z}));
            } else {
                // A placeholder keeps normals in step with positions; allNormals is false by now,
                // so the whole array is dropped after the loop.
                m.normals.push_back({});
            }
            // A mesh of the file without vertex colours shows its material's colour among those that have them.
            const aiColor4D c = vertexColored ? am->mColors[0][v] : aiColor4D(0.8f, 0.8f, 0.8f, 1.0f);
            m.vertexColors.push_back(vertexColored || !color ? Vec3{unit(c.r), unit(c.g), unit(c.b)} : *color);
        }
        anyColor = anyColor || color.has_value();
        // Recorded before this mesh's faces are added, so the run starts at its first triangle.
        // Meshes of 10 and 4 triangles give runs starting at 0 and 10, filled below as 0 to 10 and
        // 10 to 14.
        colorRuns.emplace_back(m.triangles.size(), color.value_or(Vec3{0.8, 0.8, 0.8}));
        for (unsigned f = 0; f < am->mNumFaces; ++f) {
            const aiFace &face = am->mFaces[f];
            // Indices are checked against this mesh's own count before base is added: one too
            // large could otherwise land on a later mesh's vertex and pass finishMesh's range
            // check. A face that fails is left out without an error.
            if (face.mNumIndices == 3 && face.mIndices[0] < am->mNumVertices && face.mIndices[1] < am->mNumVertices &&
                face.mIndices[2] < am->mNumVertices) {
                m.triangles.push_back({base + face.mIndices[0], base + face.mIndices[1], base + face.mIndices[2]});
                m.triangleMaterials.push_back(am->mMaterialIndex);
            }
        }
    }
    if (!anyVertexColor)
        m.vertexColors.clear();
    // One mesh without normals discards those of all the others, since the array must have one per
    // position or be empty.
    if (!allNormals)
        m.normals.clear();
    fileAxes(*scene, path, m);
    if (anyColor) {
        m.triangleColors.resize(m.triangles.size());
        for (size_t r = 0; r < colorRuns.size(); ++r) {
            const size_t end = r + 1 < colorRuns.size() ? colorRuns[r + 1].first : m.triangles.size();
            std::fill(m.triangleColors.begin() + static_cast<std::ptrdiff_t>(colorRuns[r].first),
                      m.triangleColors.begin() + static_cast<std::ptrdiff_t>(end), colorRuns[r].second);
        }
    }
    return m;
}

std::optional<Mesh> loadMesh(const std::string &path, std::string &error, const MeshOptions &options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = std::filesystem::is_directory(path, ec) ? path + ": is a directory, not a mesh file"
                : std::filesystem::exists(path, ec)     ? path + ": not a regular file, not a mesh file"
                                                        : path + ": no such mesh file";
        return std::nullopt;
    }
    const std::string reader = readerFor(path);
    std::optional<Mesh> m;
    if (reader == "assimp") {
        m = readWithAssimp(path, error, !options.smoothNormals);
    } else {
        MappedFile file;
        if (!file.open(path, error))
            return std::nullopt;
        const std::string folder = std::filesystem::path(path).parent_path().string();
        const bool normals = !options.smoothNormals;
        // A bare file name such as "cube.obj" has an empty parent path, which stands for the
        // current folder.
        const std::string where = folder.empty() ? "." : folder;
        m = reader == "obj"   ? readObj(file.data(), file.size(), path, where, normals, error)
            : reader == "ply" ? readPly(file.data(), file.size(), path, normals, error)
                              : readGltf(file.data(), file.size(), path, where, normals, error);
        // Here error carries a signal, not a message: a reader that fails with kLeaveToAssimp
        // hands the file over, and any other error is final.
        if (!m && error == kLeaveToAssimp)
            m = readWithAssimp(path, error, !options.smoothNormals);
    }
    // finishMesh runs last whichever reader was used, and can still refuse the mesh, for instance
    // when no triangle with area is left.
    if (!m || !finishMesh(*m, path, error, options))
        return std::nullopt;
    return m;
}

} // namespace renderer
