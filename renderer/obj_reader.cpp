// Wavefront OBJ on many threads. The bytes are cut into chunks at line ends; a first pass counts
// each chunk's vertices, normals and triangles (and notes the materials it names), prefix sums
// of those counts give every chunk the place of its first element, and a second pass parses
// each chunk straight into the whole mesh's arrays, so nothing is parsed into a chunk's own
// arrays and copied again. Negative indices resolve in the second pass against the counts
// before the line. Numbers parse with std::from_chars, correctly rounded to float as the file's
// precision goes.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "renderer/mesh_readers.h"
#include "renderer/polygon.h"

namespace renderer {

namespace {

constexpr uint32_t kNoNormal = UINT32_MAX;
// What assimp gives a material without a diffuse colour of its own, and one a face names that no
// library defines.
constexpr Vec3 kUnsetDiffuse{0.6, 0.6, 0.6};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The end of the logical line that starts at `p`: a newline that a backslash does not continue.
const char *lineEnd(const char *p, const char *end) {
    for (;;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl)
            return end;
        const char *q = nl;
        if (q > p && q[-1] == '\r')
            --q;
        if (q > p && q[-1] == '\\') {
            p = nl + 1;
            continue;
        }
        return nl;
    }
}

// Tokens of one logical line; a backslash that continues the line counts as a space, and a '#'
// ends the line.
struct Tokens {
    const char *p, *end;
    void skip() {
        for (;;) {
            while (p < end && (space(*p) || *p == '\n'))
                ++p;
            if (p < end && *p == '\\') {
                const char *q = p + 1;
                while (q < end && *q == '\r')
                    ++q;
                if (q == end || *q == '\n') {
                    p = q;
                    continue;
                }
            }
            return;
        }
    }
    // The next token, empty at the end of the line.
    std::string_view next() {
        skip();
        if (p < end && *p == '#')
            p = end;
        const char *b = p;
        while (p < end && !space(*p) && *p != '\n' && !(*p == '\\' && continuation(p)))
            ++p;
        return {b, static_cast<size_t>(p - b)};
    }
    bool continuation(const char *q) const {
        ++q;
        while (q < end && *q == '\r')
            ++q;
        return q == end || *q == '\n';
    }
};

bool number(std::string_view t, float &v) {
    const char *b = t.data(), *e = b + t.size();
    if (b < e && *b == '+')
        ++b;
    const auto [ptr, ec] = std::from_chars(b, e, v);
    // Out of range is taken as the infinity or zero it rounds to; the finite check refuses the former.
    if (ec == std::errc::result_out_of_range && ptr == e) {
        double d = 0;
        std::from_chars(b, e, d);
        v = static_cast<float>(d);
        return true;
    }
    return ec == std::errc() && ptr == e;
}

bool integer(const char *b, const char *e, int64_t &v) {
    if (b < e && *b == '+')
        ++b;
    const auto [ptr, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && ptr == e;
}

// "'word' says", the word cut to 40 characters.
std::string quoted(std::string_view word, const char *says) {
    std::string out = "'";
    out.append(word.substr(0, 40));
    out.append("' ");
    out.append(says);
    return out;
}

enum class Kind { Other, Vertex, Normal, Face, UseMaterial, Library };

Kind kindOf(std::string_view word) {
    if (word == "v")
        return Kind::Vertex;
    if (word == "vn")
        return Kind::Normal;
    if (word == "f")
        return Kind::Face;
    if (word == "usemtl")
        return Kind::UseMaterial;
    if (word == "mtllib")
        return Kind::Library;
    return Kind::Other;
}

// The rest of a line as one name (material names may hold spaces), trimmed.
std::string restOfLine(Tokens t) {
    t.skip();
    std::string out;
    for (std::string_view w = t.next(); !w.empty(); w = t.next()) {
        if (!out.empty())
            out += ' ';
        out.append(w);
    }
    return out;
}

struct Chunk {
    const char *begin = nullptr, *end = nullptr;
    // First pass.
    uint64_t vertices = 0, normals = 0, triangles = 0;
    bool colors = false, cornerWithoutNormal = false, cornerWithNormal = false;
    std::vector<std::string> materialNames; // usemtl names, in order
    std::vector<std::string> libraries;
    // Second pass: where this chunk's elements go, and the material in force at its start.
    uint64_t vertexBase = 0, normalBase = 0, triangleBase = 0;
    uint32_t material = 0;
    // The first fault, as a byte offset and a message.
    const char *faultAt = nullptr;
    std::string fault;
    void fail(const char *at, std::string message) {
        if (!faultAt) {
            faultAt = at;
            fault = std::move(message);
        }
    }
};

using Corner = PolygonCorner;

// First pass over a chunk: counts, names, no numbers.
void countChunk(Chunk &c) {
    for (const char *p = c.begin; p < c.end && !c.faultAt;) {
        const char *e = lineEnd(p, c.end);
        Tokens t{p, e};
        const Kind kind = kindOf(t.next());
        if (kind == Kind::Vertex) {
            ++c.vertices;
            int n = 0;
            while (!t.next().empty())
                ++n;
            c.colors = c.colors || n >= 6;
        } else if (kind == Kind::Normal) {
            ++c.normals;
        } else if (kind == Kind::Face) {
            uint64_t corners = 0;
            for (std::string_view w = t.next(); !w.empty(); w = t.next()) {
                ++corners;
                const size_t slash = w.find('/');
                const bool normal = slash != std::string_view::npos && w.find('/', slash + 1) != std::string_view::npos &&
                                    w.back() != '/';
                c.cornerWithNormal = c.cornerWithNormal || normal;
                c.cornerWithoutNormal = c.cornerWithoutNormal || !normal;
            }
            if (corners >= 3)
                c.triangles += corners - 2;
        } else if (kind == Kind::UseMaterial) {
            c.materialNames.push_back(restOfLine(t));
        } else if (kind == Kind::Library) {
            c.libraries.push_back(restOfLine(t));
        }
        p = e + (e < c.end);
    }
}

struct Output {
    Mesh &mesh;
    std::vector<uint32_t> &cornerNormals; // per triangle corner, when the file's normals are used
    std::vector<Vec3> &fileNormals;
    const std::map<std::string, uint32_t> &materialIndex;
    bool colors, normals;
};

// Second pass over a chunk: numbers into their places, in two rounds over all chunks, the
// vertices and normals first, so that a face's corners are parsed when it is triangulated.
void parseChunk(Chunk &c, Output &o, bool faces) {
    Mesh &m = o.mesh;
    uint64_t v = c.vertexBase, vn = c.normalBase, tri = c.triangleBase;
    const uint64_t allVertices = m.positions.size(), allNormals = o.fileNormals.size();
    uint32_t material = c.material;
    std::vector<Corner> poly;
    std::vector<std::array<Corner, 3>> tris;
    for (const char *p = c.begin; p < c.end && !c.faultAt;) {
        const char *e = lineEnd(p, c.end);
        Tokens t{p, e};
        const Kind kind = kindOf(t.next());
        if (faces && (kind == Kind::Vertex || kind == Kind::Normal)) {
            ++(kind == Kind::Vertex ? v : vn);
        } else if (kind == Kind::Vertex || kind == Kind::Normal) {
            float x[6] = {0, 0, 0, 0, 0, 0};
            int n = 0;
            for (std::string_view w = t.next(); !w.empty(); w = t.next(), ++n)
                if (n < 6 && !number(w, x[n]))
                    return c.fail(w.data(), quoted(w, "is not a number"));
            if (n < 3)
                return c.fail(p, kind == Kind::Vertex ? "a vertex with fewer than three coordinates"
                                                      : "a normal with fewer than three coordinates");
            if (kind == Kind::Vertex) {
                m.positions[v] = {x[0], x[1], x[2]};
                if (o.colors)
                    m.vertexColors[v] = n >= 6 ? Vec3{std::clamp<double>(x[3], 0, 1), std::clamp<double>(x[4], 0, 1),
                                                      std::clamp<double>(x[5], 0, 1)}
                                               : Vec3{0.8, 0.8, 0.8};
                ++v;
            } else if (o.normals) {
                o.fileNormals[vn++] = {x[0], x[1], x[2]};
            }
        } else if (kind == Kind::Face && faces) {
            poly.clear();
            for (std::string_view w = t.next(); !w.empty(); w = t.next()) {
                const char *b = w.data(), *we = b + w.size();
                const char *s1 = std::find(b, we, '/');
                const char *s2 = s1 < we ? std::find(s1 + 1, we, '/') : we;
                int64_t iv = 0, in = 0;
                if (!integer(b, s1, iv) || iv == 0)
                    return c.fail(b, quoted(w, "is not a vertex index"));
                // Negative: counted back from the last vertex before this line.
                const int64_t absV = iv > 0 ? iv - 1 : static_cast<int64_t>(v) + iv;
                if (absV < 0 || static_cast<uint64_t>(absV) >= allVertices)
                    return c.fail(b, "a face names vertex " + std::to_string(iv) + " of " + std::to_string(allVertices));
                uint32_t normal = kNoNormal;
                if (o.normals && s2 < we) {
                    if (!integer(s2 + 1, we, in) || in == 0)
                        return c.fail(b, quoted(w, "has no valid normal index"));
                    const int64_t absN = in > 0 ? in - 1 : static_cast<int64_t>(vn) + in;
                    if (absN < 0 || static_cast<uint64_t>(absN) >= allNormals)
                        return c.fail(b, "a face names normal " + std::to_string(in) + " of " + std::to_string(allNormals));
                    normal = static_cast<uint32_t>(absN);
                }
                poly.push_back({static_cast<uint32_t>(absV), normal});
            }
            if (poly.size() < 3)
                goto next; // a point or a line: no surface
            tris.clear();
            triangulatePolygon(poly, m.positions, tris);
            for (size_t k = 0; k < tris.size(); ++k, ++tri) {
                const std::array<Corner, 3> &q = tris[k];
                m.triangles[tri] = {q[0].v, q[1].v, q[2].v};
                m.triangleMaterials[tri] = material;
                if (o.normals)
                    for (int j = 0; j < 3; ++j)
                        o.cornerNormals[tri * 3 + j] = q[j].n;
            }
        } else if (kind == Kind::UseMaterial && faces) {
            const std::string name = restOfLine(t);
            material = name.empty() ? 0 : o.materialIndex.at(name);
        }
    next:
        p = e + (e < c.end);
    }
}

// Names and diffuse colours of an .mtl file's materials, in file order.
void readLibrary(const std::filesystem::path &file, std::vector<std::pair<std::string, std::optional<Vec3>>> &out) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return; // assimp goes on without the materials too
    std::string line;
    size_t lines = 0;
    bool named = false;
    while (std::getline(in, line) && ++lines < 1000000) {
        Tokens t{line.data(), line.data() + line.size()};
        const std::string_view word = t.next();
        if (word == "newmtl") {
            // A material without a name is not one (the faces that use it get the default).
            named = !restOfLine(t).empty();
            if (named)
                out.emplace_back(restOfLine(t), kUnsetDiffuse);
        } else if (word == "Kd" && named) {
            float rgb[3];
            bool ok = true;
            for (float &x : rgb)
                ok = ok && number(t.next(), x);
            if (ok)
                out.back().second = Vec3{std::isfinite(rgb[0]) ? std::clamp<double>(rgb[0], 0, 1) : 0,
                                         std::isfinite(rgb[1]) ? std::clamp<double>(rgb[1], 0, 1) : 0,
                                         std::isfinite(rgb[2]) ? std::clamp<double>(rgb[2], 0, 1) : 0};
        }
    }
}

} // namespace

