// Sparse convolution noise: its impulse table, the tabulated kernel (including distances it never
// passes itself) and the known value and period of the noise.
#include "noise/sparse.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "noise/random.h"

namespace halorim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ImpulseTable, Seed665Entries) {
    const Impulse &p = impulseTable()[0];
    EXPECT_NEAR(p.x, 0.0674459059, 1e-10);
    EXPECT_NEAR(p.y, 0.3657643361, 1e-10);
    EXPECT_NEAR(p.z, 0.1870174261, 1e-10);
    EXPECT_NEAR(p.weight, 0.1603747673, 1e-10);
    for (const Impulse &q : impulseTable()) {
        EXPECT_GE(q.x, 0);
        EXPECT_LE(q.x, 1);
        EXPECT_GE(q.weight, -1);
        EXPECT_LE(q.weight, 1);
    }
}

TEST(ConvolutionKernel, SamplesBySquaredDistance) {
    struct Case {
        double d, want;
    };
    const Case cases[] = {
        {0, 1},
        {-0.0, 1},
        {0.004, 1},
        {0.006, 0.9765},
        {0.25, 0.5625},
        {1, 0},
        {2.25, -0.0625},
        {3.999, 0.0},
        {4, 0},
        {4.5, 0},
        {1e300, 0},
        {kInf, 0},
        // No squared distance is negative or NaN: treated as outside the kernel.
        {-0.004, 0},
        {-0.006, 0},
        {-1, 0},
        {-1e300, 0},
        {-kInf, 0},
        {kNaN, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(convolutionKernel(c.d), c.want, 1e-15) << c.d;
}

TEST(ConvolutionKernel, TableFollowsTheCatmullRomKernel) {
    // Both pieces of the kernel, by radius r = sqrt(d), at every sample.
    for (int i = 0; i < kKernelSamples; ++i) {
        const double r = std::sqrt(i / 100.0);
        const double want = r < 1 ? 1.5 * r * r * r - 2.5 * r * r + 1 : -0.5 * r * r * r + 2.5 * r * r - 4 * r + 2;
        EXPECT_NEAR(convolutionKernel(i / 100.0), want, 1e-12) << i;
    }
}

TEST(SparseConvolutionNoise, KnownValueAndPeriod) {
    EXPECT_NEAR(sparseConvolutionNoise(0.5, 0.5, 0.5), -0.1845415696, 1e-9);
    NoiseRandom rng(4242);
    for (int n = 0; n < 40; ++n) {
        // Sixty-fourths keep the fractions exact across a period.
        auto coord = [&] { return static_cast<double>(rng.draw() % 2048) / 64.0 - 16.0; };
        const double x = coord(), y = coord(), z = coord();
        const double v = sparseConvolutionNoise(x, y, z);
        EXPECT_EQ(sparseConvolutionNoise(x + 256, y, z), v);
        EXPECT_EQ(sparseConvolutionNoise(x, y - 256, z), v);
        EXPECT_EQ(sparseConvolutionNoise(x, y, z + 512), v);
    }
}

} // namespace
} // namespace halorim
