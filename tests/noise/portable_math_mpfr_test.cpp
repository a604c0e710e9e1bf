// Portable maths against MPFR: every result must be MPFR's correctly rounded one (53 bits,
// round to nearest even, subnormals as a double has them), on seeded arguments over each
// function's whole range and the ranges the noise uses, and on arguments built to be hard to
// round (exact results lie extremely close to the midpoint between two doubles).
//
// Built twice: as is, and with HALORIM_PORTABLE_MATH_ACCURATE_ONLY, where every fast path's
// rounding test gives up, so the accurate path and pow's exact-case detection decide everything.
// Every argument is checked on both paths (portable_math_paths.h), the FMA path where this
// processor has it: one MPFR result, two functions that must both give it.
//
// A longer sweep, not run by ctest (arguments per function, threads):
//   HALORIM_MPFR_SWEEP=100000000 HALORIM_MPFR_THREADS=6 build/release/tests/noise/noise_portable_math_mpfr_test
#include "noise/portable_math.h"
#include "noise/portable_math_paths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

namespace halorim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinSub = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

// MPFR keeps constants it computed (pi, log 2) per thread; freed so that leak checks stay quiet.
class FreeMpfrCaches : public testing::Environment {
public:
    void TearDown() override { mpfr_free_cache(); }
};
[[maybe_unused]] testing::Environment *const kFreeCaches = testing::AddGlobalTestEnvironment(new FreeMpfrCaches);

enum Function { kLog, kExp, kSin, kCos, kPow };
const char *const kNames[] = {"log", "exp", "sin", "cos", "pow"};

// MPFR's result rounded as a double would be. emin/emax are per thread.
double reference(Function f, double x, double y = 0.0) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t a, b, r;
    mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    int inexact = 0;
    switch (f) {
    case kLog: inexact = mpfr_log(r, a, MPFR_RNDN); break;
    case kExp: inexact = mpfr_exp(r, a, MPFR_RNDN); break;
    case kSin: inexact = mpfr_sin(r, a, MPFR_RNDN); break;
    case kCos: inexact = mpfr_cos(r, a, MPFR_RNDN); break;
    case kPow: inexact = mpfr_pow(r, a, b, MPFR_RNDN); break;
    }
    mpfr_subnormalize(r, inexact, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    return d;
}

double portable(PortableMathPath path, Function f, double x, double y) {
    switch (f) {
    case kLog: return portableLogOn(path, x);
    case kExp: return portableExpOn(path, x);
    case kSin: return portableSinOn(path, x);
    case kCos: return portableCosOn(path, x);
    case kPow: return portablePowOn(path, x, y);
    }
    return 0.0;
}

// The paths this processor runs: the basic one always, the FMA one where it can.
const std::vector<PortableMathPath> &paths() {
    static const std::vector<PortableMathPath> all = portableMathFmaAvailable()
                                                         ? std::vector{PortableMathPath::kBasic, PortableMathPath::kFma}
                                                         : std::vector{PortableMathPath::kBasic};
    return all;
}
const char *pathName(PortableMathPath p) { return p == PortableMathPath::kFma ? "fma" : "basic"; }

bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Counts (per path) and the first few differences, shared by threads.
class Tally {
public:
    void check(Function f, double x, double y = 0.0) {
        const double want = reference(f, x, y);
        ++checked_;
        for (PortableMathPath p : paths()) {
            const double got = portable(p, f, x, y);
            if (sameBits(got, want))
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (failures_.size() < 12) {
                char line[200];
                std::snprintf(line, sizeof line, "%s path: %s(%a, %a) = %a, MPFR %a", pathName(p), kNames[f], x, y,
                              got, want);
                failures_.emplace_back(line);
            }
            ++wrong_[static_cast<int>(p)];
        }
    }
    int64_t checked() const { return checked_; }
    int64_t wrong() const { return wrong_[0] + wrong_[1]; }
    // "basic 0 differ, fma 0 differ"
    std::string perPath() const {
        std::string s;
        for (PortableMathPath p : paths())
            s += std::string(s.empty() ? "" : ", ") + pathName(p) + " " +
                 std::to_string(wrong_[static_cast<int>(p)].load()) + " differ";
        return s;
    }
    std::string report() const {
        std::string s;
        for (const auto &line : failures_)
            s += "\n  " + line;
        return s;
    }

private:
    std::atomic<int64_t> checked_{0}, wrong_[2] = {0, 0};
    std::mutex mutex_;
    std::vector<std::string> failures_;
};

