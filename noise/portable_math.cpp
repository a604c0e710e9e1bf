#include "noise/portable_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace halorim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln 2 as a 42-bit head, so that e * kLn2Hi is exact for every exponent e, and the rest.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
// pi/2 as two 33-bit heads, so that n * head is exact for |n| < 2^20, and the rest.
constexpr double kPio2Hi = 0x1.921fb54400000p+0;
constexpr double kPio2Mid = 0x1.0b4611a600000p-34;
constexpr double kPio2Lo = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kTwoPi = 0x1.921fb54442d18p+2; // 2 pi rounded: only for reducing huge arguments
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

// A value as an unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct Pair {
    double hi, lo;
};

// a + b exactly.
Pair twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly (Dekker's product; no fused multiply-add, which not every build has).
Pair twoProduct(double a, double b) {
    auto split = [](double v) {
        const double c = 134217729.0 * v; // 2^27 + 1
        const double hi = c - (c - v);
        return Pair{hi, v - hi};
    };
    const double p = a * b;
    const Pair x = split(a), y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

double powerOfTwo(int k) { // 2^k for -1022 <= k <= 1023
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// x * 2^k with a single rounding, for x near 1 and any k.
double scaleByPowerOfTwo(double x, int k) {
    if (k > 1023) return x * powerOfTwo(1023) * powerOfTwo(k - 1023 > 1023 ? 1023 : k - 1023);
    if (k >= -1022) return x * powerOfTwo(k);
    if (k < -1076) return x * 0.0; // below half the smallest subnormal
    return x * powerOfTwo(k + 54) * powerOfTwo(-54); // exact, then the one rounding
}

// Coefficients c[i] = 1 / (first + step * i)! or 2 / (first + step * i), filled at compile time
// by IEEE division, the same on every build.
template <int N>
constexpr std::array<double, N> inverseFactorials(int first, int stepBy) {
    std::array<double, N> c{};
    for (int i = 0; i < N; ++i) {
        double f = 1.0;
        for (int k = 2; k <= first + stepBy * i; ++k) f *= k; // exact up to 22!
        c[i] = 1.0 / f;
    }
    return c;
}

// 2/3, 2/5, ..., 2/25: the series 2 atanh(s) = 2s + 2s^3/3 + 2s^5/5 + ...
constexpr std::array<double, 12> kAtanhTerms = [] {
    std::array<double, 12> c{};
    for (int i = 0; i < 12; ++i) c[i] = 2.0 / (3 + 2 * i);
    return c;
}();
// 1/2!, 1/3!, ..., 1/14!: e^r - 1 = r + r^2/2! + ...
constexpr auto kExpTerms = inverseFactorials<13>(2, 1);
// 1/3!, 1/5!, ..., 1/19! and 1/4!, 1/6!, ..., 1/20! for sin and cos on |r| <= pi/4.
constexpr auto kSinTerms = inverseFactorials<9>(3, 2);
constexpr auto kCosTerms = inverseFactorials<9>(4, 2);

// log(x) as a pair, for finite x > 0.
Pair logPair(double x) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int e = 0;
    if (bits < (uint64_t{1} << 52)) { // subnormal: make it normal first
        x *= 0x1p54;
        bits = std::bit_cast<uint64_t>(x);
        e = -54;
    }
    // x = m * 2^e with m in (sqrt(2)/2, sqrt(2)].
    e += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    if (m > kSqrt2) {
        m *= 0.5;
        ++e;
    }
    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716; s carried as a pair.
    const double f = m - 1.0; // exact
    const Pair d = twoSum(m, 1.0);
    const double sHi = f / d.hi;
    const Pair back = twoProduct(sHi, d.hi);
    const double sLo = ((f - back.hi) - back.lo - sHi * d.lo) / d.hi;
    const double z = sHi * sHi;
    double t = kAtanhTerms.back();
    for (int i = static_cast<int>(kAtanhTerms.size()) - 2; i >= 0; --i) t = kAtanhTerms[i] + z * t;
    const Pair logM = twoSum(2.0 * sHi, 2.0 * sLo + sHi * z * t);
    // Plus e * ln 2.
    const Pair s = twoSum(e * kLn2Hi, logM.hi);
    return twoSum(s.hi, s.lo + logM.lo + e * kLn2Lo);
}

// e^(hi + lo) for a pair whose lo is far below hi.
double expPair(double hi, double lo) {
    if (std::isnan(hi)) return kNaN;
    if (hi > 709.8) return kInf;
    if (hi < -745.2) return 0.0;
    // hi + lo = k ln 2 + r, |r| <= ln 2 / 2 (and a little).
    const double k = std::floor(hi * kInvLn2 + 0.5);
    const Pair r = twoSum(hi - k * kLn2Hi, lo - k * kLn2Lo); // the first difference is exact
    double t = kExpTerms.back();
    for (int i = static_cast<int>(kExpTerms.size()) - 2; i >= 0; --i) t = kExpTerms[i] + r.hi * t;
    const double em1 = r.hi + r.hi * r.hi * t;         // e^r.hi - 1
    const double y = 1.0 + (em1 + r.lo + r.lo * em1);   // e^r.hi * (1 + r.lo)
    return scaleByPowerOfTwo(y, static_cast<int>(k));
}

bool isInteger(double y) { return std::isfinite(y) && std::floor(y) == y; }
bool isOddInteger(double y) { // integers from 2^53 on are all even
    return isInteger(y) && std::fabs(y) < 0x1p53 && std::floor(y * 0.5) != y * 0.5;
}

// x = n pi/2 + r: the quadrant n mod 4 and r (|r| <= pi/4 and a little) as a pair.
struct Reduced {
    int quadrant;
    Pair r;
};

Reduced reduceByHalfPi(double x) {
    if (std::fabs(x) <= kPio4) return {0, {x, 0.0}};
    if (!(std::fabs(x) * kTwoOverPi < 0x1p20)) x = std::fmod(x, kTwoPi); // exact, but not by 2 pi itself
    const double n = std::floor(x * kTwoOverPi + 0.5);
    const double t = x - n * kPio2Hi; // exact: n * kPio2Hi is, and the two are close
    const Pair u = twoSum(t, -(n * kPio2Mid));
    const Pair r = twoSum(u.hi, u.lo - n * kPio2Lo);
    return {static_cast<int>(static_cast<int64_t>(n) & 3), r};
}

// sin and cos of r = hi + lo, |r| <= pi/4 (and a little).
double sinKernel(Pair r) {
    const double z = r.hi * r.hi;
    double t = kSinTerms.back();
    for (int i = static_cast<int>(kSinTerms.size()) - 2; i >= 0; --i) t = kSinTerms[i] - z * t;
    // r - r^3/3! + r^5/5! - ..., the tail's cosine factor for lo
    return r.hi + (r.lo * (1.0 - 0.5 * z) - r.hi * z * t);
}

double cosKernel(Pair r) {
    const Pair z = twoProduct(r.hi, r.hi);
    double t = kCosTerms.back();
    for (int i = static_cast<int>(kCosTerms.size()) - 2; i >= 0; --i) t = kCosTerms[i] - z.hi * t;
    // 1 - z/2 + z^2/4! - ..., with 1 - z/2 split so that its rounding error is kept.
    const double half = 0.5 * z.hi;
    const double w = 1.0 - half;
    const double wError = (1.0 - w) - half;
    return w + (wError + (z.hi * z.hi * t - 0.5 * z.lo - r.hi * r.lo));
}

} // namespace

double portableLog(double x) {
    if (std::isnan(x) || x < 0.0) return kNaN;
    if (x == 0.0) return -kInf;
    if (std::isinf(x)) return kInf;
    return logPair(x).hi;
}

double portableExp(double x) { return expPair(x, 0.0); }

double portablePow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return kNaN;
    if (y == 1.0) return x;
    const bool odd = isOddInteger(y);
    if (x == 0.0) {
        const double r = y < 0.0 ? kInf : 0.0;
        return odd && std::signbit(x) ? -r : r;
    }
    if (std::isinf(x)) {
        const double r = y < 0.0 ? 0.0 : kInf;
        return odd && x < 0.0 ? -r : r;
    }
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax == 1.0) return 1.0;
        return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
    }
    bool negate = false;
    if (x < 0.0) {
        if (!isInteger(y)) return kNaN;
        negate = odd;
        x = -x;
    }
    // y log(x) to about twice double precision: exp magnifies its error by the result's size.
    const Pair l = logPair(x);
    const double p = y * l.hi;
    double r;
    if (!(std::fabs(p) < 1000.0))
        r = p > 0.0 ? kInf : 0.0;
    else if (std::fabs(y) < 0x1p900) { // Dekker's split of y cannot overflow
        const Pair q = twoProduct(y, l.hi);
        r = expPair(q.hi, q.lo + y * l.lo);
    } else
        r = expPair(p, y * l.lo);
    return negate ? -r : r;
}

double portableSin(double x) {
    if (!std::isfinite(x)) return kNaN;
    if (std::fabs(x) < 0x1p-27) return x; // sin x = x - x^3/6 rounds to x; keeps -0
    const Reduced v = reduceByHalfPi(x);
    switch (v.quadrant) {
    case 0: return sinKernel(v.r);
    case 1: return cosKernel(v.r);
    case 2: return -sinKernel(v.r);
    default: return -cosKernel(v.r);
    }
}

double portableCos(double x) {
    if (!std::isfinite(x)) return kNaN;
    if (std::fabs(x) < 0x1p-27) return 1.0;
    const Reduced v = reduceByHalfPi(x);
    switch (v.quadrant) {
    case 0: return cosKernel(v.r);
    case 1: return -sinKernel(v.r);
    case 2: return -cosKernel(v.r);
    default: return sinKernel(v.r);
    }
}

} // namespace halorim
