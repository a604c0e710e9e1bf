// First use from many threads at once. This executable holds this one test so that its noise
// calls are the first of the process: every table and every weights array is still empty when the
// threads are released together, and the thread sanitizer preset sees any unguarded fill.
#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/portable_math.h"
#include "noise/sparse.h"

namespace halorim {
namespace {

struct Results {
    double composite = 0, value = 0, gradient = 0, sparse = 0, kernel = 0;
    double fbm = 0, hetero = 0, hybrid = 0, ridged = 0;
};

TEST(NoiseFirstCall, ManyThreadsAtOnceSeeCompleteTables) {
    constexpr int kThreads = 16;
    std::vector<Results> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            Results &r = results[t];
            // Half the threads reach the tables in another order. The fractal sums race to make the
            // first call with different H; whichever wins, all must then use the same weights.
            const double H = t % 2 == 0 ? 1.0 : 0.5;
            if (t % 2 == 0) {
                r.composite = compositeNoise(0.5, 0.5, 0.5);
                r.sparse = sparseConvolutionNoise(0.5, 0.5, 0.5);
            } else {
                r.gradient = gradientNoise(0.5, 0.5, 0.5);
                r.kernel = convolutionKernel(0.25);
                r.sparse = sparseConvolutionNoise(0.5, 0.5, 0.5);
                r.composite = compositeNoise(0.5, 0.5, 0.5);
            }
            r.value = valueNoise(0.5, 0.5, 0.5);
            r.fbm = fbm(0.3, 0.4, 0.5, H, 2, 8);
            r.hetero = heteroTerrain(0.3, 0.4, 0.5, H, 2, 8, 0.7);
            r.hybrid = hybridMultifractal(0.3, 0.4, 0.5, H, 2, 8, 0.7);
            r.ridged = ridgedMultifractal(0.3, 0.4, 0.5, H, 2, 8, 1, 2);
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        const Results &r = results[t];
        EXPECT_NEAR(r.composite, 0.0962156530, 1e-9) << t;
        EXPECT_NEAR(r.value, -0.0979979143, 1e-9) << t;
        EXPECT_NEAR(r.sparse, -0.1845415696, 1e-9) << t;
        if (t % 2 == 1) {
            EXPECT_NEAR(r.gradient, 0.1794500389, 1e-9) << t;
            EXPECT_NEAR(r.kernel, 0.5625, 1e-15) << t;
        }
        EXPECT_EQ(r.fbm, results[0].fbm) << t;
        EXPECT_EQ(r.hetero, results[0].hetero) << t;
        EXPECT_EQ(r.hybrid, results[0].hybrid) << t;
        EXPECT_EQ(r.ridged, results[0].ridged) << t;
    }
    // The winner's weights are those of H 1 or of H 0.5, never a mixture or a partial array.
    const double fbmH1 = fbm(0.3, 0.4, 0.5, 1, 2, 8);
    EXPECT_EQ(fbmH1, results[0].fbm);
    double want1 = 0, want05 = 0, x = 0.3, y = 0.4, z = 0.5, frequency = 1;
    for (int i = 0; i < 8; ++i) {
        const double s = compositeNoise(x, y, z);
        want1 = s * portablePow(frequency, -1.0) + want1;
        want05 = s * portablePow(frequency, -0.5) + want05;
        x *= 2;
        y *= 2;
        z *= 2;
        frequency *= 2;
    }
    EXPECT_TRUE(fbmH1 == want1 || fbmH1 == want05) << fbmH1 << " vs " << want1 << " / " << want05;
}

} // namespace
} // namespace halorim
