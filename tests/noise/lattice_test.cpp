// Lattice noise: the generator and tables of seed 665, the lattice arithmetic (floor, wrapping,
// index order), the spline, and the noise values and properties that catch a wrong operation order.
#include "noise/lattice.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "noise/random.h"

namespace halorim {
namespace {

// Checks the noise code from the bottom up: random draws, the tables filled from them, cell
// hashing, the split into cell and fraction, the spline, then the noise functions. Later tests
// build their expected values from valueLattice, spline and gradientLattice, so the earliest
// failure is the one to read first. Most comparisons are exact, because a reordered floating-point
// operation may change only the last bit; tolerances appear for decimal literals, unit length and
// the near-corner approximation. The tables are only read here, so the tests do not depend on
// their order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(NoiseRandom, Seed665StartsWithKnownDraws) {
    NoiseRandom rng(665);
    for (uint32_t want : {2210u, 11985u, 6128u, 13756u})
        EXPECT_EQ(rng.draw(), want);
    // Four draws have already advanced the state, so this fails if reseeding leaves any of it
    // behind.
    rng.seed(665);
    EXPECT_EQ(rng.draw(), 2210u);
}

TEST(NoiseRandom, DrawsStayIn15Bits) {
    NoiseRandom rng(0xFFFFFFFFu);
    for (int i = 0; i < 10000; ++i)
        ASSERT_LE(rng.draw(), 32767u);
}

TEST(NoiseTables, Seed665Entries) {
    EXPECT_NEAR(valueTable()[0], 0.8651081881, 1e-10);
    EXPECT_NEAR(valueTable()[1], 0.2684713279, 1e-10);
    const Gradient g = gradientTable()[0];
    EXPECT_NEAR(g.x, -0.3335073867, 1e-10);
    EXPECT_NEAR(g.y, 0.3746473620, 1e-10);
    EXPECT_NEAR(g.z, 0.8651081881, 1e-10);
}

TEST(NoiseTables, GradientsAreUnitAndDrawZBeforeTheAngle) {
    const ValueTable &values = valueTable();
    const GradientTable &grads = gradientTable();
    for (int i = 0; i < kLatticeSize; ++i) {
        const Gradient &g = grads[i];
        EXPECT_NEAR(g.x * g.x + g.y * g.y + g.z * g.z, 1.0, 1e-14) << i;
        EXPECT_GE(values[i], -1.0);
        EXPECT_LE(values[i], 1.0);
        // Both fills start from the same seed, so the z draws line up with every other value draw.
        if (i < kLatticeSize / 2) {
            // A gradient uses two draws and a value one: gradient 3 takes draws 6 and 7, so its z
            // equals values[6]. Past the halfway point 2 * i would run off the value table.
            EXPECT_EQ(g.z, values[2 * i]) << i;
        }
    }
}

TEST(NoiseTables, AccessorsHoldTheSeed665Fill) {
    EXPECT_EQ(valueTable(), initValueTable(665));
    const GradientTable fresh = initGradientTable(665);
    for (int i = 0; i < kLatticeSize; ++i) {
        EXPECT_EQ(gradientTable()[i].x, fresh[i].x);
        EXPECT_EQ(gradientTable()[i].y, fresh[i].y);
        EXPECT_EQ(gradientTable()[i].z, fresh[i].z);
    }
    // Without this, a fill that ignored its seed argument would still pass the comparisons above.
    EXPECT_NE(initValueTable(666)[0], valueTable()[0]);
}

TEST(LatticeIndex, LooksUpZThenYThenX) {
    // The chain starts at P(0) = 225 and ends at 218, the entry the noise value at the origin is
    // compared with further down.
    EXPECT_EQ(latticeIndex(0, 0, 0), 218);
    // P(3) = 108, P(2 + 108) = 255, P(1 + 255) = P(0) = 225: the x lookup also wraps.
    EXPECT_EQ(latticeIndex(1, 2, 3), 225);
    // Lookups in x, y, z order would give 225 here instead of for (1, 2, 3).
    EXPECT_NE(latticeIndex(3, 2, 1), 225);
}

TEST(LatticeIndex, UsesTheLowEightBitsAndWrapsSums) {
    struct Case {
        int32_t ix, iy, iz, jx, jy, jz;
    };
    // The reduction must be a two's complement mask: -3 becomes 253, while -3 % 256 is -3 in C++.
    // The kMax row also matters because adding a table entry to it before masking would overflow
    // int32_t.
    const Case cases[] = {
        {-1, 0, 0, 255, 0, 0},     {0, -1, 0, 0, 255, 0},           {0, 0, -1, 0, 0, 255},
        {256, 512, -256, 0, 0, 0}, {kMax, kMin, kMax, 255, 0, 255}, {kMin + 7, 9, -3, 7, 9, 253},
    };
    for (const Case &c : cases)
        EXPECT_EQ(latticeIndex(c.ix, c.iy, c.iz), latticeIndex(c.jx, c.jy, c.jz)) << c.ix << " " << c.iy << " " << c.iz;
}

struct FloorCase {
    double v;
    int32_t cell;
    double frac;
};
// Holds latticeFloor and latticeSplit to the same cell, and the fraction to the exact double.
void expectFloor(const FloorCase &c) {
    EXPECT_EQ(latticeFloor(c.v), c.cell) << c.v;
    const LatticeCoord s = latticeSplit(c.v);
    EXPECT_EQ(s.cell, c.cell) << c.v;
    EXPECT_EQ(s.frac, c.frac) << c.v;
}

TEST(LatticeFloor, IsTheTrueFloorOnTheLattice) {
    // Fractions are written as subtractions because 2.7 - 2 is not the double 0.7. For -1e-20 the
    // cell is -1 and 1 - 1e-20 rounds to 1.0, so the fraction's range includes 1 and its users
    // must accept it.
    const FloorCase cases[] = {
        {2.7, 2, 2.7 - 2},
        {-0.3, -1, 1 - 0.3},
        {-2.0, -2, 0},
        {-0.0, 0, 0},
        {0.0, 0, 0},
        {-1e-20, -1, 1.0},
        {-2.5, -3, 0.5},
        {1e-300, 0, 1e-300},
        {2147483647.5, kMax, 0.5},
        {-2147483647.5, kMin, 0.5},
    };
    for (const FloorCase &c : cases)
        expectFloor(c);
}

TEST(LatticeFloor, OffTheLatticeWrapsOrReadsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    // Worked case: -4294967296.75 has floor -4294967297, whose low 32 bits are -1, leaving 0.25.
    // 1e300 is a multiple of 2^32, hence cell 0.
    const FloorCase cases[] = {
        {kNaN, 0, 0},
        {inf, 0, 0},
        {-inf, 0, 0},
        // Low 32 bits of the floor, fraction reduced by the period.
        {2147483648.0, kMin, 0},
        {-2147483648.0, kMin, 0},
        {-2147483649.0, kMax, 0},
        {4294967296.0 + 5.25, 5, 0.25},
        {-4294967296.0 - 0.75, -1, 0.25},
        {1e300, 0, 0},
        {-1e300, 0, 0},
    };
    for (const FloorCase &c : cases)
        expectFloor(c);
}

TEST(Spline, CatmullRomThroughItsKnots) {
    const double four[] = {1, 2, 4, 8};
    const double five[] = {1, 2, 4, 8, 16};
    struct Case {
        const double *knots;
        int n;
        double x, want;
    };
    // x in 0..1 covers the n - 3 inner spans; the end knots only shape the curve. Halfway through
    // the first span: (-1 + 9 * 2 + 9 * 4 - 8) / 16 = 2.8125, which five knots reach at x = 0.25.
    // Outside x is clamped, and NaN acts as 0.
    const Case cases[] = {
        {four, 4, 0, 2},    {four, 4, 0.5, 2.8125}, {four, 4, 1, 4}, {four, 4, -3, 2}, {four, 4, 7, 4},
        {four, 4, kNaN, 2}, {five, 5, 0.5, 4},      {five, 5, 1, 8}, {five, 5, 0, 2},  {five, 5, 0.25, 2.8125},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spline(c.x, c.n, c.knots), c.want) << c.n << " knots at " << c.x;
}

TEST(Spline, ReadsOnlyItsOwnSpan) {
    // NaN guards around the knots: reading one of them would poison the result.
    const double guarded[] = {kNaN, 1, 2, 4, 8, kNaN};
    // At x = 1 the last span must still be used; stepping to the next one would read the guard,
    // and even a zero weight times NaN is NaN.
    EXPECT_EQ(spline(1.0, 4, guarded + 1), 4);
    EXPECT_EQ(spline(0.0, 4, guarded + 1), 2);
}

TEST(Spline, TooFewKnotsSaysSoAndReturnsZero) {
    const double three[] = {1, 2, 4};
    // kMin is here because computing n - 3 before checking the count would overflow.
    for (int n : {3, 0, -5, kMin}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(spline(0.5, n, three), 0.0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Spline has too few knots.\n") << n;
    }
    // Null knots with a sufficient count also give zero, but silently: the message is for the
    // count alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(spline(0.5, 4, nullptr), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LatticeNoise, KnownValues) {
    struct Case {
        double x, y, z, value, gradient, composite;
    };
    // Both rows fit composite = 0.3 * value + 0.7 * gradient: 0.3 * -0.0979979 + 0.7 * 0.1794500 =
    // 0.0962157.
    const Case cases[] = {
        {0, 0, 0, -0.4260689108, 0.0, -0.1278206732},
        {0.5, 0.5, 0.5, -0.0979979143, 0.1794500389, 0.0962156530},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(valueNoise(c.x, c.y, c.z), c.value, 1e-9) << c.x;
        EXPECT_NEAR(gradientNoise(c.x, c.y, c.z), c.gradient, 1e-9) << c.x;
        EXPECT_NEAR(compositeNoise(c.x, c.y, c.z), c.composite, 1e-9) << c.x;
    }
    EXPECT_EQ(valueNoise(0, 0, 0), valueTable()[218]);
}

// Lattice points and off-lattice points spread over several periods, negatives included.
struct Point {
    double x, y, z;
};
// The fixed seed gives the same 200 points on each run. Off-lattice coordinates take two draws
// instead of one, so the two sets have different cells as well as different fractions.
std::vector<Point> samplePoints(bool onLattice) {
    std::vector<Point> pts;
    NoiseRandom rng(12345);
    auto coord = [&] {
        // Cells run from -600 to 599. The conversion to double comes before the subtraction, since
        // an unsigned draw would wrap below zero.
        const double cell = static_cast<double>(rng.draw() % 1200) - 600.0;
        return onLattice ? cell : cell + static_cast<double>(rng.draw() % 64) / 64.0;
    };
    for (int i = 0; i < 200; ++i)
        pts.push_back({coord(), coord(), coord()});
    return pts;
}

TEST(LatticeNoise, ValueNoiseHitsLatticeValuesAndGradientNoiseVanishes) {
    for (const Point &p : samplePoints(true)) {
        // The coordinates are whole numbers here, so the casts lose nothing.
        const auto ix = static_cast<int32_t>(p.x), iy = static_cast<int32_t>(p.y), iz = static_cast<int32_t>(p.z);
        EXPECT_EQ(valueNoise(p.x, p.y, p.z), valueLattice(ix, iy, iz)) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(gradientNoise(p.x, p.y, p.z), 0.0) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(LatticeNoise, RepeatsEvery256OnEachAxis) {
    // Sixty-fourths keep the fractions exact, so a whole period must give the same bits.
    for (const Point &p : samplePoints(false)) {
        const double v = valueNoise(p.x, p.y, p.z), g = gradientNoise(p.x, p.y, p.z);
        // The shift by -512 moves coordinates between 0 and 512 below zero, so the period is also
        // checked across the sign change.
        for (double shift : {256.0, -512.0}) {
            EXPECT_EQ(valueNoise(p.x + shift, p.y, p.z), v);
            EXPECT_EQ(valueNoise(p.x, p.y + shift, p.z), v);
            EXPECT_EQ(valueNoise(p.x, p.y, p.z + shift), v);
            EXPECT_EQ(gradientNoise(p.x + shift, p.y, p.z), g);
            EXPECT_EQ(gradientNoise(p.x, p.y + shift, p.z), g);
            EXPECT_EQ(gradientNoise(p.x, p.y, p.z + shift), g);
        }
    }
}

TEST(LatticeNoise, NegativeCoordinatesUseTheTrueFloor) {
    // valueNoise at -0.3 interpolates between lattice -1 and 0 at 0.7; a truncating floor would
    // interpolate between 0 and 1 and get another value.
    const double k[] = {valueLattice(-2, 0, 0), valueLattice(-1, 0, 0), valueLattice(0, 0, 0), valueLattice(1, 0, 0)};
    // The knots start one cell below the floor cell -1. With y and z fractions of 0, those splines
    // return their second knot unchanged, leaving one x spline to compare exactly.
    EXPECT_EQ(valueNoise(-0.3, 0, 0), spline(1 - 0.3, 4, k));
    EXPECT_EQ(valueNoise(-2.0, 0, 0), valueLattice(-2, 0, 0));
    // Cell -1 with fraction 1.0 lands on the upper knot, lattice point 0, so the rounding leaves
    // no jump.
    EXPECT_EQ(valueNoise(-1e-20, 0, 0), valueNoise(0, 0, 0));
    EXPECT_EQ(gradientNoise(-1e-20, 0, 0), 0.0);
}

TEST(LatticeNoise, ValueNoiseInterpolatesXFirst) {
    // At y = z = 0 only the x splines matter; swapping the axes would read other lattice rows.
    const double k[] = {valueLattice(-1, 0, 0), valueLattice(0, 0, 0), valueLattice(1, 0, 0), valueLattice(2, 0, 0)};
    EXPECT_EQ(valueNoise(0.25, 0, 0), spline(0.25, 4, k));
    const double kz[] = {valueLattice(0, 0, -1), valueLattice(0, 0, 0), valueLattice(0, 0, 1), valueLattice(0, 0, 2)};
    EXPECT_EQ(valueNoise(0, 0, 0.25), spline(0.25, 4, kz));
}

TEST(LatticeNoise, GradientNoiseIsTheDotProductNearACorner) {
    // Close to the lattice point (3, -2, 7) the other corners weigh about 3e-12.
    const double d = 1e-6;
    // The expected value is at most about 3.7e-6, a unit gradient times the offset's length, so a
    // tolerance as loose as 1e-5 would accept zero.
    EXPECT_NEAR(gradientNoise(3 + d, -2 + 2 * d, 7 + 3 * d), gradientLattice(3, -2, 7, d, 2 * d, 3 * d), 1e-10);
}

TEST(LatticeNoise, CoordinatesOffTheLatticeHaveDefinedValues) {
    // Huge coordinates continue the period-256 pattern; NaN and infinities read as 0.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double odd, same;
    };
    // For -2147483648.25 the floor wraps to kMax, whose low eight bits are 255, with fraction
    // 0.75; -0.25 gives cell -1, also 255, and the same fraction.
    const Case cases[] = {
        {2147483648.0 + 0.5, 0.5},
        {-2147483648.0 - 0.25, -0.25},
        {4294967296.0 * 3 + 17.75, 17.75},
        {1e300, 0.0},
        {-1e300, 0.0},
        {kNaN, 0.0},
        {inf, 0.0},
        {-inf, 0.0},
    };
    for (const Case &c : cases) {
        for (auto noise : {valueNoise, gradientNoise, compositeNoise}) {
            // The odd coordinate visits each axis in turn while the other two stay off the
            // lattice, so an axis that skipped the wrapping would show up.
            EXPECT_EQ(noise(c.odd, 0.3, 0.6), noise(c.same, 0.3, 0.6)) << c.odd;
            EXPECT_EQ(noise(0.3, c.odd, 0.6), noise(0.3, c.same, 0.6)) << c.odd;
            EXPECT_EQ(noise(0.3, 0.6, c.odd), noise(0.3, 0.6, c.same)) << c.odd;
        }
    }
}

} // namespace
} // namespace halorim
