#include "persist/block.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "schema/byte_order.h"
#include "schema/settings_schema.h"
#include "schema/text_number.h"

namespace halorim {

namespace {

bool isBinary(const SettingsStream &stream) { return stream.mode == STREAM_BINARY; }

// Truncated toward zero; NaN gives 0 and values outside 32 bits saturate.
int32_t truncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The lowest eight bits of the whole number, in two's complement (-1 gives 255). fmod is exact, so
// this holds for every finite value, not only those that fit 32 bits; NaN and infinities give 0.
uint8_t colourByte(double value) {
    if (!std::isfinite(value))
        return 0;
    double low = std::fmod(std::trunc(value), 256.0); // a whole number in -255..255
    if (low < 0.0)
        low += 256.0;
    return static_cast<uint8_t>(low);
}

void store(double &field, double value) { field = value; }
void store(int32_t &field, double value) { field = truncateToInt32(value); }
void store(uint8_t &field, double value) { field = colourByte(value); }

} // namespace

void writeValue(const SettingsStream &stream, double value) noexcept {
    if (isBinary(stream)) {
        BlockWord word = encodeBinaryNumber(value);
        stream.transfer(stream.data, word.data(), static_cast<int32_t>(word.size()));
        return;
    }
    char text[kTextNumberSize];
    const std::size_t length = formatTextNumber(value, text);
    stream.transfer(stream.data, text, static_cast<int32_t>(length + 1)); // the NUL travels too
}

double readValue(const SettingsStream &stream) noexcept {
    // Zeroed first, so that whatever a short read leaves undelivered reads as zero bytes.
    if (isBinary(stream)) {
        BlockWord word{};
        stream.transfer(stream.data, word.data(), static_cast<int32_t>(word.size()));
        return decodeBinaryNumber(word);
    }
    char text[kTextNumberSize] = {};
    stream.transfer(stream.data, text, static_cast<int32_t>(kTextNumberSize));
    return parseTextNumber(text, kTextNumberSize);
}

void saveBlock(const RimSettings &settings, const SettingsStream &stream) noexcept {
    visitSettingRows([&](const SettingRow &, const auto &number) { writeValue(stream, static_cast<double>(number)); },
                     settings);
}

void loadBlock(RimSettings &settings, const SettingsStream &stream) noexcept {
    const BlockLayout layout = layoutOf(readValue(stream));
    if (layout == BlockLayout::Unrecognised)
        return;

    // The old layout ends early; what it lacks takes the defaults (it always shaded colour only).
    const int numbers = layout == BlockLayout::Current ? kBlockNumbers : kOldBlockNumbers;
    const RimSettings defaults;
    visitSettingRows(
        [&](const SettingRow &row, auto &number, const auto &fallback) {
            if (row.kind == SettingKind::Version)
                return;
            if (&row - kSettingRows.data() < numbers)
                store(number, readValue(stream));
            else
                number = fallback;
        },
        settings, defaults);
    settings.clampSettings();
}

} // namespace halorim
