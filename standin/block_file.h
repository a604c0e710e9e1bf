// Settings blocks on disk and as numbers, on the host's side of the interface.
//
// A block file holds what the module's save callback wrote: in the binary form the 4-byte
// words back to back; in the text form the texts of the numbers separated by white space
// (without their NULs), ending in a newline. Reading a file gives back one chunk per number,
// exactly as the module's load callback expects its reads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "standin/streams.h"

namespace standin {

inline constexpr int kBlockNumbers = 28;
inline constexpr int kOldBlockNumbers = 21;

// Field names of the 28 numbers, as the tool prints them and as --set accepts them.
extern const std::array<const char *, kBlockNumbers> kBlockFieldNames;
// The same fields by their options-panel labels ("" where the panel shows no control).
extern const std::array<const char *, kBlockNumbers> kBlockPanelNames;

// Which layout a block's first number selects, as the module dispatches on it.
enum class Layout { Current, Old, Unrecognised };
Layout layoutOf(double first);
const char *layoutName(Layout layout);

// The numbers of a block, decoded on the host side (big-endian singles or decimal texts).
std::vector<double> decodeNumbers(const MemoryStream &stream);
// A block of these numbers in the given form, as the module would have written it.
MemoryStream encodeNumbers(const std::vector<double> &numbers, StreamMode mode);

std::vector<uint8_t> fileImage(const MemoryStream &stream);
MemoryStream fromFileImage(const std::vector<uint8_t> &bytes);

// Reads or writes a block file; on failure returns nullopt / false with a one-line `error`.
std::optional<MemoryStream> readBlockFile(const std::string &path, std::string &error);
bool writeBlockFile(const std::string &path, const MemoryStream &stream, std::string &error);

// Index of a field by field name or panel label (case-insensitive), or -1.
int fieldIndex(const std::string &name);

} // namespace standin
