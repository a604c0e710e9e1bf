/*
 * Reads the surfaces and shaders of an object file and rewrites chosen shader blocks. One walk by
 * Reader fills two lists side by side: the public surfaces, and private places holding the byte
 * offsets of the same surfaces and shaders at the same indexes. parse() keeps only the first,
 * while editShaders() uses both to turn each edit into splices against the original bytes.
 * applySplices() then corrects the enclosing size fields and copies the result out in one pass.
 * setShader() and removeShader() are editShaders() with a single edit, and the input bytes are
 * left unchanged throughout.
 */
#include "objectfile/object_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace objectfile {

namespace {

// Big-endian fields; callers have checked that the bytes are there.
uint32_t u32At(std::span<const uint8_t> b, size_t at) {
    // Each byte is widened to uint32_t before its shift, because a plain uint8_t promotes to
    // signed int and a top byte of 0x80 or more would reach the sign bit.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t u16At(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Overwrites four bytes that must already exist; the vector does not grow. applySplices() uses it
// to patch a size field where it stands.
void putU32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void putU16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void appendTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }
void appendU16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// The pad byte is not part of n, so the size field written by the caller holds the unpadded count:
// three bytes of data append four. With n of 0 nothing is appended.
void appendPadded(std::vector<uint8_t> &out, const void *p, size_t n) {
    const auto *c = static_cast<const uint8_t *>(p);
    out.insert(out.end(), c, c + n);
    if (n & 1)
        out.push_back(0);
}
// A NUL-ended string padded to even length.
void appendString(std::vector<uint8_t> &out, const std::string &s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    // The NUL counts towards the parity: "ab" takes 3 bytes and gets a pad, "abc" takes 4 and gets
    // none.
    if ((s.size() + 1) & 1)
        out.push_back(0);
}

std::string hex(size_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%zx", v);
    return buf;
}

std::string tagText(std::span<const uint8_t> b, size_t at) {
    // Appended in steps: "'" + std::string&& trips a false -Wrestrict in mingw's g++ 12 at -O3.
    std::string text = "'";
    // The tag comes raw from the file, so it goes through printable() to keep control bytes out of
    // the one-line error. Four bytes must be present at `at`.
    text += printable(
        std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4)));
    text += "'";
    return text;
}

// Compares exactly four bytes without a bounds check, so callers make sure a whole tag lies at
// `at`.
bool tagIs(std::span<const uint8_t> b, size_t at, const char *tag) { return std::memcmp(b.data() + at, tag, 4) == 0; }

// A chunk or sub-chunk found in the file: its tag at `at`, its data from `begin` for `size`
// bytes, `end` past its pad byte.
struct Piece {
    // `size` is the value stored in the file, without the pad. A top-level chunk at 12 of size 5
    // has begin 20 and end 26.
    size_t at = 0, begin = 0, size = 0, end = 0;
};

// Where one shader sits in the file, for the rewrites.
struct ShaderPlace {
    size_t begin = 0, end = 0; // the whole shader: BLOK (LWO2) or SHDR and its SDAT (LWOB)
    Piece header; // LWO2: SHDR header; LWOB: the SHDR sub-chunk
    std::optional<Piece> enable; // LWO2: ENAB inside the header
    std::optional<Piece> data; // LWO2: FUNC; LWOB: SDAT
    // Meaningful only when `data` is set. In a FUNC it lies past the padded server name; in an
    // SDAT it equals data->begin.
    size_t dataBegin = 0; // where the server's own data starts inside `data`
};

// The private twin of a Surface: places[i] describes surfaces[i], and shaders[j] here describes
// shaders[j] there. The edits index both with the same numbers, so the two must be filled in step.
struct SurfacePlace {
    Piece chunk;
    std::vector<ShaderPlace> shaders;
    // Texture layers are included because a new shader's ordinal has to sort after them too.
    std::vector<std::string> ordinals; // of every BLOK
};

