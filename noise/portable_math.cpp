// Correctly rounded log, exp, pow, sin and cos (see portable_math.h), Ziv's way.
//
// First tries (plain double after an exact reduction, a few operations, a looser bound; they
// leave about 1 exp or pow call in 100 and 1 log call in 700 near 1 to the fast paths below):
//   log  the same reduction, log1p(r) as r - r^2/2 + r^3 (...) in double beside the exact pairs:
//        2^-51 r^2 + 2^-83 |log x| absolute (logShortKernel).
//   exp  the same reduction with r one rounded double, e^r - 1 as r + r^2 P(r) in double:
//        2^-61 relative (2^-60.4 without FMA), plus the test's own 2^-62.4 (expShortKernel).
//   pow  e^(y log x) with the two: |y| (log's bound) added, as below.
//
// Fast paths (double-double; every term's error bounded, the bounds summed with margin;
// tests/noise/portable_math_bounds_test.cpp measures the true errors against them):
//   log  2^k z, z c - 1 = r one exact double from a 512-entry table, log1p(r) by its series:
//        |error| <= 2^-50 |tail| + 2^-74 |r| + 2^-91 |log x|, computed per call (relative:
//        2^-69.5 at worst, for x within 2^-9 of 1; about 2^-70 or less elsewhere).
//   exp  2^q 2^(j/256) e^r, |r| <= ln2/512, e^r by its series: 2^-71 relative.
//   pow  e^(y log x) with the two above: 2^-71 + |y| (log's absolute bound) + 2^-100 |y log x|,
//        relative.
//   sin, cos  r = x - n pi/2 with pi/2 in three parts (|x| < 2^20 pi/2 only; within 2^-99
//        absolute), |r| = k/64 + d with sin and cos of k/64 from a table and short series in d:
//        2^-49 (|Q sl| + |P cl|) + 2^-88 |P| + 2^-98 |Q d| absolute, computed per call (2^-65
//        relative at worst, for |r| near 2^-7), plus r's error.
// The rounding test: if hi + lo - bound and hi + lo + bound round to the same double, so does the
// exact value between them (rounding is monotonic); subnormal and overflowing results are rounded
// on their own grid (roundScaled).
//
// Accurate paths (fixed point, 32-bit limbs; 128, then 256, then 512 fraction bits; errors
// tracked in units of the last bit as each operation adds them):
//   exp  t = k ln2 + r, e^r = (e^(r/256))^256 by Taylor's series: about 2^15 units.
//   log  Newton's iteration on e^z = m from the fast value (each step squares the error), plus
//        e ln2: about 2^15 units plus |e|.
//   pow  e^(y log x): log's units times |y|, plus exp's.
//   sin, cos  |x| 2/pi mod 4 from 2/pi's bits (Payne and Hanek, 64 bits beyond the attempt's
//        precision), then Taylor's series of sin or cos on |r| <= pi/4.
// Each attempt rounds only when its whole error interval rounds one way. exp, log, sin and cos
// of a double other than the trivial 0 and 1 are transcendental, so never exact or halfway, and
// an attempt with enough bits always decides; pow's exact and halfway results are found first
// (powExact). Were 512 bits ever not enough, the last attempt's nearest double is returned.
//
// HALORIM_PORTABLE_MATH_ACCURATE_ONLY (for tests) makes every fast rounding test give up.
//
// The FMA path (portable_math_paths.h): the same fast kernels instantiated with kFma = true, in
// functions compiled with target("fma"). twoProduct, twoSquare and log's z c - 1 are then one
// fused operation each, which gives the same exact values; mulAdd fuses a product with the sum it
// feeds, one rounding of at most 2^-53 |a b + c| where the analysis above allowed two. The
// accurate paths are the basic ones. Every bound above therefore holds on both paths.
#include "noise/portable_math.h"

#include "noise/portable_math_paths.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The FMA path needs x86 (CPUID and the target attribute); elsewhere there is the basic path only.
#if defined(__x86_64__) || defined(__i386__)
#define HALORIM_PORTABLE_MATH_FMA 1
#include <cpuid.h>
#else
#define HALORIM_PORTABLE_MATH_FMA 0
#endif

namespace halorim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value as an unevaluated sum hi + lo.
struct Pair {
    double hi, lo;
};

struct SinCosEntry {
    double sinHi, sinLo, cosHi, cosLo;
};

struct LogEntry {
    double c, logHi, logLo; // c has at most 26 significant bits; logHi + logLo = -log(c)
};

// ---- Constant tables, written by scripts/portable-math-tables.py (mpmath, 3000 bits); ctest's
// noise_portable_math_tables_check fails when the file is not what the script prints ----

#include "noise/portable_math_tables.inc"

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }
double fromBits(uint64_t b) { return std::bit_cast<double>(b); }

// 2^k for -1022 <= k <= 1023.
double powerOfTwo(int k) { return fromBits(static_cast<uint64_t>(k + 1023) << 52); }

// ---- Exact operations on doubles ----

// a + b exactly.
Pair twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when a == 0 or |a| >= |b|.
Pair fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's split: v = hi + lo, each half with at most 26 significant bits (|v| < 2^995).
Pair split(double v) {
    const double c = 134217729.0 * v; // 2^27 + 1
    const double hi = c - (c - v);
    return {hi, v - hi};
}

// a * b exactly: Dekker's product on the basic path, one fused multiply-add on the FMA path.
// Both give the same pair, the rounded product and its exact error (which is a double: here
// |a b| < 2^995 and the error is far above the subnormals), so every value computed from them
// is the same on both paths. Inlined into their callers always: __builtin_fma becomes the
// instruction only inside a function compiled for FMA (and a library call elsewhere).
template <bool kFma> [[gnu::always_inline]] inline Pair twoProduct(double a, double b) {
    const double p = a * b;
    if constexpr (kFma) {
        return {p, __builtin_fma(a, b, -p)};
    } else {
        const Pair x = split(a), y = split(b);
        return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
    }
}

template <bool kFma> [[gnu::always_inline]] inline Pair twoSquare(double a) {
    const double p = a * a;
    if constexpr (kFma) {
        return {p, __builtin_fma(a, a, -p)};
    } else {
        const Pair x = split(a);
        return {p, ((x.hi * x.hi - p) + 2.0 * x.hi * x.lo) + x.lo * x.lo};
    }
}

// a b + c: two roundings on the basic path, one on the FMA path. Used where the analysis charges
// the product and the sum a rounding each: the fused operation's one rounding, at most 2^-53
// |a b + c|, stays within what they were allowed, so every bound holds on both paths. (The bits
// of the basic path are those of the expressions written out: a b + c is c + a b.)
template <bool kFma> [[gnu::always_inline]] inline double mulAdd(double a, double b, double c) {
    if constexpr (kFma)
        return __builtin_fma(a, b, c);
    else
        return a * b + c;
}

// ---- Rounding tests of the fast paths ----

// roundScaled's results that overflow or leave the normal range.
[[gnu::noinline]] bool roundScaledEdge(double hi0, double lo0, double err, int k, double &out) {
    const Pair n = fastTwoSum(hi0, lo0); // exact; below, lo is within half an ulp of hi
    const double hi = n.hi, lo = n.lo;
    const double a = hi + (lo - err), b = hi + (lo + err);
    if (k > 1020) { // 2^k a overflows exactly when the true value rounds to infinity
        if (a != b)
            return false;
        out = a * powerOfTwo(k - 600) * powerOfTwo(600);
        return true;
    }
    if (k + 1074 < -60) { // below 2^-1132
        out = 0.0;
        return true;
    }
    if (hi >= powerOfTwo(-1022 - k)) { // normal range: spacing as in hi's binade
        if (a != b)
            return false;
        out = a * powerOfTwo(k + 600) * powerOfTwo(-600); // exact: the result is normal
        return true;
    }
    // Subnormal: round to a multiple of 2^-1074. u = value / 2^-1074 < 2^52.
    const double scale = powerOfTwo(k + 1074 >= -1022 ? k + 1074 : -1022);
    const double scale2 = k + 1074 >= -1022 ? 1.0 : powerOfTwo(k + 1074 + 1022);
    const double uh = hi * scale * scale2, ul = lo * scale * scale2, ue = err * scale * scale2;
    const Pair g = twoSum(0x1p52, uh); // g.hi an integer, g.lo the exact rest, |g.lo| <= 1/2
    const double f = g.lo + ul;
    const double margin = ue + 0x1p-40;
    if (!(f - margin > -0.5 && f + margin < 0.5))
        return false;
    out = (g.hi - 0x1p52) * 0x1p-1074; // an integer <= 2^52 times 2^-1074: exact
    return true;
}

