// Portable maths: the special values C gives these functions, accuracy against high-precision
// references and against the platform's own functions, and exactness where it is owed.
// (That the bits are the same on every build is checked by tests/crossbits.)
#include "noise/portable_math.h"
#include "noise/portable_math_paths.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace halorim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSub = std::numeric_limits<double>::denorm_min();

// Distance in units in the last place; 0 for two NaNs, huge for a NaN against a number.
int64_t ulps(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    auto ordered = [](double v) {
        const auto i = std::bit_cast<int64_t>(v);
        return i < 0 ? INT64_MIN - i : i;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Exact results: same value and same sign of zero (or both NaN).
void expectSame(double got, double want, const char *what, double x, double y = 0) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << "(" << x << ", " << y << ") = " << got;
    else
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << what << "(" << x << ", " << y << ") = " << got << ", want " << want;
}

TEST(PortablePow, SpecialCasesAreCs) {
    const struct {
        double x, y, want;
    } cases[] = {
        {kNaN, 0.0, 1.0},    {1.0, kNaN, 1.0},        {-7.5, -0.0, 1.0},    {kNaN, 2.0, kNaN},
        {2.0, kNaN, kNaN},   {3.25, 1.0, 3.25},       {-0.0, 1.0, -0.0},    {0.0, 3.0, 0.0},
        {-0.0, 3.0, -0.0},   {-0.0, 2.0, 0.0},        {-0.0, 0.5, 0.0},     {0.0, -1.0, kInf},
        {-0.0, -3.0, -kInf}, {-0.0, -2.0, kInf},      {-0.0, -0.5, kInf},   {kInf, 0.5, kInf},
        {kInf, -2.0, 0.0},   {-kInf, 3.0, -kInf},     {-kInf, 2.0, kInf},   {-kInf, -3.0, -0.0},
        {-kInf, -2.0, 0.0},  {2.0, kInf, kInf},       {0.5, kInf, 0.0},     {2.0, -kInf, 0.0},
        {-0.5, -kInf, kInf}, {-1.0, kInf, 1.0},       {-1.0, -kInf, 1.0},   {-8.0, 1.0 / 3.0, kNaN},
        {-2.0, 3.0, -8.0},   {-2.0, -2.0, 0.25},      {-3.0, 0x1p60, kInf}, {10.0, 400.0, kInf},
        {10.0, -400.0, 0.0}, {2.0, -1074.0, kMinSub}, {2.0, -1076.0, 0.0},  {2.0, 1023.0, 0x1p1023},
        {2.0, 1024.0, kInf},
    };
    for (const auto &c : cases)
        expectSame(portablePow(c.x, c.y), c.want, "pow", c.x, c.y);
}

TEST(PortableLogExpSinCos, SpecialValues) {
    const struct {
        double (*f)(double);
        const char *name;
        double x, want;
    } cases[] = {
        {portableLog, "log", 1.0, 0.0},       {portableLog, "log", 0.0, -kInf}, {portableLog, "log", -0.0, -kInf},
        {portableLog, "log", -1.0, kNaN},     {portableLog, "log", kInf, kInf}, {portableLog, "log", kNaN, kNaN},
        {portableExp, "exp", 0.0, 1.0},       {portableExp, "exp", -0.0, 1.0},  {portableExp, "exp", kInf, kInf},
        {portableExp, "exp", -kInf, 0.0},     {portableExp, "exp", kNaN, kNaN}, {portableExp, "exp", 710.0, kInf},
        {portableExp, "exp", -746.0, 0.0},    {portableSin, "sin", 0.0, 0.0},   {portableSin, "sin", -0.0, -0.0},
        {portableSin, "sin", 1e-300, 1e-300}, {portableSin, "sin", kInf, kNaN}, {portableSin, "sin", kNaN, kNaN},
        {portableCos, "cos", 0.0, 1.0},       {portableCos, "cos", -0.0, 1.0},  {portableCos, "cos", -kInf, kNaN},
    };
    for (const auto &c : cases)
        expectSame(c.f(c.x), c.want, c.name, c.x);
}

// Correctly rounded values (from a 200-bit computation), including the argument reductions
// that the platform's x87-based sin and cos get wrong by thousands of ulp.
TEST(PortableMath, MatchesHighPrecisionReferences) {
    const struct {
        double (*f)(double);
        const char *name;
        double x, want;
    } cases[] = {
        {portableSin, "sin", 3.0, 0x1.210386db6d55bp-3},
        {portableCos, "cos", 3.0, -0x1.fae04be85e5d2p-1},
        {portableSin, "sin", 1e5, 0x1.24daa9c527e96p-5},
        {portableCos, "cos", 1e5, -0x1.ffac3841b3da7p-1},
        {portableSin, "sin", 123456.789, -0x1.ff50e60ab53f9p-1},
        {portableCos, "cos", 123456.789, 0x1.a74d27c41b22ap-5},
        {portableSin, "sin", 1e6, -0x1.6664b2568d867p-2},
        {portableCos, "cos", 1e6, 0x1.df9df9906d32cp-1},
        {portableSin, "sin", 1647099.0, -0x1.4b02e5be91e9ep-2},
        {portableCos, "cos", 1647099.0, 0x1.e4831257a62dap-1},
        {portableLog, "log", kMinSub, -0x1.74385446d71c3p+9},
        {portableExp, "exp", 709.78, 0x1.fe9ce5c4c52b4p+1023},
        {portableExp, "exp", -745.13, kMinSub},
    };
    for (const auto &c : cases)
        expectSame(c.f(c.x), c.want, c.name, c.x);
}

// Against glibc's functions over seeded random inputs: glibc is within an ulp of the true value
// and ours is the nearest double, so they may be an ulp apart, never more. (mingw-w64's x87 sin and cos are tens of ulp
// off near multiples of pi, so this needs glibc; tests/crossbits shows the Windows build computes the very bits this
// build does.)
TEST(PortableMath, AgreesWithGlibcWithinTwoUlp) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the platform's maths functions are not accurate enough to compare with";
#endif
    std::mt19937_64 rng(665);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int64_t worst[5] = {};
    for (int i = 0; i < 100000; ++i) {
        const double positive = std::ldexp(0.5 + unit(rng) / 2, static_cast<int>(rng() % 2080) - 1060);
        const double exponent = (unit(rng) * 2 - 1) * 700;
        const double angle = (unit(rng) * 2 - 1) * 100;
        const double base = unit(rng) * 4, power = (unit(rng) * 2 - 1) * 40;
        const int64_t d[5] = {ulps(portableLog(positive), std::log(positive)),
                              ulps(portableExp(exponent), std::exp(exponent)),
                              ulps(portableSin(angle), std::sin(angle)), ulps(portableCos(angle), std::cos(angle)),
                              ulps(portablePow(base, power), std::pow(base, power))};
        for (int k = 0; k < 5; ++k)
            worst[k] = std::max(worst[k], d[k]);
    }
    const char *names[5] = {"log", "exp", "sin", "cos", "pow"};
    for (int k = 0; k < 5; ++k)
        EXPECT_LE(worst[k], 1) << names[k];
}

