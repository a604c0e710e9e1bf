// Halorim's settings block as numbers on the host's side: the layout the first number selects,
// the numbers of a stream decoded and encoded (with the module's own encoding of one number,
// schema/byte_order.h and schema/text_number.h), and what to tell a user of a damaged block.
// What each number is comes from schema/settings_schema.h. The file form of a block is the
// stand-in host's (standin/block_file.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "schema/settings_schema.h"
#include "standin/streams.h"

namespace hostkit {

inline constexpr int kBlockNumbers = halorim::kBlockNumbers;
inline constexpr int kOldBlockNumbers = halorim::kOldBlockNumbers;

// The row of block number i + 1: its field name, label, kind and panel units.
inline const halorim::SettingRow &blockRow(int i) { return halorim::kSettingRows[static_cast<size_t>(i)]; }

// Which layout a block's first number selects, as the module dispatches on it (one function for
// both sides, in schema/), and its name in words.
using Layout = halorim::BlockLayout;
using halorim::layoutOf;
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

// Index of a number by field name or by the label of a one-number setting (case-insensitive),
// or -1.
int fieldIndex(const std::string &name);

} // namespace hostkit
