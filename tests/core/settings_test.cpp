// RimSettings: defaults, the two kinds of copy, and the bounding of loaded values.
#include "core/settings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace halorim {
namespace {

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

// A settings record with every setting away from its default.
RimSettings changedSettings() {
    RimSettings s;
    s.edgeColor = {10, 20, 30};
    s.start = 0.1;
    s.width = 0.2;
    s.falloff = 0.3;
    s.dissolve = 0.4;
    s.channels = {0, 1, 0, 1, 0, 1, 3};
    s.lineRoughness = 1;
    s.lineSize = {2, 3, 4};
    s.lineContrast = 0.6;
    s.lineLevel = 0.7;
    s.fallRoughness = 1;
    s.gradiate = 0;
    s.fallSize = {5, 6, 7};
    s.fallContrast = 0.8;
    s.fallLevel = 0.9;
    return s;
}

void expectSameSettings(const RimSettings &a, const RimSettings &b) {
    EXPECT_EQ(a.edgeColor, b.edgeColor);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.falloff, b.falloff);
    EXPECT_EQ(a.dissolve, b.dissolve);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.lineRoughness, b.lineRoughness);
    EXPECT_EQ(a.lineSize, b.lineSize);
    EXPECT_EQ(a.lineContrast, b.lineContrast);
    EXPECT_EQ(a.lineLevel, b.lineLevel);
    EXPECT_EQ(a.fallRoughness, b.fallRoughness);
    EXPECT_EQ(a.gradiate, b.gradiate);
    EXPECT_EQ(a.fallSize, b.fallSize);
    EXPECT_EQ(a.fallContrast, b.fallContrast);
    EXPECT_EQ(a.fallLevel, b.fallLevel);
}

TEST(RimSettings, AssignmentCopiesEverySettingButKeepsVersionAndControls) {
    RimSettings source = changedSettings();
    source.version = 999;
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
    const RimSettings copy(source);
    expectSameSettings(copy, source);
    EXPECT_EQ(copy.version, 999);
    EXPECT_EQ(copy.controls, source.controls);
}

TEST(RimSettings, ClampBoundsRangesAndFlagsOnly) {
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

} // namespace
} // namespace halorim
