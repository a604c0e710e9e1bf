// How often one shaded sample evaluates the noise: at most once, and never for a sample outside
// both zones or in a zone whose roughness is off. The noise is the costliest step of a sample,
// so a second call (or one where the plain strengths apply) doubles the cost of every sample.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/shading.h"
#include "noise/lattice.h"

namespace halorim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char *what;
    double start; // the band is start..start + 0.25, the fall-off zone the next `falloff`
    double falloff;
    int lineRoughness;
    int fallRoughness;
    int gradiate;
    double cosine;
    unsigned long calls;
};

// The limits (0.25, 0.5, 0.75) are exact in binary, so the edge cases land where they say.
const Case kCases[] = {
    {"below the band, both on", 0.25, 0.25, 1, 1, 1, 0.1, 0},
    {"past the fall-off zone, both on", 0.25, 0.25, 1, 1, 1, 0.9, 0},
    {"no fall-off zone, past the band", 0.25, 0.0, 1, 1, 1, 0.6, 0},
    {"negative fall-off, past the band", 0.25, -0.1, 1, 1, 1, 0.6, 0},
    {"NaN cosine reads 0, below the band", 0.25, 0.25, 1, 1, 1, kNaN, 0},
    {"band, both off", 0.25, 0.25, 0, 0, 1, 0.4, 0},
    {"band, only fall-off on", 0.25, 0.25, 0, 1, 1, 0.4, 0},
    {"band, line on", 0.25, 0.25, 1, 0, 1, 0.4, 1},
    {"band, both on", 0.25, 0.25, 1, 1, 1, 0.4, 1},
    {"band's lower limit, both on", 0.25, 0.25, 1, 1, 1, 0.25, 1},
    {"band's upper limit is the band's, fall-off on only", 0.25, 0.25, 0, 1, 1, 0.5, 0},
    {"band's upper limit, both on", 0.25, 0.25, 1, 1, 1, 0.5, 1},
    {"negative cosine reads 0, in a band from 0", 0.0, 0.25, 1, 0, 1, -0.3, 1},
    {"fall-off zone, both off", 0.25, 0.25, 0, 0, 1, 0.6, 0},
    {"fall-off zone, only line on", 0.25, 0.25, 1, 0, 1, 0.6, 0},
    {"fall-off zone, fall-off on, gradiate, line off", 0.25, 0.25, 0, 1, 1, 0.6, 1},
    {"fall-off zone, both on, gradiate", 0.25, 0.25, 1, 1, 1, 0.6, 1},
    {"fall-off zone, fall-off on, no gradiate", 0.25, 0.25, 0, 1, 0, 0.6, 1},
    {"fall-off zone, both on, no gradiate", 0.25, 0.25, 1, 1, 0, 0.6, 1},
    {"fall-off zone's outer limit, both on", 0.25, 0.25, 1, 1, 1, 0.75, 1},
    {"fall-off zone's outer limit, only line on", 0.25, 0.25, 1, 0, 1, 0.75, 0},
};

TEST(NoiseCalls, OneSampleCallsTheNoiseOnlyWhereItsZoneIsRough) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        RimSettings s;
        s.start = c.start;
        s.width = 0.25;
        s.falloff = c.falloff;
        s.lineRoughness = c.lineRoughness;
        s.fallRoughness = c.fallRoughness;
        s.gradiate = c.gradiate;
        s.channels = {1, 1, 1, 1, 1, 1, 1};
        s.updateDerived();

        ShadingSample sample{};
        sample.cosine = c.cosine;
        sample.objectPos[0] = 0.3;
        sample.objectPos[1] = -1.7;
        sample.objectPos[2] = 2.2;

        compositeNoiseCalls = 0;
        evaluate(s, sample);
        EXPECT_EQ(compositeNoiseCalls, c.calls);
    }
}

} // namespace
} // namespace halorim