// RN(2^k (hi + lo)) when every value within err of hi + lo rounds to the same double, subnormal
// and overflowing results included; false when they do not. 0.25 <= hi < 4, |lo| <= 2^-26 hi.
[[gnu::always_inline]] inline bool roundScaled(double hi, double lo, double err, int k, double &out) {
#ifdef HALORIM_PORTABLE_MATH_ACCURATE_ONLY
    if (hi > 0.0)
        return false;
#endif
    if (k < -1020 || k > 1020)
        return roundScaledEdge(hi, lo, err, k, out);
    // normal and finite after scaling: scaling commutes with RN
    const double a = hi + (lo - err), b = hi + (lo + err);
    if (a != b)
        return false;
    out = a * powerOfTwo(k);
    return true;
}

// RN(hi + lo) when every value within err of it rounds the same way (normal results only).
[[gnu::always_inline]] inline bool roundPair(double hi, double lo, double err, double &out) {
#ifdef HALORIM_PORTABLE_MATH_ACCURATE_ONLY
    if (hi == hi)
        return false;
#endif
    const double a = hi + (lo - err), b = hi + (lo + err);
    out = a;
    return a == b;
}

// ---- Fast kernels ----

struct Approx {
    double hi, lo, err; // value within err (absolute) of hi + lo
};

// 1/3, -1/4, ..., -1/8 and 1/6, 1/24, 1/120, 1/720, by IEEE division at compile time.
constexpr double kLogTail[6] = {1.0 / 3, -1.0 / 4, 1.0 / 5, -1.0 / 6, 1.0 / 7, -1.0 / 8};
constexpr double kExpTail[4] = {1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720};

// log(x) for finite x > 0.
//   x = 2^k z, z in [0.6875, 1.375); bucket i of z (the top 9 mantissa bits of bits(x) -
//   bits(0.6875)) gives c ~ 1/z, a multiple of 2^-9 (z < 1) or 2^-10 (z >= 1) with 10 bits, and
//   r = z c - 1 with |r| < 2^-9: a multiple of 2^-53 2^-9 (or 2^-52 2^-10) below 2^-9, so one
//   double. It is computed exactly: z split into a 26-bit head and the rest, each product with c
//   exact, zHead c - 1 exact (Sterbenz), and the sum of the two is r itself. In the two buckets
//   beside 1, c = 1 and there is nothing to cancel. Then
//   log x = k ln2 + (-log c) + log1p(r), log1p(r) = r - r^2/2 + r^3 (1/3 - r/4 + ... - r^5/8),
//   the square exact, the tail in double.
//   Error: the tail's rounding 2^-50 |tail|; the series' truncation (r^9/9: 2^-75.2 |r|) and
//   the square's low part (2^-86 |r|) 2^-74 |r|; the table (2^-106 relative), ln2's split (2^-98
//   per unit of k) and the final sums 2^-97 |result|, within 2^-91 |result| in all.
// x = 2^k z and h = z c - 1 as above, for finite x > 0.
struct LogReduced {
    int k;
    const LogEntry *e;
    double h;
};

template <bool kFma> [[gnu::always_inline]] inline LogReduced logReduce(double x) {
    uint64_t ix = bitsOf(x);
    int k = 0;
    if (ix < (uint64_t{1} << 52)) { // subnormal: scale into the normal range
        ix = bitsOf(x * 0x1p54);
        k = -54;
    }
    const uint64_t tmp = ix - 0x3fe6000000000000u;
    const int i = static_cast<int>((tmp >> 43) & 511);
    k += static_cast<int>(static_cast<int64_t>(tmp) >> 52);
    const uint64_t iz = ix - (tmp & 0xfff0000000000000u);
    const double z = fromBits(iz);
    const LogEntry &e = kLogTable[i];
    double h; // z c - 1, exact (see above): the same double on both paths
    if constexpr (kFma) {
        h = __builtin_fma(z, e.c, -1.0);
    } else {
        const double zHead = fromBits(iz & ~((uint64_t{1} << 27) - 1));
        const double zTail = z - zHead;
        h = (zHead * e.c - 1.0) + zTail * e.c;
    }
    return {k, &e, h};
}

template <bool kFma> [[gnu::always_inline]] inline Approx logKernel(double x) {
    const LogReduced red = logReduce<kFma>(x);
    const int k = red.k;
    const LogEntry &e = *red.e;
    const double h = red.h;
    // h^2 as sqHi + sqLo: h's 26-bit head squared is exact, and the rest, 2 hHead hTail + hTail^2
    // = (h + hHead) hTail, is below 2^-24 h^2, so its two roundings cost under 2^-76 h^2. With FMA
    // the pair is h^2 exactly (the bound keeps the 2^-76).
    double sqHi, sqLo;
    if constexpr (kFma) {
        sqHi = h * h;
        sqLo = __builtin_fma(h, h, -sqHi);
    } else {
        const double hHead = fromBits(bitsOf(h) & ~((uint64_t{1} << 27) - 1));
        const double hTail = h - hHead;
        sqHi = hHead * hHead, sqLo = (h + hHead) * hTail;
    }
    const double h2 = h * h, h3 = h2 * h;
    const double b = mulAdd<kFma>(
        h2 * h2, mulAdd<kFma>(h, kLogTail[5], kLogTail[4]),
        mulAdd<kFma>(h2, mulAdd<kFma>(h, kLogTail[3], kLogTail[2]), mulAdd<kFma>(h, kLogTail[1], kLogTail[0])));
    const double tail = h3 * b;
    const Pair head = fastTwoSum(h, -0.5 * sqHi);
    const double l1pLo = head.lo + (tail - 0.5 * sqLo);
    const double kd = k;
    const Pair s = fastTwoSum(kd * kLn2Hi, e.logHi); // |k ln2| > |log c| unless k = 0
    const Pair t = twoSum(s.hi, head.hi);
    const Pair out = fastTwoSum(t.hi, t.lo + (s.lo + l1pLo + mulAdd<kFma>(kd, kLn2Lo, e.logLo)));
    // |log x| >= 0.318 |k|, so k's share 2^-93 |k| and the sums' 2^-97 |log x| are within 2^-91 of
    // |log x|; |tail| <= 0.334 |h|^3.
    const double err = mulAdd<kFma>(std::fabs(h), mulAdd<kFma>(0x1.58p-52, h2, 0x1p-74), 0x1p-91 * std::fabs(t.hi));
    return {out.hi, out.lo, err};
}

