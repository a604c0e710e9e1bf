// Edge band shading through the loaded module: a table of single samples at the limits of the
// band and the fall-off zone, the blend rules, and the roughness strengths at known noise values.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "tests/core/loaded_module.h"

namespace shadingtest {
namespace {

// The channel fields of a sample, in the sample's own order.
struct Channels {
    double color[3];
    double luminous, diffuse, specular, mirror, transparency, roughness;
};

// Used twice by the test: to load the input, and afterwards to put the input channels back so that
// the remaining fields can be compared.
void putChannels(ShadingSample &s, const Channels &c) {
    for (int i = 0; i < 3; ++i)
        s.color[i] = c.color[i];
    s.luminous = c.luminous;
    s.diffuse = c.diffuse;
    s.specular = c.specular;
    s.mirror = c.mirror;
    s.transparency = c.transparency;
    s.roughness = c.roughness;
}

// Must list the channels in the same order as channelValues and as kNames in the test, since the
// three are matched by index.
std::array<double, 9> values(const Channels &c) {
    return {c.color[0], c.color[1], c.color[2],     c.luminous, c.diffuse,
            c.specular, c.mirror,   c.transparency, c.roughness};
}

std::array<double, 9> channelValues(const ShadingSample &s) {
    return {s.color[0], s.color[1], s.color[2],     s.luminous, s.diffuse,
            s.specular, s.mirror,   s.transparency, s.roughness};
}

// One row of the table: settings laid over the defaults, one sample to shade and the channels
// expected back.
struct Case {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    Overrides set;
    double cosine;
    // An empty {} in a row means the origin, where the noise magnitude is kNoiseOrigin.
    std::array<double, 3> pos;
    Channels in;
    std::optional<Channels> out; // none: the sample comes back bit-identical
    // The noise rows widen this to 1e-9 because the noise constants are given to ten decimals. A
    // row with 0.0 demands exact equality.
    double tolerance = 1e-12;
};

// GoogleTest finds this by its name and prints the row's name in failures instead of the raw bytes
// of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The next double up, the smallest step past a limit, so a row can tell < from <=. The direction
// holds for v under 2, and for below() with v over -2.
double above(double v) { return std::nextafter(v, 2.0); }
double below(double v) { return std::nextafter(v, -2.0); }

// Binary fractions inside 0..1, so halving them is exact and clamping leaves them alone.
const Channels kIn{{0.25, 0.5, 0.75}, 0.25, 0.5, 0.75, 0.125, 0.375, 0.625};
// Out of range in most channels, as a host's surface may well be.
const Channels kWild{{1.5, -0.25, 0.5}, 1.4, -2.0, 0.5, 3.0, -0.125, 0.25};
// What kWild becomes when a channel is enabled but the edge has no weight: 1.5 goes to 1, -0.25 to
// 0, and 0.5 stays. Comparing it with kWild itself separates "clamped only" from "not touched at
// all".
const Channels kWildClamped{{1.0, 0.0, 0.5}, 1.0, 0.0, 0.5, 1.0, 0.0, 0.25};
const Channels kWhite{{1, 1, 1}, 1, 1, 1, 1, 1, 1};

// Color is not listed because it is on by default; rows that want it off set channels.Color to 0.
const Overrides kAllChannels = {{"channels.Diffuse", 1},   {"channels.Luminosity", 1},   {"channels.Specularity", 1},
                                {"channels.Roughness", 1}, {"channels.Reflectivity", 1}, {"channels.Transparency", 1}};
// Settings run 0..255 and channels 0..1, so this edge is (1, 0, 0). A scalar channel is pulled
// toward each component and takes the mean, which is why Diffuse ends at (1 + 0 + 0) / 3 = 1/3 at
// full weight, whatever it held before.
const Overrides kRed = {{"edgeColor.r", 255}, {"edgeColor.g", 0}, {"edgeColor.b", 0}};
const Overrides kWhiteEdge = {{"edgeColor.r", 255}, {"edgeColor.g", 255}, {"edgeColor.b", 255}};
// Band 0.25..0.5; a fall-off zone whose weight is 0.5 everywhere, telling it apart from the band.
const Overrides kFlatFalloff = {{"start", 0.25},      {"width", 0.25}, {"falloff", 0.25},
                                {"fallRoughness", 1}, {"gradiate", 0}, {"fallContrast", 0}};
// Band 0..0.25, fall-off zone 0.25..0.75: cosine 0.5 is half way through its fade.
const Overrides kZones = {{"start", 0}, {"width", 0.25}, {"falloff", 0.5}};

// Noise magnitudes of compositeNoise at two known points.
const double kNoiseOrigin = 0.1278206732; // (0, 0, 0)
// The line size row reaches this same point by division: (1, 2, 0.25) over sizes (2, 4, 0.5) is
// (0.5, 0.5, 0.5).
const double kNoiseHalf = 0.0962156530; // (0.5, 0.5, 0.5)

// Expected result for kWhite when only colour is enabled: the scalar channels stay at 1. A black
// edge of weight w turns white into 1 - w, so a fade of 0.5 times the noise at the origin, about
// 0.0639, reads about 0.9361.
Channels grey(double v) { return {{v, v, v}, 1, 1, 1, 1, 1, 1}; }
Channels colour(double r, double g, double b, const Channels &rest) {
    Channels c = rest;
    c.color[0] = r;
    c.color[1] = g;
    c.color[2] = b;
    return c;
}

// A result is old + weight * (edge - old). In the fall-off zone the fade runs from 1 at the band
// to 0 at the outer limit: with kZones, cosine 0.5 gives (0.75 - 0.5) / 0.5 = 0.5, so a red edge
// over 0.25, 0.5, 0.75 yields 0.625, 0.25, 0.375. At 0.74 the fade is only 0.02, so the rows there
// expecting the full noise show that without gradiate the fade plays no part. Rows expecting no
// change mostly use kWild, where even a stray clamp would show.
const Case kCases[] = {
    // Test cosine and zone limits (default settings: black into colour, band 0..0.35).
    {"NegativeCosineCountsAsZero", {}, -0.3, {}, kIn, colour(0, 0, 0, kIn)},
    {"NaNCosineCountsAsZero", {}, kNaN, {}, kIn, colour(0, 0, 0, kIn)},
    {"CosineAtStartIsInBand", kFlatFalloff, 0.25, {}, kIn, colour(0, 0, 0, kIn)},
    {"CosineJustBelowStartIsUntouched", kFlatFalloff, below(0.25), {}, kIn, std::nullopt},
    {"CosineAtUpperLimitIsInBand", kFlatFalloff, 0.5, {}, kIn, colour(0, 0, 0, kIn)},
    {"CosineJustPastUpperLimitIsFalloff", kFlatFalloff, above(0.5), {}, kIn, colour(0.125, 0.25, 0.375, kIn)},
    {"NoFalloffPastBandIsUntouched", {}, above(0.35), {}, kWild, std::nullopt},
    {"NegativeFalloffIsNoZone", {{"falloff", -0.5}}, 0.4, {}, kWild, std::nullopt},
    {"OuterLimitHasFadeZeroAndOnlyClamps", kZones + kAllChannels + kWhiteEdge, 0.75, {}, kWild, kWildClamped},
    // 0.1 + 0.2 rounds up, so (k - inner) / falloff comes out a hair above 1 at the outer
    // limit; the fade must still be 0 and leave the channels exactly as they were.
    {"FadeAtARoundedOuterLimitIsExactlyZero",
     kAllChannels + Overrides{{"start", 0.1}, {"width", 0}, {"falloff", 0.2}},
     0.1 + 0.2,
     {},
     kIn,
     kIn,
     0.0},
    {"PastOuterLimitIsUntouched", kZones + kAllChannels + kWhiteEdge, above(0.75), {}, kWild, std::nullopt},
    {"WidthZeroBandIsStartItself", {{"start", 0.3}, {"width", 0}}, 0.3, {}, kIn, colour(0, 0, 0, kIn)},
    {"WidthZeroJustAboveStartIsUntouched", {{"start", 0.3}, {"width", 0}}, above(0.3), {}, kIn, std::nullopt},

    // Blend rules.
    {"HalfFadeMeansEdgeAndOld", kZones + kRed, 0.5, {}, kIn, colour(0.625, 0.25, 0.375, kIn)},
    {"RedIntoColourAndDiffuse",
     kRed + Overrides{{"channels.Diffuse", 1}},
     0.1,
     {},
     kIn,
     Channels{{1, 0, 0}, 0.25, 1.0 / 3.0, 0.75, 0.125, 0.375, 0.625}},
    {"RedIntoDiffuseWhateverItsOldValue",
     kRed + Overrides{{"channels.Diffuse", 1}},
     0.1,
     {},
     kWild,
     Channels{{1, 0, 0}, 1.4, 1.0 / 3.0, 0.5, 3.0, -0.125, 0.25}},
    {"DissolveOneOnlyClamps", kAllChannels + kWhiteEdge + Overrides{{"dissolve", 1}}, 0.1, {}, kWild, kWildClamped},
    {"DissolveHalfWeighsEdgeAndOldEqually",
     kRed + Overrides{{"dissolve", 0.5}},
     0.1,
     {},
     kIn,
     colour(0.625, 0.25, 0.375, kIn)},
    {"DisabledChannelsKeepEvenWildValues",
     kWhiteEdge + Overrides{{"channels.Color", 0}, {"channels.Specularity", 1}},
     0.1,
     {},
     kWild,
     Channels{{1.5, -0.25, 0.5}, 1.4, -2.0, 1.0, 3.0, -0.125, 0.25}},
    // Pulls toward (1, 1, 0) by half from 1.5: 1.25, 1.25, 0.75 clamp to 1, 1, 0.75 before the mean.
    {"ScalarClampsEachPullBeforeTheMean",
     Overrides{{"edgeColor.r", 255},
               {"edgeColor.g", 255},
               {"dissolve", 0.5},
               {"channels.Color", 0},
               {"channels.Luminosity", 1}},
     0.1,
     {},
     colour(0.25, 0.5, 0.75, Channels{{}, 1.5, 0.5, 0.75, 0.125, 0.375, 0.625}),
     Channels{{0.25, 0.5, 0.75}, 2.75 / 3.0, 0.5, 0.75, 0.125, 0.375, 0.625}},

    // Roughness strengths (black edge into white: the colour reads 1 - weight).
    {"LineRoughnessIsNoiseMagnitude", {{"lineRoughness", 1}}, 0.1, {0.5, 0.5, 0.5}, kWhite, grey(1 - kNoiseHalf), 1e-9},
    {"LineRoughnessAtOrigin", {{"lineRoughness", 1}}, 0.1, {0, 0, 0}, kWhite, grey(1 - kNoiseOrigin), 1e-9},
    {"LineSizeDividesThePosition",
     {{"lineRoughness", 1}, {"lineSize.x", 2}, {"lineSize.y", 4}, {"lineSize.z", 0.5}},
     0.1,
     {1, 2, 0.25},
     kWhite,
     grey(1 - kNoiseHalf),
     1e-9},
    {"LineLevelIsAddedToTheNoise",
     {{"lineRoughness", 1}, {"lineLevel", 0.5}},
     0.1,
     {},
     kWhite,
     grey(1 - (kNoiseOrigin + 0.5)),
     1e-9},
    {"LineRoughnessLeavesTheFalloffFade", kZones + Overrides{{"lineRoughness", 1}}, 0.5, {}, kWhite, grey(0.5)},
    {"GradiateWithLineRoughnessMultipliesFadeAndNoise",
     kZones + Overrides{{"lineRoughness", 1}, {"fallRoughness", 1}},
     0.5,
     {},
     kWhite,
     grey(1 - 0.5 * kNoiseOrigin),
     1e-9},
    {"GradiateWithoutLineRoughnessFoldsFadeIntoNoise",
     kZones + Overrides{{"fallRoughness", 1}},
     0.5,
     {},
     kWhite,
     grey(1 - (0.5 + kNoiseOrigin)),
     1e-9},
    {"NoGradiateIsNoiseAloneMidZone",
     kZones + Overrides{{"fallRoughness", 1}, {"gradiate", 0}},
     0.5,
     {},
     kWhite,
     grey(1 - kNoiseOrigin),
     1e-9},
    {"NoGradiateWithLineRoughnessIsNoiseAlone",
     kZones + Overrides{{"fallRoughness", 1}, {"gradiate", 0}, {"lineRoughness", 1}},
     0.74,
     {},
     kWhite,
     grey(1 - kNoiseOrigin),
     1e-9},
    {"NoGradiateIsNoiseAloneNearOuterLimit",
     kZones + Overrides{{"fallRoughness", 1}, {"gradiate", 0}},
     0.74,
     {},
     kWhite,
     grey(1 - kNoiseOrigin),
     1e-9},
    {"GradiatedRoughFalloffEndsAtOuterLimit",
     kZones + kAllChannels + kWhiteEdge + Overrides{{"fallRoughness", 1}, {"fallContrast", 0.75}},
     0.75,
     {0.3, 0.6, 0.9},
     kWild,
     kWildClamped},
};

// Combines the loaded module with one table row per test.
class EdgeBand : public LoadedModule, public ::testing::WithParamInterface<Case> {};

TEST_P(EdgeBand, ShadesTheSample) {
    const Case &c = GetParam();
    auto surface = this->surface(c.set);
    // Fatal on purpose, since evaluate below needs a working instance.
    ASSERT_TRUE(surface);
    ShadingSample in = makeSample(c.cosine, c.pos[0], c.pos[1], c.pos[2]);
    putChannels(in, c.in);
    // in stays as the untouched reference for both comparisons below.
    ShadingSample s = in;
    surface->evaluate(s);

    // Rows without expected channels demand the whole sample back bit for bit, so a rewrite within
    // the tolerance would fail too.
    if (!c.out) {
        EXPECT_TRUE(sameBits(s, in)) << "a sample outside both zones must pass through unchanged";
        return;
    }
    const std::array<double, 9> got = channelValues(s);
    const std::array<double, 9> want = values(*c.out);
    static const char *const kNames[] = {"red",      "green",  "blue",         "luminous", "diffuse",
                                         "specular", "mirror", "transparency", "roughness"};
    // EXPECT_NEAR does not stop the test, so one run reports every channel that is off, by name.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], c.tolerance) << kNames[i];
    // Nothing but the channels changes, the cosine least of all.
    putChannels(s, c.in);
    // With the input channels restored, a difference that remains must lie in another field. Bits
    // are compared because the NaN cosine of one row would not equal itself.
    EXPECT_TRUE(sameBits(s, in)) << "evaluate wrote outside the channel fields";
}

// Makes one test per row, named after it, so a single row can be picked with a GoogleTest filter.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeBand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

} // namespace
} // namespace shadingtest