// A one-shot walk over a borrowed view of the bytes, which must outlive it. Each step returns
// false at the first fault with `error` set, and the caller passes that straight up.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}

    // On failure `file` and `places` may hold the surfaces read so far, so the result is usable
    // only when this returns true.
    bool run(ObjectFile &file, std::vector<SurfacePlace> &places) {
        // This comes first because the tag and size reads at offsets 0, 4 and 8 have no bounds
        // checks of their own.
        if (b_.size() < 12)
            return fail(0, "too short for an IFF FORM header (" + std::to_string(b_.size()) + " bytes)");
        if (!tagIs(b_, 0, "FORM"))
            return fail(0, "not an IFF FORM (it starts " + tagText(b_, 0) + ")");
        if (tagIs(b_, 8, "LWO2"))
            file.form = Form::LWO2;
        else if (tagIs(b_, 8, "LWOB"))
            file.form = Form::LWOB;
        else
            return fail(8, "a FORM of type " + tagText(b_, 8) + ", not an LWO2 or LWOB object");
        const uint32_t formSize = u32At(b_, 4);
        // The body is a 4-byte type followed by chunks padded to even length, so its size has to
        // be even.
        if (formSize & 1)
            return fail(4, "the FORM size " + std::to_string(formSize) + " is odd");
        // Widened to 64 bits so that a size near 0xffffffff cannot wrap when 8 is added. A size of
        // 100 requires a file of 108 bytes.
        if (uint64_t{formSize} + 8 != b_.size())
            return fail(4, "the FORM size " + std::to_string(formSize) + " disagrees with the file's size " +
                               std::to_string(b_.size()) + " (it would be " + std::to_string(b_.size() - 8) + ")");
        const size_t end = b_.size();
        size_t o = 12;
        while (o < end) {
            if (end - o < 8)
                return fail(o, "a chunk header runs past the end of the file at " + hex(end));
            Piece p{o, o + 8, u32At(b_, o + 4), 0};
            // Compared with the room left rather than by adding to p.begin, so a huge size cannot
            // overflow the sum where size_t is 32 bits.
            if (p.size > end - p.begin)
                return fail(o, "chunk " + tagText(b_, o) + " of size " + std::to_string(p.size) +
                                   " runs past the end of the file at " + hex(end));
            p.end = p.begin + p.size + (p.size & 1);
            if (p.end > end)
                return fail(o, "chunk " + tagText(b_, o) + " of odd size " + std::to_string(p.size) +
                                   " has no pad byte before the end of the file");
            if (tagIs(b_, o, "SURF")) {
                // An even SURF has no pad byte after it, so a new block can be inserted at begin +
                // size and still be the chunk's last content.
                if (p.size & 1)
                    return fail(o, "SURF chunk of odd size " + std::to_string(p.size) +
                                       " (its strings and sub-chunks are padded to even)");
                Surface s;
                SurfacePlace place;
                place.chunk = p;
                if (!surface(file.form, p, s, place))
                    return false;
                // Both lists grow together and only after the whole surface has been read, which
                // keeps their indexes matched.
                file.surfaces.push_back(std::move(s));
                places.push_back(std::move(place));
            }
            // Chunks other than SURF are stepped over with only their framing checked.
            o = p.end;
        }
        return true;
    }

    std::string error;

