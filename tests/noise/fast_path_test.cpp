// The module's noise functions against the plain formulas they replace (reference_noise.cpp),
// bit for bit, at seeded points of every kind a caller can pass: ordinary and negative
// coordinates, points on and a hair beside lattice planes, large and off-lattice magnitudes,
// NaN and infinities, and object positions divided by sizes across the panel's range.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/random.h"
#include "noise/sparse.h"
#include "tests/noise/reference_noise.h"

namespace halorim {
namespace {

// A 64-bit LCG: the same points on every build, independent of any library generator.
class Coordinates {
public:
    explicit Coordinates(uint64_t seed) : state_(seed) {}

    // One coordinate from a kind chosen at random, so every mix of kinds over the three axes occurs.
    double next() {
        const double inf = std::numeric_limits<double>::infinity();
        switch (bits() % 16) {
        case 0:
        case 1:
        case 2: return uniform(-4.0, 4.0);
        case 3:
        case 4: return uniform(-1e4, 1e4);
        case 5: return static_cast<double>(static_cast<int64_t>(bits() % 2001) - 1000); // on a plane
        case 6: { // one ulp either side of a plane
            const double plane = static_cast<double>(static_cast<int64_t>(bits() % 2001) - 1000);
            return std::nextafter(plane, (bits() & 1) ? inf : -inf);
        }
        case 7: return uniform(-1e-15, 1e-15); // negatives whose fraction rounds to 1
        case 8:
            return (bits() & 1 ? 1.0 : -1.0) * std::ldexp(1.0 + uniform(0.0, 1.0), 31 + static_cast<int>(bits() % 33));
        case 9: { // the edges of the 32-bit lattice range
            static constexpr double kEdges[] = {2147483648.0, 2147483647.5, 2147483647.0, 4294967296.0,
                                                4294967295.5, 1e300,        0.0,          -0.0};
            const double e = kEdges[bits() % 8];
            return bits() & 1 ? -e : e;
        }
        case 10: {
            static constexpr double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                                              std::numeric_limits<double>::denorm_min(),
                                              -std::numeric_limits<double>::denorm_min()};
            return kOdd[bits() % 5];
        }
        default: { // an object position over a size from the panel's range (any sign, near 0 too)
            const double position = uniform(-50.0, 50.0);
            static constexpr double kSizes[] = {1.0, 0.5, 2.0, 0.01, 100.0, 1e-3, 1e3, 1e-9, 0.3, 7.0};
            const double size = kSizes[bits() % 10] * (bits() & 1 ? 1.0 : -1.0) * uniform(0.5, 1.5);
            return position / size;
        }
        }
    }

private:
    uint64_t bits() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 17;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * std::ldexp(static_cast<double>(bits() >> 11), -36); }

    uint64_t state_;
};

using Noise3 = std::function<double(double, double, double)>;

struct Pair {
    const char *name;
    Noise3 fast, reference;
    int points;
};

// Runs both at the same points; reports the first few differences with their inputs.
void expectSameBits(const Pair &p, uint64_t seed) {
    Coordinates c(seed);
    int differences = 0;
    for (int i = 0; i < p.points; ++i) {
        const double x = c.next(), y = c.next(), z = c.next();
        const double fast = p.fast(x, y, z), ref = p.reference(x, y, z);
        if (std::bit_cast<uint64_t>(fast) != std::bit_cast<uint64_t>(ref)) {
            if (++differences <= 5)
                ADD_FAILURE() << p.name << "(" << x << ", " << y << ", " << z << "): fast " << fast << " (" << std::hex
                              << std::bit_cast<uint64_t>(fast) << "), reference " << ref << " ("
                              << std::bit_cast<uint64_t>(ref) << std::dec << ")";
        }
    }
    EXPECT_EQ(differences, 0) << p.name << ": " << differences << " of " << p.points << " points differ";
}

