// Shaping functions: clamp's NaN rule, the bias/gain curves and gain's exact step at g = 1.
#include "noise/shaping.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace halorim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Clamp, BoundsAndTurnsNaNIntoTheLowerBound) {
    struct Case {
        double x, lo, hi, want;
    };
    // The NaN row with bounds -2 and 5 tells the lower bound apart from a plain zero, which the
    // 0..1 rows cannot do.
    const Case cases[] = {
        {kNaN, 0, 1, 0},  {-0.25, 0, 1, 0}, {1.5, 0, 1, 1},  {0, 0, 1, 0},      {1, 0, 1, 1},
        {0.3, 0, 1, 0.3}, {-kInf, 0, 1, 0}, {kInf, 0, 1, 1}, {kNaN, -2, 5, -2}, {7, -2, 5, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clamp(c.x, c.lo, c.hi), c.want) << "clamp(" << c.x << ", " << c.lo << ", " << c.hi << ")";
}

TEST(Average3, IsTheArithmeticMean) {
    // The sums 1.5, 1.125 and 9 and their thirds are exact in binary, so strict equality holds
    // here; inputs such as 0.1 would need a tolerance.
    EXPECT_EQ(average3(0.25, 0.5, 0.75), 0.5);
    EXPECT_EQ(average3(0.375, 0.375, 0.375), 0.375);
    EXPECT_EQ(average3(1, 2, 6), 3);
}

TEST(Bias, PassesThroughHalfAtB) {
    struct Case {
        double b, x, want;
    };
    // The wanted values follow x^(ln b / ln 0.5): b = 0.25 gives exponent 2, so x = 0.25 becomes
    // 0.0625 and x = 0.5 becomes b itself.
    const Case cases[] = {
        {0.25, 0.25, 0.0625}, {0.25, 0.5, 0.25}, {0.8, 0.5, 0.8}, {0.1, 0.5, 0.1},
        {0.3, 0, 0},          {0.3, 1, 1},       {0.9, 0, 0},     {0.9, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bias(c.b, c.x), c.want, 1e-15) << "bias(" << c.b << ", " << c.x << ")";
    // Steps of 1/64 add up without rounding, so the loop does reach 1.0.
    for (double x = 0; x <= 1.0; x += 1.0 / 64)
        EXPECT_EQ(bias(0.5, x), x) << x;
}

TEST(Gain, CurvesAroundTheMiddle) {
    struct Case {
        double g, x, want;
    };
    // Each half is a power curve with exponent ln(1 - g) / ln 0.5. For g = 0.75 that is 2, so x =
    // 0.25 gives 0.5^2 / 2 = 0.125 and x = 0.75 mirrors it to 0.875. For g = 0 it is 0, which
    // flattens the curve to 0.5 even at the ends.
    const Case cases[] = {
        {0.75, 0.25, 0.125}, {0.75, 0.75, 0.875}, {0.25, 0.25, 0.375}, {0.9, 0.5, 0.5}, {0.0, 0.5, 0.5},
        {0.3, 0.5, 0.5},     {0.0, 0.0, 0.5},     {0.0, 1.0, 0.5},     {0.0, 0.2, 0.5}, {0.0, 0.8, 0.5},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(gain(c.g, c.x), c.want, 1e-15) << "gain(" << c.g << ", " << c.x << ")";
    for (double x = 0; x <= 1.0; x += 1.0 / 64)
        EXPECT_EQ(gain(0.5, x), x) << x;
}

TEST(Gain, OneIsAHardStepAtHalf) {
    EXPECT_EQ(gain(1, 0.4999), 0.0);
    // The middle itself belongs to the upper half.
    EXPECT_EQ(gain(1, 0.5), 1.0);
    EXPECT_EQ(gain(1, 0.0), 0.0);
    EXPECT_EQ(gain(1, 1.0), 1.0);
    // Outside 0..1 too: no logarithm is taken, so no NaN can appear.
    EXPECT_EQ(gain(1, -3.0), 0.0);
    EXPECT_EQ(gain(1, 7.0), 1.0);
}

// Contrast 0.5 takes no pow call; its results must be the call's, bit for bit, wherever x lies.
TEST(Gain, ExponentOneGivesWhatPowGives) {
    // Comparing with == would let 0.0 pass for -0.0.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    // Returning x unchanged would fail here: -1e308 doubles to -infinity, and halving does not
    // bring it back.
    const double xs[] = {0.0, -0.0, 0x1p-1074, 0.1, 0.3, 0.49999999999999994, 0.5, 0.7, 0.9999999999999999,
                         1.0, 1.5, -0.25, 1e308, -1e308, kInf, -kInf};
    for (double x : xs) {
        const double viaPow = x < 0.5 ? portablePow(2.0 * x, 1.0) / 2.0 : 1.0 - portablePow(2.0 - 2.0 * x, 1.0) / 2.0;
        EXPECT_EQ(bits(gainWithExponent(0.5, 1.0, x)), bits(viaPow)) << x;
    }
    EXPECT_TRUE(std::isnan(gainWithExponent(0.5, 1.0, kNaN)));
}

TEST(Gain, NaNFallsInTheLowerHalf) {
    // NaN < 0.5 is false, so a step that tested only that would answer 1 here.
    EXPECT_EQ(gain(1, kNaN), 0.0);
    EXPECT_TRUE(std::isnan(gain(0.75, kNaN)));
}

} // namespace
} // namespace halorim
