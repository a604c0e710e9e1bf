// Halorim's settings block as numbers: how many, their field names and panel labels, the layout
// the first number selects, and the numbers' encoding on a settings stream (big-endian singles
// in the binary form, decimal texts in the text form). The file form of a block is the stand-in
// host's (standin/block_file.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "standin/streams.h"

namespace hostkit {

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
std::vector<double> decodeNumbers(const standin::MemoryStream &stream);
// A block of these numbers in the given form, as the module would have written it.
standin::MemoryStream encodeNumbers(const std::vector<double> &numbers, StreamMode mode);

// What a host should tell the user about a stored block the module will still load: numbers
// missing at the end (they load as 0), words that are no number, binary numbers cut short,
// numbers past the layout's last. One line each, naming the number and its field; empty when
// the block is whole.
std::vector<std::string> blockProblems(const standin::MemoryStream &stream);

// False for a text-form block of which no word is a number (a binary block is numbers throughout).
bool hasNumber(const standin::MemoryStream &stream);

// Index of a field by field name or panel label (case-insensitive), or -1.
int fieldIndex(const std::string &name);

} // namespace hostkit
