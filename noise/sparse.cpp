#include "noise/sparse.h"

#include <cmath>
#include <cstdint>

#include "noise/random.h"

namespace halorim {

namespace {

constexpr double kSamplesPerUnit = 100.0;
constexpr int kImpulsesPerCell = 3;

const KernelTable &kernelTable() {
    static const KernelTable table = initKernelTable();
    return table;
}

} // namespace

KernelTable initKernelTable() {
    KernelTable table{};
    for (int i = 0; i < kKernelSamples; ++i) {
        // Tabulated by squared distance, so lookups need no square root.
        const double r = std::sqrt(i / kSamplesPerUnit);
        table[i] = r < 1.0 ? (r * r * (r * 3.0 - 5.0) + 2.0) * 0.5 : (((5.0 - r) * r - 8.0) * r + 4.0) * 0.5;
    }
    return table;
}

ImpulseTable initImpulseTable(int seed) {
    NoiseRandom rng(static_cast<uint32_t>(seed));
    ImpulseTable table{};
    for (Impulse &p : table) {
        p.x = rng.unit();
        p.y = rng.unit();
        p.z = rng.unit();
        p.weight = 1.0 - rng.unit() * 2.0;
    }
    return table;
}

const ImpulseTable &impulseTable() {
    static const ImpulseTable table = initImpulseTable(kNoiseSeed);
    return table;
}

double convolutionKernel(double d) {
    if (d >= 4.0) return 0.0;
    if (!(d >= 0.0)) return 0.0; // negative or NaN: no such squared distance
    // d * 100 + 0.5 lies in [0.5, 400.5) here, so the floor is in 0..400.
    const int32_t j = latticeFloor(d * kSamplesPerUnit + 0.5);
    if (j >= kKernelSamples) return 0.0;
    return kernelTable()[j];
}

double sparseConvolutionNoise(double x, double y, double z) {
    const ImpulseTable &impulses = impulseTable();
    const LatticeCoord cx = latticeSplit(x), cy = latticeSplit(y), cz = latticeSplit(z);
    const auto ux = static_cast<uint32_t>(cx.cell), uy = static_cast<uint32_t>(cy.cell),
               uz = static_cast<uint32_t>(cz.cell);

    double sum = 0.0;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            for (int k = -2; k <= 2; ++k) {
                // The cell's impulses are the three entries from its hash on, wrapping at 256.
                uint32_t h = latticeIndexWrapped(ux + static_cast<uint32_t>(i), uy + static_cast<uint32_t>(j),
                                                 uz + static_cast<uint32_t>(k));
                for (int n = 0; n < kImpulsesPerCell; ++n) {
                    const Impulse &p = impulses[h];
                    const double dx = cx.frac - (i + p.x);
                    const double dy = cy.frac - (j + p.y);
                    const double dz = cz.frac - (k + p.z);
                    sum = convolutionKernel(dx * dx + dy * dy + dz * dz) * p.weight + sum;
                    h = (h + 1) & kLatticeMask;
                }
            }
        }
    }
    return sum / kImpulsesPerCell;
}

} // namespace halorim
