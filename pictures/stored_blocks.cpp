#include "pictures/stored_blocks.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "standin/block_file.h"
#include "standin/shader.h"

namespace pictures {

standin::MemoryStream binaryStream(const std::vector<uint8_t> &data) {
    standin::MemoryStream s(STREAM_BINARY);
    for (size_t i = 0; i < data.size(); i += 4)
        s.chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                              data.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, data.size())));
    return s;
}

std::optional<std::vector<double>> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data,
                                                 std::string &error) {
    standin::Instance instance(table);
    if (!instance) {
        error = "the module could not create an instance";
        return std::nullopt;
    }
    standin::MemoryStream stored = binaryStream(data);
    instance.load(stored);
    return hostkit::decodeNumbers(instance.save(STREAM_BINARY));
}

std::string blockLayout(const std::vector<uint8_t> &data) {
    const std::vector<double> numbers = hostkit::decodeNumbers(binaryStream(data));
    if (numbers.empty())
        return "an empty block (the module loads nothing from it)";
    return hostkit::layoutName(hostkit::layoutOf(numbers.front()));
}

std::optional<std::vector<uint8_t>> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                                               std::string &error) {
    std::unique_ptr<standin::Instance> instance = hostkit::loadedInstance(table, settings);
    if (!instance) {
        error = "the module could not create an instance";
        return std::nullopt;
    }
    return standin::fileImage(instance->save(STREAM_BINARY));
}

namespace {

bool startsWith(const std::vector<uint8_t> &bytes, size_t at, const char *magic) {
    const size_t n = std::strlen(magic);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// What a file that is no settings block is, by its first bytes or words, and what to give
// instead: "a JPEG picture, not a settings block (...)"; empty when it may be a block.
std::string otherKindOfFile(const standin::MemoryStream &stored) {
    static const char *const kBlock = "a settings block is 28 numbers, as halorim block new writes them";
    static const char *const kMesh = "a mesh is given to render and sweep with --mesh";
    if (!stored.isText()) {
        const std::vector<uint8_t> bytes = standin::fileImage(stored);
        // `magic` at offset `at`; at 8, after a RIFF (WebP) or FORM (object) header.
        const struct {
            size_t at;
            const char *magic, *what, *instead;
        } kKinds[] = {
            {0, "\xFF\xD8\xFF", "a JPEG picture", kBlock},
            {0, "\x89PNG", "a PNG picture", kBlock},
            {0, "GIF8", "a GIF picture", kBlock},
            {8, "WEBP", "a WebP picture", kBlock},
            {0, "II*", "a TIFF picture", kBlock},
            {0, "MM\x00*", "a TIFF picture", kBlock},
            {8, "LWO2", "an object file (LWO2)",
             "its surfaces' blocks are shown by halorim object show; render and sweep take the object with --mesh, "
             "the studio as OBJECT.lwo --surface NAME"},
            {8, "LWOB", "an object file (LWOB)",
             "its surfaces' blocks are shown by halorim object show; render and sweep take the object with --mesh, "
             "the studio as OBJECT.lwo --surface NAME"},
            {0, "glTF", "a binary glTF mesh", kMesh},
            {0, "Kaydara FBX Binary", "an FBX mesh", kMesh},
            {0, "BLENDER", "a Blender file", kMesh},
            {0, "\x7F" "ELF", "a program or library (ELF)", kBlock},
            {0, "MZ", "a Windows program or library", kBlock},
            {0, "PK\x03\x04", "a zip archive", kBlock},
            {0, "%PDF", "a PDF document", kBlock},
        };
        for (const auto &k : kKinds)
            if (startsWith(bytes, k.at, k.magic) &&
                (k.at == 0 || startsWith(bytes, 0, "RIFF") || startsWith(bytes, 0, "FORM")))
                return std::string(k.what) + ", not a settings block (" + k.instead + ")";
        return {};
    }
    // Text: the words of a mesh format where a block has numbers.
    std::vector<std::string> words;
    for (const standin::Chunk &c : stored.chunks) {
        words.emplace_back(reinterpret_cast<const char *>(c.data()) + 1);
        if (words.size() == 400)
            break;
    }
    const auto has = [&](const char *word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    const std::string first = words.empty() ? "" : words.front();
    if (first == "ply")
        return std::string("a PLY mesh, not a settings block (") + kMesh + ")";
    if (first == "solid")
        return std::string("an STL mesh, not a settings block (") + kMesh + ")";
    if (first.rfind("<?xml", 0) == 0 || first.rfind("<COLLADA", 0) == 0)
        return std::string("an XML file, not a settings block (") + kBlock + ")";
    if (first.rfind("{", 0) == 0)
        return std::string("a JSON file (a glTF mesh?), not a settings block (") + kMesh + ")";
    if (has("mtllib") || has("usemtl") || std::count(words.begin(), words.end(), "v") >= 3)
        return std::string("a Wavefront OBJ mesh, not a settings block (") + kMesh + ")";
    return {};
}

} // namespace

std::optional<standin::MemoryStream> readSettingsBlock(const std::string &path, bool mustLoad, std::string &error,
                                                       std::vector<std::string> &warnings) {
    std::optional<standin::MemoryStream> stored = standin::readBlockFile(path, error);
    if (!stored) {
        // Too large to be one, say: its start says what it is instead.
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> head(4096);
        if (in.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size())).gcount() > 0) {
            head.resize(static_cast<size_t>(in.gcount()));
            if (const std::string other = otherKindOfFile(standin::fromFileImage(head)); !other.empty())
                error = path + ": is " + other;
        }
        return std::nullopt;
    }
    if (const std::string other = otherKindOfFile(*stored); !other.empty()) {
        error = path + ": is " + other;
        return std::nullopt;
    }
    // A text file with no number in it (a page of prose, /etc/passwd) is no block for any command,
    // though the module would load it as zeros.
    if (!hostkit::hasNumber(*stored)) {
        error = path + ": not a settings block (no word of it is a number)";
        return std::nullopt;
    }
    const std::vector<double> numbers = hostkit::decodeNumbers(*stored);
    const bool unrecognised = hostkit::layoutOf(numbers.front()) == hostkit::Layout::Unrecognised;
    if (mustLoad && unrecognised) {
        error = path + ": not a settings block the module accepts (unrecognised layout number)";
        return std::nullopt;
    }
    // A damaged block is still shown; a file of some other kind, far longer than any block and
    // without a layout number, is not one.
    constexpr size_t kLongerThanAnyBlock = 64;
    if (unrecognised && numbers.size() > kLongerThanAnyBlock) {
        error = path + ": not a settings block (" + std::to_string(numbers.size()) +
                " numbers and no layout number; a settings block is 28 numbers, as halorim block new writes them)";
        return std::nullopt;
    }
    for (const std::string &problem : hostkit::blockProblems(*stored))
        warnings.push_back(path + ": " + problem);
    return stored;
}