// log(x) for finite x > 0 in fewer operations, the first try of portableLog (logKernel decides
// when its rounding test fails; pow needs logKernel's accuracy).
//   The same reduction; log x = (k ln2hi - log c) + h + lo, the first sum exact as a pair, its
//   head plus h exact as a pair too (|k ln2hi - log c| >= 0.318 when k != 0, and |log c| >=
//   1.98 |h| in every bucket where c != 1; else it is 0), lo = h^2 (-1/2 + h (1/3 - h/4 + h^2/5
//   - h^3/6 + h^4/7)) plus the pairs' rests and k ln2lo - log c's low part, in plain double.
//   Error, absolute: h^2's rounding (halved) and the series' last rounding 2^-54 h^2 each, the
//   cubic term's roundings below 2^-60 h^2, the truncation (h^8/8) 2^-57 h^2, lo's last sum 2^-54
//   h^2 and its smaller sums 2^-84 |log x|, and the rounding test's lo -+ err 2^-54 h^2 more:
//   below 2^-51.9 h^2 + 2^-84 |log x|; 2^-51 h^2 + 2^-83 |hi| is returned (the test's part
//   included). Relative: 2^-60 at worst, for x within 2^-9 of 1; about 2^-70 for most x.
template <bool kFma> [[gnu::always_inline]] inline Approx logShortKernel(double x) {
    const LogReduced red = logReduce<kFma>(x);
    const LogEntry &e = *red.e;
    const double h = red.h, kd = red.k;
    const Pair s = fastTwoSum(kd * kLn2Hi, e.logHi); // |k ln2| > |log c| unless k = 0
    const Pair t = fastTwoSum(s.hi, h);
    const double h2 = h * h;
    const double c = mulAdd<kFma>(h2, mulAdd<kFma>(h2, kLogTail[4], mulAdd<kFma>(h, kLogTail[3], kLogTail[2])),
                                  mulAdd<kFma>(h, kLogTail[1], kLogTail[0]));
    const double q = mulAdd<kFma>(h2 * h, c, -0.5 * h2);
    const double lo = q + (t.lo + (s.lo + mulAdd<kFma>(kd, kLn2Lo, e.logLo)));
    return {t.hi, lo, mulAdd<kFma>(h2, 0x1p-51, 0x1p-83 * std::fabs(t.hi))};
}

struct ScaledApprox {
    int k; // value is 2^k (hi + lo)
    double hi, lo, rel; // 0.99 < hi < 2.01, relative error at most rel
};

// e^(th + tl), |th| <= 746, |tl| <= 2^-42.
//   t = (256 q + j) ln2/256 + r with |r| <= ln2/512 (plus 2^-43), ln2/256 in a 34-bit head (so
//   q's product with it is exact), a middle and a low part. e^t = 2^q 2^(j/256) (1 + u),
//   u = r + (r^2/2 + r^3 (1/6 + ... + r^3/720)) plus r's low word times 1 + u. 2^(j/256) is kept
//   as a 27-bit head and the rest, so that the head times u's 26-bit head is exact.
//   Error, relative: r^2 in double and the sum beside r 2^-72.05; r's rounding 2^-77.1 (the
//   middle product, and the sum when r is tiny); the truncation 2^-78.9; the tail's rounding
//   2^-82; the table's rest, the final sums and the rounding test's own sums 2^-78: below
//   2^-71.9 in all; 2^-71 is used.
template <bool kFma> [[gnu::always_inline]] inline ScaledApprox expKernel(double th, double tl) {
    const double kd = (th * k256ByLn2 + 0x1.8p52) - 0x1.8p52; // th 256/ln2 to the nearest integer
    const int ki = static_cast<int>(kd);
    const double a = mulAdd<kFma>(-kd, kLn2By256Hi, th); // exact (Sterbenz; the product is exact)
    const Pair r = fastTwoSum(a, -(kd * kLn2By256Mid)); // exact, or r below 2^-24.7 and off by 2^-77.7
    const double rl = r.lo - mulAdd<kFma>(kd, kLn2By256Lo, -tl); // the same bits as r.lo + (tl - ...)
    const double h = r.hi, h2 = h * h, h3 = h2 * h;
    const double b =
        mulAdd<kFma>(h2, mulAdd<kFma>(h, kExpTail[3], kExpTail[2]), mulAdd<kFma>(h, kExpTail[1], kExpTail[0]));
    const Pair u = fastTwoSum(h, mulAdd<kFma>(h3, b, 0.5 * h2));
    const double uLo = mulAdd<kFma>(rl, 1.0 + u.hi, u.lo);
    const double uHead = fromBits(bitsOf(u.hi) & ~((uint64_t{1} << 27) - 1)); // 26 bits
    const Pair &t = kExpTable[ki & 255];
    const Pair s = fastTwoSum(t.hi, t.hi * uHead); // the product is exact
    // Left unnormalised (the same value as when normalised), |lo| < 2^-26 hi: the rounding test's
    // lo -/+ err then rounds by 2^-79 hi at most, inside the bound's margin (roundScaledEdge
    // normalises for its own grids).
    const double lo = s.lo + mulAdd<kFma>(t.hi, (u.hi - uHead) + uLo, t.lo * (1.0 + (u.hi + uLo)));
    return {ki >> 8, s.hi, lo, 0x1p-71};
}

// kExpTable's Th + Tl rounded to one double, summed at compile time (the same IEEE addition as
// at run time).
constexpr auto kExpTableRounded = [] {
    std::array<double, 256> r{};
    for (int j = 0; j < 256; ++j)
        r[j] = kExpTable[j].hi + kExpTable[j].lo;
    return r;
}();

// 1/2, 1/6, 1/24, 1/120, by IEEE division at compile time.
constexpr double kExpShort[4] = {1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120};

// e^(th + tl) in plain double arithmetic, the first try of exp and pow (expKernel decides when
// its rounding test fails). |th| <= 746, |tl| <= 2^-40.
//   The same reduction as expKernel, t = (256 q + j) ln2/256 + r + rl, but r is one rounded
//   double and rl = tl - q' (ln2/256's low part) the tiny rest. With T = Th + Tl = 2^(j/256) (Th
//   the table's 27-bit head) and e^r = 1 + r + r^2 P(r), P = 1/2 + r/6 + r^2 (1/24 + r/120):
//   T e^(r + rl) = Th + Th r + (Tl + T rl)(1 + r) + T (1 + rl) r^2 P, to 2^-86 (rl^2 / 2),
//   summed as 2^q (Th + lo) with T rounded to one double (2^-53 of terms below 2^-19). The
//   products are grouped so that r^2 P is never formed: r^2 times T (1 + rl) is, beside P.
//   Error, relative, |r| <= 2^-9.5: r's rounding 2^-62.5 (on the basic path kd Mid rounds too,
//   2^-79); the truncation r^6/720 2^-66.5; the roundings of the terms beside Th r 2^-70; lo's
//   last rounding 2^-53 |lo| <= 2^-62.49 (and Th r's own on the basic path, 2^-62.5); the
//   table's rest 2^-80. In all below 2^-61.4 (FMA) and 2^-60.9 (basic); 2^-61 and 2^-60.4 are
//   used. The rounding test adds its own lo -+ err rounding (kExpShortTestMargin).
constexpr double kExpShortTestMargin = 0x1.84p-63; // 2^-62.4
//   Without tl (exp's own argument, kTail false) rl = -kd (ln2/256's low part) is below 2^-79.3
//   relative, |th| < 707, and left out (2^-79 more, inside the margin).
template <bool kFma, bool kTail = true>
[[gnu::always_inline]] inline ScaledApprox expShortKernel(double th, double tl) {
    const double shifted = th * k256ByLn2 + 0x1.8p52;
    const double kd = shifted - 0x1.8p52; // th 256/ln2 to the nearest integer
    const int ki = static_cast<int>(static_cast<uint32_t>(bitsOf(shifted))); // kd: shifted's low bits
    const double a = mulAdd<kFma>(-kd, kLn2By256Hi, th); // exact (see expKernel)
    const double r = mulAdd<kFma>(-kd, kLn2By256Mid, a);
    const Pair &t = kExpTable[ki & 255];
    const double t53 = kExpTableRounded[ki & 255];
    double z = t.lo, t53rl = t53; // Tl + T rl and T (1 + rl)
    if constexpr (kTail) {
        const double rl = mulAdd<kFma>(-kd, kLn2By256Lo, tl);
        z = mulAdd<kFma>(t53, rl, t.lo);
        t53rl = t53 * (1.0 + rl);
    }
    const double r2 = r * r;
    const double p =
        mulAdd<kFma>(r2, mulAdd<kFma>(r, kExpShort[3], kExpShort[2]), mulAdd<kFma>(r, kExpShort[1], kExpShort[0]));
    const double x = mulAdd<kFma>(t53rl * r2, p, mulAdd<kFma>(z, r, z));
    return {ki >> 8, t.hi, mulAdd<kFma>(t.hi, r, x), kFma ? 0x1p-61 : 0x1.84p-61}; // 2^-61, 2^-60.4
}

