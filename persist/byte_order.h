// Byte order of the settings block's binary form: 4-byte IEEE singles, most significant byte
// first. This is the only place that knows the machine's byte order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>

namespace halorim {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "blocks hold IEEE singles");
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");

inline constexpr bool kMachineIsBigEndian = std::endian::native == std::endian::big;

using BlockWord = std::array<unsigned char, 4>;

// Reverses the four bytes of each of `wordCount` consecutive words in place.
inline void swapBytes(void *buffer, std::size_t wordCount) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    for (std::size_t i = 0; i < wordCount; ++i, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

// The big-endian bytes of a single.
inline BlockWord bigEndianWord(float value) {
    auto word = std::bit_cast<BlockWord>(value);
    if constexpr (!kMachineIsBigEndian)
        swapBytes(word.data(), 1);
    return word;
}

// The single held by big-endian bytes.
inline float singleFromBigEndian(BlockWord word) {
    if constexpr (!kMachineIsBigEndian)
        swapBytes(word.data(), 1);
    return std::bit_cast<float>(word);
}

} // namespace halorim
