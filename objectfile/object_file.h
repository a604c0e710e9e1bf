// Surface shaders inside the host's object files (LWO2 and the older LWOB), on the host side.
//
// An object file is an IFF FORM, big-endian: "FORM", a u32 size, the form type, then chunks of
// a 4-byte tag, a u32 size and that many bytes, each padded to even length. A SURF chunk holds
// the surface name (NUL-ended, padded to even), in LWO2 the source surface name the same way,
// then sub-chunks of a tag, a u16 size and the bytes, each padded to even.
//
// A shader in LWO2 is a BLOK sub-chunk: its header sub-chunk SHDR holds an ordinal string and
// sub-chunks of its own (ENAB, a u16, says whether it is on); after the header comes FUNC: the
// server name (NUL-ended, padded), then the server's data exactly as its save callback wrote it
// in binary form. In LWOB a shader is a SHDR sub-chunk holding the server name, followed by an
// SDAT sub-chunk holding its data; LWOB has no way to turn one off.
//
// parse() reads every SURF and its shaders and checks the framing of every chunk it walks
// (every top-level chunk, every SURF sub-chunk, every BLOK's sub-chunks, every shader header's
// sub-chunks); a malformed file gives one line naming the offset. setShader(), removeShader()
// and editShaders() rewrite a file: only the shader block concerned and the sizes of the chunks
// around it change, every other byte stays where and what it was. The data sub-chunk (FUNC,
// SDAT) is written anew, so a pad byte after odd data is zero even where the file's was not:
// setting a block's own data again changes at most that byte. Nothing here reads outside the
// bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace objectfile {

enum class Form { LWO2, LWOB };
const char *formName(Form form);

struct ShaderBlock {
    std::string ordinal; // LWO2: the header's ordinal string (raw bytes); LWOB: empty
    bool enabled = true; // LWO2: the header's ENAB (on when there is none); LWOB: always on
    bool hasEnable = false; // whether the header holds an ENAB
    std::string server; // the server name
    std::vector<uint8_t> data; // what the server's save callback wrote
    bool hasData = false; // whether the FUNC (LWO2) or SDAT (LWOB) that holds it is there
    size_t offset = 0; // of the BLOK (LWO2) or SHDR (LWOB) sub-chunk in the file
};

struct Surface {
    std::string name;
    std::string source; // LWO2's source surface name; LWOB: empty
    size_t offset = 0; // of the SURF chunk in the file
    std::vector<ShaderBlock> shaders; // in file order
    size_t blocks = 0; // every BLOK of the surface, shaders and texture layers alike (LWO2)
};

struct ObjectFile {
    Form form = Form::LWO2;
    std::vector<Surface> surfaces; // in file order
};

// Reads the surfaces of an object file; on a malformed one returns nullopt with `error`, one
// line that starts with "offset 0x...:" where the fault is.
std::optional<ObjectFile> parse(std::span<const uint8_t> bytes, std::string &error);

struct NewShader {
    std::string server;
    std::vector<uint8_t> data;
    bool enabled = true;
};

// The file with surface number `surface` (an index into parse()'s surfaces) given `shader`:
// the first block of that server on the surface gets its data and enable state (its ordinal
// and any other header sub-chunk kept); without one, a new block is added at the end of the
// surface, with an ordinal after every block there. On failure returns nullopt with `error`.
std::optional<std::vector<uint8_t>> setShader(std::span<const uint8_t> bytes, size_t surface, const NewShader &shader,
                                              std::string &error);

// The file with the first block of `server` on surface number `surface` taken out (LWOB: its
// SHDR and the SDAT after it). Removing a block that setShader() added gives back the bytes
// from before. On failure (no such block, say) returns nullopt with `error`.
std::optional<std::vector<uint8_t>> removeShader(std::span<const uint8_t> bytes, size_t surface,
                                                 const std::string &server, std::string &error);

// Several edits at once, each on a different surface: the file is read once and every edit
// spliced in one pass, so the time is linear in the file's size however many surfaces change.
// Each edit is what setShader (or, with `remove`, removeShader with `shader.server`) would do
// alone. On failure returns nullopt with `error`; `failed`, when given, is set to the index of
// the edit that failed (edits.size() when the file itself is at fault).
struct ShaderEdit {
    size_t surface = 0;
    NewShader shader;
    bool remove = false;
};
std::optional<std::vector<uint8_t>> editShaders(std::span<const uint8_t> bytes, const std::vector<ShaderEdit> &edits,
                                                std::string &error, size_t *failed = nullptr);

// A printable form of a stored string: bytes outside printable ASCII as \xHH.
std::string printable(const std::string &raw);

} // namespace objectfile
