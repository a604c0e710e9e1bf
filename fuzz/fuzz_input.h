// How the fuzzers turn their input into settings, samples and numbers, and the writer that makes
// seed files in the same encoding (fuzz/make_seeds.cpp).
//
// FuzzedDataProvider takes integral choices from the end of the input and byte strings from its
// front. SeedWriter mirrors that: choices go to `back` in the order they are consumed, strings to
// `front`, and bytes() lays out front + reversed back. Each consume* function here has its put*
// twin right below it; change them together.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/settings.h"
#include "host/shader.h"

namespace halorim::fuzz {

[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// A recognisable `controls` for instances under test: checks compare it, nothing follows it.
inline ControlTable *controlsStandIn() {
    alignas(16) static unsigned char table;
    return reinterpret_cast<ControlTable *>(&table);
}

// Values that sit on a boundary of the shader's arithmetic.
inline constexpr double kSpecialDoubles[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    0.35,
    2.2,
    220.0,
    1.2,
    1.29,
    1.31,
    255.9,
    256.0,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(),
    1e40,
    -1e300,
    2147483648.0,
    -2147483649.0,
    0x1.ffffffp127,
};
inline constexpr int kSpecialCount = static_cast<int>(std::size(kSpecialDoubles));

// Seed encoding of the provider's choices.
class SeedWriter {
public:
    // A value in min..max as ConsumeIntegralInRange reads it back.
    void putInRange(int64_t min, int64_t max, int64_t value) {
        const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
        const uint64_t x = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
        int count = 0;
        while (count < 8 && (range >> (8 * count)) > 0)
            ++count;
        for (int i = count - 1; i >= 0; --i) // most significant byte is consumed first
            back.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    void putBits64(uint64_t bits) {
        for (int i = 7; i >= 0; --i)
            back.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    void putBool(bool b) { back.push_back(b ? 1 : 0); }
    void putFront(const std::vector<uint8_t> &bytes) { front.insert(front.end(), bytes.begin(), bytes.end()); }
    // What `later` wrote, as if written here after everything so far.
    void append(const SeedWriter &later) {
        front.insert(front.end(), later.front.begin(), later.front.end());
        back.insert(back.end(), later.back.begin(), later.back.end());
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = front;
        out.insert(out.end(), back.rbegin(), back.rend());
        return out;
    }

    std::vector<uint8_t> front, back;
};

// A double of any kind: raw bits (NaN payloads, infinities, subnormals, huge values), a boundary
// value, or one near the unit range where the band and its zones live.
inline double consumeDouble(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return std::bit_cast<double>(in.ConsumeIntegral<uint64_t>());
    case 1: return kSpecialDoubles[in.ConsumeIntegralInRange<int>(0, kSpecialCount - 1)];
    default: return in.ConsumeFloatingPointInRange(-0.25, 1.25);
    }
}
inline void putDouble(SeedWriter &w, double v) {
    w.putInRange(0, 2, 0);
    w.putBits64(std::bit_cast<uint64_t>(v));
}

// An integer field: mostly small (flags), sometimes any 32 bits.
inline int32_t consumeInt(FuzzedDataProvider &in) {
    if (in.ConsumeBool())
        return in.ConsumeIntegral<int32_t>();
    return in.ConsumeIntegralInRange<int32_t>(-2, 5);
}
inline void putInt(SeedWriter &w, int32_t v) {
    w.putBool(true);
    w.putInRange(INT32_MIN, INT32_MAX, v);
}

// Every field of RimSettings but `controls`, in block order; `version` is 220 unless the input
// asks for another.
inline RimSettings consumeSettings(FuzzedDataProvider &in) {
    RimSettings s;
    visitSettingRows(
        [&](const SettingRow &row, auto &number) {
            using Number = std::remove_reference_t<decltype(number)>;
            if constexpr (std::is_same_v<Number, uint8_t>)
                number = in.ConsumeIntegral<uint8_t>();
            else if constexpr (std::is_same_v<Number, double>)
                number = consumeDouble(in);
            else if (row.kind == SettingKind::Version)
                number = in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : kSettingsVersion;
            else
                number = consumeInt(in);
        },
        s);
    s.updateDerived();
    return s;
}
inline void putSettings(SeedWriter &w, const RimSettings &s) {
    visitSettingRows(
        [&](const SettingRow &row, const auto &number) {
            using Number = std::remove_cvref_t<decltype(number)>;
            if constexpr (std::is_same_v<Number, uint8_t>) {
                w.putInRange(0, 255, number);
            } else if constexpr (std::is_same_v<Number, double>) {
                putDouble(w, number);
            } else if (row.kind == SettingKind::Version) {
                w.putBool(number != kSettingsVersion);
                if (number != kSettingsVersion)
                    w.putInRange(INT32_MIN, INT32_MAX, number);
            } else {
                putInt(w, number);
            }
        },
        s);
}

// The host's own fields get a fixed pattern, so that a write to one of them shows.
inline ShadingSample blankSample() {
    ShadingSample s{};
    s.spot[0] = 11.5;
    s.spot[1] = -7.25;
    s.worldPos[0] = s.worldPos[1] = s.worldPos[2] = 3.0;
    s.normal[2] = 1.0;
    s.hostData = &s; // any recognisable non-null value; never followed
    return s;
}

// A sample: the fields evaluation reads and those it may rewrite.
inline ShadingSample consumeSample(FuzzedDataProvider &in) {
    ShadingSample s = blankSample();
    for (double &v : s.objectPos)
        v = consumeDouble(in);
    s.cosine = consumeDouble(in);
    for (double &v : s.color)
        v = consumeDouble(in);
    for (const SampleField field : kScalarSampleFields)
        s.*field = consumeDouble(in);
    return s;
}
inline void putSample(SeedWriter &w, const ShadingSample &s) {
    for (double v : s.objectPos)
        putDouble(w, v);
    putDouble(w, s.cosine);
    for (double v : s.color)
        putDouble(w, v);
    for (const SampleField field : kScalarSampleFields)
        putDouble(w, s.*field);
}

} // namespace halorim::fuzz