// 1/120, -1/5040, 1/362880 and 1/24, -1/720, 1/40320, -1/3628800, by IEEE division.
constexpr double kSinTail[3] = {1.0 / 120, -1.0 / 5040, 1.0 / 362880};
constexpr double kCosTail[4] = {1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800};

// sin or cos of r = rh + rl (|rh| <= pi/4 and a little, |rl| <= 2^-53 |rh|).
//   |r| = k/64 + d, |d| <= 2^-7 (dh = |rh| - k/64 is exact), and from the table's pairs
//   P = sin(k/64), Q = cos(k/64) (sine) or P = cos(k/64), Q = -sin(k/64) (cosine):
//   v = P cos d + Q sin d, cos d = 1 - d^2/2 + cl, sin d = dh + sl, where d^2's head dh^2 is
//   exact (so -dh^2/2 is), cl = d^4 (1/24 - ...) and the rest of d^2, sl = dl - dl dh^2/2 +
//   dh^3 (-1/6 + ...), both in double. The three leading products P, Q dh, P dh^2/2 are exact
//   pairs and their sum exact; only the small terms round.
//   Error, absolute: sl's and cl's rounding and their products and sums 2^-49 (|Q sl| + |P cl|);
//   the truncations (d^10/10!, d^11/11!) and neglected products of dl, table's rest 2^-106 per
//   entry: below 2^-88 |P| + 2^-98 |Q dh|. Returned per call, like log's.
template <bool kFma> [[gnu::always_inline]] inline Approx sinCosKernel(Pair r, bool cosine) {
    double rh = r.hi, rl = r.lo;
    bool negate = false;
    if (rh < 0) { // sin is odd, cos even
        rh = -rh, rl = -rl;
        negate = !cosine;
    }
    // k = rh 64 rounded to nearest, read from the low bits of rh 64 + 1.5 2^52 (no conversion)
    const double shifted = rh * 64.0 + 0x1.8p52;
    const int k = static_cast<int>(bitsOf(shifted) & 63);
    const SinCosEntry &e = kSinCosTable[k];
    const double dh = rh - (shifted - 0x1.8p52) * 0x1p-6; // exact (Sterbenz, or k = 0)
    const double dl = rl;
    const Pair z = twoSquare<kFma>(dh);
    const double zh = z.hi;
    const double zc = mulAdd<kFma>(2.0 * dh, dl, zh); // d^2 for the higher terms
    const double sTail =
        dh * zh * mulAdd<kFma>(zh, mulAdd<kFma>(zh, mulAdd<kFma>(zh, kSinTail[2], kSinTail[1]), kSinTail[0]), -1.0 / 6);
    const double sl = mulAdd<kFma>(-(0.5 * zh), dl, dl) + sTail;
    const double cl = mulAdd<kFma>(
        zc * zc,
        mulAdd<kFma>(zc, mulAdd<kFma>(zc, mulAdd<kFma>(zc, kCosTail[3], kCosTail[2]), kCosTail[1]), kCosTail[0]),
        -mulAdd<kFma>(dh, dl, 0.5 * z.lo));
    const double ph = cosine ? e.cosHi : e.sinHi, pl = cosine ? e.cosLo : e.sinLo;
    const double qh = cosine ? -e.sinHi : e.cosHi, ql = cosine ? -e.sinLo : e.cosLo;
    const double ch = -0.5 * zh; // exact
    const Pair b = twoProduct<kFma>(qh, dh);
    const Pair c = twoProduct<kFma>(ph, ch);
    const Pair u = fastTwoSum(ph, b.hi); // |P| >= |Q dh| unless P = 0
    const Pair v = fastTwoSum(u.hi, c.hi);
    const double qsl = qh * sl, pcl = ph * cl;
    const double small = (qsl + pcl) + mulAdd<kFma>(pl, ch, mulAdd<kFma>(ql, dh, pl));
    const Pair out = fastTwoSum(v.hi, ((u.lo + v.lo) + (b.lo + c.lo)) + small);
    const double err = mulAdd<kFma>(0x1p-98, std::fabs(b.hi),
                                    mulAdd<kFma>(0x1p-88, std::fabs(ph), 0x1p-49 * (std::fabs(qsl) + std::fabs(pcl))));
    return negate ? Approx{-out.hi, -out.lo, err} : Approx{out.hi, out.lo, err};
}

// ---- The accurate path: fixed-point numbers of 32-bit limbs ----
//
// Its entry points are never inlined: inlined, they gave every fast call their stack frame and
// saved registers.
//
// A Fixed of n limbs is sum w[i] 2^(32 (i - n + 1)): one integer limb on top, F = 32 (n - 1)
// fraction bits. Products truncate (an error below one unit 2^-F); errors are tracked in units.
// Only 32 x 32 -> 64-bit integer products: the same on every build, no 128-bit type needed.

constexpr int kMaxLimbs = 20;

struct Fixed {
    int n = 0;
    uint32_t w[kMaxLimbs] = {};
};

struct Signed {
    Fixed m;
    bool neg = false;
};

Fixed fixedZero(int n) {
    Fixed f;
    f.n = n;
    return f;
}

Fixed fixedOne(int n) {
    Fixed f = fixedZero(n);
    f.w[n - 1] = 1;
    return f;
}

// A constant 0.words... (plus an integer part), truncated: below one unit off.
Fixed fixedConstant(uint32_t integer, const uint32_t *words, int n) {
    Fixed f = fixedZero(n);
    f.w[n - 1] = integer;
    for (int i = 0; i < n - 1; ++i)
        f.w[n - 2 - i] = words[i];
    return f;
}

bool isZero(const Fixed &a) {
    for (int i = 0; i < a.n; ++i)
        if (a.w[i])
            return false;
    return true;
}

int compare(const Fixed &a, const Fixed &b) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void addTo(Fixed &a, const Fixed &b) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) + b.w[i];
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void subtractFrom(Fixed &a, const Fixed &b) { // a >= b
    int64_t borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        int64_t d = static_cast<int64_t>(a.w[i]) - b.w[i] - borrow;
        borrow = d < 0;
        a.w[i] = static_cast<uint32_t>(d + (borrow << 32));
    }
}

Fixed multiply(const Fixed &a, const Fixed &b) {
    const int n = a.n;
    uint32_t t[2 * kMaxLimbs] = {};
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t cur = static_cast<uint64_t>(a.w[i]) * b.w[j] + t[i + j] + carry;
            t[i + j] = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
        t[i + n] = static_cast<uint32_t>(carry);
    }
    Fixed r = fixedZero(n);
    for (int i = 0; i < n; ++i)
        r.w[i] = t[i + n - 1];
    return r;
}

void multiplySmall(Fixed &a, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) * m;
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void divideSmall(Fixed &a, uint32_t d) {
    uint64_t rest = 0;
    for (int i = a.n - 1; i >= 0; --i) {
        const uint64_t cur = (rest << 32) | a.w[i];
        a.w[i] = static_cast<uint32_t>(cur / d);
        rest = cur % d;
    }
}

// 32 bits of a starting at bit `start` (bits below 0 and above the top read as 0).
uint32_t bitsAt(const uint32_t *w, int n, int start) {
    auto word = [&](int i) -> uint64_t { return i >= 0 && i < n ? w[i] : 0; };
    const int i = start >= 0 ? start / 32 : -((-start + 31) / 32);
    const int off = start - 32 * i;
    const uint64_t two = word(i) | (word(i + 1) << 32);
    return static_cast<uint32_t>(two >> off);
}

// a += v 2^pos (v of `count` words), bits below a's lowest dropped, carries out of the top lost.
void addShifted(Fixed &a, const uint32_t *v, int count, int pos) {
    uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        carry += static_cast<uint64_t>(a.w[i]) + bitsAt(v, count, 32 * i - pos);
        a.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
}

void shiftRight(Fixed &a, int bits) {
    const Fixed c = a;
    for (int i = 0; i < a.n; ++i)
        a.w[i] = bitsAt(c.w, c.n, 32 * i + bits);
}

