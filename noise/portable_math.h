// Portable maths: log, exp, pow, sin and cos computed the same way, bit for bit, on every build.
//
// The platform's own functions differ: glibc's pow and sin are not mingw-w64's (which run on the
// x87 unit, whose transcendental instructions also differ between processor makers), so noise
// built on them would not be the same function of position on Windows as on Linux. These use
// only IEEE-754 double addition, subtraction, multiplication, division and exact bit operations,
// which every SSE2 build with -ffp-contract=off performs identically.
//
//   double portableLog(double x);
//       Natural logarithm, within 1 ulp. log(1) = 0; 0 gives -inf; negative x or NaN gives NaN;
//       +inf gives +inf. Subnormal x is handled.
//   double portableExp(double x);
//       e^x, within 1 ulp for normal results. Overflows to +inf above about 709.78, becomes 0
//       below about -745.13 (gradually through the subnormals); NaN gives NaN.
//   double portablePow(double x, double y);
//       x^y, within 2 ulp for normal results. The C special cases: pow(x, 0) = 1 and pow(1, y) = 1
//       even for NaN, pow(x, 1) = x, zeros and infinities as C has them, a negative x with a
//       non-integer y gives NaN, a negative x with an integer y takes the sign of (-1)^y.
//   double portableSin(double x), portableCos(double x);
//       Within 1 ulp for |x| < 2^20 * pi/2 (the reduction by pi/2 is exact there); beyond it they
//       stay deterministic and bounded but lose accuracy. Infinite or NaN x gives NaN.
//
// Pure functions: no state, no tables, no errno, nothing reported.
#pragma once

namespace halorim {

double portableLog(double x);
double portableExp(double x);
double portablePow(double x, double y);
double portableSin(double x);
double portableCos(double x);

} // namespace halorim
