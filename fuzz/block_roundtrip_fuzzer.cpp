// Strategy: settings built from the input with any bits in every field (NaN payloads, infinities,
// huge and subnormal values, any 32-bit integer, occasionally a layout number other than 220)
// are saved, loaded into a fresh instance and saved again, then once more, in the binary form
// and in a text form whose mode value the input picks. Saving what was loaded must be stable:
// the third save must equal the second, chunk for chunk. Every save writes 28 chunks, each one
// number: four bytes in the binary form; in the text form a NUL-terminated text of at most 50
// bytes with the NUL, and no NUL before it. Where the first save carried layout 220, the load
// must bring back each value within the form's precision (fields out of their range as bounded),
// so a field read into the wrong place shows; `version` and `controls` of the loading instance
// never change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "persist/block.h"

namespace halorim::fuzz {
namespace {

using Chunks = std::vector<std::vector<uint8_t>>;

int32_t HALORIM_ABI collect(void *data, void *buffer, int32_t length) {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    static_cast<Chunks *>(data)->emplace_back(bytes, bytes + (length > 0 ? length : 0));
    return length;
}

struct Replay {
    const Chunks *chunks;
    std::size_t next = 0;
    static int32_t HALORIM_ABI read(void *data, void *buffer, int32_t length) {
        auto &self = *static_cast<Replay *>(data);
        if (self.next >= self.chunks->size() || length <= 0)
            return 0;
        const auto &c = (*self.chunks)[self.next++];
        const std::size_t n = std::min(c.size(), static_cast<std::size_t>(length));
        if (n > 0)
            std::memcpy(buffer, c.data(), n);
        return static_cast<int32_t>(n);
    }
};

Chunks save(const RimSettings &s, StreamMode mode) {
    Chunks out;
    saveBlock(s, SettingsStream{mode, &out, &collect});
    if (out.size() != 28)
        fail("a save wrote other than 28 chunks");
    for (const auto &c : out) {
        if (mode == STREAM_BINARY
                ? c.size() != 4
                : c.empty() || c.size() > 50 || c.back() != 0 || std::memchr(c.data(), 0, c.size() - 1) != nullptr)
            fail(mode == STREAM_BINARY ? "a binary number is not 4 bytes"
                                       : "a text number is not one NUL-ended text of at most 50 bytes");
    }
    return out;
}

RimSettings load(const Chunks &chunks, StreamMode mode) {
    RimSettings s;
    s.controls = controlsStandIn();
    Replay replay{&chunks};
    loadBlock(s, SettingsStream{mode, &replay, &Replay::read});
    if (s.version != kSettingsVersion || s.controls != controlsStandIn())
        fail("load changed version or controls");
    return s;
}

double unitBound(double v) { return v >= 0.0 ? (v > 1.0 ? 1.0 : v) : 0.0; } // NaN fails v >= 0

// What a double field should read back as, for the form's precision: the single nearest it
// (binary), or within half a unit of the sixth decimal (text).
bool closeEnough(double loaded, double saved, bool binary) {
    if (std::isnan(saved))
        return std::isnan(loaded);
    if (binary) {
        if (std::fabs(saved) > 3.4e38) // beyond or at the top of the single range
            return std::signbit(loaded) == std::signbit(saved) && std::fabs(loaded) >= 3.4e38;
        return std::fabs(loaded - saved) <= std::fabs(saved) * 0x1p-24 + 0x1p-149;
    }
    if (std::isinf(saved))
        return loaded == saved;
    return std::fabs(loaded - saved) <= 5e-7 + std::fabs(saved) * 0x1p-50;
}

// An integer read back: exact where the form carries it exactly (whole numbers up to 2^24 in a
// single; every 32-bit integer in six-decimal text).
bool intBack(int32_t loaded, int32_t saved, bool binary) {
    if (binary && (saved > (1 << 24) || saved < -(1 << 24)))
        return true;
    return loaded == saved;
}

void checkValues(const RimSettings &saved, const RimSettings &loaded, bool binary) {
    const auto flag = [](int32_t v) { return v < 0 ? 0 : (v > 1 ? 1 : v); };
    visitSettingRows(
        [&](const SettingRow &row, const auto &back, const auto &kept) {
            switch (row.kind) {
            case SettingKind::Version: break; // load never changes it
            case SettingKind::Byte:
                if (back != kept)
                    fail("an edge colour did not come back");
                break;
            case SettingKind::Fraction:
                // Bounding moves no two values further apart, so the form's precision holds after it too.
                if (!closeEnough(static_cast<double>(back), unitBound(static_cast<double>(kept)), binary))
                    fail("a 0..1 setting did not come back");
                break;
            case SettingKind::Vector:
                if (!closeEnough(static_cast<double>(back), static_cast<double>(kept), binary))
                    fail("a size did not come back");
                break;
            case SettingKind::Flag:
                if (!intBack(static_cast<int32_t>(back), flag(static_cast<int32_t>(kept)), binary))
                    fail("a flag did not come back");
                break;
            case SettingKind::Switch:
                if (!intBack(static_cast<int32_t>(back), static_cast<int32_t>(kept), binary))
                    fail("a switch or channel flag did not come back");
                break;
            }
        },
        loaded, saved);
}

void roundTrip(const RimSettings &original, StreamMode mode) {
    const bool binary = mode == STREAM_BINARY;
    const Chunks first = save(original, mode);
    const RimSettings once = load(first, mode);
    if (original.version == kSettingsVersion)
        checkValues(original, once, binary);
    const Chunks second = save(once, mode);
    const Chunks third = save(load(second, mode), mode);
    if (third != second)
        fail(binary ? "binary save -> load -> save is not stable" : "text save -> load -> save is not stable");
}

} // namespace
} // namespace halorim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace halorim::fuzz;
    FuzzedDataProvider in(data, size);
    const halorim::RimSettings settings = consumeSettings(in);
    const StreamMode textMode = in.ConsumeIntegralInRange<int32_t>(1, INT32_MAX);
    roundTrip(settings, STREAM_BINARY);
    roundTrip(settings, textMode);
    return 0;
}
