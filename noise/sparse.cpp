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
    if (d >= 4.0)
        return 0.0;
    if (!(d >= 0.0))
        return 0.0; // negative or NaN: no such squared distance
    // d * 100 + 0.5 lies in [0.5, 400.5) here, so the floor is in 0..400.
    const int32_t j = latticeFloor(d * kSamplesPerUnit + 0.5);
    if (j >= kKernelSamples)
        return 0.0;
    return kernelTable()[j];
}

namespace {

// Widened tables, filled once with the others: permutation entries for lattice sums down to -2
// without a mask, impulses readable from h to h + 2 without wrapping, and the kernel with its
// last entry (exactly +0) standing for every distance past the table.
constexpr int kBias = 2;
constexpr int kWide = 2 * kLatticeSize + 4;
constexpr int kLastSample = kKernelSamples - 1;

struct SparseTables {
    int32_t perm[kWide]; // perm[n + kBias] = permTable[n & 255]
    Impulse impulse[kLatticeSize + kImpulsesPerCell - 1]; // impulse[h] = impulseTable()[h & 255]
    KernelTable kernel;
    bool avx2; // the sum may run as AVX2 code
};

const SparseTables &sparseTables() {
    static const SparseTables tables = [] {
        SparseTables t{};
        for (int i = 0; i < kWide; ++i)
            t.perm[i] = permAt(static_cast<uint32_t>(i - kBias));
        const ImpulseTable &impulses = impulseTable();
        for (int h = 0; h < kLatticeSize + kImpulsesPerCell - 1; ++h)
            t.impulse[h] = impulses[h & kLatticeMask];
        t.kernel = kernelTable();
        t.avx2 = valueNoiseHasFourLanes();
        return t;
    }();
    return tables;
}

// The least squared distance along one axis from a point with fraction f to any impulse of the
// cell at offset o (impulse coordinates lie in [0, 1]).
double nearestSquared(double f, int o) {
    const double below = f - (o + 1.0), above = f - o;
    if (below > 0.0)
        return below * below;
    if (above < 0.0)
        return above * above;
    return 0.0;
}

// Every impulse at a squared distance of 4 or more reads the kernel's +0 (the table's last
// sample covers distances from 3.995 on, rounding included); cells whose nearest corner is that
// far are skipped whole, since adding +0 or -0 to a sum that is never -0 changes nothing.
constexpr double kSupport = 4.0;

// The offsets o in -2..2 whose nearest squared distance n[o + 2] is below `limit`. n falls to 0
// at offset 0 and rises to both sides, so they form one run around 0, found without branches.
struct Range {
    int first, last;
};
Range within(const double (&n)[5], double limit) {
    return {-2 + (n[0] >= limit) + (n[1] >= limit), 2 - (n[4] >= limit) - (n[3] >= limit)};
}

} // namespace

namespace {

// Sums in the plain order over i, j, k and the impulses; every impulse that is read does the
// plain formula's operations, only the kernel's range checks become a clamp to the +0 entry.
[[gnu::always_inline]] inline double sparseAt(const SparseTables &t, double x, double y, double z) {
    const LatticeCoord cx = latticeSplit(x), cy = latticeSplit(y), cz = latticeSplit(z);
    const int32_t ux = static_cast<int32_t>(static_cast<uint32_t>(cx.cell) & kLatticeMask);
    const int32_t uy = static_cast<int32_t>(static_cast<uint32_t>(cy.cell) & kLatticeMask);
    const int32_t uz = static_cast<int32_t>(static_cast<uint32_t>(cz.cell) & kLatticeMask);
    double nx[5], ny[5], nz[5];
    for (int o = -2; o <= 2; ++o) {
        nx[o + 2] = nearestSquared(cx.frac, o);
        ny[o + 2] = nearestSquared(cy.frac, o);
        nz[o + 2] = nearestSquared(cz.frac, o);
    }
    int32_t pz[5];
    for (int k = -2; k <= 2; ++k)
        pz[k + 2] = t.perm[kBias + uz + k];

    double sum = 0.0;
    const Range ri = within(nx, kSupport);
    for (int i = ri.first; i <= ri.last; ++i) {
        const Range rj = within(ny, kSupport - nx[i + 2]);
        for (int j = rj.first; j <= rj.last; ++j) {
            const Range rk = within(nz, kSupport - (nx[i + 2] + ny[j + 2]));
            const int32_t *py = &t.perm[kBias + uy + j];
            for (int k = rk.first; k <= rk.last; ++k) {
                const Impulse *p = &t.impulse[t.perm[kBias + ux + i + py[pz[k + 2]]]];
                for (int n = 0; n < kImpulsesPerCell; ++n, ++p) {
                    const double dx = cx.frac - (i + p->x);
                    const double dy = cy.frac - (j + p->y);
                    const double dz = cz.frac - (k + p->z);
                    const double d = dx * dx + dy * dy + dz * dz;
                    // d is a sum of squares of finite values: never negative, never NaN, below 28.
                    int32_t sample = static_cast<int32_t>(d * kSamplesPerUnit + 0.5);
                    sample = sample < kLastSample ? sample : kLastSample;
                    sum = t.kernel[static_cast<size_t>(sample)] * p->weight + sum;
                }
            }
        }
    }
    return sum / kImpulsesPerCell;
}

#if HALORIM_LATTICE_QUADS
// The same code compiled for AVX2: three-operand instructions, fewer register copies.
__attribute__((target("avx2"))) double sparseAtAvx2(const SparseTables &t, double x, double y, double z) {
    return sparseAt(t, x, y, z);
}
#endif

} // namespace

double sparseConvolutionNoise(double x, double y, double z) {
    const SparseTables &t = sparseTables();
#if HALORIM_LATTICE_QUADS
    if (t.avx2)
        return sparseAtAvx2(t, x, y, z);
#endif
    return sparseAt(t, x, y, z);
}

} // namespace halorim
