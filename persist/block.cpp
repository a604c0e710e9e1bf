#include "persist/block.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "persist/byte_order.h"
#include "persist/text_number.h"

namespace halorim {

namespace {

constexpr int32_t kOldLayouts[] = {120, 129, 131}; // layout number × 100
constexpr double kCurrentLayout = 220.0;

bool isBinary(const SettingsStream &stream) { return stream.mode == STREAM_BINARY; }

// The nearest single. Beyond the single range that is an infinity of the same sign, as IEEE
// rounding gives; said here so the conversion never leaves the range the language defines.
float nearestSingle(double value) {
    constexpr double kOverflow = 0x1.ffffffp127; // FLT_MAX plus half its last place: rounds up
    if (value >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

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

// Visits the fields of numbers 2 to 21, common to both layouts, in block order.
template <class Settings, class Visit> void visitCommonFields(Settings &s, Visit &&visit) {
    for (auto &component : s.edgeColor)
        visit(component);
    visit(s.start);
    visit(s.width);
    visit(s.falloff);
    visit(s.dissolve);
    visit(s.lineRoughness);
    for (auto &axis : s.lineSize)
        visit(axis);
    visit(s.lineContrast);
    visit(s.lineLevel);
    visit(s.fallRoughness);
    visit(s.gradiate);
    for (auto &axis : s.fallSize)
        visit(axis);
    visit(s.fallContrast);
    visit(s.fallLevel);
}

enum class Layout { Unknown, Old, Current };

// Which layout a first number announces: by the layout number × 100 truncated, then 220 exactly.
Layout layoutOf(double first) {
    const double hundredfold = first * 100.0;
    if (!(hundredfold > -2147483649.0 && hundredfold < 2147483648.0)) // NaN too
        return Layout::Unknown;
    const int32_t t = static_cast<int32_t>(hundredfold);
    for (int32_t old : kOldLayouts)
        if (t == old)
            return Layout::Old;
    return first == kCurrentLayout ? Layout::Current : Layout::Unknown;
}

} // namespace

void writeValue(const SettingsStream &stream, double value) noexcept {
    if (isBinary(stream)) {
        BlockWord word = bigEndianWord(nearestSingle(value));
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
        return static_cast<double>(singleFromBigEndian(word));
    }
    char text[kTextNumberSize] = {};
    stream.transfer(stream.data, text, static_cast<int32_t>(kTextNumberSize));
    return parseTextNumber(text, kTextNumberSize);
}

void saveBlock(const RimSettings &settings, const SettingsStream &stream) noexcept {
    writeValue(stream, static_cast<double>(settings.version));
    visitCommonFields(settings, [&](const auto &field) { writeValue(stream, static_cast<double>(field)); });
    for (int32_t flag : settings.channels)
        writeValue(stream, static_cast<double>(flag));
}

void loadBlock(RimSettings &settings, const SettingsStream &stream) noexcept {
    const Layout layout = layoutOf(readValue(stream));
    if (layout == Layout::Unknown)
        return;

    visitCommonFields(settings, [&](auto &field) { store(field, readValue(stream)); });
    if (layout == Layout::Current) {
        for (int32_t &flag : settings.channels)
            store(flag, readValue(stream));
    } else { // the old layout had no channel flags: it always shaded colour only
        settings.channels = {};
        settings.channels[static_cast<int>(Channel::Color)] = 1;
    }
    settings.clampSettings();
}

} // namespace halorim
