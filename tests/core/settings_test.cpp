// RimSettings: defaults, the two kinds of copy, and the bounding of loaded values.
#include "core/settings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/core/settings_samples.h"

namespace halorim {
namespace {

// Comparisons are exact, even for 0.35, because a default is stored as given and never computed.
// Later tests start from these values: a target that keeps its own version and controls is
// recognised by 220 and null.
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
    const RimSettings fresh;
    expectDerivedCurrent(fresh);
    EXPECT_EQ(fresh.derived.inner, 0.35);
    EXPECT_EQ(fresh.derived.keep, 1.0);

    const RimSettings source = changedSettings();
    // Declared first and assigned on the next line on purpose: `RimSettings assigned = source;`
    // would run the copy constructor, which is checked separately below.
    RimSettings assigned;
    assigned = source;
    expectDerivedCurrent(assigned);
    EXPECT_EQ(assigned.derived.keep, 1.0 - 0.4);
    // The divisor is 255.0 because the integer division 30 / 255 would give 0.
    EXPECT_EQ(assigned.derived.edge[2], 30 / 255.0);

    RimSettings copied;
    copied.copySettings(source);
    expectDerivedCurrent(copied);
    const RimSettings constructed(source);
    expectDerivedCurrent(constructed);

    RimSettings clamped;
    // Writing a field directly does not touch the derived constants, so clampSettings() has to
    // bound the values first and then derive from the bounded ones: 7.0 becomes 1, and the
    // exponent follows from that 1.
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
    // Only a recognisable non-null address is needed here; the test compares the pointer and never
    // reads through it.
    source.controls = reinterpret_cast<ControlTable *>(&source);
    RimSettings target;
    target = source;
    expectSameSettings(target, source);
    EXPECT_EQ(target.version, 220);
    EXPECT_EQ(target.controls, nullptr);
}

TEST(RimSettings, CopyConstructionCopiesVersionAndControlsToo) {
    RimSettings source = changedSettings();
    source.version = 999;
    source.controls = reinterpret_cast<ControlTable *>(&source);
    // With the same source as in the assignment test, construction yields 999 where assignment
    // left 220, so swapping one form for the other changes the result.
    const RimSettings copy(source);
    expectSameSettings(copy, source);
    EXPECT_EQ(copy.version, 999);
    EXPECT_EQ(copy.controls, source.controls);
}

TEST(RimSettings, ClampBoundsRangesAndFlagsOnly) {
    RimSettings s;
    s.start = 1.5;
    s.width = -0.2;
    // NaN fails every comparison, so a plain min/max clamp could let it through; it has to come
    // out as 0, while the infinities go to the nearer bound.
    s.dissolve = std::numeric_limits<double>::quiet_NaN();
    s.falloff = std::numeric_limits<double>::infinity();
    s.lineLevel = -std::numeric_limits<double>::infinity();
    s.lineContrast = 1.0;
    s.fallContrast = 0.0;
    s.fallLevel = 0.25;
    // Flags are bounded by range and not by truth: 5 becomes 1, but -3 becomes 0 although it is
    // nonzero.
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
    // From here on the values must come back untouched: gradiate, channels and sizes have no
    // bounds here, not even against zero or negative sizes.
    EXPECT_EQ(s.gradiate, 5);
    EXPECT_EQ(s.channels[2], 2);
    EXPECT_EQ(s.lineSize, (std::array<double, 3>{0, -4, 1e300}));
}

} // namespace
} // namespace halorim
