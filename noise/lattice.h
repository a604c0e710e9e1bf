// Lattice noise: deterministic 3-D noise over the integer lattice.
//
//   double valueNoise(double x, double y, double z);
//       Lattice values (in [-1, 1]) interpolated by a Catmull-Rom spline along x, then y, then z.
//       Passes through the lattice value at every lattice point; between points the spline may
//       overshoot [-1, 1] slightly.
//   double gradientNoise(double x, double y, double z);
//       Unit gradients at the lattice points, each corner's dot product blended with t*t*(3-2t).
//       Exactly 0 at every lattice point; roughly within [-1, 1].
//   double compositeNoise(double x, double y, double z);
//       0.7 * gradientNoise + 0.3 * valueNoise at the same point (value noise evaluated first).
//   double spline(double x, int nknots, const double *knot);
//       Uniform Catmull-Rom spline through nknots knots; x in [0, 1] spans all nknots - 3 spans
//       (x is clamped into 0..1, a NaN x counts as 0). Fewer than four knots: writes
//       "Spline has too few knots.\n" to stderr and returns 0. A null knot array returns 0.
//
// Period: every noise wraps every 256 units along each axis (lattice coordinates only ever use
// their low 8 bits through permTable).
// Seed: all tables come from NoiseRandom seeded with 665; permTable is constant data. The result
// is the same function of position on every run and every build, bit for bit.
// Tables: valueTable is filled on the first valueNoise call (or valueTable()), gradientTable on
// the first gradientNoise call. Each fill runs exactly once, thread-safely, even when many threads
// make their first call together; afterwards a call costs one acquire check and no lock. Nothing
// allocates, nothing is reported.
//
// Coordinates off the lattice's 32-bit range:
//   |v| >= 2^31 (finite): v is first reduced modulo 256 (exactly, with fmod), so the noise simply
//       continues its period-256 pattern; latticeFloor returns the low 32 bits of floor(v).
//   NaN or +-infinity: the coordinate has no place on the lattice and is read as 0 (lattice
//       coordinate 0, fraction 0); latticeFloor returns 0.
// No such value ever reaches a double-to-int conversion.
//
// Building blocks shared with the other noise functions:
//   latticeFloor(v)               floor(v) as a 32-bit lattice coordinate (true floor for negatives).
//   latticeSplit(v)               {lattice coordinate, fraction in [0, 1]}; the fraction is exactly 1
//                                 for negatives closer to 0 than about 5.5e-17.
//   latticeIndex(ix, iy, iz)      P(ix + P(iy + P(iz))), P(n) = permTable[n & 255], sums wrapping.
//   valueLattice(ix, iy, iz)      valueTable()[latticeIndex(ix, iy, iz)].
//   gradientLattice(ix, iy, iz, dx, dy, dz)  dot product of that point's gradient with (dx, dy, dz).
//   initValueTable(seed), initGradientTable(seed)  compute a table from a seed (pure; the module's
//                                 own tables are those of seed 665).
#pragma once

#include <array>
#include <cstdint>

// Code compiled for AVX2 beside the plain code, taken where the processor has it (the same
// operations, so the same results): on x86, except in Windows builds, whose compiler does not
// keep the stack aligned for 32-byte vectors.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define HALORIM_LATTICE_QUADS 1
#else
#define HALORIM_LATTICE_QUADS 0
#endif
// The two-lane code split by SSE4.1's floor instruction beside the plain split, on every x86
// build (the Windows build included: its vectors are 16 bytes).
#if defined(__x86_64__) || defined(__i386__)
#define HALORIM_LATTICE_FLOOR 1
#else
#define HALORIM_LATTICE_FLOOR 0
#endif

namespace halorim {

inline constexpr int kLatticeSize = 256;
inline constexpr uint32_t kLatticeMask = 255;

// A fixed permutation of 0..255; it stands in for any hashing of lattice coordinates.
inline constexpr std::array<uint8_t, kLatticeSize> permTable = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133, 222, 139,
    174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159,
    205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129, 36,  8,
    165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218, 170, 163, 51,  172, 157, 47,  80,  212,
    176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223,
    255, 72,  53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,
    76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195,
    227, 13,  35,  77,  196, 185, 26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,
    29,  59,  146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109, 137, 214,
    145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

struct Gradient {
    double x, y, z;
};
using ValueTable = std::array<double, kLatticeSize>;
using GradientTable = std::array<Gradient, kLatticeSize>;

inline constexpr int kNoiseSeed = 665;

struct LatticeCoord {
    int32_t cell;
    double frac;
};

int32_t latticeFloor(double v);
LatticeCoord latticeSplit(double v);

// Lattice sums wrap in 32 bits; unsigned arithmetic keeps that defined.
inline uint8_t permAt(uint32_t n) { return permTable[n & kLatticeMask]; }
inline uint8_t latticeIndexWrapped(uint32_t ix, uint32_t iy, uint32_t iz) {
    return permAt(ix + permAt(iy + permAt(iz)));
}
inline int latticeIndex(int32_t ix, int32_t iy, int32_t iz) {
    return latticeIndexWrapped(static_cast<uint32_t>(ix), static_cast<uint32_t>(iy), static_cast<uint32_t>(iz));
}

ValueTable initValueTable(int seed);
GradientTable initGradientTable(int seed);
const ValueTable &valueTable();
const GradientTable &gradientTable();

double valueLattice(int32_t ix, int32_t iy, int32_t iz);
double gradientLattice(int32_t ix, int32_t iy, int32_t iz, double dx, double dy, double dz);

double spline(double x, int nknots, const double *knot);

double valueNoise(double x, double y, double z);
double gradientNoise(double x, double y, double z);
double compositeNoise(double x, double y, double z);

#ifdef HALORIM_COUNT_NOISE_CALLS
// Test builds only (the module never defines this): compositeNoise calls made on this thread,
// so a test can tell how often one shaded sample pays for the noise.
extern thread_local unsigned long compositeNoiseCalls;
#endif

// The two ways valueNoise computes, with the same results: two lanes (SSE2) everywhere, four
// (AVX2) where the processor has them and the build allows; valueNoise takes four when it can.
// For tests and benchmarks; valueNoiseFourLanes computes in two lanes where four are not had.
bool valueNoiseHasFourLanes();
double valueNoiseTwoLanes(double x, double y, double z);
double valueNoiseFourLanes(double x, double y, double z);

// compositeNoise's two-lane ways, those of the Windows build and of processors without AVX2:
// coordinates split by truncation (SSE2 only), or by the floor instruction where the processor
// has SSE4.1, which compositeNoise then takes. For tests and benchmarks;
// compositeNoiseTwoLanesFloor splits by truncation where the processor lacks SSE4.1.
bool latticeHasFloor();
double compositeNoiseTwoLanes(double x, double y, double z);
double compositeNoiseTwoLanesFloor(double x, double y, double z);

} // namespace halorim