private:
    bool fail(size_t at, const std::string &what) {
        error = "offset " + hex(at) + ": " + what;
        return false;
    }

    // A NUL-ended string at `o` inside [o, end), padded to even; sets `next` past its pad.
    bool string(size_t o, size_t end, const char *what, const char *parent, std::string &out, size_t &next) {
        // The search stops at the parent's end, so a missing NUL cannot run into the next chunk.
        // With o equal to end the range is empty and reports the same error.
        const uint8_t *first = b_.data() + o, *last = b_.data() + end;
        const uint8_t *nul = std::find(first, last, uint8_t{0});
        if (nul == last)
            return fail(o,
                        std::string(what) + " has no NUL within its " + parent + " (which ends at " + hex(end) + ")");
        out.assign(first, nul);
        const size_t length = static_cast<size_t>(nul - first) + 1;
        // The pad depends on the string's length, NUL included: an empty string moves `next` by 2,
        // "ab" by 4 and "abc" also by 4.
        next = o + length + (length & 1);
        if (next > end)
            return fail(o, std::string(what) + "'s pad byte runs past its " + parent + " (which ends at " + hex(end) +
                               ")");
        return true;
    }

    // Sub-chunks with u16 sizes in [o, end) of the named parent.
    bool subChunks(size_t o, size_t end, const char *parent, std::vector<Piece> &out) {
        // Success means the sub-chunks fill the range exactly. An empty range gives an empty list,
        // and a sub-chunk of size 0 still advances by its 6-byte header.
        while (o < end) {
            if (end - o < 6)
                return fail(o, std::string("a sub-chunk header overruns its ") + parent + " (which ends at " +
                                   hex(end) + ")");
            Piece p{o, o + 6, u16At(b_, o + 4), 0};
            p.end = p.begin + p.size + (p.size & 1);
            // The pad byte must lie inside the parent as well, since p.end already includes it.
            if (p.end > end)
                return fail(o, "sub-chunk " + tagText(b_, o) + " of size " + std::to_string(p.size) + " overruns its " +
                                   parent + " (which ends at " + hex(end) + ")");
            out.push_back(p);
            o = p.end;
        }
        return true;
    }

    bool surface(Form form, const Piece &chunk, Surface &s, SurfacePlace &place) {
        s.offset = chunk.at;
        const size_t end = chunk.begin + chunk.size;
        size_t o = chunk.begin;
        // `o` is passed both by value as the start and by reference as `next`, so on success it
        // moves on to the following item.
        if (!string(o, end, "the surface name", "SURF chunk", s.name, o))
            return false;
        if (form == Form::LWO2 && !string(o, end, "the source surface name", "SURF chunk", s.source, o))
            return false;
        std::vector<Piece> subs;
        if (!subChunks(o, end, "SURF chunk", subs))
            return false;
        for (size_t i = 0; i < subs.size(); ++i) {
            const Piece &p = subs[i];
            if (form == Form::LWO2 && tagIs(b_, p.at, "BLOK")) {
                if (!block(p, s, place))
                    return false;
            } else if (form == Form::LWOB && tagIs(b_, p.at, "SHDR")) {
                ShaderBlock shader;
                ShaderPlace where;
                where.begin = p.at;
                where.end = p.end;
                where.header = p;
                size_t next = 0;
                if (!string(p.begin, p.begin + p.size, "the shader's server name", "SHDR sub-chunk", shader.server,
                            next))
                    return false;
                // Only an SDAT directly after the SHDR belongs to it. The index is advanced here
                // so the loop does not visit it again; an SDAT elsewhere is ignored.
                if (i + 1 < subs.size() && tagIs(b_, subs[i + 1].at, "SDAT")) {
                    const Piece &d = subs[++i];
                    where.data = d;
                    where.dataBegin = d.begin;
                    shader.hasData = true;
                    where.end = d.end;
                    // Copies d.size bytes rather than up to d.end, which leaves the pad byte out
                    // of the data.
                    shader.data.assign(b_.begin() + static_cast<std::ptrdiff_t>(d.begin),
                                       b_.begin() + static_cast<std::ptrdiff_t>(d.begin + d.size));
                }
                shader.offset = p.at;
                s.shaders.push_back(std::move(shader));
                place.shaders.push_back(where);
            }
        }
        return true;
    }

    bool block(const Piece &blok, Surface &s, SurfacePlace &place) {
        // Tested before the sub-chunks are walked, so an odd size is reported at the BLOK itself
        // and not as an overrun of its last sub-chunk.
        if (blok.size & 1)
            return fail(blok.at,
                        "BLOK of odd size " + std::to_string(blok.size) + " (its sub-chunks are padded to even)");
        std::vector<Piece> subs;
        if (!subChunks(blok.begin, blok.begin + blok.size, "BLOK", subs))
            return false;
        if (subs.empty())
            return fail(blok.at, "a BLOK without a header sub-chunk");
        // Every block's header starts with its ordinal, then sub-chunks of its own.
        const Piece &header = subs.front();
        const size_t headerEnd = header.begin + header.size;
        std::string ordinal;
        size_t o = 0;
        // This runs before the header's type is looked at, so a bad ordinal in a texture layer
        // also fails the whole file.
        if (!string(header.begin, headerEnd, "the block's ordinal", "block header", ordinal, o))
            return false;
        std::vector<Piece> headerSubs;
        if (!subChunks(o, headerEnd, "block header", headerSubs))
            return false;
        // Counted and recorded before the SHDR test, so that texture layers take part in both the
        // block count and the choice of a new ordinal.
        ++s.blocks;
        place.ordinals.push_back(ordinal);
        if (!tagIs(b_, header.at, "SHDR"))
            return true;

        ShaderBlock shader;
        ShaderPlace where;
        shader.offset = blok.at;
        shader.ordinal = ordinal;
        where.begin = blok.at;
        where.end = blok.end;
        where.header = header;
        for (const Piece &h : headerSubs)
            if (tagIs(b_, h.at, "ENAB") && !where.enable) {
                // A longer ENAB is accepted; just its first two bytes are read here and rewritten
                // by an edit.
                if (h.size < 2)
                    return fail(h.at, "ENAB of size " + std::to_string(h.size) + " holds no u16");
                where.enable = h;
                shader.hasEnable = true;
                shader.enabled = u16At(b_, h.begin) != 0;
            }
        // Starts at 1 because the front sub-chunk is the header, and stops at the first FUNC.
        // Without a FUNC the shader is still listed, with an empty server name and hasData false.
        for (size_t i = 1; i < subs.size(); ++i)
            if (tagIs(b_, subs[i].at, "FUNC")) {
                const Piece &f = subs[i];
                size_t dataBegin = 0;
                if (!string(f.begin, f.begin + f.size, "the shader's server name", "FUNC sub-chunk", shader.server,
                            dataBegin))
                    return false;
                where.data = f;
                where.dataBegin = dataBegin;
                shader.hasData = true;
                // string() has made sure that dataBegin does not pass the end of the FUNC, so the
                // range is valid and may be empty.
                shader.data.assign(b_.begin() + static_cast<std::ptrdiff_t>(dataBegin),
                                   b_.begin() + static_cast<std::ptrdiff_t>(f.begin + f.size));
                break;
            }
        s.shaders.push_back(std::move(shader));
        place.shaders.push_back(where);
        return true;
    }

    std::span<const uint8_t> b_;
};

