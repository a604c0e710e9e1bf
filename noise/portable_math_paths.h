// The two ways the functions of portable_math.h compute, for tests and benchmarks (module code
// calls portable_math.h only).
//
// The basic path uses SSE2 double arithmetic alone. The FMA path, taken where the processor has
// fused multiply-add (and the system saves the AVX registers it implies), runs the same kernels
// with two changes: exact products (Dekker's splitting, about 17 operations) are one fused
// operation, which gives the same exact pair; and a product feeding a sum is fused with it, one
// rounding where the basic path has two, within what the error analysis allowed those two (see
// mulAdd in portable_math.cpp). So every bound holds on both paths (the bounds test measures
// both), the rounding tests are sound on both, and both return the same correctly rounded double;
// only the intermediate values' last bits, and so now and then which arguments need the accurate
// path, differ. The choice is made once per process, at the first call (CPUID), and never changes.
//
//   portableMathPath()           the path portableLog ... take in this process
//   portableMathFmaAvailable()   this processor and system can run the FMA path
//   portableLogOn(path, x) ...   one function on the path given, whatever the choice; kFma only
//                                where portableMathFmaAvailable() (elsewhere it faults)
//
// Built with HALORIM_PORTABLE_MATH_BASIC_ONLY defined (the CMake option of the same name, for
// testing a module file on the basic path on any machine), the choice is always kBasic.
#pragma once

namespace halorim {

enum class PortableMathPath { kBasic, kFma };

PortableMathPath portableMathPath();
bool portableMathFmaAvailable();

double portableLogOn(PortableMathPath path, double x);
double portableExpOn(PortableMathPath path, double x);
double portablePowOn(PortableMathPath path, double x, double y);
double portableSinOn(PortableMathPath path, double x);
double portableCosOn(PortableMathPath path, double x);

} // namespace halorim
