// A generated surface written as OBJ, binary PLY or GLB (by the file name's extension), shared by
// make_meshes and the mesh import benchmark.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace benchmesh {

// Builds a torus as shared vertices plus an index list and saves it in one of three mesh formats.
// rippledTorus fills a Surface, and write opens the target file and passes both to the writer its
// extension selects. Indices count vertices from zero, so index k means the three floats from
// positions[3 * k]. The binary writers copy floats and indices straight from memory, which fits
// their formats only on a little-endian machine.
struct Surface {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<uint32_t> triangles; // three per triangle, counter-clockwise seen from outside
};

// About `triangles` triangles of a torus (radii 1 and 0.35) whose tube radius ripples by 5 %.
inline Surface rippledTorus(size_t triangles) {
    // segments x sides grid of quads, two triangles each, segments = 2 sides.
    size_t sides = static_cast<size_t>(std::sqrt(static_cast<double>(triangles) / 4.0));
    // The grid makes 4 * sides * sides triangles, hence the root: 1000000 gives 500 sides, 1000
    // segments and exactly 1000000 triangles. Fewer than 3 sides cannot enclose a tube, so a
    // request for 8 yields 3 sides, 6 segments and 36 triangles.
    if (sides < 3)
        sides = 3;
    const size_t segments = 2 * sides;
    Surface s;
    s.positions.reserve(segments * sides * 3);
    for (size_t j = 0; j < sides; ++j)
        for (size_t i = 0; i < segments; ++i) {
            const double u = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(segments);
            const double v = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(sides);
            // The whole-number factors 7 and 5 let the ripple meet itself after a full turn in u
            // and v. The radius stays within 0.3325 and 0.3675.
            const double r = 0.35 * (1 + 0.05 * std::sin(7 * u) * std::cos(5 * v));
            s.positions.push_back(static_cast<float>((1 + r * std::cos(v)) * std::cos(u)));
            s.positions.push_back(static_cast<float>(r * std::sin(v)));
            s.positions.push_back(static_cast<float>((1 + r * std::cos(v)) * std::sin(u)));
        }
    s.triangles.reserve(segments * sides * 6);
    for (size_t j = 0; j < sides; ++j)
        for (size_t i = 0; i < segments; ++i) {
            // The remainders join the last row and column to the first: with 1000 segments,
            // at(1000, 2) is 2 * 1000 + 0 = 2000, the start of row 2. This relies on the vertex
            // loop running i fastest.
            const auto at = [&](size_t a, size_t b) { return static_cast<uint32_t>((b % sides) * segments + a % segments); };
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            s.triangles.insert(s.triangles.end(), {a, c, b, b, c, d});
        }
    return s;
}

inline bool writeObj(const Surface &s, FILE *f) {
    for (size_t v = 0; v < s.positions.size(); v += 3)
        std::fprintf(f, "v %.9g %.9g %.9g\n", static_cast<double>(s.positions[v]), static_cast<double>(s.positions[v + 1]),
                     static_cast<double>(s.positions[v + 2]));
    // OBJ counts vertices from 1.
    for (size_t t = 0; t < s.triangles.size(); t += 3)
        std::fprintf(f, "f %u %u %u\n", s.triangles[t] + 1, s.triangles[t + 1] + 1, s.triangles[t + 2] + 1);
    return std::fflush(f) == 0;
}

inline bool writePly(const Surface &s, FILE *f) {
    std::fprintf(f,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                 "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                 s.positions.size() / 3, s.triangles.size() / 3);
    std::fwrite(s.positions.data(), sizeof(float), s.positions.size(), f);
    std::vector<unsigned char> faces;
    // A face record takes 13 bytes: one for the count 3 and 12 for three 4-byte indices, packed by
    // hand because a struct would get padding.
    faces.reserve(s.triangles.size() / 3 * 13);
    for (size_t t = 0; t < s.triangles.size(); t += 3) {
        faces.push_back(3);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&s.triangles[t]);
        faces.insert(faces.end(), b, b + 12);
    }
    std::fwrite(faces.data(), 1, faces.size(), f);
    return std::fflush(f) == 0;
}

inline bool writeGlb(const Surface &s, FILE *f) {
    // glTF requires these bounds on the position accessor. The start values lie far outside the
    // torus, so the first vertex replaces them.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t v = 0; v < s.positions.size(); ++v) {
        lo[v % 3] = std::fmin(lo[v % 3], s.positions[v]);
        hi[v % 3] = std::fmax(hi[v % 3], s.positions[v]);
    }
    const size_t pos = s.positions.size() * 4, idx = s.triangles.size() * 4;
    char json[1024];
    std::snprintf(json, sizeof json,
                  "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                  "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
                  "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\","
                  "\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]},"
                  "{\"bufferView\":1,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}],"
                  "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],\"buffers\":[{\"byteLength\":%zu}]}",
                  s.positions.size() / 3, static_cast<double>(lo[0]), static_cast<double>(lo[1]),
                  static_cast<double>(lo[2]), static_cast<double>(hi[0]), static_cast<double>(hi[1]),
                  static_cast<double>(hi[2]), s.triangles.size(), pos, pos, idx, pos + idx);
    std::string j = json;
    // GLB chunks must be a multiple of 4 bytes long. The padding comes before the lengths below
    // because they include it: 701 characters become 704.
    while (j.size() % 4)
        j += ' ';
    // A 12-byte file header, then 8 bytes ahead of each chunk. For 18 vertices and 36 triangles,
    // pos is 216 and idx 432, so the binary chunk holds 648 bytes.
    const uint32_t total = static_cast<uint32_t>(12 + 8 + j.size() + 8 + pos + idx);
    const uint32_t header[3] = {0x46546C67u, 2, total};
    const uint32_t jsonChunk[2] = {static_cast<uint32_t>(j.size()), 0x4E4F534Au};
    const uint32_t binChunk[2] = {static_cast<uint32_t>(pos + idx), 0x004E4942u};
    std::fwrite(header, 4, 3, f);
    std::fwrite(jsonChunk, 4, 2, f);
    std::fwrite(j.data(), 1, j.size(), f);
    std::fwrite(binChunk, 4, 2, f);
    std::fwrite(s.positions.data(), 4, s.positions.size(), f);
    std::fwrite(s.triangles.data(), 4, s.triangles.size(), f);
    return std::fflush(f) == 0;
}

// Writes `s` in the format of `path`'s extension (.obj, .ply, .glb).
inline bool write(const Surface &s, const std::string &path, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The path needs at least four characters, and any ending other than .obj or .ply is written
    // as GLB.
    const std::string ext = path.substr(path.size() - 4);
    const bool ok = ext == ".obj" ? writeObj(s, f) : ext == ".ply" ? writePly(s, f) : writeGlb(s, f);
    // The file is closed even when the writer failed, and a failed close counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
        error = path + ": cannot write";
    return ok && closed;
}

} // namespace benchmesh
