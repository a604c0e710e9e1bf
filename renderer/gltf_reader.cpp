// glTF 2 (.gltf with its buffers, or .glb) through Debian's tinygltf header (gltf_library.h), with the node transforms of
// the scene applied to every primitive as assimp's pre-transform step did. Images are never
// decoded (the loader's image callback keeps nothing), files are read only through callbacks of
// our own (tinygltf's default would expand a URI as a shell word), and every accessor is checked
// against its buffer before a byte of it is read.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "renderer/gltf_library.h"
#include "renderer/mesh_readers.h"

namespace renderer {

namespace {

using Matrix = std::array<double, 16>; // column-major, as glTF writes it

// Entry (row, c) is stored at c * 4 + row. The product applies `b` to a point first and `a`
// second, so a parent's matrix goes on the left and its child's on the right.
Matrix multiply(const Matrix &a, const Matrix &b) {
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(c * 4 + k)];
            r[static_cast<size_t>(c * 4 + row)] = s;
        }
    return r;
}

// A translation sits in elements 12 to 14 and a scale on the diagonal at 0, 5 and 10; localMatrix
// overwrites just those.
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A node with a full 16-element matrix uses it as it stands and its separate parts are ignored.
// Otherwise the parts combine as translation * rotation * scale, so a point is scaled first and
// moved last. A part whose array has the wrong length, as when the file omits it, stays the
// identity.
Matrix localMatrix(const tinygltf::Node &n) {
    if (n.matrix.size() == 16) {
        Matrix m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        return m;
    }
    Matrix t = kIdentity, r = kIdentity, s = kIdentity;
    if (n.translation.size() == 3)
        t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
    if (n.rotation.size() == 4) {
        const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        // Written column by column from the quaternion (x, y, z, w), which is taken to have unit
        // length; nothing normalizes it here. With z = w = 0.7071, the first column is (0, 1, 0):
        // the x axis turns onto the y axis, a quarter turn about z.
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    if (n.scale.size() == 3)
        s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
    return multiply(t, multiply(r, s));
}

// One accessor's elements as doubles, after checking that all of them lie inside its buffer.
struct View {
    // Points into the model's own buffer, so a View must not outlive the tinygltf::Model it was
    // made from, nor a change to that buffer.
    const unsigned char *data = nullptr;
    size_t count = 0, stride = 0, components = 0;
    int type = 0;
    bool normalized = false;
    // Checks nothing itself: view() must have filled the struct, and the caller keeps i < count
    // and c < components. Values are copied out with memcpy because offsets and strides come from
    // the file and need not be aligned. A normalized byte of 51 reads as 0.2, a plain one as 51.
    // The default case is not reached after view(), which refuses other component types.
    double get(size_t i, size_t c) const {
        const unsigned char *p = data + i * stride;
        switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float v; std::memcpy(&v, p + 4 * c, 4); return v; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[c] / 255.0 : p[c];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t v; std::memcpy(&v, p + 2 * c, 2); return normalized ? v / 65535.0 : v; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t v; std::memcpy(&v, p + 4 * c, 4); return v; }
        default: return 0;
        }
    }
};