void shiftLeft(Fixed &a, int bits) {
    const Fixed c = a;
    for (int i = 0; i < a.n; ++i)
        a.w[i] = bitsAt(c.w, c.n, 32 * i - bits);
}

// |d| (< 2^31) as a Fixed, truncated below 2^-F.
Fixed fixedFromDouble(double d, int n) {
    Fixed f = fixedZero(n);
    const uint64_t b = bitsOf(d) & 0x7fffffffffffffffu;
    if (b == 0)
        return f;
    const int be = static_cast<int>(b >> 52);
    const uint64_t mant = (b & 0x000fffffffffffffu) | (be ? uint64_t{1} << 52 : 0);
    const int e = (be ? be : 1) - 1075; // |d| = mant 2^e
    const uint32_t v[2] = {static_cast<uint32_t>(mant), static_cast<uint32_t>(mant >> 32)};
    addShifted(f, v, 2, e + 32 * (n - 1));
    return f;
}

Signed signedFromDouble(double d, int n) { return {fixedFromDouble(d, n), d < 0}; }

double approxDouble(const Signed &a) {
    const int n = a.m.n;
    const double v = a.m.w[n - 1] + a.m.w[n - 2] * 0x1p-32 + a.m.w[n - 3] * 0x1p-64;
    return a.neg ? -v : v;
}

Signed add(const Signed &a, const Signed &b) {
    Signed r;
    if (a.neg == b.neg) {
        r = a;
        addTo(r.m, b.m);
    } else if (compare(a.m, b.m) >= 0) {
        r = a;
        subtractFrom(r.m, b.m);
    } else {
        r = b;
        subtractFrom(r.m, a.m);
    }
    if (isZero(r.m))
        r.neg = false;
    return r;
}

Signed negated(Signed a) {
    a.neg = !a.neg && !isZero(a.m);
    return a;
}

int bitLength(const Fixed &a) {
    for (int i = a.n - 1; i >= 0; --i)
        if (a.w[i])
            return 32 * i + static_cast<int>(std::bit_width(a.w[i]));
    return 0;
}

// q 2^e exactly, q < 2^54 and the value a double (or beyond the largest: infinity).
double makeDouble(uint64_t q, int e) {
    if (q == 0)
        return 0.0;
    const int b = static_cast<int>(std::bit_width(q));
    const int top = e + b - 1;
    if (top > 1023)
        return kInf;
    if (top >= -1022) {
        const uint64_t mant = b <= 53 ? q << (53 - b) : q >> (b - 53);
        return fromBits((static_cast<uint64_t>(top + 1023) << 52) | (mant & 0x000fffffffffffffu));
    }
    return fromBits(e + 1074 >= 0 ? q << (e + 1074) : q >> -(e + 1074));
}

// RN(2^k a), a positive with `err` units of error, when the rounding is the same over the whole
// error interval (or err is 0: then exactly, ties to even); false otherwise.
bool roundFixed(const Fixed &a, int k, double err, bool neg, double &out) {
    const int fracBits = 32 * (a.n - 1);
    const int b = bitLength(a);
    if (b == 0)
        return false;
    const int top = b - 1 + k - fracBits;
    double v;
    if (top > 1024) {
        v = kInf;
    } else if (top < -1100) {
        v = 0.0;
    } else {
        const int s = top >= -1022 ? b - 53 : -1074 - (k - fracBits); // bits to drop
        if (s < 2 || !(err < 0x1p40) || s < static_cast<int>(std::bit_width(static_cast<uint64_t>(err))) + 2)
            return false;
        const uint64_t e = static_cast<uint64_t>(err) + (err > 0 ? 1 : 0);
        // rest = the dropped bits below the half bit
        const bool halfBit = (bitsAt(a.w, a.n, s - 1) & 1) != 0;
        bool restHigh = false; // rest >= 2^64
        for (int p = 64; p < s - 1; p += 32) {
            uint32_t chunk = bitsAt(a.w, a.n, p);
            if (p + 32 > s - 1)
                chunk &= (uint32_t{1} << (s - 1 - p)) - 1;
            if (chunk)
                restHigh = true;
        }
        uint64_t rest =
            static_cast<uint64_t>(bitsAt(a.w, a.n, 0)) | (static_cast<uint64_t>(bitsAt(a.w, a.n, 32)) << 32);
        if (s - 1 < 64)
            rest &= (uint64_t{1} << (s - 1)) - 1;
        // Distance below the half point when the half bit is clear: 2^(s-1) - rest = comp + 1.
        bool compHigh = false;
        for (int p = 64; p < s - 1; p += 32) {
            uint32_t chunk = ~bitsAt(a.w, a.n, p);
            if (p + 32 > s - 1)
                chunk &= (uint32_t{1} << (s - 1 - p)) - 1;
            if (chunk)
                compHigh = true;
        }
        uint64_t comp = ~rest;
        if (s - 1 < 64)
            comp &= (uint64_t{1} << (s - 1)) - 1;
        uint64_t q = 0;
        for (int p = 0; p < 54 && s + p < b; p += 32)
            q |= static_cast<uint64_t>(bitsAt(a.w, a.n, s + p)) << p;
        q &= (uint64_t{1} << 54) - 1;
        bool up;
        if (halfBit) { // at or above the half point by rest
            if (e == 0 && rest == 0 && !restHigh)
                up = (q & 1) != 0; // a tie, exactly
            else if (restHigh || rest > e)
                up = true;
            else
                return false;
        } else { // below it by comp + 1
            if (compHigh || comp >= e)
                up = false;
            else
                return false;
        }
        v = makeDouble(q + (up ? 1 : 0), s + k - fracBits);
    }
    out = neg ? -v : v;
    return true;
}

// Limb counts of the accurate path's attempts: 128, 256 and 512 fraction bits.
constexpr int kLevels[3] = {5, 9, 17};

struct ScaledFixed {
    Fixed y; // e^t = 2^k y, 1 <= y < 2
    int k;
    double err; // units of 2^-F
};

// e^t for |t| < 2^20 given within tErr units.
//   t = k ln2 + r, 0 <= r < ln2 (ln2 below one unit off, times |k|); e^r = (e^(r/256))^256,
//   e^(r/256) by its Taylor series until the terms vanish (each term two truncations), then
//   eight squarings (each doubling the relative error and adding a unit).
ScaledFixed expFixed(const Signed &t, double tErr) {
    const int n = t.m.n;
    const Fixed ln2 = fixedConstant(0, kLn2Words, n);
    int k = static_cast<int>(std::floor(approxDouble(t) * 1.4426950408889634));
    Fixed kl = ln2;
    multiplySmall(kl, static_cast<uint32_t>(k < 0 ? -k : k));
    Signed r = add(t, Signed{kl, k > 0});
    while (r.neg) {
        r = add(r, Signed{ln2, false});
        --k;
    }
    while (compare(r.m, ln2) >= 0) {
        subtractFrom(r.m, ln2);
        ++k;
    }
    Fixed s = r.m;
    shiftRight(s, 8);
    Fixed sum = fixedOne(n), term = fixedOne(n);
    int terms = 0;
    for (uint32_t i = 1; i < 200; ++i) {
        term = multiply(term, s);
        divideSmall(term, i);
        if (isZero(term))
            break;
        addTo(sum, term);
        ++terms;
    }
    for (int i = 0; i < 8; ++i)
        sum = multiply(sum, sum);
    const double err = 2.0 * (256.0 * (2.0 * terms + 4.0) + tErr + std::fabs(static_cast<double>(k)) + 4.0);
    return {sum, k, err * 1.01};
}

