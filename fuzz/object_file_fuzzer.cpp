// Strategy: the input is an object file (the seeds are real LWO2 and LWOB objects and small
// hand-made ones), mutated anywhere: sizes, tags, strings, pads. A file the reader refuses must
// be refused with one line that starts "offset 0x" and the writer must refuse it too. A file it
// reads goes through every edit there is, on every surface: a 112-byte block (taken from the
// input itself) set and then removed, and each existing shader taken out. Each result must pass
// a framing check written apart from the reader (the FORM size is the file's, the top-level
// chunks tile the FORM exactly, and every SURF's sub-chunks tile the SURF exactly), read back
// with every other surface and shader as before, and the edits must undo: removing a block that
// was added, gives back the very bytes of the input; setting a replaced block's old data and
// state again gives the bytes of setting them on the input at once, which are the input's but
// for a non-zero pad byte after odd data, written as zero (or, where the first edit had to add
// an ENAB or SDAT or write the state, the same surfaces and shaders).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "objectfile/object_file.h"
#include "schema/server.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

uint32_t u32(const Bytes &b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The chunk framing of a written file, checked without the reader.
void checkFraming(const Bytes &b, bool lwo2) {
    if (b.size() < 12 || u32(b, 4) + 8ull != b.size())
        fail("the FORM size does not match the written file");
    size_t o = 12;
    while (o < b.size()) {
        if (b.size() - o < 8)
            fail("a chunk header is cut off in the written file");
        const size_t size = u32(b, o + 4), begin = o + 8;
        if (size > b.size() - begin || begin + size + (size & 1) > b.size())
            fail("a chunk runs past the written file");
        if (b[o] == 'S' && b[o + 1] == 'U' && b[o + 2] == 'R' && b[o + 3] == 'F') {
            // Surface name (and the LWO2 source name), then u16-sized sub-chunks to the end.
            size_t p = begin;
            for (int s = 0; s < (lwo2 ? 2 : 1); ++s) {
                size_t n = p;
                while (n < begin + size && b[n] != 0)
                    ++n;
                p = n + 1 + ((n + 1 - p) & 1);
            }
            while (p < begin + size) {
                if (begin + size - p < 6)
                    fail("a SURF sub-chunk header is cut off in the written file");
                const size_t n = size_t{b[p + 4]} << 8 | b[p + 5];
                p += 6 + n + (n & 1);
            }
            if (p != begin + size)
                fail("a SURF's sub-chunks do not tile it in the written file");
        }
        o = begin + size + (size & 1);
    }
    if (o != b.size())
        fail("the chunks do not tile the written FORM");
}

void sameSurfacesBut(const objectfile::ObjectFile &before, const objectfile::ObjectFile &after, size_t changed) {
    if (after.surfaces.size() != before.surfaces.size())
        fail("an edit changed the number of surfaces");
    for (size_t i = 0; i < before.surfaces.size(); ++i) {
        const objectfile::Surface &a = before.surfaces[i], &b = after.surfaces[i];
        if (a.name != b.name || a.source != b.source)
            fail("an edit changed a surface's names");
        if (i == changed)
            continue;
        if (a.shaders.size() != b.shaders.size())
            fail("an edit changed another surface's shaders");
        for (size_t k = 0; k < a.shaders.size(); ++k)
            if (a.shaders[k].server != b.shaders[k].server || a.shaders[k].data != b.shaders[k].data ||
                a.shaders[k].enabled != b.shaders[k].enabled)
                fail("an edit changed another surface's shader");
    }
}

// `again`, the input with a block's own data set on it, is the input but for the pad byte after
// that data: only odd data has one, and the writer's is zero.
void onlyThePad(const Bytes &input, const Bytes &again, size_t dataSize) {
    if (again.size() != input.size())
        fail("setting a block's own data changed the file's size");
    size_t differ = 0, at = 0;
    for (size_t i = 0; i < input.size(); ++i)
        if (input[i] != again[i]) {
            ++differ;
            at = i;
        }
    if (differ > 1 || (differ == 1 && (again[at] != 0 || (dataSize & 1) == 0)))
        fail("setting a block's own data changed more than the pad byte after it");
}

objectfile::ObjectFile reread(const Bytes &written, bool lwo2) {
    checkFraming(written, lwo2);
    std::string error;
    std::optional<objectfile::ObjectFile> file = objectfile::parse(written, error);
    if (!file)
        fail("the reader refuses what the writer wrote");
    return *file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes input(data, data + size);
    std::string error;
    const std::optional<objectfile::ObjectFile> file = objectfile::parse(input, error);
    if (!file) {
        if (error.rfind("offset 0x", 0) != 0 || error.find('\n') != std::string::npos)
            fail("a refusal is not one line naming the offset");
        if (objectfile::setShader(input, 0, {halorim::kServerName, Bytes(112, 0), true}, error) ||
            objectfile::removeShader(input, 0, halorim::kServerName, error))
            fail("the writer took a file the reader refuses");
        return 0;
    }
    const bool lwo2 = file->form == objectfile::Form::LWO2;
    Bytes block(112, 0);
    for (size_t i = 0; i < block.size() && i < size; ++i)
        block[i] = data[size - 1 - i];

    // Edits are linear in the file's size; a few surfaces show every path.
    for (size_t s = 0; s < file->surfaces.size() && s < 4; ++s) {
        const objectfile::Surface &surface = file->surfaces[s];
        const objectfile::ShaderBlock *old = nullptr;
        for (const objectfile::ShaderBlock &b : surface.shaders)
            if (b.server == halorim::kServerName) {
                old = &b;
                break;
            }
        const bool enable = lwo2 ? (block[0] & 1) != 0 : true;
        const std::optional<Bytes> set = objectfile::setShader(input, s, {halorim::kServerName, block, enable}, error);
        if (!set)
            continue; // a block too large for its sub-chunk, say
        const objectfile::ObjectFile after = reread(*set, lwo2);
        sameSurfacesBut(*file, after, s);
        const auto &shaders = after.surfaces[s].shaders;
        if (shaders.size() != surface.shaders.size() + (old ? 0 : 1))
            fail("setting a block did not add exactly one or replace one");
        const objectfile::ShaderBlock *now = nullptr;
        for (const objectfile::ShaderBlock &b : shaders)
            if (b.server == halorim::kServerName) {
                now = &b;
                break;
            }
        if (!now || now->data != block || now->enabled != enable)
            fail("the block set does not read back");
        if (old) {
            const std::optional<Bytes> back =
                objectfile::setShader(*set, s, {halorim::kServerName, old->data, old->enabled}, error);
            if (!back)
                fail("setting the old block again was refused");
            // Where the first edit wrote no ENAB (the state was already right) and the block
            // had its data chunk, the bytes come back as the input's but for the data chunk's
            // pad byte: the writer writes the chunk anew, and a pad it writes is zero whatever
            // the input's was. So they are the bytes of setting the old data on the input at
            // once, which differ from the input in that pad byte at most. Otherwise an ENAB it
            // added, or a value it wrote (1 for on, whatever on was before), or an SDAT it
            // added stays: then the surfaces read back as they were.
            if (old->hasData && enable == old->enabled) {
                const std::optional<Bytes> again =
                    objectfile::setShader(input, s, {halorim::kServerName, old->data, old->enabled}, error);
                if (!again)
                    fail("setting a block's own data on the input was refused");
                if (*back != *again)
                    fail("setting a block and then its old data again differs from setting the old data at once");
                onlyThePad(input, *again, old->data.size());
            } else {
                sameSurfacesBut(*file, reread(*back, lwo2), SIZE_MAX);
            }
        } else {
            const std::optional<Bytes> back = objectfile::removeShader(*set, s, halorim::kServerName, error);
            if (!back || *back != input)
                fail("removing the added block did not give back the input");
        }
        for (const objectfile::ShaderBlock &b : surface.shaders) {
            const std::optional<Bytes> removed = objectfile::removeShader(input, s, b.server, error);
            if (!removed)
                fail("removing a listed shader was refused");
            const objectfile::ObjectFile less = reread(*removed, lwo2);
            sameSurfacesBut(*file, less, s);
            if (less.surfaces[s].shaders.size() + 1 != surface.shaders.size())
                fail("removing a shader did not take out exactly one");
        }
    }
    // Every surface at once (one parse, one splice pass) gives what one edit after another gives:
    // a block set on each surface, then the first shader of each taken out.
    std::vector<objectfile::ShaderEdit> sets, removes;
    Bytes oneByOne = input;
    bool refused = false;
    for (size_t s = 0; s < file->surfaces.size() && !refused; ++s) {
        const objectfile::NewShader shader{halorim::kServerName,
                                           Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(s % 7 + 1)),
                                           lwo2 ? ((block[0] >> (s % 8)) & 1) != 0 : true};
        sets.push_back({s, shader, false});
        const std::optional<Bytes> next = objectfile::setShader(oneByOne, s, shader, error);
        refused = !next;
        if (next)
            oneByOne = *next;
        if (!file->surfaces[s].shaders.empty())
            removes.push_back({s, {file->surfaces[s].shaders.front().server, {}, true}, true});
    }
    const std::optional<Bytes> together = objectfile::editShaders(input, sets, error);
    if (refused != !together)
        fail("edits at once and one by one disagree on whether they can be made");
    if (together && *together != oneByOne)
        fail("edits at once give other bytes than one by one");
    Bytes removedOneByOne = input;
    for (const objectfile::ShaderEdit &e : removes) {
        const std::optional<Bytes> next = objectfile::removeShader(removedOneByOne, e.surface, e.shader.server, error);
        if (!next)
            fail("removing a listed shader was refused");
        removedOneByOne = *next;
    }
    const std::optional<Bytes> removed = objectfile::editShaders(input, removes, error);
    if (!removed || *removed != removedOneByOne)
        fail("removes at once give other bytes than one by one");
    return 0;
}
