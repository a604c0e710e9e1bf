// Fractal sums: the first call fixes the weights; later calls and octaves past the first count
// keep them; the one- and two-octave forms pin down each sum's operation order.
#include "noise/fractal.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "noise/lattice.h"
#include "noise/octave_weights.h"
#include "noise/portable_math.h"

namespace halorim {
namespace {

// Every test here sees the same first calls (H 1, lacunarity 2, 3 octaves), whatever order the
// tests run in, so the weights are 2^-i throughout.
struct FirstCalls {
    double fbm, hetero, hybrid, ridged;
};
const FirstCalls &firstCalls() {
    static const FirstCalls first{fbm(0, 0, 0, 1, 2, 3), heteroTerrain(0, 0, 0, 1, 2, 3, 0.5),
                                  hybridMultifractal(0, 0, 0, 1, 2, 3, 0.5),
                                  ridgedMultifractal(0, 0, 0, 1, 2, 3, 1, 2)};
    return first;
}

class Fractal : public testing::Test {
protected:
    void SetUp() override { firstCalls(); }
};

// compositeNoise at p scaled i times by lacunarity, as the sums sample it.
double sampleAt(double x, double y, double z, double lacunarity, int i) {
    for (int n = 0; n < i; ++n) {
        x *= lacunarity;
        y *= lacunarity;
        z *= lacunarity;
    }
    return compositeNoise(x, y, z);
}

struct Point {
    double x, y, z;
};
const Point kPoints[] = {{0.5, 0.5, 0.5}, {-3.2, 7.1, 0.35}, {12.75, -0.6, -41.3}};

TEST_F(Fractal, FirstCallsAtTheOrigin) {
    // Every octave at the origin samples compositeNoise(0, 0, 0).
    const double c = compositeNoise(0, 0, 0);
    EXPECT_NEAR(c, -0.1278206732, 1e-10);
    EXPECT_NEAR(firstCalls().fbm, -0.2236861782, 1e-10);
    EXPECT_NEAR(firstCalls().fbm, c * 1.75, 1e-15);
}

TEST_F(Fractal, FbmOneOctaveIsTheSampleAndNoneIsZero) {
    for (const Point &p : kPoints) {
        EXPECT_EQ(fbm(p.x, p.y, p.z, 0.3, 1.9, 1), compositeNoise(p.x, p.y, p.z));
        EXPECT_EQ(fbm(p.x, p.y, p.z, 0.3, 1.9, 0), 0.0);
        EXPECT_EQ(fbm(p.x, p.y, p.z, 0.3, 1.9, -7), 0.0);
        EXPECT_EQ(fbm(p.x, p.y, p.z, 0.3, 1.9, INT_MIN), 0.0);
    }
}

TEST_F(Fractal, FbmKeepsTheFirstCallsWeightsForEveryLaterCall) {
    // Later H values are ignored; the later lacunarity still scales the point. 12 octaves run past
    // the four weights the first call stored and continue 2^-i.
    struct Case {
        double H, lacunarity;
        int octaves;
    };
    const Case cases[] = {{0, 2, 4}, {0.3, 2, 8}, {5, 3, 5}, {1, 1.5, 12}, {0, 2, 12}};
    for (const Point &p : kPoints) {
        for (const Case &c : cases) {
            double want = 0;
            for (int i = 0; i < c.octaves; ++i)
                want = sampleAt(p.x, p.y, p.z, c.lacunarity, i) * std::ldexp(1.0, -i) + want;
            EXPECT_NEAR(fbm(p.x, p.y, p.z, c.H, c.lacunarity, c.octaves), want, 1e-15)
                << "H " << c.H << " lacunarity " << c.lacunarity << " octaves " << c.octaves;
        }
    }
    // Asking for more octaves did not disturb the weights the first call computed.
    EXPECT_EQ(fbm(0, 0, 0, 1, 2, 3), firstCalls().fbm);
}

TEST_F(Fractal, MultifractalIsAProductAndIgnoresH) {
    for (const Point &p : kPoints) {
        const double s0 = sampleAt(p.x, p.y, p.z, 2, 0), s1 = sampleAt(p.x, p.y, p.z, 2, 1);
        const double s2 = sampleAt(p.x, p.y, p.z, 2, 2);
        EXPECT_EQ(multifractal(p.x, p.y, p.z, 1, 2, 0, 0.7), 1.0);
        EXPECT_EQ(multifractal(p.x, p.y, p.z, 1, 2, -3, 0.7), 1.0);
        EXPECT_EQ(multifractal(p.x, p.y, p.z, 1, 2, 1, 0.7), s0 * 0.7);
        EXPECT_NEAR(multifractal(p.x, p.y, p.z, 1, 2, 3, 0.7), s0 * 0.7 * s1 * 0.7 * s2 * 0.7, 1e-15);
        EXPECT_EQ(multifractal(p.x, p.y, p.z, 0.1, 2, 3, 0.7), multifractal(p.x, p.y, p.z, 9, 2, 3, 0.7));
    }
}

TEST_F(Fractal, TerrainSumsTakeTheFirstOctaveAlways) {
    for (const Point &p : kPoints) {
        const double s0 = compositeNoise(p.x, p.y, p.z);
        for (int octaves : {1, 0, -2, INT_MIN}) {
            EXPECT_EQ(heteroTerrain(p.x, p.y, p.z, 0.2, 2, octaves, 0.8), s0 + 0.8) << octaves;
            EXPECT_EQ(hybridMultifractal(p.x, p.y, p.z, 0.2, 2, octaves, 0.8), s0 + 0.8) << octaves;
            const double ridge = (0.8 - std::fabs(s0)) * (0.8 - std::fabs(s0));
            EXPECT_EQ(ridgedMultifractal(p.x, p.y, p.z, 0.2, 2, octaves, 0.8, 2), ridge) << octaves;
        }
    }
    EXPECT_NEAR(ridgedMultifractal(0.5, 0.5, 0.5, 1, 2, 1, 1, 2), 0.8168261459, 1e-10);
}

TEST_F(Fractal, HeteroTerrainScalesEachOctaveByTheValueSoFar) {
    for (const Point &p : kPoints) {
        const double s0 = sampleAt(p.x, p.y, p.z, 2, 0), s1 = sampleAt(p.x, p.y, p.z, 2, 1);
        const double s2 = sampleAt(p.x, p.y, p.z, 2, 2);
        const double v1 = s0 + 0.6;
        const double v2 = v1 + (s1 + 0.6) * 0.5 * v1;
        const double v3 = v2 + (s2 + 0.6) * 0.25 * v2;
        EXPECT_NEAR(heteroTerrain(p.x, p.y, p.z, 0, 2, 2, 0.6), v2, 1e-15);
        EXPECT_NEAR(heteroTerrain(p.x, p.y, p.z, 0, 2, 3, 0.6), v3, 1e-15);
    }
}

TEST_F(Fractal, HybridMultifractalCapsTheRunningWeightAtOne) {
    // Offset 0.2 keeps the weight below 1; offset 1.5 pushes it above, where it is capped.
    for (const Point &p : kPoints) {
        const double s0 = sampleAt(p.x, p.y, p.z, 2, 0), s1 = sampleAt(p.x, p.y, p.z, 2, 1);
        const double s2 = sampleAt(p.x, p.y, p.z, 2, 2);
        for (double offset : {0.2, 1.5}) {
            const double r0 = s0 + offset;
            double weight = std::fmin(r0, 1.0);
            const double sig1 = (s1 + offset) * 0.5;
            const double r1 = weight * sig1 + r0;
            weight = std::fmin(weight * sig1, 1.0);
            const double r2 = weight * ((s2 + offset) * 0.25) + r1;
            EXPECT_NEAR(hybridMultifractal(p.x, p.y, p.z, 0, 2, 2, offset), r1, 1e-15) << offset;
            EXPECT_NEAR(hybridMultifractal(p.x, p.y, p.z, 0, 2, 3, offset), r2, 1e-15) << offset;
        }
    }
}

TEST_F(Fractal, RidgedMultifractalWeightsEachRidgeByThePreviousOne) {
    // Gain 0.5 leaves the weight inside 0..1, gain 4 is capped at 1, a negative gain floors it at 0.
    for (const Point &p : kPoints) {
        const double s0 = sampleAt(p.x, p.y, p.z, 2, 0), s1 = sampleAt(p.x, p.y, p.z, 2, 1);
        const double ridge0 = (1 - std::fabs(s0)) * (1 - std::fabs(s0));
        const double ridge1 = (1 - std::fabs(s1)) * (1 - std::fabs(s1));
        for (double gainFactor : {0.5, 4.0, -1.0}) {
            const double weight = std::fmax(std::fmin(ridge0 * gainFactor, 1.0), 0.0);
            EXPECT_NEAR(ridgedMultifractal(p.x, p.y, p.z, 0, 2, 2, 1, gainFactor), ridge0 + ridge1 * weight * 0.5,
                        1e-15)
                << gainFactor;
        }
        EXPECT_EQ(ridgedMultifractal(p.x, p.y, p.z, 0, 2, 6, 1, -1), ridge0);
    }
}

// The module never frees its weights; the ones built here live in storage the test owns.
double *testAllocate(std::size_t count) {
    static std::vector<std::unique_ptr<double[]>> storage;
    storage.push_back(std::make_unique<double[]>(count));
    return storage.back().get();
}

TEST(OctaveWeights, FollowTheFirstParametersPastTheStoredArray) {
    struct Case {
        double H, lacunarity;
        int octaves;
    };
    const Case cases[] = {{1, 2, 3}, {0.5, 1.9, 0}, {0.25, 3, -4}, {1, 2, INT_MAX}, {0.8, 2.1, 8}};
    for (const Case &c : cases) {
        const OctaveWeights w = OctaveWeights::build(c.H, c.lacunarity, c.octaves, testAllocate);
        const long long wanted = c.octaves < 0 ? 1 : static_cast<long long>(c.octaves) + 1;
        EXPECT_EQ(w.storedCount, std::min<long long>(wanted, OctaveWeights::kMaxStored)) << c.octaves;
        OctaveWeightReader reader(w);
        double frequency = 1;
        for (int i = 0; i < OctaveWeights::kMaxStored + 20; ++i) {
            ASSERT_EQ(reader.next(), portablePow(frequency, -c.H)) << "octave " << i << " of " << c.octaves;
            frequency *= c.lacunarity;
        }
    }
}

TEST(OctaveWeights, FailedAllocationGivesTheSameWeights) {
    const OctaveWeights normal = OctaveWeights::build(0.9, 2.2, 6, testAllocate);
    const OctaveWeights failed = OctaveWeights::build(0.9, 2.2, 6, [](std::size_t) -> double * { return nullptr; });
    EXPECT_EQ(failed.storedCount, 0);
    EXPECT_EQ(failed.stored, nullptr);
    OctaveWeightReader a(normal), b(failed);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a.next(), b.next()) << i;
}

} // namespace
} // namespace halorim