TEST(NoiseFastPaths, LatticeNoiseMatchesThePlainFormulas) {
    const Pair pairs[] = {
        {"valueNoise", valueNoise, reference::valueNoise, 1000000},
        {"valueNoiseTwoLanes", valueNoiseTwoLanes, reference::valueNoise, 1000000},
        {"gradientNoise", gradientNoise, reference::gradientNoise, 1000000},
        {"compositeNoise", compositeNoise, reference::compositeNoise, 1000000},
        {"compositeNoiseTwoLanes", compositeNoiseTwoLanes, reference::compositeNoise, 1000000},
        {"compositeNoiseTwoLanesFloor", compositeNoiseTwoLanesFloor, reference::compositeNoise, 1000000},
    };
    for (const Pair &p : pairs)
        expectSameBits(p, 15);
}

TEST(NoiseFastPaths, FourLaneValueNoiseMatchesThePlainFormula) {
    if (!valueNoiseHasFourLanes())
        GTEST_SKIP() << "no AVX2 here (or a Windows build): valueNoise takes two lanes";
    expectSameBits({"valueNoiseFourLanes", valueNoiseFourLanes, reference::valueNoise, 1000000}, 18);
}

TEST(NoiseFastPaths, SparseConvolutionMatchesThePlainFormula) {
    expectSameBits({"sparseConvolutionNoise", sparseConvolutionNoise, reference::sparseConvolutionNoise, 40000}, 16);
    // The kernel at every tabulated distance, between them, at the support's end and beyond.
    for (int i = -10; i < 4100; ++i) {
        const double d = i / 1000.0;
        EXPECT_EQ(std::bit_cast<uint64_t>(convolutionKernel(d)),
                  std::bit_cast<uint64_t>(reference::convolutionKernel(d)))
            << d;
    }
}

// Each sparse point sums 375 impulses and each fractal point takes 8 octaves of compositeNoise, whose
// million points are checked above, so these take fewer points.
constexpr int kFractalPoints = 25000;

TEST(NoiseFastPaths, FractalSumsMatchThePlainFormulas) {
    // Both sides' first calls fix the same weights (H 0.9, lacunarity 2.1, 8 octaves); later calls
    // vary the counts and the offsets.
    const Pair pairs[] = {
        {"fbm", [](double x, double y, double z) { return fbm(x, y, z, 0.9, 2.1, 8); },
         [](double x, double y, double z) { return reference::fbm(x, y, z, 0.9, 2.1, 8); }, kFractalPoints},
        {"multifractal", [](double x, double y, double z) { return multifractal(x, y, z, 0.9, 2.1, 8, 0.8); },
         [](double x, double y, double z) { return reference::multifractal(x, y, z, 0.9, 2.1, 8, 0.8); },
         kFractalPoints},
        {"heteroTerrain", [](double x, double y, double z) { return heteroTerrain(x, y, z, 0.9, 2.1, 8, 0.5); },
         [](double x, double y, double z) { return reference::heteroTerrain(x, y, z, 0.9, 2.1, 8, 0.5); },
         kFractalPoints},
        {"hybridMultifractal",
         [](double x, double y, double z) { return hybridMultifractal(x, y, z, 0.9, 2.1, 8, 0.7); },
         [](double x, double y, double z) { return reference::hybridMultifractal(x, y, z, 0.9, 2.1, 8, 0.7); },
         kFractalPoints},
        {"ridgedMultifractal",
         [](double x, double y, double z) { return ridgedMultifractal(x, y, z, 0.9, 2.1, 8, 1.0, 2.0); },
         [](double x, double y, double z) { return reference::ridgedMultifractal(x, y, z, 0.9, 2.1, 8, 1.0, 2.0); },
         kFractalPoints},
    };
    for (const Pair &p : pairs)
        expectSameBits(p, 17);
}

// The x splines of valueNoise leave out the products with 0 and 1, which is exact only because
// no lattice value is 0 or so small that half of it rounds to 0.
TEST(NoiseFastPaths, NoLatticeValueIsNearZero) {
    for (double v : valueTable())
        EXPECT_GE(std::fabs(v), 1e-300) << v;
}

} // namespace
} // namespace halorim
