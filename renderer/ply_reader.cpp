// PLY, binary (either byte order) and ASCII: the vertex element's positions, normals and colours
// and the face element's index lists, of any scalar and list types; other elements are stepped
// over. Every count the header claims is checked against the bytes that are left before anything
// is allocated for it, so a header that asks for billions of vertices is refused at once.
// Fixed-size vertex records are read on oneTBB's threads; faces, whose records vary in size,
// in one pass.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include <tbb/parallel_for.h>

#include "renderer/mesh_readers.h"
#include "renderer/polygon.h"

namespace renderer {

namespace {

// None has two uses: typeOf returns it for a name it doesn't know, and a Property whose countType
// is None is a plain scalar, not a list.
enum class Type { None, I8, U8, I16, U16, I32, U32, F32, F64 };

// Both naming styles map to the same type, so "uchar" and "uint8" are read alike. An unknown name
// gives None, which the header loop turns into an error.
Type typeOf(std::string_view name) {
    static const std::pair<const char *, Type> names[] = {
        {"char", Type::I8},    {"int8", Type::I8},     {"uchar", Type::U8},   {"uint8", Type::U8},
        {"short", Type::I16},  {"int16", Type::I16},   {"ushort", Type::U16}, {"uint16", Type::U16},
        {"int", Type::I32},    {"int32", Type::I32},   {"uint", Type::U32},   {"uint32", Type::U32},
        {"float", Type::F32},  {"float32", Type::F32}, {"double", Type::F64}, {"float64", Type::F64}};
    for (const auto &[n, t] : names)
        if (name == n)
            return t;
    return Type::None;
}

// Bytes a value takes in a binary body. The header loop refuses a property whose type is None, so
// the body code can divide by the size of a stored property's type without meeting 0.
size_t sizeOf(Type t) {
    switch (t) {
    case Type::I8:
    case Type::U8:
        return 1;
    case Type::I16:
    case Type::U16:
        return 2;
    case Type::I32:
    case Type::U32:
    case Type::F32:
        return 4;
    case Type::F64:
        return 8;
    case Type::None:
        break;
    }
    return 0;
}

struct Property {
    std::string name;
    Type type = Type::None, countType = Type::None; // countType: a list's
    bool list() const { return countType != Type::None; }
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
    // Bytes per record, 0 when a list makes it vary.
    size_t fixedSize() const {
        // Three floats and three uchars give 3 * 4 + 3 = 15. An element without properties also
        // gives 0, so 0 means only that records can't be located by multiplying.
        size_t n = 0;
        for (const Property &p : properties) {
            if (p.list())
                return 0;
            n += sizeOf(p.type);
        }
        return n;
    }
    // Index of the first match, or -1. The names are tried in the order given, so an earlier name
    // wins even if a later one comes first in the file. Lists are passed over because the callers
    // need one number per record.
    int find(std::initializer_list<const char *> names) const {
        for (const char *n : names)
            for (size_t i = 0; i < properties.size(); ++i)
                if (properties[i].name == n && !properties[i].list())
                    return static_cast<int>(i);
        return -1;
    }
};

enum class Format { Ascii, Little, Big };

// A binary scalar at `p`, in the file's byte order.
double scalar(const unsigned char *p, Type t, bool big) {
    unsigned char b[8];
    const size_t n = sizeOf(t);
    // Copied out byte by byte because records are packed and a value may start at any address. The
    // caller must have checked that the bytes are there.
    std::memcpy(b, p, n);
    // Reversed only when the file's byte order differs from the machine's; a one-byte value is
    // unaffected.
    if (big != (std::endian::native == std::endian::big))
        std::reverse(b, b + n);
    // A double holds every 32-bit integer exactly, so indices and list lengths lose nothing on the
    // way.
    switch (t) {
    case Type::I8: return static_cast<int8_t>(b[0]);
    case Type::U8: return b[0];
    case Type::I16: { int16_t v; std::memcpy(&v, b, 2); return v; }
    case Type::U16: { uint16_t v; std::memcpy(&v, b, 2); return v; }
    case Type::I32: { int32_t v; std::memcpy(&v, b, 4); return v; }
    case Type::U32: { uint32_t v; std::memcpy(&v, b, 4); return v; }
    case Type::F32: { float v; std::memcpy(&v, b, 4); return v; }
    case Type::F64: { double v; std::memcpy(&v, b, 8); return v; }
    case Type::None: break;
    }
    return 0;
}

// Colour channels as assimp scales them: integers over their type's maximum, floats as they are.
double channel(double v, Type t) {
    // A uchar of 51 gives 51 / 255 = 0.2 and a ushort of 65535 gives 1. Floats are divided by 1
    // and then clamped like the rest.
    const double scale = t == Type::U8 || t == Type::I8 ? 255.0 : t == Type::U16 || t == Type::I16 ? 65535.0
                         : t == Type::U32 || t == Type::I32 ? 4294967295.0 : 1.0;
    const double c = v / scale;
    return c >= 0 && c <= 1 ? c : c > 1 ? 1.0 : 0.0; // NaN to 0
}

// The ASCII body's numbers, one after another across lines.
struct Words {
    const char *p, *end;
    // Takes the next word and moves p past it whether or not it is a number. False means the text
    // has ended or the word isn't a number; callers treat both as a damaged file.
    bool next(double &v) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
        const char *b = p;
        while (p < end && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
        if (b == p)
            return false;
        // from_chars doesn't accept a leading plus sign, which is a legal way to write a number.
        if (*b == '+')
            ++b;
        const auto [ptr, ec] = std::from_chars(b, p, v);
        // The whole word has to be used up: "1.5" passes, while "1.5abc" stops early and is
        // refused.
        return ptr == p && (ec == std::errc() || ec == std::errc::result_out_of_range);
    }
};

} // namespace

std::optional<Mesh> readPly(const char *data, size_t size, const std::string &path, bool useNormals,
                            std::string &error) {
    // Sets the error and yields nullopt, so each check below can report and leave in one return
    // statement.
    auto fail = [&](const std::string &why) {
        error = path + ": " + why;
        return std::nullopt;
    };
    // The header: text lines up to end_header.
    const char *end = data + size, *p = data;
    // Returns the next line without its line ending, LF or CRLF, and moves p past it. A last line
    // without a newline runs to the end of the data. The view points into data, so nothing is
    // copied.
    auto line = [&]() -> std::string_view {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *e = nl ? nl : end;
        std::string_view l(p, static_cast<size_t>(e - p));
        p = nl ? nl + 1 : end;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        return l;
    };
    // Runs of blanks count as one separator and blanks at either end yield no empty words, so the
    // word counts tested below are reliable.
    auto words = [](std::string_view l) {
        std::vector<std::string_view> w;
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
                ++i;
            const size_t b = i;
            while (i < l.size() && l[i] != ' ' && l[i] != '\t')
                ++i;
            if (i > b)
                w.push_back(l.substr(b, i - b));
        }
        return w;
    };
    if (line() != "ply")
        return fail("not a PLY file (no 'ply' line)");
    Format format = Format::Ascii;
    bool formatSeen = false;
    std::vector<Element> elements;
    for (;;) {
        // Tested before each line, because line() at the end of the data would go on returning
        // empty lines and the loop would never finish.
        if (p >= end)
            return fail("the PLY header has no end_header line");
        const std::vector<std::string_view> w = words(line());
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info")
            continue;
        if (w[0] == "end_header")
            break;
        if (w[0] == "format" && w.size() >= 2) {
            formatSeen = true;
            // An unknown word clears formatSeen again through the comma operator, and the test
            // below then refuses the file.
            format = w[1] == "ascii" ? Format::Ascii : w[1] == "binary_little_endian" ? Format::Little
                     : w[1] == "binary_big_endian"                                 ? Format::Big
                                                                                    : (formatSeen = false, Format::Ascii);
            // Text taken from the file is cut to 40 characters here and in the other messages, so
            // a damaged header can't produce a huge error.
            if (!formatSeen)
                return fail("the PLY format '" + std::string(w[1].substr(0, 40)) + "' is not one this reader knows");
        } else if (w[0] == "element" && w.size() == 3) {
            Element e;
            e.name = w[1];
            // Parsing into an unsigned 64-bit value refuses "-1" and numbers that overflow, and
            // the pointer test refuses trailing characters such as "12x".
            const auto [ptr, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
            if (ec != std::errc() || ptr != w[2].data() + w[2].size())
                return fail("the PLY element '" + e.name.substr(0, 40) + "' has no valid count");
            elements.push_back(std::move(e));
        } else if (w[0] == "property" && !elements.empty()) {
            // A property belongs to the element line most recently read, and its place in the list
            // is its place in each record, so the header's order must be kept.
            Property prop;
            // "property list uchar int vertex_indices" is five words: uchar is the type of the
            // length, int the type of each item.
            if (w.size() == 5 && w[1] == "list") {
                prop.countType = typeOf(w[2]);
                prop.type = typeOf(w[3]);
                prop.name = w[4];
                // A length has to be a whole number, so floating-point count types are refused
                // along with unknown ones.
                if (prop.countType == Type::None || prop.countType == Type::F32 || prop.countType == Type::F64)
                    return fail("a PLY list property has no valid count type");
            } else if (w.size() == 3) {
                prop.type = typeOf(w[1]);
                prop.name = w[2];
            }
            // This also catches a property line with the wrong number of words, since its type was
            // never set.
            if (prop.type == Type::None)
                return fail("a PLY property has no valid type");
            elements.back().properties.push_back(std::move(prop));
        }
        // Other lines (exporters write notes of their own there) say nothing about the body.
    }
    if (!formatSeen)
        return fail("the PLY header gives no format");

    Mesh m;
    const bool binary = format != Format::Ascii, big = format == Format::Big;
    // p now stands just after the end_header line, which is where the body begins.
    const auto *bytes = reinterpret_cast<const unsigned char *>(p);
    // left is the size of the whole binary body and doesn't change; at is the offset reached in
    // it. Each advance of at is checked first, so at never exceeds left and left - at can't wrap
    // round.
    size_t at = 0, left = static_cast<size_t>(end - p);
    Words ascii{p, end};
    bool vertexSeen = false, faceSeen = false;
    std::vector<PolygonCorner> poly;
    std::vector<std::array<PolygonCorner, 3>> tris;
    for (const Element &e : elements) {
        const size_t fixed = e.fixedSize();
        // Every record takes at least its fixed size or its first property's in binary, and two
        // bytes (a digit and a space) per property in ASCII.
        size_t least = 2 * std::max<size_t>(e.properties.size(), 1);
        // For a face element holding one list with a uchar length this is 1, since an empty list
        // still stores its length. It is never 0, so the division below is defined.
        if (binary)
            least = fixed > 0 ? fixed
                    : e.properties.empty() ? 1
                                           : sizeOf(e.properties[0].list() ? e.properties[0].countType : e.properties[0].type);
        // The extra 1 allows for a last number with no space after it: "1 2 3" is 5 bytes, but
        // three properties at two bytes each count as 6.
        const size_t remaining = binary ? left - at : static_cast<size_t>(end - ascii.p) + 1;
        // Dividing avoids the overflow that count times size could cause. For fixed-size elements
        // it also proves that all records lie within the body, which the parallel loop and the
        // skip below rely on without checking again.
        if (e.count > remaining / least)
            return fail("the PLY header claims " + std::to_string(e.count) + " " + e.name.substr(0, 40) +
                        " records, more than the file holds");
        // Only the first element of each name is used. A second "vertex" or "face" element is
        // stepped over like any other.
        const bool isVertex = e.name == "vertex" && !vertexSeen, isFace = e.name == "face" && !faceSeen;
        if (isVertex) {
            vertexSeen = true;
            const int x = e.find({"x"}), y = e.find({"y"}), z = e.find({"z"});
            if (x < 0 || y < 0 || z < 0)
                return fail("the PLY vertex element has no x, y and z");
            const int nx = e.find({"nx"}), ny = e.find({"ny"}), nz = e.find({"nz"});
            const int r = e.find({"red", "r", "diffuse_red"}), g = e.find({"green", "g", "diffuse_green"}),
                      b = e.find({"blue", "b", "diffuse_blue"});
            // Normals and colours are taken only when all three parts are present; otherwise their
            // vectors stay empty.
            const bool normals = useNormals && nx >= 0 && ny >= 0 && nz >= 0, colors = r >= 0 && g >= 0 && b >= 0;
            m.positions.resize(e.count);
            if (normals)
                m.normals.resize(e.count);
            if (colors)
                m.vertexColors.resize(e.count);
            const size_t n = e.properties.size();
            // The parallel loop decodes each record into an array of 64 doubles on the stack, so
            // more properties would overrun it.
            if (n > 64)
                return fail("the PLY vertex element has more than 64 properties");
            if (fixed == 0)
                return fail("the PLY vertex element has a list property");
            // Each call writes only entry v of vectors that already have their full size, so
            // threads can share them without a lock.
            auto store = [&](size_t v, const double *value) {
                // Positions as floats, the precision assimp reads them in, whatever the file's type.
                auto f = [](double d) { return static_cast<double>(static_cast<float>(d)); };
                m.positions[v] = {f(value[x]), f(value[y]), f(value[z])};
                if (normals)
                    m.normals[v] = normalize({value[nx], value[ny], value[nz]});
                if (colors)
                    m.vertexColors[v] = {channel(value[r], e.properties[static_cast<size_t>(r)].type),
                                         channel(value[g], e.properties[static_cast<size_t>(g)].type),
                                         channel(value[b], e.properties[static_cast<size_t>(b)].type)};
            };
            if (binary && fixed > 0) {
                // Where each property starts within a record: float x, y, z followed by uchar red
                // gives 0, 4, 8, 12.
                std::vector<size_t> offset(n);
                for (size_t i = 1; i < n; ++i)
                    offset[i] = offset[i - 1] + sizeOf(e.properties[i - 1].type);
                tbb::parallel_for(uint64_t{0}, e.count, [&](uint64_t v) {
                    double value[64];
                    // at stays fixed while the threads run and moves on only after parallel_for
                    // has returned.
                    const unsigned char *rec = bytes + at + v * fixed;
                    for (size_t i = 0; i < n; ++i)
                        value[i] = scalar(rec + offset[i], e.properties[i].type, big);
                    store(v, value);
                });
                at += e.count * fixed;
                continue;
            }
            // Numbers in text vary in length, so where a record starts is known only after reading
            // those before it; hence one thread.
            std::vector<double> value(n);
            for (uint64_t v = 0; v < e.count; ++v) {
                for (size_t i = 0; i < n; ++i)
                    if (!ascii.next(value[i]))
                        return fail("vertex " + std::to_string(v) + " of the PLY file is cut short or not numbers");
                store(v, value.data());
            }
            continue;
        }
        // ASCII elements and those with lists go on to the record loop instead. A binary face
        // element without any list ends here as well and leaves faceSeen unset.
        if (binary && fixed > 0) { // an element of no interest, stepped over whole
            at += e.count * fixed;
            continue;
        }
        // Position of the first list with either name. If there is none, find_if gives the number
        // of properties, which is tested below. For other elements it is -1, so no property is
        // ever kept and their values are only passed over.
        const int indices = isFace ? static_cast<int>(std::find_if(e.properties.begin(), e.properties.end(),
                                                                   [](const Property &q) {
                                                                       return q.list() && (q.name == "vertex_indices" ||
                                                                                           q.name == "vertex_index");
                                                                   }) -
                                                      e.properties.begin())
                                   : -1;
        if (isFace) {
            faceSeen = true;
            // One triangle per face is only a starting size, and the vector grows for larger
            // polygons. The count was checked against the body above, so this can't ask for an
            // absurd amount.
            m.triangles.reserve(e.count);
            if (indices == static_cast<int>(e.properties.size()))
                return fail("the PLY face element has no vertex_indices list");
        }
        for (uint64_t f = 0; f < e.count; ++f) {
            // A record gets here only if the body held at least one byte for it, so neither
            // divisor is 0.
            if (f % 262144 == 0)
                reportProgress("reading", binary ? static_cast<double>(at) / static_cast<double>(left)
                                                 : static_cast<double>(ascii.p - p) / static_cast<double>(end - p));
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const Property &prop = e.properties[i];
                // A scalar is treated as a list of one item, so both kinds share the loop below.
                double count = 1;
                if (prop.list()) {
                    if (binary) {
                        if (left - at < sizeOf(prop.countType))
                            return fail("the PLY file is cut short in its " + e.name.substr(0, 40) + " records");
                        count = scalar(bytes + at, prop.countType, big);
                        at += sizeOf(prop.countType);
                    } else if (!ascii.next(count)) {
                        return fail("the PLY file is cut short in its " + e.name.substr(0, 40) + " records");
                    }
                    // Written as a negation so that NaN, which ASCII text can spell out, is
                    // refused too. The upper limit keeps the conversion to size_t defined.
                    if (!(count >= 0) || count > 1e9)
                        return fail("a PLY list has no valid length");
                }
                const size_t items = static_cast<size_t>(count);
                // Checks the whole list at once, again by division, so the binary branch of the
                // item loop needs no test of its own. ASCII items are checked one at a time as
                // they are read.
                if (binary && (left - at) / sizeOf(prop.type) < items)
                    return fail("the PLY file is cut short in its " + e.name.substr(0, 40) + " records");
                const bool keep = static_cast<int>(i) == indices;
                if (keep)
                    poly.clear();
                for (size_t k = 0; k < items; ++k) {
                    double v = 0;
                    if (binary) {
                        if (keep)
                            v = scalar(bytes + at, prop.type, big);
                        at += sizeOf(prop.type);
                    } else if (!ascii.next(v)) {
                        return fail("the PLY file is cut short in its " + e.name.substr(0, 40) + " records");
                    }
                    if (keep) {
                        // Tested as a double before the cast, since converting a negative, NaN or
                        // oversized value to uint32_t would be undefined. The vertices must
                        // already be read: if faces come first, positions is empty and every index
                        // is refused.
                        if (!(v >= 0 && v < static_cast<double>(m.positions.size())))
                            return fail("face " + std::to_string(f) + " of the PLY file names a vertex it does not have");
                        poly.push_back({static_cast<uint32_t>(v), 0});
                    }
                }
                // Faces with fewer than three corners are dropped without an error. poly and tris
                // are reused from face to face to save allocations.
                if (keep && poly.size() >= 3) {
                    tris.clear();
                    triangulatePolygon(poly, m.positions, tris);
                    for (const auto &t : tris)
                        m.triangles.push_back({t[0].v, t[1].v, t[2].v});
                }
            }
        }
    }
    // An element with a count of 0 still counts as present, so it doesn't cause this error.
    if (!vertexSeen || !faceSeen)
        return fail(vertexSeen ? "the PLY file has no faces" : "the PLY file has no vertices");
    // Three indices per triangle have to be countable in 32 bits, which sets the limit at
    // 4294967295 / 3 = 1431655765 triangles.
    if (m.triangles.size() >= UINT32_MAX / 3)
        return fail("the mesh has more faces than can be indexed");
    // One material without a name, as assimp gave it, but without the white assimp made up for
    // it: a PLY file shows the same colour as the same surface in OBJ or glTF without materials.
    m.materials = {""};
    // Every triangle points at entry 0, the only material, so the two vectors have to stay in
    // step.
    m.triangleMaterials.assign(m.triangles.size(), 0);
    return m;
}

} // namespace renderer
