/*
 * Computes noise at a 3D point in plain scalar steps, from lattice hashing up to multi-octave
 * fractal sums. A coordinate is split into an integer cell and a fraction; the cells are hashed
 * into an index for seeded tables, and the fractions drive the interpolation or the distances to
 * impulses. Value and gradient noise are mixed into one composite signal, which the fractal
 * functions sample once per octave, while sparse convolution noise stands apart and sums
 * kernel-weighted impulses. The tables are built on first use and then shared by every call.
 */
#include "tests/noise/reference_noise.h"

#include <cmath>
#include <cstdint>

#include "noise/lattice.h"
#include "noise/octave_weights.h"
#include "noise/shaping.h"
#include "noise/sparse.h"

namespace halorim::reference {

namespace {

constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPow32 = 4294967296.0;

bool onLattice(double v) { return std::fabs(v) < kTwoPow31; } // false for NaN too

// Needs |v| < 2^31. The cast truncates toward zero, so a negative non-integer is one too high:
// -2.25 becomes -2, then -3, while -3.0 stays -3. The strict bound keeps t - 1 representable,
// since -2147483647.5 gives exactly -2^31.
int32_t floorInRange(double v) {
    const int32_t t = static_cast<int32_t>(v);
    return (v < 0.0 && static_cast<double>(t) != v) ? t - 1 : t;
}

// Beyond the int32 range the floor wraps modulo 2^32, so the low bits used for hashing stay right:
// 3e9 gives -1294967296. Infinities and NaN map to cell 0.
int32_t latticeFloor(double v) {
    if (onLattice(v))
        return floorInRange(v);
    if (!std::isfinite(v))
        return 0;
    // The remainder can be negative, and its floor can reach -2^32, so adding 2^32 brings it into
    // the range the unsigned cast requires.
    double f = std::floor(std::fmod(v, kTwoPow32));
    if (f < 0.0)
        f += kTwoPow32;
    return static_cast<int32_t>(static_cast<uint32_t>(f));
}

// The fraction is measured upward from the floor, so -2.25 gives cell -3 and fraction 0.75. A tiny
// negative such as -1e-20 gives cell -1 and a fraction that rounds to exactly 1.0, so users of the
// fraction must accept both ends of 0..1.
LatticeCoord latticeSplit(double v) {
    if (onLattice(v)) {
        const int32_t cell = floorInRange(v);
        return {cell, v - static_cast<double>(cell)};
    }
    if (!std::isfinite(v))
        return {0, 0.0};
    const double r = std::fmod(v, static_cast<double>(kLatticeSize));
    return {latticeFloor(v), r - std::floor(r)};
}

// The mask lets any 32-bit sum index the table, which is what allows the hash below to add a
// coordinate to a previous result without a range check.
uint8_t permAt(uint32_t n) { return permTable[n & kLatticeMask]; }
uint8_t latticeIndexWrapped(uint32_t ix, uint32_t iy, uint32_t iz) { return permAt(ix + permAt(iy + permAt(iz))); }

// Adds as unsigned because a neighbour of a cell at the int32 limit must wrap; signed overflow
// would be undefined.
uint32_t offset(int32_t cell, int k) { return static_cast<uint32_t>(cell) + static_cast<uint32_t>(k); }

// Cubic through the two middle knots: x = 0 yields k[1] and x = 1 yields k[2], with the outer
// knots only shaping the slopes. Evaluated in Horner form.
double catmullRom(double x, const double *k) {
    const double c3 = -0.5 * k[0] + 1.5 * k[1] + -1.5 * k[2] + 0.5 * k[3];
    const double c2 = 1.0 * k[0] + -2.5 * k[1] + 2.0 * k[2] + -0.5 * k[3];
    const double c1 = -0.5 * k[0] + 0.0 * k[1] + 0.5 * k[2] + 0.0 * k[3];
    const double c0 = 0.0 * k[0] + 1.0 * k[1] + 0.0 * k[2] + 0.0 * k[3];
    return ((c3 * x + c2) * x + c1) * x + c0;
}

double spline(double x, int nknots, const double *knot) {
    const int nspans = nknots - 3;
    x = clamp(x, 0.0, 1.0) * nspans;
    int span = static_cast<int>(x);
    // At x = 1 the truncated span equals nspans, and four knots from there would run past the
    // array. Stepping back evaluates the last span at its right end instead: with 4 knots, span 0
    // at x = 1.
    if (span >= nspans)
        span = nspans - 1;
    return catmullRom(x - span, knot + span);
}

double lerp(double t, double a, double b) { return a + t * (b - a); }

double dot(const Gradient &g, double dx, double dy, double dz) { return g.x * dx + g.y * dy + g.z * dz; }

// A function-local static is initialised once, on the first call, even when several threads arrive
// together. The other table accessors work the same way.
const ValueTable &valueTable() {
    static const ValueTable table = initValueTable(kNoiseSeed);
    return table;
}

const GradientTable &gradientTable() {
    static const GradientTable table = initGradientTable(kNoiseSeed);
    return table;
}

const ImpulseTable &impulseTable() {
    static const ImpulseTable table = initImpulseTable(kNoiseSeed);
    return table;
}

const KernelTable &kernelTable() {
    static const KernelTable table = initKernelTable();
    return table;
}

constexpr double kSamplesPerUnit = 100.0;
constexpr int kImpulsesPerCell = 3;

struct OctavePoint {
    double x, y, z;
    double lacunarity;

