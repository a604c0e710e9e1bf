// RimSettings samples and checks shared by the tests of every part that copies settings.
#pragma once

#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "core/settings.h"

namespace halorim {

// A settings record with every setting away from its default.
inline RimSettings changedSettings() {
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
    s.updateDerived();
    return s;
}

// The derived constants are those of the settings beside them, bit for bit (a stale value
// would shade with the settings of before).
inline void expectDerivedCurrent(const RimSettings &s) {
    RimSettings fresh(s);
    fresh.updateDerived();
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    EXPECT_EQ(bits(s.derived.keep), bits(fresh.derived.keep)) << "keep";
    EXPECT_EQ(bits(s.derived.inner), bits(fresh.derived.inner)) << "inner";
    EXPECT_EQ(bits(s.derived.outer), bits(fresh.derived.outer)) << "outer";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bits(s.derived.edge[static_cast<size_t>(i)]), bits(fresh.derived.edge[static_cast<size_t>(i)]))
            << "edge " << i;
    EXPECT_EQ(bits(s.derived.lineExponent), bits(fresh.derived.lineExponent)) << "lineExponent";
    EXPECT_EQ(bits(s.derived.fallExponent), bits(fresh.derived.fallExponent)) << "fallExponent";
    for (const auto scale : {&RimSettings::Derived::lineScale, &RimSettings::Derived::fallScale}) {
        EXPECT_EQ((s.derived.*scale).exact, (fresh.derived.*scale).exact) << "scale taken";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bits((s.derived.*scale).inverse[static_cast<size_t>(i)]),
                      bits((fresh.derived.*scale).inverse[static_cast<size_t>(i)]))
                << "scale " << i;
    }
}

// Every setting the same, and the derived constants those of the settings.
inline void expectSameSettings(const RimSettings &a, const RimSettings &b) {
    expectDerivedCurrent(a);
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

} // namespace halorim
