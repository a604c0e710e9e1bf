// Settings blocks on disk: a module's saved settings stream as a file.
//
// A block file holds what the module's save callback wrote: in the binary form the 4-byte
// words back to back; in the text form the texts of the numbers separated by white space
// (without their NULs), ending in a newline. Reading a file gives back one chunk per number,
// exactly as the module's load callback expects its reads. What the numbers mean is the
// module's business (hostkit/block_numbers.h for Halorim's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/streams.h"

namespace standin {

// A block is a few dozen numbers; a file near this size is no block, and is refused unread.
inline constexpr uint64_t kBlockFileLimit = 64 * 1024;

std::vector<uint8_t> fileImage(const MemoryStream &stream);
MemoryStream fromFileImage(const std::vector<uint8_t> &bytes);

// Reads or writes a block file; on failure returns nullopt / false with a one-line `error`.
std::optional<MemoryStream> readBlockFile(const std::string &path, std::string &error);
bool writeBlockFile(const std::string &path, const MemoryStream &stream, std::string &error);

} // namespace standin
