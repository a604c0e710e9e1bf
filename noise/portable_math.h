// Portable maths: log, exp, pow, sin and cos, correctly rounded, the same bits on every build.
//
// The platform's own functions differ: glibc's pow and sin are not mingw-w64's (which run on the
// x87 unit, whose transcendental instructions also differ between processor makers), so noise
// built on them would not be the same function of position on Windows as on Linux. These return
// the double nearest to the exact value (ties to even), subnormal results included: a result
// fixed by mathematics, which MPFR or any other correctly rounded implementation reproduces, and
// which no rewrite for speed may change. They use only IEEE-754 double addition, subtraction,
// multiplication, division, square root and exact bit and integer operations, which every SSE2
// build with -ffp-contract=off performs identically. Where the processor has fused multiply-add,
// their fast paths use it, within the same error bounds (portable_math_paths.h; the choice is
// made once, at the first call): being correctly rounded, they return the same bits either way.
//
//   double portableLog(double x);
//       Natural logarithm. log(1) = +0; +-0 gives -inf; negative x or NaN gives NaN; +inf gives
//       +inf. Subnormal x is handled.
//   double portableExp(double x);
//       e^x. +inf above about 709.78, 0 below about -745.13 (gradually through the subnormals);
//       NaN gives NaN.
//   double portablePow(double x, double y);
//       x^y. The C special cases: pow(x, 0) = 1 and pow(1, y) = 1 even for NaN, pow(x, 1) = x,
//       zeros and infinities as C has them, a negative x with a non-integer y gives NaN, a
//       negative x with an integer y takes the sign of (-1)^y. Exact and halfway results (x^2 of
//       a 27-bit x, 2^-1075, ...) are found and rounded exactly. y = 2, 1/2 and -1 are the one
//       IEEE operation each (x x, sqrt x, 1 / x), which rounds correctly by itself.
//   double portableSin(double x), portableCos(double x);
//       Correctly rounded for every finite x (the reduction by pi/2 carries enough bits of 2/pi
//       for the largest doubles too). Infinite or NaN x gives NaN.
//
// How (details and error bounds in portable_math.cpp): for log, exp and pow first a short try in
// plain double arithmetic (bounds 2^-60 to 2^-70 relative), then a fast path in double-double
// arithmetic with an error bound summed term by term (and measured against MPFR by the tests),
// each with a rounding test: when every value within the bound rounds to the same double, that
// double is the answer. The fast paths' bounds: log 2^-69.5 relative (at worst, for x within 2^-9 of 1), exp 2^-71,
// pow 2^-71 plus |y| times log's absolute bound, sin and cos 2^-49 of their few rounded small
// terms (2^-65 relative at worst, for |r| near 2^-7) plus the reduction's 2^-99 absolute.
// Otherwise, rarely, an accurate path in fixed point (32-bit limbs; 128, then 256, then 512
// fraction bits, each attempt with its own error bound) decides.
//
// Pure functions: no state, no tables that differ by platform, no errno, nothing reported.
#pragma once

namespace halorim {

double portableLog(double x);
double portableExp(double x);
double portablePow(double x, double y);
double portableSin(double x);
double portableCos(double x);

} // namespace halorim
