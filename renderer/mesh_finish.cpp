// What every reader shares: the checks a mesh ends with, its bounds, the format conventions.
// Needs no importer, so the fuzzers build it with the readers alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "renderer/mesh_readers.h"
#include "renderer/normals.h"
#include "sysio/ascii_case.h"

namespace renderer {

namespace {

struct Progress {
    std::mutex lock;
    std::function<void(const std::string &, double)> sink;
    std::string phase;
    std::chrono::steady_clock::time_point last;
};
Progress &progress() {
    static Progress p;
    return p;
}

} // namespace

void setProgressSink(std::function<void(const std::string &phase, double fraction)> sink) {
    Progress &p = progress();
    std::lock_guard<std::mutex> hold(p.lock);
    p.sink = std::move(sink);
    p.phase.clear();
}

void reportProgress(const std::string &phase, double fraction) {
    Progress &p = progress();
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.sink)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (phase == p.phase && now - p.last < std::chrono::milliseconds(100))
        return;
    p.phase = phase;
    p.last = now;
    p.sink(phase, fraction);
}

Vec3 Mesh::centre() const {
    if (positions.empty())
        return {};
    Vec3 lo = positions[0], hi = positions[0];
    for (const Vec3 &p : positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return 0.5 * (lo + hi);
}

double Mesh::radius() const {
    const Vec3 c = centre();
    double r = 0;
    for (const Vec3 &p : positions)
        r = std::max(r, length(p - c));
    return r;
}

void conventionAxes(const std::string &path, Mesh &m) {
    const std::string ext = sysio::lowerExtension(path);
    if (ext == ".gltf" || ext == ".glb") {
        m.up = 2, m.front = 3;
        m.axesFrom = "glTF's fixed axes";
    } else if (ext == ".dae") {
        m.up = 2, m.front = 3;
        m.axesFrom = "Collada's up axis, applied on import, and its front";
    } else if (ext == ".3ds" || ext == ".stl" || ext == ".blend" || ext == ".q3d" || ext == ".q3o" || ext == ".q3s") {
        m.up = 3, m.front = -2;
        m.axesFrom = "the " + ext.substr(1) + " convention";
    }
}

std::string readerFor(const std::string &path) {
    const std::string ext = sysio::lowerExtension(path);
    return ext == ".obj"                      ? "obj"
           : ext == ".ply"                    ? "ply"
           : ext == ".gltf" || ext == ".glb" ? "gltf"
                                              : "assimp";
}

bool finishMesh(Mesh &m, const std::string &path, std::string &error, const MeshOptions &options) {
    // A file's normals are used only if every one of them has a direction: one of zero length or
    // not finite (a damaged or careless file) would shade as black, so all are made here instead.
    const bool fileNormalsUsable = std::all_of(m.normals.begin(), m.normals.end(), [](const Vec3 &n) {
        const double l = length(n);
        return l > 0.5 && l < 1.5;
    });
    if (options.smoothNormals || !fileNormalsUsable)
        m.normals.clear();
    const bool finite = std::all_of(m.positions.begin(), m.positions.end(), [](const Vec3 &p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    });
    if (!finite) {
        error = path + ": the mesh has non-finite vertex positions";
        return false;
    }
    // A triangle of no area never shows, and its corners must not count in the bounds. (Its
    // area on the scaled corners: what the normals are made from.)
    const double scale = positionScale(m.positions);
    size_t kept = 0;
    for (size_t t = 0; t < m.triangles.size(); ++t) {
        const auto &tri = m.triangles[t];
        if (tri[0] >= m.positions.size() || tri[1] >= m.positions.size() || tri[2] >= m.positions.size()) {
            error = path + ": a face of the mesh names a vertex it does not have";
            return false;
        }
        // Also one too small for its normal's length to be computed: no wider than 1e-154 of the
        // model, it never shows either.
        const Vec3 n = faceNormal(m.positions[tri[0]], m.positions[tri[1]], m.positions[tri[2]], scale);
        if (!(dot(n, n) >= std::numeric_limits<double>::min()))
            continue;
        m.triangles[kept] = tri;
        if (!m.triangleMaterials.empty())
            m.triangleMaterials[kept] = m.triangleMaterials[t];
        if (!m.triangleColors.empty())
            m.triangleColors[kept] = m.triangleColors[t];
        ++kept;
    }
    m.triangles.resize(kept);
    if (!m.triangleMaterials.empty())
        m.triangleMaterials.resize(kept);
    if (!m.triangleColors.empty())
        m.triangleColors.resize(kept);
    if (m.triangles.empty()) {
        error = path + ": the mesh holds no triangles to render";
        return false;
    }
    if (m.normals.empty()) {
        // Made here: every vertex a triangle uses gets one, and no other vertex stays.
        reportProgress("smooth normals for " + std::to_string(m.triangles.size()) + " triangles", 0.0);
        buildSmoothNormals(m, options.smoothNormals ? kSmoothEveryEdge : kSmoothingAngle);
    } else {
        // Vertices no triangle uses (a skeleton's joints, the points of a removed line) would
        // count in the bounds the view is fitted to, but never show.
        std::vector<uint32_t> remap(m.positions.size(), UINT32_MAX);
        for (const auto &t : m.triangles)
            for (uint32_t v : t)
                remap[v] = 0;
        if (std::find(remap.begin(), remap.end(), UINT32_MAX) != remap.end()) {
            uint32_t used = 0;
            for (size_t v = 0; v < remap.size(); ++v)
                if (remap[v] == 0) {
                    remap[v] = used;
                    m.positions[used] = m.positions[v];
                    m.normals[used] = m.normals[v];
                    if (!m.vertexColors.empty())
                        m.vertexColors[used] = m.vertexColors[v];
                    ++used;
                }
            m.positions.resize(used);
            m.normals.resize(used);
            if (!m.vertexColors.empty())
                m.vertexColors.resize(used);
            for (auto &t : m.triangles)
                for (uint32_t &v : t)
                    v = remap[v];
        }
    }
    if (!(m.radius() > 0)) {
        error = path + ": the mesh holds no triangles to render";
        return false;
    }
    return true;
}

} // namespace renderer
