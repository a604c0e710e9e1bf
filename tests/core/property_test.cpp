// Seeded property test: random settings blocks (binary form, NaN and infinities included) and
// random samples with wild fields. Whatever arrives, evaluate writes only values in 0..1 into
// the enabled channels of a sample in a zone, and hands every other sample back bit-identical.
#include <cstdint>
#include <limits>
#include <random>

#include "hostkit/block_numbers.h"
#include "tests/core/loaded_module.h"

namespace shadingtest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Draws from a fixed-seed engine, mapped to doubles the same way on every standard library.
class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    size_t index(size_t n) { return static_cast<size_t>(engine_() % n); }
    template <size_t N> double oneOf(const double (&v)[N]) { return v[index(N)]; }

private:
    std::mt19937_64 engine_;
};

// Field numbers of the block.
enum : size_t { kStart = 4, kWidth = 5, kFalloff = 6, kFirstChannel = 21 };

double boundedValue(Draw &d) {
    const double special[] = {0.0, 1.0, 0.5, -0.25, 1.5, kNaN, kInf, -kInf};
    return d.index(3) == 0 ? d.oneOf(special) : d.uniform(0.0, 1.0);
}

double sizeValue(Draw &d) {
    const double special[] = {0.0, -0.0, -1.0, 1e-30, 1e30, kNaN, kInf, -kInf};
    return d.index(3) == 0 ? d.oneOf(special) : d.uniform(0.05, 4.0);
}

std::vector<double> randomBlock(Draw &d) {
    const double flags[] = {0.0, 1.0, 1.0, 3.0, -1.0};
    const double channelFlags[] = {0.0, 0.0, 1.0, 2.0, -1.0, 0.7};
    std::vector<double> b(28);
    b[0] = 220.0;
    for (size_t i = 1; i <= 3; ++i)
        b[i] = static_cast<double>(d.index(256));
    for (size_t i :
         {size_t{kStart}, size_t{kWidth}, size_t{kFalloff}, size_t{7}, size_t{12}, size_t{13}, size_t{19}, size_t{20}})
        b[i] = boundedValue(d);
    for (size_t i : {size_t{9}, size_t{10}, size_t{11}, size_t{16}, size_t{17}, size_t{18}})
        b[i] = sizeValue(d);
    b[8] = d.oneOf(flags);
    b[14] = d.oneOf(flags);
    b[15] = d.oneOf(flags);
    for (size_t i = kFirstChannel; i < 28; ++i)
        b[i] = d.oneOf(channelFlags);
    return b;
}

double wildValue(Draw &d, double lo, double hi) {
    const double special[] = {0.0, 1.0, -0.0, kNaN, kInf, -kInf, 1e300, -1e300, 2147483648.0, -2147483648.5};
    return d.index(4) == 0 ? d.oneOf(special) : d.uniform(lo, hi);
}

struct Zones {
    double start, inner, falloff;
    bool in(double cosine) const {
        const double k = (cosine < 0.0 || std::isnan(cosine)) ? 0.0 : cosine;
        if (start <= k && k <= inner)
            return true;
        return falloff > 0.0 && inner < k && k <= inner + falloff;
    }
};

TEST_F(LoadedModule, RandomSettingsAndSamplesKeepTheRangeRule) {
    Draw d(0x5eed4a10ULL);
    int inZone = 0, outside = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const std::vector<double> block = randomBlock(d);
        hostkit::SettingsNumbers numbers{block, STREAM_BINARY};
        auto surface = hostkit::loadedInstance(table(), numbers);
        ASSERT_TRUE(surface);
        // What the instance holds now: loaded singles, bounded by its clamps.
        const std::vector<double> held = hostkit::decodeNumbers(surface->save(STREAM_BINARY));
        ASSERT_EQ(held.size(), 28u);
        const Zones zones{held[kStart], held[kStart] + held[kWidth], held[kFalloff]};
        bool enabled[7];
        for (size_t c = 0; c < 7; ++c)
            enabled[c] = held[kFirstChannel + c] != 0.0;

        for (int i = 0; i < 40; ++i) {
            // Cosines at the zone limits and just past them, as well as anywhere.
            const double limits[] = {zones.start, zones.inner, zones.inner + zones.falloff,
                                     std::nextafter(zones.inner, 2.0), std::nextafter(zones.start, -2.0)};
            ShadingSample in = makeSample(d.index(3) == 0 ? d.oneOf(limits) : wildValue(d, -1.2, 1.5),
                                          wildValue(d, -50, 50), wildValue(d, -50, 50), wildValue(d, -50, 50));
            double *fields[7] = {&in.color[0],  &in.diffuse, &in.luminous,    &in.specular,
                                 &in.roughness, &in.mirror,  &in.transparency};
            for (double *f : fields)
                *f = wildValue(d, -1.0, 2.0);
            in.color[1] = wildValue(d, -1.0, 2.0);
            in.color[2] = wildValue(d, -1.0, 2.0);

            ShadingSample s = in;
            surface->evaluate(s);
            if (!zones.in(in.cosine)) {
                ++outside;
                ASSERT_TRUE(sameBits(s, in)) << "trial " << trial << " sample " << i;
                continue;
            }
            ++inZone;
            // Channel order: colour, diffuse, luminosity, specularity, roughness, reflectivity, transparency.
            double ShadingSample::*const scalars[6] = {&ShadingSample::diffuse,  &ShadingSample::luminous,
                                                       &ShadingSample::specular, &ShadingSample::roughness,
                                                       &ShadingSample::mirror,   &ShadingSample::transparency};
            // Put the old values back into the enabled channels only: what remains must be the input.
            ShadingSample rest = s;
            if (enabled[0])
                for (int c = 0; c < 3; ++c) {
                    ASSERT_TRUE(s.color[c] >= 0.0 && s.color[c] <= 1.0)
                        << "trial " << trial << " colour " << s.color[c];
                    rest.color[c] = in.color[c];
                }
            for (size_t c = 0; c < 6; ++c)
                if (enabled[c + 1]) {
                    const double v = s.*scalars[c];
                    ASSERT_TRUE(v >= 0.0 && v <= 1.0) << "trial " << trial << " channel " << c + 1 << " " << v;
                    rest.*scalars[c] = in.*scalars[c];
                }
            ASSERT_TRUE(sameBits(rest, in)) << "trial " << trial << ": a disabled channel or a host field changed";
        }
    }
    // Both kinds of sample must have been drawn often for the test to say anything.
    EXPECT_GT(inZone, 10000);
    EXPECT_GT(outside, 10000);
}

} // namespace
} // namespace shadingtest
