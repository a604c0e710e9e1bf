// One number of the settings block's binary form: a 4-byte IEEE single, most significant byte
// first. This is the only place that knows the machine's byte order; the module's reader and
// writer and the host side's decoding both use it.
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

// The nearest single. Beyond the single range that is an infinity of the same sign, as IEEE
// rounding gives; said here so the conversion never leaves the range the language defines.
inline float nearestSingle(double value) {
    constexpr double kOverflow = 0x1.ffffffp127; // FLT_MAX plus half its last place: rounds up
    if (value >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// One block number written (the nearest single) and read back (widened to a double).
inline BlockWord encodeBinaryNumber(double value) { return bigEndianWord(nearestSingle(value)); }
inline double decodeBinaryNumber(BlockWord word) { return static_cast<double>(singleFromBigEndian(word)); }

} // namespace halorim