    double sample() const { return compositeNoise(x, y, z); }
    void scale() {
        x *= lacunarity;
        y *= lacunarity;
        z *= lacunarity;
    }
};

// (offset - |sample|)^2, the ridge of one octave.
double ridge(double sample, double offset) {
    // The result peaks where the sample crosses zero: with offset 1, a sample of -0.25 gives 0.75
    // squared, 0.5625. Squaring keeps it from going negative even when |sample| exceeds the
    // offset.
    double signal = sample;
    if (signal < 0.0)
        signal = -signal;
    signal = offset - signal;
    return signal * signal;
}

} // namespace

double valueNoise(double x, double y, double z) {
    const ValueTable &values = valueTable();
    const LatticeCoord cx = latticeSplit(x), cy = latticeSplit(y), cz = latticeSplit(z);

    // Interpolate along x innermost, then y, then z: 64 lattice values, 21 splines.
    double zknot[4];
    for (int i = -1; i <= 2; ++i) {
        double yknot[4];
        for (int j = -1; j <= 2; ++j) {
            double xknot[4];
            // Neighbours -1..2 land in knots 0..3, so the point lies between knots 1 and 2, the
            // pair the spline passes through.
            for (int k = -1; k <= 2; ++k)
                xknot[k + 1] = values[latticeIndexWrapped(offset(cx.cell, k), offset(cy.cell, j), offset(cz.cell, i))];
            yknot[j + 1] = spline(cx.frac, 4, xknot);
        }
        zknot[i + 1] = spline(cy.frac, 4, yknot);
    }
    return spline(cz.frac, 4, zknot);
}

double gradientNoise(double x, double y, double z) {
    const GradientTable &grads = gradientTable();
    const LatticeCoord cx = latticeSplit(x), cy = latticeSplit(y), cz = latticeSplit(z);

    // The weight 3t^2 - 2t^3 has zero slope at both ends, so cells join smoothly; t = 0.25 gives
    // 0.15625. fx1 is the displacement from the far corner, hence negative or zero.
    const double fx0 = cx.frac, fx1 = fx0 - 1.0, wx = fx0 * fx0 * (3.0 - 2.0 * fx0);
    const double fy0 = cy.frac, fy1 = fy0 - 1.0, wy = fy0 * fy0 * (3.0 - 2.0 * fy0);
    const double fz0 = cz.frac, fz1 = fz0 - 1.0, wz = fz0 * fz0 * (3.0 - 2.0 * fz0);

    auto corner = [&](int i, int j, int k, double dx, double dy, double dz) {
        return dot(grads[latticeIndexWrapped(offset(cx.cell, i), offset(cy.cell, j), offset(cz.cell, k))], dx, dy, dz);
    };
    // One z plane: blend along x on both y rows, then along y.
    auto plane = [&](int k, double fz) {
        const double p = lerp(wx, corner(0, 0, k, fx0, fy0, fz), corner(1, 0, k, fx1, fy0, fz));
        const double q = lerp(wx, corner(0, 1, k, fx0, fy1, fz), corner(1, 1, k, fx1, fy1, fz));
        return lerp(wy, p, q);
    };
    const double s = plane(0, fz0);
    const double u = plane(1, fz1);
    return lerp(wz, s, u);
}

double compositeNoise(double x, double y, double z) {
    const double v = valueNoise(x, y, z) * 0.3;
    return gradientNoise(x, y, z) * 0.7 + v;
}

// Takes a squared distance, so the cutoff of 4 is a radius of 2 and no square root is needed. The
// table is read at the nearest hundredth: d = 1.234 gives 123.9, entry 123.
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

// Visits 5 x 5 x 5 cells with 3 impulses each, 375 in all; those at distance 2 or more add
// nothing.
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
                    // The impulse sits at its own offset inside neighbour cell i, so both terms
                    // are relative to the point's cell and large coordinates lose no precision
                    // here.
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

double fbm(double x, double y, double z, double H, double lacunarity, int octaves) {
    static const OctaveWeights weights = OctaveWeights::build(H, lacunarity, octaves);
    OctaveWeightReader w(weights);
    OctavePoint p{x, y, z, lacunarity};
    double value = 0.0;
    // Weights come from the reader in sequence, so each octave must take exactly one. With no
    // octaves the sum stays 0.
    for (int i = 0; i < octaves; ++i) {
        value = p.sample() * w.next() + value;
        p.scale();
    }
    return value;
}

double multifractal(double x, double y, double z, double /*H*/, double lacunarity, int octaves, double offset) {
    OctavePoint p{x, y, z, lacunarity};
    // Starts at 1 because octaves multiply; once a sample is zero, the product stays zero.
    double value = 1.0;
    for (int i = 0; i < octaves; ++i) {
        value = p.sample() * offset * value;
        p.scale();
    }
    return value;
}

double heteroTerrain(double x, double y, double z, double H, double lacunarity, int octaves, double offset) {
    static const OctaveWeights weights = OctaveWeights::build(H, lacunarity, octaves);
    OctaveWeightReader w(weights);
    OctavePoint p{x, y, z, lacunarity};
    // The first octave is unweighted; every later one is scaled by the value reached so far.
    double value = p.sample() + offset;
    // Discards the first octave's weight so that the loop's octave 1 reads the second one.
    w.next();
    p.scale();
    for (int i = 1; i < octaves; ++i) {
        double increment = (p.sample() + offset) * w.next();
        // Low values receive little detail: at value 0.5, a weighted increment of 0.2 adds only
        // 0.1, giving 0.6.
        increment = increment * value;
        value = value + increment;
        p.scale();
    }
    return value;
}

double hybridMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset) {
    static const OctaveWeights weights = OctaveWeights::build(H, lacunarity, octaves);
    OctaveWeightReader w(weights);
    OctavePoint p{x, y, z, lacunarity};
    double result = (p.sample() + offset) * w.next();
    double weight = result;
    p.scale();
    for (int i = 1; i < octaves; ++i) {
        // Capped only from above, so a negative weight passes through and flips the next
        // contribution. A first result of 1.5 caps to 1; a signal of 0.4 then gives 1.9 and leaves
        // weight 0.4.
        if (weight > 1.0)
            weight = 1.0;
        const double signal = (p.sample() + offset) * w.next();
        result = weight * signal + result;
        weight = weight * signal;
        p.scale();
    }
    return result;
}

double ridgedMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset,
                          double gainFactor) {
    static const OctaveWeights weights = OctaveWeights::build(H, lacunarity, octaves);
    OctaveWeightReader w(weights);
    OctavePoint p{x, y, z, lacunarity};
    double signal = ridge(p.sample(), offset);
    double result = signal;
    w.next();
    for (int i = 1; i < octaves; ++i) {
        // Here the point is scaled before its sample.
        p.scale();
        // Ridges of the previous octave steer how much of this one shows.
        double weight = signal * gainFactor;
        if (weight > 1.0)
            weight = 1.0;
        if (weight < 0.0)
            weight = 0.0;
        signal = ridge(p.sample(), offset);
        // The damped signal, not the raw ridge, feeds the next octave's weight, so a smooth area
        // stays smooth in later octaves. With gain 2, a signal of 0.25 gives the next ridge weight
        // 0.5.
        signal = signal * weight;
        result = signal * w.next() + result;
    }
    return result;
}

} // namespace halorim::reference
