#include "pictures/stored_blocks.h"

#include <cstring>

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

std::optional<standin::MemoryStream> readSettingsBlock(const std::string &path, bool mustLoad, std::string &error,
                                                       std::vector<std::string> &warnings) {
    std::optional<standin::MemoryStream> stored = standin::readBlockFile(path, error);
    if (!stored)
        return std::nullopt;
    // A text file with no number in it (a page of prose, /etc/passwd) is no block for any command,
    // though the module would load it as zeros.
    if (!hostkit::hasNumber(*stored)) {
        error = path + ": not a settings block (no word of it is a number)";
        return std::nullopt;
    }
    if (mustLoad && hostkit::layoutOf(hostkit::decodeNumbers(*stored).front()) == hostkit::Layout::Unrecognised) {
        error = path + ": not a settings block the module accepts (unrecognised layout number)";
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