// x = m 2^e with m in [sqrt(1/2), sqrt(2)), for finite x > 0.
double splitExponent(double x, int &e) {
    uint64_t b = bitsOf(x);
    e = 0;
    if (b < (uint64_t{1} << 52)) {
        b = bitsOf(x * 0x1p54);
        e = -54;
    }
    e += static_cast<int>(b >> 52) - 1023;
    double m = fromBits((b & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    if (m >= 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        ++e;
    }
    return m;
}

// log x for finite x > 0 within err units: log x = e ln2 + log m, log m by Newton's iteration
// z <- z + m e^-z - 1 from the fast kernel's value (within 2^-60, generously): each step squares
// the error (|new| <= 0.51 old^2) and adds e^-z's error and three truncations.
Signed logFixed(double x, int n, double &err) {
    int e = 0;
    const double m = splitExponent(x, e);
    const Approx z0 = logKernel<false>(m);
    Signed z = add(signedFromDouble(z0.hi, n), signedFromDouble(z0.lo, n));
    const double unit = std::ldexp(1.0, -32 * (n - 1));
    const Fixed mf = fixedFromDouble(m, n); // exact: m has 53 bits from 2^-53 on
    double delta = 0x1p-60;
    while (delta > unit * 65536.0) {
        const ScaledFixed ez = expFixed(negated(z), 2.0);
        Fixed p = multiply(ez.y, mf);
        if (ez.k < 0)
            shiftRight(p, -ez.k);
        else
            shiftLeft(p, ez.k);
        z = add(z, add(Signed{p, false}, Signed{fixedOne(n), true}));
        delta = 0.51 * delta * delta + (1.5 * ez.err + 4.0) * unit;
    }
    Fixed el = fixedConstant(0, kLn2Words, n);
    multiplySmall(el, static_cast<uint32_t>(e < 0 ? -e : e));
    err = delta / unit + std::fabs(static_cast<double>(e)) + 2.0;
    return add(Signed{el, e < 0}, z);
}

[[gnu::noinline, gnu::cold]] double expAccurate(double x) {
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2];
        const ScaledFixed y = expFixed(signedFromDouble(x, n), 1.0);
        if (roundFixed(y.y, y.k, level < 3 ? y.err : 0.0, false, out))
            return out;
    }
    return out;
}

[[gnu::noinline, gnu::cold]] double logAccurate(double x) {
    if (x == 1.0)
        return 0.0; // exact, which no error interval decides
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        double err = 0.0;
        const Signed l = logFixed(x, kLevels[level < 3 ? level : 2], err);
        if (roundFixed(l.m, 0, level < 3 ? err : 0.0, l.neg, out))
            return out;
    }
    return out;
}

// x^y for finite x > 0, y with |y log x| < 746: e^(y log x), log x's error times |y|.
[[gnu::noinline, gnu::cold]] double powAccurate(double x, double y) {
    double out = 0.0;
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2];
        double logErr = 0.0;
        Signed l = logFixed(x, n, logErr);
        double ay = std::fabs(y);
        int shift = 0; // y = ay 2^shift with ay < 2^30, the shift moved onto log x
        while (ay >= 0x1p30) {
            ay *= 0.5;
            ++shift;
        }
        if (shift)
            shiftLeft(l.m, shift);
        const Fixed yf = fixedFromDouble(ay, n);
        const double lApprox = std::fabs(approxDouble(l)) + 1.0;
        const Signed t{multiply(l.m, yf), l.neg != (y < 0) && !isZero(l.m)};
        const double tErr = logErr * std::ldexp(ay, shift) + lApprox + 1.0;
        const ScaledFixed r = expFixed(t, tErr);
        if (roundFixed(r.y, r.k, level < 3 ? r.err : 0.0, false, out))
            return out;
    }
    return out;
}

// sin or cos of any finite x with |x| >= 2^-27.
//   |x| 2/pi mod 4 from 2/pi's words (Payne and Hanek: only the words that reach the fraction),
//   64 bits beyond the attempt's precision; the quadrant and r = (frac) pi/2, |r| <= pi/4;
//   then the Taylor series of sin r or cos r until the terms vanish.
[[gnu::noinline, gnu::cold]] double sinCosAccurate(double x, bool cosine) {
    double out = 0.0;
    const double ax = std::fabs(x);
    for (int level = 0; level < 4; ++level) {
        const int n = kLevels[level < 3 ? level : 2] + 2;
        const int fracBits = 32 * (n - 1);
        Fixed r;
        bool rNeg = false;
        int quadrant = 0;
        double err = 0.0;
        if (ax <= 0x1.921fb54442d18p-1) { // below pi/4
            r = fixedFromDouble(ax, n);
        } else {
            const uint64_t b = bitsOf(ax);
            const uint64_t mant = (b & 0x000fffffffffffffu) | (uint64_t{1} << 52);
            const int e = static_cast<int>(b >> 52) - 1075; // ax = mant 2^e
            Fixed acc = fixedZero(n);
            int terms = 0;
            for (int j = 0; j < 72; ++j) {
                const int pos = e + fracBits - 32 * (j + 1); // weight of word j times mant
                if (pos >= fracBits + 2)
                    continue; // a multiple of 4
                if (pos < -117)
                    break; // the rest is below 2^-64 units
                const uint64_t lo = static_cast<uint64_t>(kTwoOverPiWords[j]) * (mant & 0xffffffffu);
                const uint64_t hi = static_cast<uint64_t>(kTwoOverPiWords[j]) * (mant >> 32);
                const uint64_t mid = (lo >> 32) + (hi & 0xffffffffu);
                const uint32_t v[3] = {static_cast<uint32_t>(lo), static_cast<uint32_t>(mid),
                                       static_cast<uint32_t>((mid >> 32) + (hi >> 32))};
                addShifted(acc, v, 3, pos);
                ++terms;
            }
            const uint32_t whole = acc.w[n - 1];
            acc.w[n - 1] = 0;
            quadrant = static_cast<int>(whole & 3);
            if (acc.w[n - 2] & 0x80000000u) { // fraction >= 1/2: r = -(1 - fraction) pi/2
                Fixed one = fixedOne(n);
                subtractFrom(one, acc);
                acc = one;
                rNeg = true;
                quadrant = (quadrant + 1) & 3;
            }
            r = multiply(acc, fixedConstant(1, kPio2Words, n));
            err = 2.0 * (terms + 2) + 2.0;
        }
        // sin x: quadrant 0 sin r, 1 cos r, 2 -sin r, 3 -cos r; cos x: one quadrant on.
        const int q = (quadrant + (cosine ? 1 : 0)) & 3;
        const bool useCos = (q & 1) != 0;
        bool neg = (q & 2) != 0;
        if (!useCos && rNeg)
            neg = !neg;
        if (!cosine && x < 0)
            neg = !neg;
        const Fixed r2 = multiply(r, r);
        Fixed pos = useCos ? fixedOne(n) : r, negSum = fixedZero(n), term = pos;
        int terms = 0;
        for (uint32_t i = 1; i < 200; ++i) {
            term = multiply(term, r2);
            divideSmall(term, useCos ? (2 * i - 1) * (2 * i) : (2 * i) * (2 * i + 1));
            if (isZero(term))
                break;
            addTo((i & 1) ? negSum : pos, term);
            ++terms;
        }
        subtractFrom(pos, negSum);
        const double total = 2.0 * err + 3.0 * terms + 8.0;
        (void)fracBits;
        if (roundFixed(pos, 0, level < 3 ? total : 0.0, neg, out))
            return out;
    }
    return out;
}

// Exact square root of an integer below 2^53, or 0 when it is not a square.
uint64_t exactSquareRoot(uint64_t v) {
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s * s == v ? s : 0;
}

