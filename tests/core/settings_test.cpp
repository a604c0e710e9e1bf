// RimSettings: defaults, the two kinds of copy, and the bounding of loaded values.
#include "core/settings.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/roughness.h"
#include "tests/core/settings_samples.h"

namespace halorim {
namespace {

// These values are what a new instance shades with, so a changed default alters the look of scenes
// that rely on it. Of the seven channels just the first is on, and both roughness flags are off.
TEST(RimSettings, DefaultsDescribeAPlainBlackOutline) {
    const RimSettings s;
    EXPECT_EQ(s.version, 220);
    EXPECT_EQ(s.controls, nullptr);
    EXPECT_EQ(s.start, 0.0);
    EXPECT_EQ(s.width, 0.35);
    EXPECT_EQ(s.falloff, 0.0);
    EXPECT_EQ(s.dissolve, 0.0);
    EXPECT_EQ(s.edgeColor, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(s.channels, (std::array<int32_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.lineRoughness, 0);
    EXPECT_EQ(s.fallRoughness, 0);
    EXPECT_EQ(s.gradiate, 1);
    EXPECT_EQ(s.lineSize, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(s.fallSize, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(s.lineContrast, 0.5);
    EXPECT_EQ(s.fallContrast, 0.5);
    EXPECT_EQ(s.lineLevel, 0.0);
    EXPECT_EQ(s.fallLevel, 0.0);
}

// Each way settings change leaves derived constants that match them.
TEST(RimSettings, DerivedConstantsFollowEveryChange) {
    // No updateDerived call is made here: construction itself must leave the constants ready. For
    // the defaults, inner is start 0 plus width 0.35, and keep is 1 minus dissolve 0.
    const RimSettings fresh;
    expectDerivedCurrent(fresh);
    EXPECT_EQ(fresh.derived.inner, 0.35);
    EXPECT_EQ(fresh.derived.keep, 1.0);

    const RimSettings source = changedSettings();
    RimSettings assigned;
    assigned = source;
    expectDerivedCurrent(assigned);
    // Written as the same expression the code is expected to use, because 1.0 - 0.4 in doubles
    // need not equal the literal 0.6. The edge check likewise divides the third colour byte, 30,
    // by 255.
    EXPECT_EQ(assigned.derived.keep, 1.0 - 0.4);
    EXPECT_EQ(assigned.derived.edge[2], 30 / 255.0);

    RimSettings copied;
    copied.copySettings(source);
    expectDerivedCurrent(copied);
    const RimSettings constructed(source);
    expectDerivedCurrent(constructed);

    // The fields are set directly, which leaves the derived constants stale until clampSettings
    // bounds the values and recomputes them. Contrast 7 becomes 1 first, and the exponent must
    // come from that bounded value.
    RimSettings clamped;
    clamped.lineContrast = 7.0;
    clamped.fallContrast = std::numeric_limits<double>::quiet_NaN();
    clamped.start = -2.0;
    clamped.clampSettings();
    expectDerivedCurrent(clamped);
    EXPECT_EQ(clamped.derived.lineExponent, std::numeric_limits<double>::infinity()); // contrast 1: log(0)
}

TEST(RimSettings, AssignmentCopiesEverySettingButKeepsVersionAndControls) {
    RimSettings source = changedSettings();
    source.version = 999;
    // The address is a mere marker that differs from null. It is compared but not followed, so it
    // need not point to a real control table.
    source.controls = reinterpret_cast<ControlTable *>(&source);
    RimSettings target;
    target = source;
    expectSameSettings(target, source);
    // The target keeps its own 220 and null, not the 999 and the marker of the source. Both belong
    // to the record itself rather than to its settings.
    EXPECT_EQ(target.version, 220);
    EXPECT_EQ(target.controls, nullptr);
}

TEST(RimSettings, CopyConstructionCopiesVersionAndControlsToo) {
    RimSettings source = changedSettings();
    source.version = 999;
    source.controls = reinterpret_cast<ControlTable *>(&source);
    const RimSettings copy(source);
    expectSameSettings(copy, source);
    // Unlike assignment, a copy made by construction has no earlier values to keep, so it takes
    // both from the source.
    EXPECT_EQ(copy.version, 999);
    EXPECT_EQ(copy.controls, source.controls);
}

TEST(RimSettings, ClampBoundsRangesAndFlagsOnly) {
    // Ranged fields are held to 0..1: 1.5 and infinity become 1, while -0.2, minus infinity and
    // NaN become 0. The limits themselves pass unchanged. The roughness flags are bounded rather
    // than tested for non-zero, so 5 gives 1 but -3 gives 0. The gradiate flag, the channels and
    // the sizes keep what they hold, even a size of 0 or -4.
    RimSettings s;
    s.start = 1.5;
    s.width = -0.2;
    s.dissolve = std::numeric_limits<double>::quiet_NaN();
    s.falloff = std::numeric_limits<double>::infinity();
    s.lineLevel = -std::numeric_limits<double>::infinity();
    s.lineContrast = 1.0;
    s.fallContrast = 0.0;
    s.fallLevel = 0.25;
    s.lineRoughness = 5;
    s.fallRoughness = -3;
    s.gradiate = 5;
    s.channels[2] = 2;
    s.lineSize = {0, -4, 1e300};
    s.clampSettings();
    EXPECT_EQ(s.start, 1.0);
    EXPECT_EQ(s.width, 0.0);
    EXPECT_EQ(s.dissolve, 0.0);
    EXPECT_EQ(s.falloff, 1.0);
    EXPECT_EQ(s.lineLevel, 0.0);
    EXPECT_EQ(s.lineContrast, 1.0);
    EXPECT_EQ(s.fallContrast, 0.0);
    EXPECT_EQ(s.fallLevel, 0.25);
    EXPECT_EQ(s.lineRoughness, 1);
    EXPECT_EQ(s.fallRoughness, 0);
    EXPECT_EQ(s.gradiate, 5);
    EXPECT_EQ(s.channels[2], 2);
    EXPECT_EQ(s.lineSize, (std::array<double, 3>{0, -4, 1e300}));
}

// A size is multiplied by its reciprocal only where that gives the quotient's bits: every axis a
// power of two, both it and its reciprocal normal doubles.
TEST(NoiseScale, OnlySizesOfPowersOfTwoWithNormalReciprocalsMultiply) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // One unsuitable axis is enough to rule out the whole size. The extremes sit right at the
    // edge: 2^-1022 is the smallest normal double and its reciprocal 2^1022 is normal too, whereas
    // 2^1023 has the subnormal reciprocal 2^-1023. The sign does not matter, so -8 qualifies with
    // -0.125.
    const struct {
        std::array<double, 3> size;
        bool exact;
    } cases[] = {
        {{1, 1, 1}, true},
        {{0.25, 0.25, 0.25}, true},
        {{-8, 2, 0.5}, true},
        {{0x1p-1022, 0x1p1022, 1}, true},
        {{1, 1, 0.3}, false},
        {{3, 1, 1}, false},
        {{1, 0x1.0000000000001p0, 1}, false},
        {{0, 1, 1}, false},
        {{1, -0.0, 1}, false},
        {{1, 1, inf}, false},
        {{std::numeric_limits<double>::quiet_NaN(), 1, 1}, false},
        {{0x1p-1023, 1, 1}, false}, // subnormal
        {{0x1p1023, 1, 1}, false}, // its reciprocal is subnormal
    };
    for (const auto &c : cases) {
        const NoiseScale scale = noiseScaleOf(c.size);
        EXPECT_EQ(scale.exact, c.exact) << c.size[0] << " " << c.size[1] << " " << c.size[2];
        if (scale.exact) {
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(scale.inverse[i] * c.size[i], 1.0);
        }
    }
}

// The claim the shortcut rests on: P * 2^-k is P / 2^k bit for bit, for any double P (zeros,
// subnormals, infinities and NaN included), and so is the noise read at it.
TEST(NoiseScale, MultiplyingGivesTheQuotientsBitsAndTheSameNoise) {
    // Compared as integers because == would accept 0.0 for -0.0 and would reject a NaN even
    // against itself.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> positions = {0.0, -0.0, 0x1p-1074, -0x1p-1060, 0x1.8p-1022, 1e-300, 0.75,
                                     -17.3, 1e15, -0x1.fffffffffffffp1023, inf, -inf,
                                     std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed draws the same positions on each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) // random bit patterns: every exponent, NaNs too
        positions.push_back(std::bit_cast<double>(rng()));
    // The second size mixes growing, shrinking and a change of sign. The third drives the results
    // into overflow and underflow, where rounding of the product and of the quotient could differ.
    for (const std::array<double, 3> size :
         {std::array<double, 3>{1, 1, 1}, {0.25, 4, -2}, {0x1p-1022, 0x1p1022, 0x1p-60}}) {
        const NoiseScale scale = noiseScaleOf(size);
        ASSERT_TRUE(scale.exact);
        // With exact false, noiseValue has to divide by the size, so the empty inverse goes
        // unused. This is the reference that the multiplying path is held against.
        const NoiseScale divide{false, {}};
        for (size_t i = 0; i < 3; ++i)
            for (double p : positions)
                ASSERT_EQ(bits(p * scale.inverse[i]), bits(p / size[i])) << p << " / " << size[i];
        // Takes the positions three at a time as x, y and z. The 13 listed values and 20000 random
        // ones make 6671 full triples, so none is left over; adding a single value would leave it
        // out of this loop.
        for (size_t i = 0; i + 2 < positions.size(); i += 3) {
            const double p[3] = {positions[i], positions[i + 1], positions[i + 2]};
            for (double level : {0.0, 0.3})
                ASSERT_EQ(bits(noiseValue(size, scale, level, p)), bits(noiseValue(size, divide, level, p)))
                    << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

} // namespace
} // namespace halorim