TEST(PortableMath, ExactWhereTheTrueValueIsADouble) {
    for (int k = -1074; k <= 1023; ++k) {
        expectSame(portablePow(2.0, k), std::ldexp(1.0, k), "pow", 2.0, k);
        ASSERT_LE(ulps(portableLog(std::ldexp(1.0, k)), k * 0x1.62e42fefa39efp-1), 1) << "log 2^" << k;
    }
    double tenToK = 1.0;
    for (int k = 0; k <= 22; ++k, tenToK *= 10)
        expectSame(portablePow(10.0, k), tenToK, "pow", 10.0, k);
    for (double x : {0.0, 1e-300, 0.3, 1.0, 7.5, 1e300}) {
        expectSame(portablePow(x, 1.0), x, "pow", x, 1.0);
        EXPECT_LE(ulps(portablePow(x, 0.5), std::sqrt(x)), 1) << "pow(" << x << ", 0.5)";
    }
}

TEST(PortableMath, SinAndCosKeepTheirIdentities) {
    std::mt19937_64 rng(220);
    std::uniform_real_distribution<double> angle(-1e4, 1e4);
    for (int i = 0; i < 20000; ++i) {
        const double x = angle(rng), s = portableSin(x), c = portableCos(x);
        ASSERT_NEAR(s * s + c * c, 1.0, 4e-16) << x;
        ASSERT_EQ(portableSin(-x), -s) << x;
        ASSERT_EQ(portableCos(-x), c) << x;
    }
}