int64_t environmentCount(const char *name, int64_t fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// Arguments per function: 10^6 in the plain builds, fewer where sanitizers or the accurate-only
// build make each call slow.
int64_t argumentsPerFunction() {
#if defined(HALORIM_PORTABLE_MATH_ACCURATE_ONLY)
    const int64_t fallback = 50000;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int64_t fallback = 200000;
#else
    const int64_t fallback = 1000000;
#endif
    return environmentCount("HALORIM_MPFR_SWEEP", fallback);
}

// One seeded argument source: fills x (and y for pow) from the generator.
struct Source {
    const char *what;
    Function f;
    std::function<void(std::mt19937_64 &, double &, double &)> draw;
};

double unit(std::mt19937_64 &g) { return static_cast<double>(g() >> 11) * 0x1p-53; }
double anyPositive(std::mt19937_64 &g) { // every finite positive double equally likely by bits
    for (;;) {
        const double v = std::bit_cast<double>(g() >> 1);
        if (std::isfinite(v) && v > 0)
            return v;
    }
}
double anyFinite(std::mt19937_64 &g) {
    for (;;) {
        const double v = std::bit_cast<double>(g());
        if (std::isfinite(v))
            return v;
    }
}
// Uniform in log scale over [2^lo, 2^hi).
double logUniform(std::mt19937_64 &g, int lo, int hi) {
    return std::ldexp(1.0 + unit(g), lo + static_cast<int>(g() % (hi - lo)));
}

const std::vector<Source> &sources() {
    static const std::vector<Source> all = {
        {"log: any positive double", kLog, [](auto &g, double &x, double &) { x = anyPositive(g); }},
        {"log: x in (0, 1)", kLog, [](auto &g, double &x, double &) { x = unit(g); }},
        {"log: x within 2^-7 of 1", kLog, [](auto &g, double &x, double &) { x = 1.0 + (unit(g) * 2 - 1) * 0x1p-7; }},
        {"exp: x in [-746, 710]", kExp, [](auto &g, double &x, double &) { x = -746.0 + unit(g) * 1456.0; }},
        {"exp: x in [-20, 20]", kExp, [](auto &g, double &x, double &) { x = (unit(g) * 2 - 1) * 20.0; }},
        {"exp: tiny |x|", kExp, [](auto &g, double &x, double &) { x = (g() & 1 ? -1 : 1) * logUniform(g, -70, -1); }},
        {"exp: subnormal results", kExp, [](auto &g, double &x, double &) { x = -745.2 + unit(g) * 37.0; }},
        {"sin: x in [0, 2pi]", kSin, [](auto &g, double &x, double &) { x = unit(g) * 6.283185307179586; }},
        {"sin: |x| < 2^20 pi/2", kSin, [](auto &g, double &x, double &) { x = (unit(g) * 2 - 1) * 1647099.0; }},
        {"sin: any finite double", kSin, [](auto &g, double &x, double &) { x = anyFinite(g); }},
        {"cos: x in [0, 2pi]", kCos, [](auto &g, double &x, double &) { x = unit(g) * 6.283185307179586; }},
        {"cos: |x| < 2^20 pi/2", kCos, [](auto &g, double &x, double &) { x = (unit(g) * 2 - 1) * 1647099.0; }},
        {"cos: any finite double", kCos, [](auto &g, double &x, double &) { x = anyFinite(g); }},
        {"pow: x in (0, 1), y in [0.01, 10]", kPow,
         [](auto &g, double &x, double &y) { x = unit(g), y = 0.01 + unit(g) * 9.99; }},
        {"pow: any positive x, |y log x| up to 760", kPow,
         [](auto &g, double &x, double &y) {
             x = anyPositive(g);
             const double l = std::fabs(std::log(x));
             y = (unit(g) * 2 - 1) * (l > 0 ? 760.0 / l : 1e300);
         }},
        {"pow: x near 1, large y", kPow,
         [](auto &g, double &x, double &y) {
             x = 1.0 + (unit(g) * 2 - 1) * std::ldexp(1.0, -static_cast<int>(g() % 52) - 1);
             y = (g() & 1 ? -1 : 1) * logUniform(g, 0, 62);
         }},
        {"pow: negative x, integer y", kPow,
         [](auto &g, double &x, double &y) {
             x = -logUniform(g, -30, 30);
             y = static_cast<double>(static_cast<int>(g() % 101) - 50);
         }},
        {"pow: y 2, 0.5 or -1 (one IEEE operation), any x", kPow,
         [](auto &g, double &x, double &y) {
             x = anyFinite(g);
             y = std::array<double, 3>{2.0, 0.5, -1.0}[g() % 3];
         }},
        {"pow: small integer and dyadic y", kPow,
         [](auto &g, double &x, double &y) {
             x = logUniform(g, -300, 300);
             y = static_cast<double>(static_cast<int>(g() % 129) - 64) / static_cast<double>(1 << (g() % 5));
         }},
    };
    return all;
}

// The sweeps below say "fma 0 differ" only where the FMA path ran; where it cannot, say so.
TEST(PortableMathMpfr, BothPathsAreSwept) {
    if (!portableMathFmaAvailable())
        GTEST_SKIP() << "this processor has no FMA: only the basic path is checked";
    EXPECT_EQ(paths().size(), 2u);
}

TEST(PortableMathMpfr, SeededArgumentsOverEveryRange) {
    const int64_t perFunction = argumentsPerFunction();
    const int threads = static_cast<int>(std::max<int64_t>(1, environmentCount("HALORIM_MPFR_THREADS", 1)));
    for (Function f : {kLog, kExp, kSin, kCos, kPow}) {
        std::vector<const Source *> mine;
        for (const Source &s : sources())
            if (s.f == f)
                mine.push_back(&s);
        for (const Source *s : mine) {
            const int64_t count = perFunction / static_cast<int64_t>(mine.size());
            Tally tally;
            std::vector<std::thread> pool;
            auto work = [&](int t) {
                std::mt19937_64 g(0x9e3779b97f4a7c15u * (t + 1) + std::hash<std::string>{}(s->what));
                for (int64_t i = t; i < count; i += threads) {
                    double x = 0, y = 0;
                    s->draw(g, x, y);
                    tally.check(f, x, y);
                }
                mpfr_free_cache(); // this thread's constants (pi, log 2)
            };
            if (threads == 1)
                work(0);
            else
                for (int t = 0; t < threads; ++t)
                    pool.emplace_back(work, t);
            for (auto &th : pool)
                th.join();
            EXPECT_EQ(tally.wrong(), 0) << s->what << ": " << tally.perPath() << " of " << tally.checked()
                                        << tally.report();
            std::printf("[ mpfr ] %-44s %lld arguments, %s\n", s->what, static_cast<long long>(tally.checked()),
                        tally.perPath().c_str());
        }
    }
}

// How close f's exact value at x lies to the midpoint between two doubles, in ulps (0 is on it).
double distanceToMidpoint(Function f, double x, double y = 0.0) {
    mpfr_t a, b, r, m;
    mpfr_inits2(400, a, b, r, m, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    switch (f) {
    case kLog: mpfr_log(r, a, MPFR_RNDN); break;
    case kExp: mpfr_exp(r, a, MPFR_RNDN); break;
    case kSin: mpfr_sin(r, a, MPFR_RNDN); break;
    case kCos: mpfr_cos(r, a, MPFR_RNDN); break;
    case kPow: mpfr_pow(r, a, b, MPFR_RNDN); break;
    }
    // r / ulp, then its distance to the nearest odd multiple of 1/2
    const long e = mpfr_get_exp(r); // r in [2^(e-1), 2^e)
    mpfr_mul_2si(m, r, 53 - e, MPFR_RNDN);
    mpfr_abs(m, m, MPFR_RNDN);
    mpfr_t fl;
    mpfr_init2(fl, 400);
    mpfr_floor(fl, m);
    mpfr_sub(m, m, fl, MPFR_RNDN); // fraction in [0, 1)
    mpfr_sub_d(m, m, 0.5, MPFR_RNDN);
    const double d = std::fabs(mpfr_get_d(m, MPFR_RNDN));
    mpfr_clears(a, b, r, m, fl, static_cast<mpfr_ptr>(nullptr));
    return d;
}

// Families of arguments whose results sit next to midpoints, as they are built:
//   e^x = 1 + x + x^2/2 + ...: for x = k 2^-53 it lies k^2 2^-107 above the midpoint after 1 + x.
//   log(1 + k 2^-52) = k 2^-52 - k^2 2^-105 + ...: again a term at the rounding position.
//   x^y exactly halfway: y = 2 and x an odd 27-bit integer (x^2 has 54 bits), y = 3 and 18 bits,
//   y = 1.5 and x = t^2, y = 1.25 and x = t^4, subnormal midpoints (3 2^-215)^5 and 2^-1075.
struct HardCase {
    Function f;
    double x, y = 0.0;
};

std::vector<HardCase> constructedHardCases() {
    std::vector<HardCase> cases;
    for (int k = 1; k <= 3000; ++k) {
        cases.push_back({kExp, k * 0x1p-53});
        cases.push_back({kExp, -k * 0x1p-54});
        cases.push_back({kExp, k * 0x1p-60});
        cases.push_back({kLog, 1.0 + k * 0x1p-52});
        cases.push_back({kLog, 1.0 - k * 0x1p-53});
        cases.push_back({kPow, 1.0 + k * 0x1p-52, 0.5});
        cases.push_back({kPow, 1.0 + k * 0x1p-52, -1.0});
        cases.push_back({kPow, 1.0 - k * 0x1p-53, 3.0});
    }
    // Midpoints and exact results of pow.
    std::mt19937_64 g(1423);
    for (int i = 0; i < 2000; ++i) {
        const double m27 = static_cast<double>((uint64_t{94906267} + 2 * (g() % 19600000)) | 1); // 2^26.5 .. 2^27
        cases.push_back({kPow, std::ldexp(m27, static_cast<int>(g() % 200) - 100), 2.0});
        const double m18 = static_cast<double>((uint64_t{208065} + 2 * (g() % 27000)) | 1); // 2^(53/3) .. 2^18
        cases.push_back({kPow, std::ldexp(m18, static_cast<int>(g() % 100) - 50), 3.0});
        cases.push_back({kPow, m18 * m18 * std::ldexp(1.0, 2 * (static_cast<int>(g() % 100) - 50)), 1.5});
        const double t11 = static_cast<double>((uint64_t{1553} + 2 * (g() % 110)) | 1); // t^5 has 54 bits
        cases.push_back({kPow, t11 * t11 * t11 * t11, 1.25});
        cases.push_back({kPow, std::ldexp(static_cast<double>(g() % 1000 * 2 + 1), -215), 5.0});
    }
    for (double y : {-1075.0, -1074.5, -1074.0, -1022.5, -1022.0, 1023.0, 1023.5, 1024.0, -1076.0})
        cases.push_back({kPow, 2.0, y}), cases.push_back({kPow, 0.5, -y});
    cases.push_back({kPow, 3.0 * 0x1p-215, 5.0});
    cases.push_back({kPow, kMinSub, 0.5});
    cases.push_back({kPow, kMinSub, 1.0 / 1024});
    cases.push_back({kPow, kMax, 1.0 - 0x1p-40});
    cases.push_back({kPow, kMax, 1.0 + 0x1p-40});
    cases.push_back({kPow, kMax, 0.5});
    cases.push_back({kPow, 10.0, 308.0});
    cases.push_back({kPow, 10.0, -323.0});
    cases.push_back({kPow, 10.0, -324.0});
    // The one-operation exponents where x x, sqrt x and 1 / x overflow or go subnormal.
    for (double x : {0x1.fffffffffffffp+511, 0x1p512, 0x1.6a09e667f3bcdp+511, 0x1p-537, 0x1.6a09e667f3bcdp-538,
                     0x1p-1022, kMinSub, 0x1p-1024, 0x1.0000000000001p-1024, kMax, 0x1p1023})
        for (double y : {2.0, 0.5, -1.0})
            cases.push_back({kPow, x, y}), cases.push_back({kPow, -x, y});
    for (int k = -60; k <= 60; ++k)
        cases.push_back({kPow, 3.0, static_cast<double>(k)});
    for (int k = -30; k <= 30; ++k)
        cases.push_back({kPow, 10.0, static_cast<double>(k)});
    // Around the thresholds: e^x at the largest double, at 2^-1022, 2^-1074 and 2^-1075.
    for (double edge : {709.782712893384, -708.3964185322641, -744.4400719213812, -745.1332191019411}) {
        double x = edge;
        for (int i = 0; i < 300; ++i)
            x = std::nextafter(x, -kInf);
        for (int i = 0; i < 600; ++i, x = std::nextafter(x, kInf))
            cases.push_back({kExp, x});
    }
    // pow across the same thresholds: 2^y for y next to 1024, -1022, -1074, -1075.
    for (double edge : {1024.0, -1022.0, -1074.0, -1075.0}) {
        double y = edge;
        for (int i = 0; i < 100; ++i)
            y = std::nextafter(y, -kInf);
        for (int i = 0; i < 200; ++i, y = std::nextafter(y, kInf))
            cases.push_back({kPow, 2.0, y});
    }
    // log of powers of two and of the extremes; sin and cos of powers of two.
    for (int k = -1074; k <= 1023; ++k) {
        cases.push_back({kLog, std::ldexp(1.0, k)});
        cases.push_back({kSin, std::ldexp(1.0, k)});
        cases.push_back({kCos, std::ldexp(1.0, k)});
    }
    for (double x : {kMinSub, kMax, 0x1p-1022, 0x1.fffffffffffffp-1, 0x1.0000000000001p+0})
        cases.push_back({kLog, x});
    // sin and cos next to multiples of pi/2 (the doubles nearest k pi/2 and their neighbours),
    // next to 2^-27 where the shortcuts start, and a double notoriously close to a multiple of pi/2.
    mpfr_t p;
    mpfr_init2(p, 300);
    for (int k = 1; k <= 4000; k += (k < 200 ? 1 : 37)) {
        mpfr_const_pi(p, MPFR_RNDN);
        mpfr_mul_si(p, p, k, MPFR_RNDN);
        mpfr_div_2ui(p, p, 1, MPFR_RNDN);
        double x = mpfr_get_d(p, MPFR_RNDN);
        for (double v : {std::nextafter(x, 0.0), x, std::nextafter(x, kInf), x * 512, -x})
            cases.push_back({kSin, v}), cases.push_back({kCos, v});
    }
    for (int k = 1; k <= 1 << 20; k += 9973) {
        mpfr_const_pi(p, MPFR_RNDN);
        mpfr_mul_si(p, p, k, MPFR_RNDN);
        mpfr_div_2ui(p, p, 1, MPFR_RNDN);
        const double x = mpfr_get_d(p, MPFR_RNDN);
        cases.push_back({kSin, x}), cases.push_back({kCos, x});
    }
    mpfr_clear(p);
    for (double x : {0x1p-27, std::nextafter(0x1p-27, 0.0), 0x1.0000000000001p-27, 6381956970095103.0 * 0x1p797,
                     std::nextafter(6381956970095103.0 * 0x1p797, kInf), kMax, 1647099.0, 1647100.0})
        cases.push_back({kSin, x}), cases.push_back({kCos, x}), cases.push_back({kSin, -x});
    return cases;
}

TEST(PortableMathMpfr, ConstructedHardCases) {
    const auto cases = constructedHardCases();
    Tally tally;
    double nearest[5] = {1, 1, 1, 1, 1};
    for (const HardCase &c : cases) {
        tally.check(c.f, c.x, c.y);
        const double want = reference(c.f, c.x, c.y);
        if (std::isfinite(want) && want != 0.0 && std::fabs(want) >= 0x1p-1022)
            nearest[c.f] = std::min(nearest[c.f], distanceToMidpoint(c.f, c.x, c.y));
    }
    EXPECT_EQ(tally.wrong(), 0) << tally.perPath() << " of " << tally.checked() << tally.report();
    // The families are as hard as built: exp and log within 2^-50 ulp of a midpoint, pow on one.
    EXPECT_LT(nearest[kExp], 0x1p-50);
    EXPECT_LT(nearest[kLog], 0x1p-50);
    EXPECT_EQ(nearest[kPow], 0.0);
    std::printf(
        "[ mpfr ] %lld constructed cases (%s); nearest to a midpoint (ulp): log %.3g exp %.3g sin %.3g cos %.3g pow "
        "%.3g\n",
        static_cast<long long>(tally.checked()), tally.perPath().c_str(), nearest[kLog], nearest[kExp], nearest[kSin], nearest[kCos],
        nearest[kPow]);
}

} // namespace
} // namespace halorim