bool read(std::span<const uint8_t> bytes, ObjectFile &file, std::vector<SurfacePlace> &places, std::string &error) {
    Reader reader(bytes);
    if (reader.run(file, places))
        return true;
    error = reader.error;
    return false;
}

// A size field of a chunk around an edit, and its width (2 or 4 bytes).
struct SizeField {
    // Offset of the size field itself in the original file, not of the chunk that owns it.
    size_t at;
    int width;
};

// One piece of an edit: [from, to) of the original bytes becomes `with`, and every size field
// of the chunks around it changes by the difference. No size field lies inside [from, to).
struct Splice {
    // Equal `from` and `to` make an insertion, and an empty `with` makes a deletion.
    size_t from, to;
    std::vector<uint8_t> with;
    std::vector<SizeField> sizes;
};

// Every splice applied to `b` in one pass (they are at original offsets and must not overlap;
// insertions at one offset keep their order): linear in the file's size and the edits'.
std::optional<std::vector<uint8_t>> applySplices(std::span<const uint8_t> b, std::vector<Splice> splices,
                                                 std::string &error) {
    // Stability matters when an ENAB is added at the end of a header and the FUNC starts right
    // there: both splices share one offset, and the ENAB, pushed first, must land before the FUNC.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice &x, const Splice &y) { return x.from < y.from; });
    // Each size field's total change.
    struct Change {
        size_t at;
        int width;
        int64_t delta;
    };
    std::vector<Change> changes;
    size_t grown = 0;
    for (size_t i = 0; i < splices.size(); ++i) {
        const Splice &sp = splices[i];
        // Looking at the previous splice is enough, since the list is sorted and every earlier
        // pair has passed. Touching ranges are allowed.
        if (i > 0 && sp.from < splices[i - 1].to) {
            error = "two edits overlap at offset " + hex(sp.from);
            return std::nullopt;
        }
        // Signed, because an edit may shrink the file: 4 bytes in place of 10 give -6.
        const int64_t delta = static_cast<int64_t>(sp.with.size()) - static_cast<int64_t>(sp.to - sp.from);
        for (const SizeField &f : sp.sizes)
            changes.push_back({f.at, f.width, delta});
        grown += sp.with.size();
    }
    // Brings changes to the same field together so they can be summed. The FORM size is touched by
    // every edited surface, and writing each change separately from the old value would keep only
    // the last. With +8 and -20 the field changes once, by -12.
    std::sort(changes.begin(), changes.end(), [](const Change &x, const Change &y) { return x.at < y.at; });
    std::vector<Change> merged;
    for (const Change &c : changes)
        if (!merged.empty() && merged.back().at == c.at)
            merged.back().delta += c.delta;
        else
            merged.push_back(c);
    // Sizes are patched at their original offsets in a copy of equal length, before any bytes
    // move.
    std::vector<uint8_t> patched(b.begin(), b.end());
    for (const Change &c : merged) {
        const int64_t old = c.width == 4 ? int64_t{u32At(b, c.at)} : int64_t{u16At(b, c.at)};
        const int64_t now = old + c.delta;
        const int64_t limit = c.width == 4 ? int64_t{0xffffffff} : int64_t{0xffff};
        // Checked on the summed change, so a growth offset by a shrink elsewhere in the same chunk
        // is accepted. The 64-bit arithmetic lets both a negative result and one past 0xffffffff
        // show up here.
        if (now < 0 || now > limit) {
            error = "the change would make the chunk whose size is at offset " + hex(c.at) + " " + std::to_string(now) +
                    " bytes, more than its size field holds";
            return std::nullopt;
        }
        if (c.width == 4)
            putU32(patched, c.at, static_cast<uint32_t>(now));
        else
            putU16(patched, c.at, static_cast<uint16_t>(now));
    }
    std::vector<uint8_t> out;
    out.reserve(b.size() + grown);
    size_t at = 0;
    // Copies the untouched bytes before each splice, then its replacement, and resumes at `to`.
    // With 100 bytes and [40, 50) replaced by 4, it copies 0 to 40, the 4 bytes, then 50 to 100,
    // giving 94.
    for (const Splice &sp : splices) {
        out.insert(out.end(), patched.begin() + static_cast<std::ptrdiff_t>(at),
                   patched.begin() + static_cast<std::ptrdiff_t>(sp.from));
        out.insert(out.end(), sp.with.begin(), sp.with.end());
        at = sp.to;
    }
    out.insert(out.end(), patched.begin() + static_cast<std::ptrdiff_t>(at), patched.end());
    return out;
}