// On failure `out` is left as it was and `why` gets the reason. The returns use the comma
// operator: the text is assigned, then false is the value returned.
bool view(const tinygltf::Model &model, int index, View &out, std::string &why) {
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
        return why = "an accessor the file does not have", false;
    const tinygltf::Accessor &a = model.accessors[static_cast<size_t>(index)];
    if (a.sparse.isSparse)
        return why = "sparse accessors are not read", false;
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model.bufferViews.size())
        return why = "an accessor without a buffer view", false;
    const tinygltf::BufferView &bv = model.bufferViews[static_cast<size_t>(a.bufferView)];
    if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= model.buffers.size())
        return why = "a buffer view without a buffer", false;
    const std::vector<unsigned char> &buffer = model.buffers[static_cast<size_t>(bv.buffer)].data;
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    // The signed types are refused here, which is why get() has no case for them. For positions or
    // indices this ends the whole read; for normals or colours the caller carries on without them.
    if (components <= 0 || size <= 0 ||
        (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        return why = "an accessor of a type this reader does not take", false;
    const size_t element = static_cast<size_t>(components) * static_cast<size_t>(size);
    // A stride of 0 in the buffer view means tightly packed elements, so three floats step by 12
    // bytes.
    const size_t stride = bv.byteStride > 0 ? bv.byteStride : element;
    // The view inside the buffer, the accessor inside the view, its last element inside both.
    if (bv.byteOffset > buffer.size() || bv.byteLength > buffer.size() - bv.byteOffset || a.byteOffset > bv.byteLength ||
        stride < element)
        return why = "an accessor reaches past its buffer", false;
    // Cannot wrap below zero, because the test above has already refused an accessor offset beyond
    // the view's length.
    const size_t room = bv.byteLength - a.byteOffset;
    // The last element needs just its own size, not a full stride. With room 100, element 12 and
    // stride 16, (100 - 12) / 16 = 5, so up to 6 elements pass: the sixth ends at byte 92, and a
    // seventh would end at 108. Dividing instead of multiplying count by stride keeps a huge count
    // from overflowing the check. A count of 0 passes with any room.
    if (a.count > 0 && (room < element || (a.count - 1) > (room - element) / stride))
        return why = "an accessor reaches past its buffer", false;
    out = {buffer.data() + bv.byteOffset + a.byteOffset, a.count, stride, static_cast<size_t>(components),
           a.componentType, a.normalized};
    return true;
}

// tinygltf reads external buffers only through these: inside the file's folder, no shell words,
// nothing at all when there is no folder (a file read from memory), never written.
struct Files {
    std::string folder;
    // Largest size in bytes of one file that readFile accepts.
    size_t limit;
};
// The error_code overload makes a path that cannot be examined come back as false instead of
// throwing through tinygltf.
bool fileExists(const std::string &path, void *user) {
    const Files &f = *static_cast<Files *>(user);
    std::error_code ec;
    return !f.folder.empty() && std::filesystem::is_regular_file(path, ec);
}
// Returns the path unchanged, so characters such as ~ or $ in a buffer's URI have no special
// meaning.
std::string expandPath(const std::string &path, void *) { return path; }
bool readFile(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *user) {
    const Files &f = *static_cast<Files *>(user);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // All of this is tested before the resize below: a failed file_size returns the largest
    // uintmax_t, and the limit bounds how much memory one buffer file can claim.
    if (f.folder.empty() || ec || !std::filesystem::is_regular_file(path, ec) || size > f.limit) {
        if (err)
            *err += "cannot read " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out->resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char *>(out->data()), static_cast<std::streamsize>(size));
    // A file that yields fewer bytes than its stated size counts as a failure, so no buffer is
    // accepted with an unfilled tail.
    return static_cast<uintmax_t>(in.gcount()) == size;
}
bool writeFile(std::string *, const std::string &, const std::vector<unsigned char> &, void *) { return false; }
// Reports success so that a model with textures still loads; the image's bytes are ignored.
bool skipImage(tinygltf::Image *, const int, std::string *, std::string *, int, int, const unsigned char *, int,
               void *) {
    return true;
}

// Compressed or quantized geometry is assimp's to read: the JSON names the extension.
bool leftToAssimp(const char *data, size_t size, bool binary) {
    std::string_view json(data, size);
    if (binary) {
        uint32_t length = 0;
        // A .glb starts with a 12-byte header, then the first chunk's 4-byte length and 4-byte
        // type, so its JSON begins at byte 20. The length is clamped to what is there: in a
        // 1000-byte file claiming 5000, 980 bytes are searched.
        if (size < 20)
            return false;
        std::memcpy(&length, data + 12, 4);
        json = std::string_view(data + 20, std::min<size_t>(length, size - 20));
    }
    for (const char *ext : {"KHR_draco_mesh_compression", "KHR_mesh_quantization", "EXT_meshopt_compression"})
        if (json.find(ext) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

// Loads the model, walks the scene's nodes and appends each placed triangle primitive to one mesh.
// On failure it returns nullopt with either a one-line message or exactly kLeaveToAssimp in
// `error`, which marks a file for the other reader and not a broken one. Normals are all or
// nothing: they are kept when `useNormals` is set and each primitive read has them.
std::optional<Mesh> readGltf(const char *data, size_t size, const std::string &path, const std::string &folder,
                             bool useNormals, std::string &error) {
    tinygltf::TinyGLTF loader;
    // The loader gets this object's address through SetFsCallbacks, so it must stay alive until
    // loading is done. The limit is 4 GiB for each file.
    Files files{folder, size_t{1} << 32};
    loader.SetFsCallbacks({fileExists, expandPath, readFile, writeFile, &files});
    loader.SetImageLoader(skipImage, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    // The content decides between .glb and .gltf, not the path's extension.
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char *>(data),
                                             static_cast<unsigned int>(std::min<size_t>(size, UINT32_MAX)), folder)
               : loader.LoadASCIIFromString(&model, &err, &warn, data, static_cast<unsigned int>(std::min<size_t>(size, UINT32_MAX)),
                                            folder);
    // Asked before the failure is reported, since the compression itself may be why tinygltf could
    // not load the file.
    if (!loaded && leftToAssimp(data, size, binary)) {
        error = kLeaveToAssimp;
        return std::nullopt;
    }
    if (!loaded) {
        // Cut to the first line, and to 200 characters below, because callers expect a one-line
        // error and tinygltf's text can run over several.
        std::string why = err.substr(0, err.find('\n'));
        error = path + ": cannot read glTF (" + (why.empty() ? "not a glTF file" : why.substr(0, 200)) + ")";
        return std::nullopt;
    }

    // A file can load without complaint and still hold geometry in one of these extensions, so a
    // successful load is tested as well.
    if (leftToAssimp(data, size, binary)) {
        error = kLeaveToAssimp;
        return std::nullopt;
    }
    Mesh m;
    bool allNormals = true, anyColor = false;
    std::vector<Vec3> materialColors;
    for (const tinygltf::Material &mat : model.materials) {
        m.materials.push_back(mat.name);
        const std::vector<double> &f = mat.pbrMetallicRoughness.baseColorFactor;
        // Clamping alone would let a NaN through, so non-finite values become 0 first.
        auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
        materialColors.push_back(f.size() >= 3 ? Vec3{unit(f[0]), unit(f[1]), unit(f[2])} : Vec3{1, 1, 1});
    }
    // The extra material has a name but no entry in materialColors, so its index equals that
    // vector's size. With two materials in the file, they are 0 and 1 and the default is 2; the
    // colour step at the end tells them apart by that comparison.
    const uint32_t defaultMaterial = static_cast<uint32_t>(m.materials.size());
    m.materials.push_back("DefaultMaterial");
    std::string why;

    // Every primitive of every node reached from the scene's roots, placed by the node's matrix.
    // A node that is its own ancestor (a damaged file) is not entered again, as assimp does not.
    std::vector<char> onPath(model.nodes.size(), 0);
    // A std::function because the lambda calls itself. Returning false stops the entire walk, with
    // the reason in `why`. Vertices are written already placed in the scene, so a mesh used by
    // several nodes is copied once for each use.
    std::function<bool(int, const Matrix &, int)> visit = [&](int index, const Matrix &parent, int depth) -> bool {
        // The depth limit keeps a long chain of nodes from exhausting the stack.
        if (index < 0 || static_cast<size_t>(index) >= model.nodes.size() || depth > 256)
            return why = depth > 256 ? "its nodes nest deeper than 256" : "a node the file does not have", false;
        if (onPath[static_cast<size_t>(index)])
            return true;
        const tinygltf::Node &node = model.nodes[static_cast<size_t>(index)];
        const Matrix world = multiply(parent, localMatrix(node));
        if (node.mesh >= 0) {
            if (static_cast<size_t>(node.mesh) >= model.meshes.size())
                return why = "a node names a mesh the file does not have", false;
            // Normals go through the inverse transpose of the upper 3x3 (its cofactors, up to a scale).
            const Matrix &w = world;
            // The cofactors equal the inverse transpose times the determinant, and normalizing
            // removes that factor, so nothing is divided by a determinant that may be 0. Under a
            // scale of (2, 1, 1) the normal direction (1, 1, 0) becomes (1, 2, 0), still
            // perpendicular to the stretched surface; the plain matrix would give (2, 1, 0).
            const double cof[9] = {w[5] * w[10] - w[6] * w[9], w[6] * w[8] - w[4] * w[10], w[4] * w[9] - w[5] * w[8],
                                   w[2] * w[9] - w[1] * w[10], w[0] * w[10] - w[2] * w[8], w[1] * w[8] - w[0] * w[9],
                                   w[1] * w[6] - w[2] * w[5], w[2] * w[4] - w[0] * w[6], w[0] * w[5] - w[1] * w[4]};
            for (const tinygltf::Primitive &prim : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
                if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                    prim.mode != TINYGLTF_MODE_TRIANGLE_FAN)
                    continue; // points and lines carry no surface
                const auto position = prim.attributes.find("POSITION");
                if (position == prim.attributes.end())
                    continue;
                View pos, nor, col, idx;
                if (!view(model, position->second, pos, why))
                    return false;
                if (pos.components != 3 || pos.type != TINYGLTF_COMPONENT_TYPE_FLOAT)
                    return why = "positions that are not three floats", false;
                const auto normal = prim.attributes.find("NORMAL");
                // Unlike positions, unusable normals do not fail the read. They clear allNormals,
                // which drops the normals of the whole mesh at the end; a reason view() left in
                // `why` goes unreported unless a later step fails, and that step writes its own.
                const bool hasNormals = normal != prim.attributes.end() && view(model, normal->second, nor, why) &&
                                        nor.components == 3 && nor.count == pos.count;
                allNormals = allNormals && hasNormals;
                const auto color = prim.attributes.find("COLOR_0");
                // Four-component colours are accepted too; the alpha is not read.
                const bool hasColors = color != prim.attributes.end() && view(model, color->second, col, why) &&
                                       col.components >= 3 && col.count == pos.count;
                // Checked before anything is appended, so the 32-bit `base` and the corner indices
                // built on it cannot wrap.
                if (m.positions.size() + pos.count >= UINT32_MAX)
                    return why = "more vertices than can be indexed", false;
                const uint32_t base = static_cast<uint32_t>(m.positions.size());
                for (size_t i = 0; i < pos.count; ++i) {
                    const double x = pos.get(i, 0), y = pos.get(i, 1), z = pos.get(i, 2);
                    m.positions.push_back({w[0] * x + w[4] * y + w[8] * z + w[12], w[1] * x + w[5] * y + w[9] * z + w[13],
                                           w[2] * x + w[6] * y + w[10] * z + w[14]});
                    if (hasNormals) {
                        const double a = nor.get(i, 0), b = nor.get(i, 1), c = nor.get(i, 2);
                        m.normals.push_back(normalize({cof[0] * a + cof[3] * b + cof[6] * c,
                                                       cof[1] * a + cof[4] * b + cof[7] * c,
                                                       cof[2] * a + cof[5] * b + cof[8] * c}));
                    } else {
                        // A placeholder keeps normals parallel to positions during the walk. It
                        // never reaches the result, as allNormals is already false.
                        m.normals.push_back({});
                    }
                    if (hasColors) {
                        // Colours start being stored at the first coloured primitive, so earlier
                        // uncoloured vertices are filled in here with grey. If 100 came before,
                        // the list grows to 100 and this vertex becomes entry 100. On later turns
                        // of the loop the list is already longer than `base`.
                        if (m.vertexColors.size() < base)
                            m.vertexColors.resize(base, Vec3{0.8, 0.8, 0.8});
                        auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
                        m.vertexColors.push_back({unit(col.get(i, 0)), unit(col.get(i, 1)), unit(col.get(i, 2))});
                    }
                }
                std::vector<uint32_t> corners;
                if (prim.indices >= 0) {
                    if (!view(model, prim.indices, idx, why))
                        return false;
                    if (idx.components != 1 || idx.type == TINYGLTF_COMPONENT_TYPE_FLOAT)
                        return why = "indices that are not integers", false;
                    corners.resize(idx.count);
                    for (size_t i = 0; i < idx.count; ++i) {
                        const double v = idx.get(i, 0);
                        // Tested against this primitive's own vertex count, before `base` is
                        // added; otherwise an index could reach another primitive's vertices. A
                        // double holds any 32-bit index exactly.
                        if (!(v < static_cast<double>(pos.count)))
                            return why = "an index past its vertices", false;
                        corners[i] = base + static_cast<uint32_t>(v);
                    }
                } else {
                    // Without indices the vertices are taken in stored order.
                    corners.resize(pos.count);
                    for (size_t i = 0; i < pos.count; ++i)
                        corners[i] = base + static_cast<uint32_t>(i);
                }
                // A missing or out-of-range material falls back to the default instead of failing
                // the file.
                const uint32_t material = prim.material >= 0 && static_cast<size_t>(prim.material) < materialColors.size()
                                              ? static_cast<uint32_t>(prim.material)
                                              : defaultMaterial;
                auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
                    m.triangles.push_back({a, b, c});
                    m.triangleMaterials.push_back(material);
                };
                // Writing i + 2 < size avoids the unsigned wrap of size - 2 on short lists and
                // drops leftovers: 7 corners make 2 triangles. A strip swaps the first two corners
                // of each odd triangle to keep one winding, so 0 1 2 3 gives (0, 1, 2) and (2, 1,
                // 3). A fan of the same corners gives (0, 1, 2) and (0, 2, 3).
                if (prim.mode == TINYGLTF_MODE_TRIANGLES)
                    for (size_t i = 0; i + 2 < corners.size(); i += 3)
                        add(corners[i], corners[i + 1], corners[i + 2]);
                else if (prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP)
                    for (size_t i = 0; i + 2 < corners.size(); ++i)
                        i % 2 ? add(corners[i + 1], corners[i], corners[i + 2]) : add(corners[i], corners[i + 1], corners[i + 2]);
                else
                    for (size_t i = 1; i + 1 < corners.size(); ++i)
                        add(corners[0], corners[i], corners[i + 1]);
                anyColor = anyColor || material != defaultMaterial;
            }
        }
        // Marked just while its children are visited, so a node reached again through another
        // parent is still placed a second time, while one met below itself is skipped.
        onPath[static_cast<size_t>(index)] = 1;
        for (int child : node.children)
            if (!visit(child, world, depth + 1))
                return false;
        onPath[static_cast<size_t>(index)] = 0;
        return true;
    };
    // The file's default scene is used, else its first. Nodes outside that scene are not read, and
    // a file with no scenes gives a mesh without triangles, not an error.
    std::vector<int> roots;
    if (model.defaultScene >= 0 && static_cast<size_t>(model.defaultScene) < model.scenes.size())
        roots = model.scenes[static_cast<size_t>(model.defaultScene)].nodes;
    else if (!model.scenes.empty())
        roots = model.scenes[0].nodes;
    for (int root : roots)
        if (!visit(root, kIdentity, 0)) {
            error = path + ": cannot read glTF (" + why + ")";
            return std::nullopt;
        }
    if (!allNormals || !useNormals)
        m.normals.clear();
    // Uncoloured vertices after the last coloured primitive get the same grey, so the list is
    // either empty or has one entry per position.
    if (!m.vertexColors.empty())
        m.vertexColors.resize(m.positions.size(), Vec3{0.8, 0.8, 0.8});
    // Triangle colours are filled once any primitive names a material of the file. Triangles on
    // the default material then get grey; if none names one, the list stays empty.
    if (anyColor) {
        m.triangleColors.resize(m.triangles.size());
        for (size_t t = 0; t < m.triangles.size(); ++t)
            m.triangleColors[t] = m.triangleMaterials[t] < materialColors.size() ? materialColors[m.triangleMaterials[t]]
                                                                                 : Vec3{0.8, 0.8, 0.8};
    }
    conventionAxes(path, m);
    return m;
}

} // namespace renderer
