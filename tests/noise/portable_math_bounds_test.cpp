// The error bounds the portable maths' rounding tests rely on, checked against MPFR at 400 bits:
// a bound that is too small would let a fast path return a wrong double only now and then, too
// rarely for the result tests to see, so each kernel's true error is measured against the bound
// it reports. The kernels are internal: this file compiles the implementation itself.
#include "noise/portable_math.cpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

namespace halorim {
namespace {

// MPFR numbers at 400 bits, for exact sums of doubles and reference values.
class Big {
public:
    Big() { mpfr_init2(v_, 400); }
    explicit Big(double d) : Big() { mpfr_set_d(v_, d, MPFR_RNDN); }
    Big(const Big &) = delete;
    Big &operator=(const Big &) = delete;
    ~Big() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    double toDouble() const { return mpfr_get_d(v_, MPFR_RNDN); }

private:
    mpfr_t v_;
};

// MPFR keeps constants it computed (pi) per thread; freed so that leak checks stay quiet.
class FreeMpfrCaches : public testing::Environment {
public:
    void TearDown() override { mpfr_free_cache(); }
};
[[maybe_unused]] testing::Environment *const kFreeCaches = testing::AddGlobalTestEnvironment(new FreeMpfrCaches);

double unitDraw(std::mt19937_64 &g) { return static_cast<double>(g() >> 11) * 0x1p-53; }

// The largest |true error| / bound seen, reported and required to stay below 1.
class Worst {
public:
    explicit Worst(std::string what) : what_(std::move(what)) {}
    void add(double error, double bound, double x) {
        const double r = std::fabs(error) / bound;
        if (r > ratio_)
            ratio_ = r, at_ = x;
    }
    ~Worst() {
        std::printf("[ bound ] %-52s worst error / bound %.3f (at %a)\n", what_.c_str(), ratio_, at_);
        EXPECT_LT(ratio_, 1.0) << what_ << " at " << at_;
    }

private:
    std::string what_;
    double ratio_ = 0, at_ = 0;
};

// Each kernel on a path: the basic one, or the FMA one (only where portableMathFmaAvailable()).
#if HALORIM_PORTABLE_MATH_FMA
[[gnu::target("fma")]] Approx logKernelFma(double x) { return logKernel<true>(x); }
[[gnu::target("fma")]] Approx logShortKernelFma(double x) { return logShortKernel<true>(x); }
[[gnu::target("fma")]] ScaledApprox expKernelFma(double th, double tl) { return expKernel<true>(th, tl); }
[[gnu::target("fma")]] ScaledApprox expShortKernelFma(double th, double tl) { return expShortKernel<true>(th, tl); }
[[gnu::target("fma")]] ScaledApprox expShortNoTailFma(double th, double) {
    return expShortKernel<true, false>(th, 0.0);
}
[[gnu::target("fma")]] Approx sinCosKernelFma(Pair r, bool cosine) { return sinCosKernel<true>(r, cosine); }
[[gnu::target("fma")]] Pair reduceByHalfPiFma(double ax, double n) { return reduceByHalfPi<true>(ax, n); }
[[gnu::target("fma")]] Pair twoProductFma(double a, double b) { return twoProduct<true>(a, b); }
[[gnu::target("fma")]] Pair twoSquareFma(double a) { return twoSquare<true>(a); }
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
#define HALORIM_ON(fma, basic) (fma ? basic##Fma : basic<false>)
#define HALORIM_EXP_NO_TAIL(fma) (fma ? expShortNoTailFma : expShortNoTail)
#else
#define HALORIM_ON(fma, basic) basic<false>
#define HALORIM_EXP_NO_TAIL(fma) expShortNoTail
#endif
ScaledApprox expShortNoTail(double th, double) { return expShortKernel<false, false>(th, 0.0); }

std::vector<bool> kernelPaths() {
    return portableMathFmaAvailable() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// The bounds hold on both paths: the FMA kernels round less often, never more.
TEST(PortableMathBounds, FastKernelsStayWithinTheirBounds) {
    for (bool fma : kernelPaths()) {
        std::mt19937_64 g(77);
        const std::string on = fma ? ", FMA path" : ", basic path";
        using LogKernel = Approx (*)(double);
        const std::pair<const char *, LogKernel> logKernels[] = {
            {"log kernel (absolute)", HALORIM_ON(fma, logKernel)},
            {"short log kernel (absolute)", HALORIM_ON(fma, logShortKernel)},
        };
        for (const auto &[name, kernel] : logKernels) {
            Worst worst(name + on);
            for (int i = 0; i < 100000; ++i) {
                double x;
                switch (i % 3) {
                case 0: x = std::bit_cast<double>((g() >> 1) % 0x7ff0000000000000u); break;
                case 1: x = unitDraw(g); break;
                default: x = 1.0 + (unitDraw(g) * 2 - 1) * 0x1p-7; break;
                }
                if (!(x > 0) || x == 1.0)
                    continue;
                const Approx a = kernel(x);
                Big want(x), got(a.hi);
                mpfr_log(want.get(), want.get(), MPFR_RNDN);
                mpfr_add_d(got.get(), got.get(), a.lo, MPFR_RNDN);
                mpfr_sub(got.get(), got.get(), want.get(), MPFR_RNDN);
                worst.add(got.toDouble(), a.err, x);
            }
        }
        // The kernel, its argument range, and whether it takes a low part.
        using ExpKernel = ScaledApprox (*)(double, double);
        const std::tuple<const char *, ExpKernel, double, bool> expKernels[] = {
            {"exp kernel (relative)", HALORIM_ON(fma, expKernel), 746.0, true},
            {"short exp kernel (relative)", HALORIM_ON(fma, expShortKernel), 746.0, true},
            {"short exp kernel, no low part (relative)", HALORIM_EXP_NO_TAIL(fma), 707.0, false},
        };
        for (const auto &[name, kernel, range, withLow] : expKernels) {
            Worst worst(name + on);
            for (int i = 0; i < 100000; ++i) {
                const double th = -range + unitDraw(g) * (range + std::min(range, 710.0));
                const double tl = withLow ? (unitDraw(g) * 2 - 1) * std::fabs(th) * 0x1p-52 : 0.0;
                const ScaledApprox e = kernel(th, tl);
                Big want(th), got(e.hi);
                mpfr_add_d(want.get(), want.get(), tl, MPFR_RNDN);
                mpfr_exp(want.get(), want.get(), MPFR_RNDN);
                mpfr_add_d(got.get(), got.get(), e.lo, MPFR_RNDN);
                mpfr_mul_2si(got.get(), got.get(), e.k, MPFR_RNDN);
                mpfr_div(got.get(), got.get(), want.get(), MPFR_RNDN);
                mpfr_sub_ui(got.get(), got.get(), 1, MPFR_RNDN);
                worst.add(got.toDouble(), e.rel, th);
            }
        }
        for (bool cosine : {false, true}) {
            Worst worst(std::string(cosine ? "cos kernel (absolute)" : "sin kernel (absolute)") + on);
            for (int i = 0; i < 200000; ++i) {
                // Over the whole range, and small |r| where the sine's table entry is 0.
                const double r =
                    (unitDraw(g) * 2 - 1) * (i % 4 ? 0.7854 : std::ldexp(1.0, -static_cast<int>(g() % 40) - 6));
                const Pair r2{r, (unitDraw(g) * 2 - 1) * std::fabs(r) * 0x1p-53};
                const Approx v = HALORIM_ON(fma, sinCosKernel)(r2, cosine);
                Big want(r2.hi), got(v.hi);
                mpfr_add_d(want.get(), want.get(), r2.lo, MPFR_RNDN);
                cosine ? mpfr_cos(want.get(), want.get(), MPFR_RNDN) : mpfr_sin(want.get(), want.get(), MPFR_RNDN);
                mpfr_add_d(got.get(), got.get(), v.lo, MPFR_RNDN);
                mpfr_sub(got.get(), got.get(), want.get(), MPFR_RNDN);
                worst.add(got.toDouble(), v.err, r);
            }
        }
        {
            // The fast reduction, as sinCosFast does it, against x - n pi/2 at 400 bits.
            Worst worst("reduction by pi/2 (absolute)" + on);
            Big halfPi;
            mpfr_const_pi(halfPi.get(), MPFR_RNDN);
            mpfr_div_2ui(halfPi.get(), halfPi.get(), 1, MPFR_RNDN);
            for (int i = 0; i < 100000; ++i) {
                const double x = 0.8 + unitDraw(g) * 1647098.0;
                const double n = (x * kTwoOverPi + 0x1.8p52) - 0x1.8p52;
                const Pair r = HALORIM_ON(fma, reduceByHalfPi)(x, n);
                Big want, got(r.hi);
                mpfr_mul_d(want.get(), halfPi.get(), n, MPFR_RNDN);
                mpfr_d_sub(want.get(), x, want.get(), MPFR_RNDN);
                mpfr_add_d(got.get(), got.get(), r.lo, MPFR_RNDN);
                mpfr_sub(got.get(), got.get(), want.get(), MPFR_RNDN);
                worst.add(got.toDouble(), 0x1p-99, x);
            }
        }
    }
}

// Exact products: the same pair on both paths (the rounded product and its exact error).
TEST(PortableMathBounds, ExactProductsAreTheSameOnBothPaths) {
#if HALORIM_PORTABLE_MATH_FMA
    if (!portableMathFmaAvailable())
        GTEST_SKIP() << "this processor has no FMA";
    std::mt19937_64 g(79);
    for (int i = 0; i < 200000; ++i) {
        // pow's product: y up to 2^63 by log x up to 746 in size, and small ones; sin's operands.
        const double y = std::ldexp(unitDraw(g) * 2 - 1, static_cast<int>(g() % 128) - 64);
        const double l = std::ldexp(unitDraw(g) * 2 - 1, static_cast<int>(g() % 63) - 53);
        const Pair p = twoProduct<false>(y, l), q = twoProductFma(y, l);
        ASSERT_TRUE(same(p.hi, q.hi) && same(p.lo, q.lo)) << y << " * " << l;
        const Pair sp = twoSquare<false>(l), sq = twoSquareFma(l);
        ASSERT_TRUE(same(sp.hi, sq.hi) && same(sp.lo, sq.lo)) << l << "^2";
    }
#else
    GTEST_SKIP() << "no FMA path on this architecture";
#endif
}

// b = a's value (times -1 when neg).
void setFromFixed(Big &b, const Fixed &a, bool neg = false) {
    mpfr_set_ui(b.get(), 0, MPFR_RNDN);
    for (int j = a.n - 1; j >= 0; --j) {
        mpfr_mul_2ui(b.get(), b.get(), 32, MPFR_RNDN);
        mpfr_add_ui(b.get(), b.get(), a.w[j], MPFR_RNDN);
    }
    mpfr_mul_2si(b.get(), b.get(), -32 * (a.n - 1), MPFR_RNDN);
    if (neg)
        mpfr_neg(b.get(), b.get(), MPFR_RNDN);
}

// The fixed-point exp and log at the first two precisions: true error within the units reported.
TEST(PortableMathBounds, AccuratePathsStayWithinTheirBounds) {
    std::mt19937_64 g(78);
    for (int n : {kLevels[0], kLevels[1]}) {
        const double unit = std::ldexp(1.0, -32 * (n - 1));
        Worst expWorst(n == kLevels[0] ? "exp, 128 bits (units)" : "exp, 256 bits (units)");
        Worst logWorst(n == kLevels[0] ? "log, 128 bits (units)" : "log, 256 bits (units)");
        for (int i = 0; i < 3000; ++i) {
            const double t = -746.0 + unitDraw(g) * 1456.0;
            const ScaledFixed e = expFixed(signedFromDouble(t, n), 1.0);
            Big want(t), got;
            mpfr_exp(want.get(), want.get(), MPFR_RNDN);
            setFromFixed(got, e.y);
            mpfr_mul_2si(got.get(), got.get(), e.k, MPFR_RNDN);
            mpfr_sub(got.get(), got.get(), want.get(), MPFR_RNDN);
            mpfr_mul_2si(got.get(), got.get(), -e.k, MPFR_RNDN); // in units of y
            expWorst.add(got.toDouble() / unit, e.err, t);

            const double x = i % 2 ? std::bit_cast<double>((g() >> 1) % 0x7ff0000000000000u) : unitDraw(g);
            if (!(x > 0) || x == 1.0)
                continue;
            double err = 0.0;
            const Signed l = logFixed(x, n, err);
            Big lw(x), lg;
            mpfr_log(lw.get(), lw.get(), MPFR_RNDN);
            setFromFixed(lg, l.m, l.neg);
            mpfr_sub(lg.get(), lg.get(), lw.get(), MPFR_RNDN);
            logWorst.add(lg.toDouble() / unit, err, x);
        }
    }
}

} // namespace
} // namespace halorim