std::optional<hostkit::SettingsNumbers> settingsFromBlockFile(const HandlerTable &table, const std::string &path,
                                                              std::string &error, std::vector<std::string> &warnings) {
    std::optional<standin::MemoryStream> stored = readSettingsBlock(path, true, error, warnings);
    if (!stored)
        return std::nullopt;
    // Let the module read it as it would from a scene, then take what it holds.
    standin::Instance reader(table);
    reader.load(*stored);
    return hostkit::SettingsNumbers{hostkit::decodeNumbers(reader.save(stored->mode())), stored->mode()};
}

namespace {

// Larger than any object the host writes, small enough to hold in memory.
constexpr uint64_t kMaxObjectBytes = uint64_t{1} << 30;

// A device or pipe is read no further than its FORM header says (a file that is no FORM, just
// far enough for the parser to say so).
const sysio::DeclaredSize kFormSize{12, [](std::span<const uint8_t> h) -> uint64_t {
                                          if (std::memcmp(h.data(), "FORM", 4) != 0)
                                              return 12;
                                          return 8 + (uint64_t{h[4]} << 24 | uint64_t{h[5]} << 16 |
                                                      uint64_t{h[6]} << 8 | h[7]);
                                      }};

} // namespace

std::optional<std::vector<uint8_t>> readObjectBytes(const std::string &path, std::string &error) {
    return sysio::readFileLimited(path, kMaxObjectBytes, "object file", error, kFormSize);
}

std::optional<sysio::FileEdit> editObjectFile(const std::string &path, std::string &error) {
    return sysio::FileEdit::open(path, kMaxObjectBytes, "object file", error, kFormSize);
}

} // namespace pictures
