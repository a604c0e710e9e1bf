// First use from many threads at once. This executable holds this one test so that its noise
// calls are the first of the process: every table is still empty when the threads are released
// together, and the thread sanitizer preset sees any unguarded fill.
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "noise/lattice.h"

namespace halorim {
namespace {

struct Results {
    double composite = 0, value = 0, gradient = 0;
};

TEST(NoiseFirstCall, ManyThreadsAtOnceSeeFilledTables) {
    constexpr int kThreads = 16;
    std::vector<Results> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Alternate which table each thread reaches first.
            Results &r = results[t];
            if (t % 2 == 0) {
                r.composite = compositeNoise(0.5, 0.5, 0.5);
            } else {
                r.gradient = gradientNoise(0.5, 0.5, 0.5);
                r.composite = compositeNoise(0.5, 0.5, 0.5);
            }
            r.value = valueNoise(0.5, 0.5, 0.5);
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NEAR(results[t].composite, 0.0962156530, 1e-9) << t;
        EXPECT_NEAR(results[t].value, -0.0979979143, 1e-9) << t;
        if (t % 2 == 1) {
            EXPECT_NEAR(results[t].gradient, 0.1794500389, 1e-9) << t;
        }
    }
}

} // namespace
} // namespace halorim
