// Scalar tools for procedural patterns.
//
//   double mix(double a, double b, double f);          (1 - f) * a + f * b.
//   double step(double a, double x);                   1 if x >= a, else 0 (0 when either is a NaN).
//   double smoothstep(double a, double b, double x);   0 below a, 1 above b, t*t*(3 - 2t) with
//                                                      t = (x - a) / (b - a) in between (x == b goes
//                                                      through the cubic). a == b == x gives 0/0.
//   double mod(double a, double b);                    a reduced by whole multiples of b, in [0, b)
//                                                      for b > 0 (mod(-1, 3) = 2).
//   double gammaCorrect(double gamma, double x);       pow(x, 1 / gamma) (the portable pow); gamma 0 divides by zero.
//
// mod outside the 32-bit quotient range: b == 0 gives 0; a NaN operand gives a NaN; a quotient
// a / b of magnitude 2^31 or more (or infinite) uses the exact fmod remainder instead of a 32-bit
// integer part, so mod(1e300, 3) is still in [0, 3) and mod(inf, 3) is a NaN. No case reaches a
// double-to-int conversion out of range.
//
// All pure: no state, no allocation, nothing reported.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "noise/portable_math.h"

namespace halorim {

inline double mix(double a, double b, double f) { return (1.0 - f) * a + f * b; }

inline double step(double a, double x) { return x >= a ? 1.0 : 0.0; }

inline double smoothstep(double a, double b, double x) {
    if (x < a)
        return 0.0;
    if (x > b)
        return 1.0;
    const double t = (x - a) / (b - a);
    return t * t * (3.0 - 2.0 * t);
}

inline double mod(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    if (b == 0.0)
        return 0.0;
    const double q = a / b;
    double r;
    if (std::fabs(q) < 2147483648.0) {
        const int32_t n = static_cast<int32_t>(q);
        r = a - n * b;
    } else {
        // The integer part does not fit 32 bits; fmod gives the same truncated remainder exactly.
        r = std::fmod(a, b);
    }
    if (r < 0.0)
        r += b;
    return r;
}

inline double gammaCorrect(double gamma, double x) { return portablePow(x, 1.0 / gamma); }

} // namespace halorim