// x^y when it is a double or exactly halfway between two (the cases no approximation can round):
// x = m 2^e with m odd, y = n / 2^j with n odd (or y an integer); then x^y is a dyadic number
// only if m is a 2^j-th power t^(2^j) and 2^j divides e, and only t = 1 for n < 0; it is one of
// 54 bits or fewer only if t^n is. False when x^y is not such a number. For finite x > 0 and
// finite y other than 0 and 1.
[[gnu::noinline, gnu::cold]] bool powExact(double x, double y, double &out) {
    uint64_t b = bitsOf(x);
    int e = static_cast<int>(b >> 52);
    uint64_t m = b & 0x000fffffffffffffu;
    if (e)
        m |= uint64_t{1} << 52;
    e = (e ? e : 1) - 1075;
    const int tz = std::countr_zero(m);
    m >>= tz;
    e += tz;
    const uint64_t yb = bitsOf(y) & 0x7fffffffffffffffu;
    const int ye = static_cast<int>(yb >> 52);
    if (ye == 0 || ye >= 1023 + 62)
        return false; // subnormal y is no dyadic with small 2^j; huge y overflows
    uint64_t ym = (yb & 0x000fffffffffffffu) | (uint64_t{1} << 52);
    int yexp = ye - 1075;
    const int ytz = std::countr_zero(ym);
    ym >>= ytz;
    yexp += ytz;
    int64_t n;
    int64_t e2;
    uint64_t t = m;
    if (yexp >= 0) { // an integer, |y| < 2^62
        n = static_cast<int64_t>(ym << yexp);
        if (n > 4096 && m == 1 && e != 0)
            return false; // 2^(e n) far out of range: rounds plainly
        if (m != 1 && n > 64)
            return false; // t^n has more than 54 bits
        e2 = static_cast<int64_t>(e) * n;
    } else {
        const int j = -yexp;
        if (j > 60)
            return false;
        for (int i = 0; i < j && t != 1; ++i)
            if (!(t = exactSquareRoot(t)))
                return false;
        if (e % (int64_t{1} << j) != 0)
            return false;
        n = static_cast<int64_t>(ym);
        if (t != 1 && n > 64)
            return false;
        e2 = (e / (int64_t{1} << j)) * n;
    }
    if (y < 0) {
        if (t != 1)
            return false; // 1 / t^n is no dyadic number
        e2 = -e2;
        if (e2 > 1023)
            out = kInf;
        else if (e2 >= -1074)
            out = makeDouble(1, static_cast<int>(e2));
        else
            out = 0.0; // 2^-1075 is halfway to 0 and rounds to the even 0; below, plainly 0
        return true;
    }
    uint64_t p = 1;
    for (int64_t i = 0; i < n && t != 1; ++i) { // x a power of two: p stays 1 (n may be huge)
        if (p > (uint64_t{1} << 54) / t)
            return false;
        p *= t;
    }
    // p 2^e2, p odd and below 2^54: round to nearest, ties to even.
    if (e2 > 1100) {
        out = kInf;
        return true;
    }
    if (e2 < -1200) {
        out = 0.0;
        return true;
    }
    const int bl = static_cast<int>(std::bit_width(p));
    const int top = static_cast<int>(e2) + bl - 1;
    const int s = top >= -1022 ? bl - 53 : -1074 - static_cast<int>(e2);
    if (s <= 0) {
        out = makeDouble(p, static_cast<int>(e2));
        return true;
    }
    if (s > 60) {
        out = 0.0;
        return true;
    }
    uint64_t q = p >> s;
    const uint64_t rest = p & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
    if (rest > half || (rest == half && (q & 1)))
        ++q;
    out = makeDouble(q, static_cast<int>(e2) + s);
    return true;
}

bool isInteger(double y) { return std::isfinite(y) && std::floor(y) == y; }
bool isOddInteger(double y) { // integers from 2^53 on are all even
    return isInteger(y) && std::fabs(y) < 0x1p53 && std::floor(y * 0.5) != y * 0.5;
}

// ax - n pi/2 with pi/2 in three parts, n an integer below 2^20.
template <bool kFma> [[gnu::always_inline]] inline Pair reduceByHalfPi(double ax, double n) {
    const double t = mulAdd<kFma>(-n, kPio2Hi, ax); // exact: n kPio2Hi is, and the two are close
    const Pair u = twoSum(t, -(n * kPio2Mid)); // n kPio2Mid exact too
    return twoSum(u.hi, mulAdd<kFma>(-n, kPio2Lo, u.lo));
}

// The fast path's cheap reduction for |x| < 2^20 pi/2: x = n pi/2 + r, r within 2^-99 (absolute)
// when n > 0; beyond it only the accurate path reduces.
template <bool kFma> [[gnu::always_inline]] inline bool sinCosFast(double x, bool cosine, double &out) {
    const double ax = std::fabs(x);
    Pair r{ax, 0.0};
    double rErr = 0.0;
    int quadrant = 0;
    if (ax > 0x1.921fb54442d18p-1) {
        if (!(ax < 1647099.0))
            return false;
        const double shifted = ax * kTwoOverPi + 0x1.8p52;
        const double n = shifted - 0x1.8p52; // to the nearest integer
        r = reduceByHalfPi<kFma>(ax, n);
        rErr = 0x1p-99;
        quadrant = static_cast<int>(bitsOf(shifted) & 3); // n's low bits
    }
    const int q = (quadrant + (cosine ? 1 : 0)) & 3;
    const bool useCos = (q & 1) != 0;
    bool neg = (q & 2) != 0;
    if (!cosine && x < 0)
        neg = !neg;
    Approx v = sinCosKernel<kFma>(r, useCos);
    if (neg)
        v.hi = -v.hi, v.lo = -v.lo;
    return roundPair(v.hi, v.lo, v.err + rErr * 1.01, out);
}

// ---- The functions on one path ----

template <bool kFma> [[gnu::always_inline]] inline double logOn(double x) {
    if (bitsOf(x) - 0x0010000000000000u >= 0x7fe0000000000000u) { // not positive, normal and finite
        if (std::isnan(x) || x < 0.0)
            return kNaN;
        if (x == 0.0)
            return -kInf;
        if (std::isinf(x))
            return kInf;
    }
    double out;
    const Approx f = logShortKernel<kFma>(x); // log 1: exactly +0 with a bound of 0
    if (roundPair(f.hi, f.lo, f.err, out))
        return out;
    const Approx l = logKernel<kFma>(x);
    if (roundPair(l.hi, l.lo, l.err, out))
        return out;
    return logAccurate(x);
}

template <bool kFma> [[gnu::always_inline]] inline double expOn(double x) {
    if (std::fabs(x) < 707.0) [[likely]] { // no special case; 2^k within 2^-1020 ... 2^1020
        const ScaledApprox s = expShortKernel<kFma, false>(x, 0.0);
        double out;
        if (roundPair(s.hi, s.lo, s.hi * (s.rel + kExpShortTestMargin), out))
            return out * powerOfTwo(s.k); // exact: out is within [0.99, 2.01]
    }
    // One integer test for 2^-54 <= |x| < 708 (NaN's bits lie above 708's).
    constexpr uint64_t kTiny = 0x3c90000000000000u, kLarge = 0x4086200000000000u; // 2^-54, 708
    if ((bitsOf(x) & 0x7fffffffffffffffu) - kTiny >= kLarge - kTiny) {
        if (std::isnan(x))
            return x;
        if (x > 709.79)
            return kInf; // e^709.79 > the largest double
        if (x < -745.14)
            return 0.0; // below 2^-1075: rounds to 0
        if (std::fabs(x) < 0x1p-54)
            return 1.0; // 1 + x rounds to 1
    }
    double out;
    const ScaledApprox e = expKernel<kFma>(x, 0.0);
    if (roundScaled(e.hi, e.lo, e.hi * e.rel, e.k, out))
        return out;
    return expAccurate(x);
}

