// Every public noise function with coordinates off the lattice (NaN, infinities, +-1e300, +-2^31)
// and degenerate parameters. Under the address+undefined preset this also proves that none of
// them reaches an out-of-range double-to-int conversion or reads outside a table.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/sparse.h"

namespace halorim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo31 = 2147483648.0;

using Noise3 = std::function<double(double, double, double)>;
struct NamedNoise {
    const char *name;
    Noise3 f;
};

// The fractal sums all use H 1 and lacunarity 2, so whichever call comes first fixes the same weights.
const NamedNoise kNoises[] = {
    {"valueNoise", valueNoise},
    {"gradientNoise", gradientNoise},
    {"compositeNoise", compositeNoise},
    {"sparseConvolutionNoise", sparseConvolutionNoise},
    {"fbm", [](double x, double y, double z) { return fbm(x, y, z, 1, 2, 6); }},
    {"multifractal", [](double x, double y, double z) { return multifractal(x, y, z, 1, 2, 6, 0.9); }},
    {"heteroTerrain", [](double x, double y, double z) { return heteroTerrain(x, y, z, 1, 2, 6, 0.7); }},
    {"hybridMultifractal", [](double x, double y, double z) { return hybridMultifractal(x, y, z, 1, 2, 6, 0.7); }},
    {"ridgedMultifractal", [](double x, double y, double z) { return ridgedMultifractal(x, y, z, 1, 2, 6, 1, 2); }},
};

TEST(NoiseBadInput, UnplaceableCoordinatesReadAsZero) {
    // NaN and infinities stay so under scaling, so every octave reads them as 0 too; 2^31 scaled by
    // powers of 2 stays a multiple of the period.
    for (const NamedNoise &n : kNoises) {
        for (double bad : {kNaN, kInf, -kInf, kTwo31, -kTwo31}) {
            EXPECT_EQ(n.f(bad, 0.3, 0.6), n.f(0, 0.3, 0.6)) << n.name << " x " << bad;
            EXPECT_EQ(n.f(0.3, bad, 0.6), n.f(0.3, 0, 0.6)) << n.name << " y " << bad;
            EXPECT_EQ(n.f(0.3, 0.6, bad), n.f(0.3, 0.6, 0)) << n.name << " z " << bad;
        }
    }
}

TEST(NoiseBadInput, HugeCoordinatesGiveFiniteValues) {
    for (const NamedNoise &n : kNoises) {
        for (double bad : {1e300, -1e300, kTwo31 + 0.5, -kTwo31 - 0.5, 1.7e308}) {
            EXPECT_TRUE(std::isfinite(n.f(bad, 0.3, 0.6))) << n.name << " x " << bad;
            EXPECT_TRUE(std::isfinite(n.f(0.3, bad, 0.6))) << n.name << " y " << bad;
            EXPECT_TRUE(std::isfinite(n.f(bad, bad, bad))) << n.name << " xyz " << bad;
        }
    }
}

TEST(NoiseBadInput, DegenerateFractalParameters) {
    // A lacunarity that overflows or is not a number makes the later octaves unplaceable: they
    // read as 0 and the sums stay finite.
    for (double lacunarity : {kNaN, kInf, 1e300, 0.0, -2.0}) {
        EXPECT_TRUE(std::isfinite(fbm(0.4, 0.5, 0.6, 1, lacunarity, 5))) << lacunarity;
        EXPECT_TRUE(std::isfinite(multifractal(0.4, 0.5, 0.6, 1, lacunarity, 5, 0.9))) << lacunarity;
        EXPECT_TRUE(std::isfinite(heteroTerrain(0.4, 0.5, 0.6, 1, lacunarity, 5, 0.7))) << lacunarity;
        EXPECT_TRUE(std::isfinite(hybridMultifractal(0.4, 0.5, 0.6, 1, lacunarity, 5, 0.7))) << lacunarity;
        EXPECT_TRUE(std::isfinite(ridgedMultifractal(0.4, 0.5, 0.6, 1, lacunarity, 5, 1, 2))) << lacunarity;
    }
    EXPECT_EQ(fbm(0.4, 0.5, 0.6, 1, 2, INT_MIN), 0.0);
    EXPECT_EQ(multifractal(0.4, 0.5, 0.6, 1, 2, INT_MIN, 0.9), 1.0);
    EXPECT_TRUE(std::isnan(heteroTerrain(0.4, 0.5, 0.6, 1, 2, 3, kNaN)));
}

TEST(NoiseBadInput, KernelOutsideItsDomain) {
    for (double d : {kNaN, -kInf, -1e300, -4.0, -0.006, kInf, 1e300})
        EXPECT_EQ(convolutionKernel(d), 0.0) << d;
}

} // namespace
} // namespace halorim
