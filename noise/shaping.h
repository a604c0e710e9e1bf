// Shaping functions: bound, average and reshape values that live in 0..1.
//
//   double clamp(double x, double lo, double hi);
//       lo if x < lo or x is a NaN, hi if x > hi, else x (lo and hi themselves pass unchanged).
//       A NaN never survives a clamp: callers rely on this to keep NaNs out of shaded samples.
//
//   double average3(double x1, double x2, double x3);
//       (x1 + x2 + x3) / 3, summed left to right.
//
//   double bias(double b, double x);
//       pow(x, ln(b) / ln(0.5)), with the portable pow and log of portable_math.h. For 0 < b < 1 the curve runs (0,0)
//       -> (0.5,b) -> (1,1); b = 0.5 is the identity. Outside 0 < b, 0 <= x the result is whatever pow/log give (an
//       infinity or a NaN); no error is reported.
//
//   double gain(double g, double x);
//       Two mirrored bias curves meeting at (0.5, 0.5). g = 0.5 is the identity, g above 0.5
//       steepens the curve around 0.5, g below flattens it, g = 0 gives the constant 0.5.
//       g == 1.0 exactly is a hard step (0 below 0.5, 1 from 0.5 on) and takes no logarithm.
//       A NaN x counts as the lower half.
//
//   double biasExponent(double b);
//       ln(b) / ln(0.5), the exponent bias(b, x) raises x to.
//   double gainWithExponent(double g, double e, double x);
//       gain(g, x) with e = biasExponent(1 - g) computed ahead (once per setting, not per sample);
//       bit for bit the same as gain(g, x).
//
// All of them are pure: no state, no allocation, nothing reported. The shaping parameter comes first.
#pragma once

#include <cmath>

#include "noise/portable_math.h"

namespace halorim {

inline double clamp(double x, double lo, double hi) {
    // Written so that a NaN x fails the "in range" tests and lands on lo.
    if (x < lo || std::isnan(x))
        return lo;
    if (x > hi)
        return hi;
    return x;
}

inline double average3(double x1, double x2, double x3) { return (x1 + x2 + x3) / 3.0; }

inline double biasExponent(double b) { return portableLog(b) / portableLog(0.5); }

inline double bias(double b, double x) { return portablePow(x, biasExponent(b)); }

inline double gainWithExponent(double g, double e, double x) {
    // The default contrast gives e = 1, and pow(t, 1) is t for every t but a NaN: that case
    // skips the call, which sits on the sample's one dependent chain.
    if (x < 0.5 || std::isnan(x)) {
        if (g == 1.0)
            return 0.0;
        return (e == 1.0 && x < 0.5 ? 2.0 * x : portablePow(2.0 * x, e)) / 2.0;
    }
    if (g == 1.0)
        return 1.0;
    return 1.0 - (e == 1.0 ? 2.0 - 2.0 * x : portablePow(2.0 - 2.0 * x, e)) / 2.0;
}

inline double gain(double g, double x) { return gainWithExponent(g, biasExponent(1.0 - g), x); }

} // namespace halorim
