// Scalar tools: the documented values, and mod's results where a 32-bit quotient cannot hold.
#include "noise/scalar.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace halorim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScalarTools, MixStepSmoothstepGamma) {
    EXPECT_EQ(mix(3, 7, 0), 3);
    EXPECT_EQ(mix(3, 7, 1), 7);
    // The weight runs from the first value to the second: 3 + 0.25 * (7 - 3) = 4, with every term
    // exact in binary, so equality can be asked for.
    EXPECT_EQ(mix(3, 7, 0.25), 4);
    EXPECT_EQ(step(2, 2), 1);
    EXPECT_EQ(step(2, 1.999), 0);
    // A comparison with NaN is false, so the result must be 0 whichever argument is the NaN.
    EXPECT_EQ(step(kNaN, 1), 0);
    EXPECT_EQ(step(1, kNaN), 0);
    struct Case {
        double a, b, x, want;
    };
    // Between the edges the curve is t * t * (3 - 2t): x = 0.5 over 0..2 gives t = 0.25 and 0.0625
    // * 2.5 = 0.15625.
    const Case cases[] = {
        {0, 2, 1, 0.5}, {0, 2, 2, 1}, {0, 2, 3, 1}, {0, 2, -1, 0}, {0, 2, 0, 0}, {0, 2, 0.5, 0.15625},
    };
    for (const Case &c : cases)
        EXPECT_EQ(smoothstep(c.a, c.b, c.x), c.want) << c.x;
    EXPECT_TRUE(std::isnan(smoothstep(1, 1, 1)));
    EXPECT_EQ(gammaCorrect(1, 0.3), 0.3);
    // The exponent is the reciprocal of the first argument: 4 to the power 1/2 is 2.
    EXPECT_EQ(gammaCorrect(2, 4), 2);
    EXPECT_EQ(gammaCorrect(0, 0.5), 0); // pow(0.5, +inf)
}

TEST(ScalarTools, ModReducesIntoZeroToB) {
    struct Case {
        double a, b, want;
    };
    // Unlike std::fmod, a negative dividend wraps upwards: -1 with divisor 3 gives 2.
    const Case cases[] = {
        {5, 3, 2},
        {-1, 3, 2},
        {-3, 3, 0},
        {7.5, 2, 1.5},
        {-0.5, 2, 1.5},
        {0, 3, 0},
        // Quotients past 2^31 take the exact remainder instead of a 32-bit integer part.
        {2147483648.0 * 3 + 1, 3, 1},
        {-2147483648.0 * 3 - 1, 3, 2},
        {1e300, 1024, 0},
        {5, 1e-300, std::fmod(5, 1e-300)},
        // No divisor, no reduction.
        {5, 0, 0},
        {-5, -0.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mod(c.a, c.b), c.want) << "mod(" << c.a << ", " << c.b << ")";
    const double r = mod(-1e300, 3);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 3);
    EXPECT_TRUE(std::isnan(mod(kNaN, 3)));
    EXPECT_TRUE(std::isnan(mod(3, kNaN)));
    EXPECT_TRUE(std::isnan(mod(kInf, 3)));
    // The zero-divisor result of 0 must not hide a NaN dividend.
    EXPECT_TRUE(std::isnan(mod(kNaN, 0)));
}

} // namespace
} // namespace halorim