template <bool kFma> [[gnu::always_inline]] inline double powOn(double x, double y) {
    bool negate = false;
    // The common case in two integer tests: x positive, normal and finite, 2^-64 <= |y| < 2^64
    // (y not 0, subnormal, infinite or NaN). Everything else is sorted out first.
    const uint64_t ix = bitsOf(x), iy = bitsOf(y);
    if (ix - 0x0010000000000000u >= 0x7fe0000000000000u || ((iy >> 52) & 0x7ff) - (1023 - 64) >= 128u) {
        if (y == 0.0 || x == 1.0)
            return 1.0;
        if (std::isnan(x) || std::isnan(y))
            return kNaN;
        if (y == 1.0)
            return x;
        if (!(x > 0.0) || std::isinf(x) || std::isinf(y)) {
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
                if (ax == 1.0)
                    return 1.0;
                return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
            }
            // x < 0 and finite
            if (!isInteger(y))
                return kNaN;
            negate = odd;
            x = -x;
            if (x == 1.0)
                return negate ? -1.0 : 1.0;
        }
    }
    // Exponents whose x^y is one correctly rounded IEEE operation on x > 0: x, x x, sqrt x, 1 / x
    // (overflow and gradual underflow included). The gain of a contrast of 0.75 is x^2.
    if ((iy & 0x000fffffffffffffu) == 0) { // y is plus or minus a power of two
        if (y == 1.0)
            return x;
        if (y == 2.0)
            return x * x;
        if (y == 0.5)
            return std::sqrt(x);
        if (y == -1.0)
            return negate ? -(1.0 / x) : 1.0 / x;
    }
    // x^y = e^(y log x); the error of log x, times |y|, adds to exp's. First with the short
    // kernels (enough but for x near 1 with a large |y|); its pair made one normalised double-double
    // (exact: |lo| < |hi|), so that y lo is as small beside y hi as in the retry below.
    double r;
    const Approx f = logShortKernel<kFma>(x);
    const Pair lf = fastTwoSum(f.hi, f.lo);
    if (std::fabs(y * lf.hi) < 707.0) [[likely]] { // 2^k within 2^-1020 ... 2^1020
        Pair t = twoProduct<kFma>(y, lf.hi);
        t.lo = mulAdd<kFma>(y, lf.lo, t.lo);
        const double tErr = mulAdd<kFma>(std::fabs(y), f.err, 0x1p-100 * std::fabs(t.hi));
        const ScaledApprox s = expShortKernel<kFma>(t.hi, t.lo);
        if (roundPair(s.hi, s.lo, s.hi * mulAdd<kFma>(tErr, 1.01, s.rel + kExpShortTestMargin), r)) {
            r *= powerOfTwo(s.k); // exact: r is within [0.99, 2.01]
            return negate ? -r : r;
        }
    }
    const Approx l = logKernel<kFma>(x);
    const double p = y * l.hi;
    if (p > 710.0)
        r = kInf; // log x is off by far less than 2^-50 |p|
    else if (p < -746.0)
        r = 0.0;
    else {
        Pair t = twoProduct<kFma>(y, l.hi); // |y| < 2^63 here: |log x| >= 2^-53 for x != 1
        t.lo = mulAdd<kFma>(y, l.lo, t.lo);
        const double tErr = mulAdd<kFma>(std::fabs(y), l.err, 0x1p-100 * std::fabs(p));
        const ScaledApprox e = expKernel<kFma>(t.hi, t.lo);
        if (!roundScaled(e.hi, e.lo, e.hi * mulAdd<kFma>(tErr, 1.01, e.rel), e.k, r) && !powExact(x, y, r))
            r = powAccurate(x, y);
    }
    return negate ? -r : r;
}

template <bool kFma> [[gnu::always_inline]] inline double sinOn(double x) {
    if (!std::isfinite(x))
        return kNaN;
    if (std::fabs(x) < 0x1p-27)
        return x; // sin x = x - x^3/6 rounds to x; keeps -0
    double out;
    if (sinCosFast<kFma>(x, false, out))
        return out;
    return sinCosAccurate(x, false);
}

template <bool kFma> [[gnu::always_inline]] inline double cosOn(double x) {
    if (!std::isfinite(x))
        return kNaN;
    if (std::fabs(x) < 0x1p-27)
        return 1.0; // 1 - x^2/2 rounds to 1
    double out;
    if (sinCosFast<kFma>(x, true, out))
        return out;
    return sinCosAccurate(x, true);
}

double logBasic(double x) { return logOn<false>(x); }
double expBasic(double x) { return expOn<false>(x); }
double powBasic(double x, double y) { return powOn<false>(x, y); }
double sinBasic(double x) { return sinOn<false>(x); }
double cosBasic(double x) { return cosOn<false>(x); }

#if HALORIM_PORTABLE_MATH_FMA
// The FMA path: the same kernels with their exact products made by the instruction and their
// products fused with the sums they feed (see mulAdd). The target
// attribute lets these functions alone use it (and the AVX encoding it implies); everything else
// in the module stays plain SSE2, and they run only where fmaUsable() said so.
[[gnu::target("fma")]] double logFma(double x) { return logOn<true>(x); }
[[gnu::target("fma")]] double expFma(double x) { return expOn<true>(x); }
[[gnu::target("fma")]] double powFma(double x, double y) { return powOn<true>(x, y); }
[[gnu::target("fma")]] double sinFma(double x) { return sinOn<true>(x); }
[[gnu::target("fma")]] double cosFma(double x) { return cosOn<true>(x); }

// This processor has FMA and AVX, and the system saves the AVX registers (XCR0's SSE and AVX
// state bits): CPUID leaf 1, ECX bits 12 (FMA), 27 (OSXSAVE) and 28 (AVX).
bool fmaUsable() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    constexpr unsigned kNeeded = (1u << 12) | (1u << 27) | (1u << 28);
    if ((ecx & kNeeded) != kNeeded)
        return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
}
#endif

// The path every call takes, decided at the first call: 0 not yet, else 1 + PortableMathPath.
// Any number of threads may make the first calls together; each finds the same answer and the
// atomic makes their stores race-free. No lock and no allocation, on the first call or later.
std::atomic<int> gPath{0};

[[gnu::noinline, gnu::cold]] int decidePath() {
    PortableMathPath p = PortableMathPath::kBasic;
#if HALORIM_PORTABLE_MATH_FMA && !defined(HALORIM_PORTABLE_MATH_BASIC_ONLY)
    if (fmaUsable())
        p = PortableMathPath::kFma;
#endif
    const int v = 1 + static_cast<int>(p);
    gPath.store(v, std::memory_order_relaxed);
    return v;
}

[[gnu::always_inline]] inline bool onFma() {
#if HALORIM_PORTABLE_MATH_FMA
    int v = gPath.load(std::memory_order_relaxed);
    if (v == 0) [[unlikely]]
        v = decidePath();
    return v == 1 + static_cast<int>(PortableMathPath::kFma);
#else
    return false;
#endif
}

} // namespace

PortableMathPath portableMathPath() {
    int v = gPath.load(std::memory_order_relaxed);
    if (v == 0)
        v = decidePath();
    return static_cast<PortableMathPath>(v - 1);
}

bool portableMathFmaAvailable() {
#if HALORIM_PORTABLE_MATH_FMA
    return fmaUsable();
#else
    return false;
#endif
}

#if HALORIM_PORTABLE_MATH_FMA
#define HALORIM_ON_PATH(fma, basic) return onFma() ? fma : basic
#define HALORIM_WITH_PATH(path, fma, basic) return path == PortableMathPath::kFma ? fma : basic
#else
#define HALORIM_ON_PATH(fma, basic) return basic
#define HALORIM_WITH_PATH(path, fma, basic) return basic
#endif

double portableLog(double x) { HALORIM_ON_PATH(logFma(x), logBasic(x)); }
double portableExp(double x) { HALORIM_ON_PATH(expFma(x), expBasic(x)); }
double portablePow(double x, double y) { HALORIM_ON_PATH(powFma(x, y), powBasic(x, y)); }
double portableSin(double x) { HALORIM_ON_PATH(sinFma(x), sinBasic(x)); }
double portableCos(double x) { HALORIM_ON_PATH(cosFma(x), cosBasic(x)); }

double portableLogOn(PortableMathPath path, double x) { HALORIM_WITH_PATH(path, logFma(x), logBasic(x)); }
double portableExpOn(PortableMathPath path, double x) { HALORIM_WITH_PATH(path, expFma(x), expBasic(x)); }
double portablePowOn(PortableMathPath path, double x, double y) {
    HALORIM_WITH_PATH(path, powFma(x, y), powBasic(x, y));
}
double portableSinOn(PortableMathPath path, double x) { HALORIM_WITH_PATH(path, sinFma(x), sinBasic(x)); }
double portableCosOn(PortableMathPath path, double x) { HALORIM_WITH_PATH(path, cosFma(x), cosBasic(x)); }

} // namespace halorim