// The path is the processor's: FMA where it (and the system) can run it, unless the build asks
// for the basic path only. The compiler's own feature test (which also checks that the system
// saves the AVX registers) is the independent answer.
TEST(PortableMathPaths, TheFmaPathIsTakenWhereTheProcessorHasIt) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool cpuHasFma = __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx");
#else
    const bool cpuHasFma = false;
#endif
    EXPECT_EQ(portableMathFmaAvailable(), cpuHasFma);
#if defined(HALORIM_PORTABLE_MATH_BASIC_ONLY)
    const PortableMathPath want = PortableMathPath::kBasic;
#else
    const PortableMathPath want = cpuHasFma ? PortableMathPath::kFma : PortableMathPath::kBasic;
#endif
    EXPECT_EQ(portableMathPath(), want);
    std::printf("[ path ] processor %s FMA; the portable maths take the %s path\n", cpuHasFma ? "has" : "lacks",
                portableMathPath() == PortableMathPath::kFma ? "FMA" : "basic");
}

// Both paths give the same bits (the MPFR tests check that these are the right ones; this runs
// on every build, the 32-bit Windows one under Wine included).
TEST(PortableMathPaths, BothPathsGiveTheSameBits) {
    if (!portableMathFmaAvailable())
        GTEST_SKIP() << "this processor has no FMA";
    const auto basic = PortableMathPath::kBasic, fma = PortableMathPath::kFma;
    std::mt19937_64 rng(3030);
    auto any = [&] {
        for (;;) {
            const double v = std::bit_cast<double>(rng());
            if (std::isfinite(v))
                return v;
        }
    };
    auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
    int64_t differ[5] = {};
    for (int i = 0; i < 200000; ++i) {
        // Half over every double, half over the ranges the noise uses.
        const bool wide = i % 2 != 0;
        const double x = wide ? std::fabs(any()) : unit();
        const double y = wide ? (unit() * 2 - 1) * 40 : 0.01 + unit() * 9.99;
        const double a = wide ? any() : unit() * 6.283185307179586;
        differ[0] += std::bit_cast<uint64_t>(portableLogOn(basic, x)) != std::bit_cast<uint64_t>(portableLogOn(fma, x));
        differ[1] += std::bit_cast<uint64_t>(portableExpOn(basic, y)) != std::bit_cast<uint64_t>(portableExpOn(fma, y));
        differ[2] += std::bit_cast<uint64_t>(portableSinOn(basic, a)) != std::bit_cast<uint64_t>(portableSinOn(fma, a));
        differ[3] += std::bit_cast<uint64_t>(portableCosOn(basic, a)) != std::bit_cast<uint64_t>(portableCosOn(fma, a));
        differ[4] +=
            std::bit_cast<uint64_t>(portablePowOn(basic, x, y)) != std::bit_cast<uint64_t>(portablePowOn(fma, x, y));
    }
    const char *names[5] = {"log", "exp", "sin", "cos", "pow"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(differ[k], 0) << names[k];
}

} // namespace
} // namespace halorim