bool fitsU16(size_t n) { return n <= 0xffff; }

// An ordinal that sorts after every one given (they compare as unsigned bytes, shorter first
// on a common prefix).
std::string ordinalAfter(const std::vector<std::string> &ordinals) {
    std::string last;
    for (const std::string &o : ordinals)
        if (std::lexicographical_compare(last.begin(), last.end(), o.begin(), o.end(),
                                         [](char a, char b) { return uint8_t(a) < uint8_t(b); }))
            last = o;
    // Extending the largest ordinal makes it a prefix of the result, which therefore sorts after
    // it. With no ordinals the result is the single byte 0x80, and a further block gets 0x80 0x80.
    return last + '\x80';
}

// Compares names byte for byte and returns the first match; the index is valid for
// SurfacePlace::shaders as well.
std::optional<size_t> findShader(const Surface &s, const std::string &server) {
    for (size_t i = 0; i < s.shaders.size(); ++i)
        if (s.shaders[i].server == server)
            return i;
    return std::nullopt;
}

} // namespace

const char *formName(Form form) { return form == Form::LWO2 ? "LWO2" : "LWOB"; }

std::string printable(const std::string &raw) {
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<uint8_t>(ch);
        // The backslash is escaped too, so an escape in the output cannot be confused with the
        // same characters in the stored string. A newline becomes \x0A.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::optional<ObjectFile> parse(std::span<const uint8_t> bytes, std::string &error) {
    ObjectFile file;
    std::vector<SurfacePlace> places;
    if (!read(bytes, file, places, error))
        return std::nullopt;
    return file;
}

