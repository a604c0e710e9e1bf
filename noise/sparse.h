// Sparse convolution noise: randomly placed, randomly weighted impulses filtered by a
// Catmull-Rom kernel of radius 2.
//
//   double sparseConvolutionNoise(double x, double y, double z);
//       Each lattice cell holds three impulses (table entries h, h+1, h+2 wrapping at 256, h the
//       cell's latticeIndex); the result is the kernel-weighted sum over the 125 cells around the
//       point, divided by 3. Roughly within [-1, 1]; period 256 on each axis; coordinates off the
//       lattice (NaN, infinities, |v| >= 2^31) are handled as in lattice.h.
//   double convolutionKernel(double d);
//       The kernel at squared distance d, read from a 401-entry table sampled every 0.01 of d
//       (nearest sample, halves up): 1 at 0, 0 at d = 1, -0.0625 at 2.25, 0 from d = 4 on.
//       A negative or NaN d has no distance and gives 0, as if outside the support.
//   ImpulseTable initImpulseTable(int seed);
//       256 impulses {x, y, z in [0, 1], weight in [-1, 1]} drawn from NoiseRandom in that order.
//
// Seed: the impulses come from NoiseRandom seeded with 665. Tables: the kernel table is filled on
// the first convolutionKernel call with 0 <= d < 4, the impulse table on the first
// sparseConvolutionNoise call; each exactly once, thread-safely, read afterwards without a lock.
#pragma once

#include <array>

#include "noise/lattice.h"

namespace halorim {

struct Impulse {
    double x, y, z, weight;
};
using ImpulseTable = std::array<Impulse, kLatticeSize>;

inline constexpr int kKernelSamples = 401;
using KernelTable = std::array<double, kKernelSamples>;

ImpulseTable initImpulseTable(int seed);
KernelTable initKernelTable();
const ImpulseTable &impulseTable();

double convolutionKernel(double d);
double sparseConvolutionNoise(double x, double y, double z);

} // namespace halorim
