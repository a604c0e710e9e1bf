/*
 * Carries settings between raw block bytes, module instances and files. Bytes become a binary
 * stream, an instance built from the handler table loads it, and that instance's save is decoded
 * again, so the numbers returned are the ones the module holds rather than the ones stored. The
 * file helpers turn an absent result into a Failure with the error line they were given.
 */
#include "tool/object_settings.h"

#include <cstring>
#include <optional>

#include "standin/block_file.h"
#include "sysio/file_io.h"
#include "standin/shader.h"
#include "tool/commands.h"

namespace tool {

standin::MemoryStream binaryStream(const std::vector<uint8_t> &data) {
    standin::MemoryStream s(STREAM_BINARY);
    // The last chunk is clipped at the end of `data`: 10 bytes give chunks of 4, 4 and 2, and
    // empty data gives a stream with no chunks.
    for (size_t i = 0; i < data.size(); i += 4)
        s.chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                              data.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, data.size())));
    return s;
}

std::vector<double> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data) {
    standin::Instance instance(table);
    if (!instance)
        throw Failure{"the module could not create an instance"};
    standin::MemoryStream stored = binaryStream(data);
    instance.load(stored);
    return hostkit::decodeNumbers(instance.save(STREAM_BINARY));
}

std::string blockLayout(const std::vector<uint8_t> &data) {
    const std::vector<double> numbers = hostkit::decodeNumbers(binaryStream(data));
    // front() below needs at least one number, so the empty block is answered here.
    if (numbers.empty())
        return "an empty block (the module loads nothing from it)";
    return hostkit::layoutName(hostkit::layoutOf(numbers.front()));
}

std::vector<uint8_t> savedBlock(const HandlerTable &table, const hostkit::SettingsNumbers &settings) {
    std::unique_ptr<standin::Instance> instance = hostkit::loadedInstance(table, settings);
    if (!instance)
        throw Failure{"the module could not create an instance"};
    // Saved in the binary form whatever mode `settings` carries.
    return standin::fileImage(instance->save(STREAM_BINARY));
}

hostkit::SettingsNumbers settingsFromBlockFile(const HandlerTable &table, const std::string &path) {
    standin::MemoryStream stored = readSettingsBlock(path);
    // Let the module read it as it would from a scene, then take what it holds.
    standin::Instance reader(table);
    reader.load(stored);
    // Saving in the mode the file was read in keeps its form beside its numbers.
    return {hostkit::decodeNumbers(reader.save(stored.mode())), stored.mode()};
}

void writeFileOrFail(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::string error;
    if (!sysio::writeFileSafely(path, bytes, error))
        throw Failure{error};
}

// Larger than any object the host writes, small enough to hold in memory.
constexpr uint64_t kMaxObjectBytes = uint64_t{1} << 30;

// A device or pipe is read no further than its FORM header says (a file that is no FORM, just
// far enough for the parser to say so).
const sysio::DeclaredSize kFormSize{12, [](std::span<const uint8_t> h) -> uint64_t {
                                          if (std::memcmp(h.data(), "FORM", 4) != 0)
                                              return 12;
                                          // The big-endian length after the tag leaves out the 8
                                          // bytes of tag and length, so they are added: 00 00 01
                                          // 00 gives 256 + 8 = 264. Widening each byte before its
                                          // shift keeps a high first byte out of the sign bit of
                                          // an int.
                                          return 8 + (uint64_t{h[4]} << 24 | uint64_t{h[5]} << 16 |
                                                      uint64_t{h[6]} << 8 | h[7]);
                                      }};

std::vector<uint8_t> readObjectBytes(const std::string &path) {
    std::string error;
    std::optional<std::vector<uint8_t>> bytes =
        sysio::readFileLimited(path, kMaxObjectBytes, "object file", error, kFormSize);
    if (!bytes)
        throw Failure{error};
    return std::move(*bytes);
}

sysio::FileEdit editObjectFile(const std::string &path) {
    std::string error;
    std::optional<sysio::FileEdit> edit =
        sysio::FileEdit::open(path, kMaxObjectBytes, "object file", error, kFormSize);
    if (!edit)
        throw Failure{error};
    // Moved out of the local optional, so the caller owns the open edit from here on.
    return std::move(*edit);
}

} // namespace tool