namespace {

// The splices that give surface `surface` the shader `shader` (see setShader), against the
// original bytes.
bool setSplices(std::span<const uint8_t> bytes, const ObjectFile &file, const std::vector<SurfacePlace> &places,
                size_t surface, const NewShader &shader, std::vector<Splice> &out, std::string &error) {
    // A NUL inside the name would end it early when the file is read back, and an empty name is
    // what a block without a FUNC shows.
    if (shader.server.empty() || shader.server.find('\0') != std::string::npos) {
        error = "a server name must be a non-empty string without NUL";
        return false;
    }
    if (file.form == Form::LWOB && !shader.enabled) {
        error = "an LWOB object has no way to turn a shader off";
        return false;
    }
    const Surface &s = file.surfaces[surface];
    const SurfacePlace &place = places[surface];
    // The FORM size at offset 4 and the SURF size, both 4 bytes wide, enclose every edit made
    // here.
    const std::vector<SizeField> outer = {{0 + 4, 4}, {place.chunk.at + 4, 4}};

    if (const std::optional<size_t> found = findShader(s, shader.server)) {
        const ShaderPlace &w = place.shaders[*found];
        // The data piece (FUNC or SDAT) keeps its tag and what precedes the server's data.
        const size_t keep = w.data ? w.dataBegin - w.data->begin : 0;
        if (!fitsU16(keep + shader.data.size())) {
            error = "the shader's data (" + std::to_string(shader.data.size()) + " bytes) is too large for a sub-chunk";
            return false;
        }
        // (An LWO2 block's server name is in its FUNC, so the block found has one; an LWOB
        // SHDR may have no SDAT after it, and gets one.)
        std::vector<uint8_t> piece;
        appendTag(piece, file.form == Form::LWO2 ? "FUNC" : "SDAT");
        appendU16(piece, static_cast<uint16_t>(keep + shader.data.size()));
        if (w.data)
            piece.insert(piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(w.data->begin),
                         bytes.begin() + static_cast<std::ptrdiff_t>(w.dataBegin));
        appendPadded(piece, shader.data.data(), shader.data.size());

        std::vector<SizeField> sizes = outer;
        if (file.form == Form::LWO2)
            sizes.push_back({w.begin + 4, 2}); // the BLOK
        // Without a data piece this is an insertion directly after the SHDR, the position where
        // surface() looks for its SDAT.
        const size_t from = w.data ? w.data->at : w.header.end;
        const size_t to = w.data ? w.data->end : from;
        if (file.form == Form::LWO2) {
            if (w.enable) {
                // Compared as on or off, so an ENAB holding some other non-zero value keeps it
                // when the shader stays on.
                if ((u16At(bytes, w.enable->begin) != 0) != shader.enabled) {
                    std::vector<uint8_t> flag;
                    appendU16(flag, shader.enabled ? 1 : 0);
                    // Two bytes replace two bytes, so no size field needs to change.
                    out.push_back({w.enable->begin, w.enable->begin + 2, std::move(flag), {}});
                }
            } else if (!shader.enabled) {
                std::vector<uint8_t> enab;
                appendTag(enab, "ENAB");
                appendU16(enab, 2);
                appendU16(enab, 0);
                std::vector<SizeField> headerSizes = sizes;
                headerSizes.push_back({w.header.at + 4, 2});
                const size_t at = w.header.begin + w.header.size;
                out.push_back({at, at, std::move(enab), std::move(headerSizes)});
            }
        }
        out.push_back({from, to, std::move(piece), std::move(sizes)});
        return true;
    }

    // A new block at the end of the surface.
    std::vector<uint8_t> piece;
    if (file.form == Form::LWO2) {
        std::vector<uint8_t> header, func;
        appendString(header, ordinalAfter(place.ordinals));
        appendTag(header, "ENAB");
        appendU16(header, 2);
        appendU16(header, shader.enabled ? 1 : 0);
        appendString(func, shader.server);
        const size_t funcSize = func.size() + shader.data.size();
        // Two 6-byte sub-chunk headers plus their contents and the FUNC's pad. For "Foo" with 5
        // bytes of data and no earlier block, the header is 2 + 8 = 10 and the FUNC 4 + 5 = 9, so
        // the BLOK is 6 + 10 + 6 + 9 + 1 = 32.
        const size_t blokSize = 6 + header.size() + 6 + funcSize + (funcSize & 1);
        // The header and FUNC sizes are both smaller than blokSize, so this one test also covers
        // their narrowing casts below.
        if (!fitsU16(blokSize)) {
            error = "the shader's data (" + std::to_string(shader.data.size()) + " bytes) is too large for a BLOK";
            return false;
        }
        appendTag(piece, "BLOK");
        appendU16(piece, static_cast<uint16_t>(blokSize));
        appendTag(piece, "SHDR");
        appendU16(piece, static_cast<uint16_t>(header.size()));
        piece.insert(piece.end(), header.begin(), header.end());
        appendTag(piece, "FUNC");
        appendU16(piece, static_cast<uint16_t>(funcSize));
        piece.insert(piece.end(), func.begin(), func.end());
        appendPadded(piece, shader.data.data(), shader.data.size());
    } else {
        std::vector<uint8_t> name;
        appendString(name, shader.server);
        // In LWOB the two sub-chunks stand side by side with no BLOK around them, so each is held
        // to the 16-bit limit separately.
        if (!fitsU16(name.size()) || !fitsU16(shader.data.size())) {
            error = "the shader's data (" + std::to_string(shader.data.size()) + " bytes) is too large for a sub-chunk";
            return false;
        }
        appendTag(piece, "SHDR");
        appendU16(piece, static_cast<uint16_t>(name.size()));
        piece.insert(piece.end(), name.begin(), name.end());
        appendTag(piece, "SDAT");
        appendU16(piece, static_cast<uint16_t>(shader.data.size()));
        appendPadded(piece, shader.data.data(), shader.data.size());
    }
    const size_t at = place.chunk.begin + place.chunk.size;
    out.push_back({at, at, std::move(piece), outer});
    return true;
}

bool removeSplices(const ObjectFile &file, const std::vector<SurfacePlace> &places, size_t surface,
                   const std::string &server, std::vector<Splice> &out, std::string &error) {
    const std::optional<size_t> found = findShader(file.surfaces[surface], server);
    if (!found) {
        error = "surface \"" + printable(file.surfaces[surface].name) + "\" has no " + printable(server) + " shader";
        return false;
    }
    const ShaderPlace &w = places[surface].shaders[*found];
    // The range runs to w.end, which in LWOB takes in the SDAT. Removing a 38-byte block lowers
    // the FORM and SURF sizes by 38 each.
    out.push_back({w.begin, w.end, {}, {{4, 4}, {places[surface].chunk.at + 4, 4}}});
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> editShaders(std::span<const uint8_t> bytes, const std::vector<ShaderEdit> &edits,
                                                std::string &error, size_t *failed) {
    ObjectFile file;
    std::vector<SurfacePlace> places;
    // Set before reading, so a malformed file is reported as no particular edit's fault.
    if (failed)
        *failed = edits.size();
    if (!read(bytes, file, places, error))
        return std::nullopt;
    std::vector<bool> seen(file.surfaces.size(), false);
    std::vector<Splice> splices;
    for (size_t i = 0; i < edits.size(); ++i) {
        const ShaderEdit &e = edits[i];
        if (failed)
            *failed = i;
        if (e.surface >= file.surfaces.size()) {
            error = "the object has no surface number " + std::to_string(e.surface + 1);
            return std::nullopt;
        }
        // All splices are computed from the original file, so a second edit of a surface would not
        // see the first; two added blocks, for instance, would get the same ordinal.
        if (seen[e.surface]) {
            error = "surface number " + std::to_string(e.surface + 1) + " is edited twice in one change";
            return std::nullopt;
        }
        seen[e.surface] = true;
        if (!(e.remove ? removeSplices(file, places, e.surface, e.shader.server, splices, error)
                       : setSplices(bytes, file, places, e.surface, e.shader, splices, error)))
            return std::nullopt;
    }
    // The splices are applied together, so a failure there is not tied to one edit. After success
    // `failed` also holds edits.size().
    if (failed)
        *failed = edits.size();
    return applySplices(bytes, std::move(splices), error);
}

std::optional<std::vector<uint8_t>> setShader(std::span<const uint8_t> bytes, size_t surface, const NewShader &shader,
                                              std::string &error) {
    return editShaders(bytes, {{surface, shader, false}}, error);
}

std::optional<std::vector<uint8_t>> removeShader(std::span<const uint8_t> bytes, size_t surface,
                                                 const std::string &server, std::string &error) {
    // Only the server name matters for a removal; the empty data and the enabled flag are not
    // read.
    return editShaders(bytes, {{surface, {server, {}, true}, true}}, error);
}

} // namespace objectfile