std::optional<Mesh> readObj(const char *data, size_t size, const std::string &path, const std::string &folder,
                            bool useNormals, std::string &error) {
    // Chunks of about 1 MiB (fewer for a small file), each ending at a line end.
    const size_t target = std::max<size_t>(size / 256, size_t{1} << 20);
    std::vector<Chunk> chunks;
    const char *end = data + size;
    for (const char *p = data; p < end;) {
        const char *cut = static_cast<size_t>(end - p) <= target ? end : lineEnd(p + target, end);
        cut = cut < end ? cut + 1 : end;
        chunks.emplace_back();
        chunks.back().begin = p, chunks.back().end = cut;
        p = cut;
    }
    auto faultOf = [&]() -> bool {
        for (const Chunk &c : chunks)
            if (c.faultAt) {
                const size_t line = 1 + static_cast<size_t>(std::count(data, c.faultAt, '\n'));
                error = path + ": line " + std::to_string(line) + ": " + c.fault;
                return true;
            }
        return false;
    };
    // Progress: the count pass is a third of the reading, the two parse rounds the rest.
    std::atomic<size_t> chunksDone{0};
    auto done = [&](size_t passes) {
        reportProgress("reading", static_cast<double>(++chunksDone) / static_cast<double>(passes * chunks.size()));
    };
    tbb::parallel_for(size_t{0}, chunks.size(), [&](size_t i) {
        countChunk(chunks[i]);
        done(3);
    });
    if (faultOf())
        return std::nullopt;

    // Prefix sums, the material in force at each chunk's start, and the totals.
    uint64_t vertices = 0, normals = 0, triangles = 0;
    bool colors = false, withoutNormal = false, withNormal = false;
    std::vector<std::pair<std::string, std::optional<Vec3>>> materials{{"DefaultMaterial", std::nullopt}};
    for (const Chunk &c : chunks)
        for (const std::string &lib : c.libraries)
            if (!folder.empty())
                readLibrary(std::filesystem::path(folder) / lib, materials);
    std::map<std::string, uint32_t> materialIndex;
    for (size_t i = materials.size(); i-- > 0;)
        materialIndex[materials[i].first] = static_cast<uint32_t>(i); // the first of a repeated name
    uint32_t current = 0;
    for (Chunk &c : chunks) {
        c.vertexBase = vertices, c.normalBase = normals, c.triangleBase = triangles, c.material = current;
        vertices += c.vertices, normals += c.normals, triangles += c.triangles;
        colors = colors || c.colors;
        withNormal = withNormal || c.cornerWithNormal;
        withoutNormal = withoutNormal || c.cornerWithoutNormal;
        for (const std::string &name : c.materialNames) {
            if (name.empty()) {
                current = 0;
                continue;
            }
            auto [it, added] = materialIndex.emplace(name, static_cast<uint32_t>(materials.size()));
            if (added)
                materials.emplace_back(name, kUnsetDiffuse);
            current = it->second;
        }
    }
    if (vertices >= UINT32_MAX || triangles >= UINT32_MAX / 3) {
        error = path + ": the mesh has more vertices or faces than can be indexed";
        return std::nullopt;
    }
    // The file's normals are used only where every corner of every face names one.
    const bool keepNormals = useNormals && withNormal && !withoutNormal;

    Mesh m;
    m.positions.resize(vertices);
    if (colors)
        m.vertexColors.resize(vertices);
    m.triangles.resize(triangles);
    m.triangleMaterials.resize(triangles);
    std::vector<uint32_t> cornerNormals(keepNormals ? triangles * 3 : 0);
    std::vector<Vec3> fileNormals(keepNormals ? normals : 0);
    Output out{m, cornerNormals, fileNormals, materialIndex, colors, keepNormals};
    for (bool faces : {false, true})
        tbb::parallel_for(size_t{0}, chunks.size(), [&](size_t i) {
            parseChunk(chunks[i], out, faces);
            done(3);
        });
    if (faultOf())
        return std::nullopt;

    for (const auto &mat : materials)
        m.materials.push_back(mat.first);
    // Colours as assimp gives them: where any face has a material other than the default.
    if (std::any_of(m.triangleMaterials.begin(), m.triangleMaterials.end(), [](uint32_t i) { return i != 0; })) {
        m.triangleColors.resize(triangles);
        tbb::parallel_for(size_t{0}, size_t(triangles), [&](size_t t) {
            m.triangleColors[t] = materials[m.triangleMaterials[t]].second.value_or(Vec3{0.8, 0.8, 0.8});
        });
    }
    if (keepNormals) {
        // One vertex per (position, normal) pair the corners name.
        std::vector<uint64_t> keys(triangles * 3);
        tbb::parallel_for(size_t{0}, keys.size(), [&](size_t k) {
            keys[k] = uint64_t{m.triangles[k / 3][k % 3]} << 32 | cornerNormals[k];
        });
        std::vector<uint64_t> unique = keys;
        tbb::parallel_sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        std::vector<Vec3> positions(unique.size()), vertexNormals(unique.size()), vertexColors(colors ? unique.size() : 0);
        tbb::parallel_for(size_t{0}, unique.size(), [&](size_t i) {
            const uint32_t pv = static_cast<uint32_t>(unique[i] >> 32);
            positions[i] = m.positions[pv];
            vertexNormals[i] = normalize(fileNormals[static_cast<uint32_t>(unique[i])]);
            if (colors)
                vertexColors[i] = m.vertexColors[pv];
        });
        tbb::parallel_for(size_t{0}, keys.size(), [&](size_t k) {
            m.triangles[k / 3][k % 3] =
                static_cast<uint32_t>(std::lower_bound(unique.begin(), unique.end(), keys[k]) - unique.begin());
        });
        m.positions = std::move(positions);
        m.normals = std::move(vertexNormals);
        m.vertexColors = std::move(vertexColors);
    }
    return m;
}

} // namespace renderer
