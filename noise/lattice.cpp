#include "noise/lattice.h"

#include <cmath>
#include <cstdio>

#include "noise/portable_math.h"
#include "noise/random.h"
#include "noise/shaping.h"

namespace halorim {

namespace {

constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPow32 = 4294967296.0;
// Slightly above the exact 2*pi; the gradient table is defined with this constant.
constexpr double kGradientTurn = 6.28318530718;

bool onLattice(double v) { return std::fabs(v) < kTwoPow31; } // false for NaN too

// The floor of a coordinate already known to lie in (-2^31, 2^31).
int32_t floorInRange(double v) {
    const int32_t t = static_cast<int32_t>(v);
    return (v < 0.0 && static_cast<double>(t) != v) ? t - 1 : t;
}

uint32_t offset(int32_t cell, int k) { return static_cast<uint32_t>(cell) + static_cast<uint32_t>(k); }

double catmullRom(double x, const double *k) {
    // All sixteen basis products are formed, zeros included, so the rounding is fixed.
    const double c3 = -0.5 * k[0] + 1.5 * k[1] + -1.5 * k[2] + 0.5 * k[3];
    const double c2 = 1.0 * k[0] + -2.5 * k[1] + 2.0 * k[2] + -0.5 * k[3];
    const double c1 = -0.5 * k[0] + 0.0 * k[1] + 0.5 * k[2] + 0.0 * k[3];
    const double c0 = 0.0 * k[0] + 1.0 * k[1] + 0.0 * k[2] + 0.0 * k[3];
    return ((c3 * x + c2) * x + c1) * x + c0;
}

double lerp(double t, double a, double b) { return a + t * (b - a); }

double dot(const Gradient &g, double dx, double dy, double dz) { return g.x * dx + g.y * dy + g.z * dz; }

} // namespace

int32_t latticeFloor(double v) {
    if (onLattice(v)) return floorInRange(v);
    if (!std::isfinite(v)) return 0;
    // Low 32 bits of floor(v): fmod is exact, and the shifted floor lies in [0, 2^32).
    double f = std::floor(std::fmod(v, kTwoPow32));
    if (f < 0.0) f += kTwoPow32;
    return static_cast<int32_t>(static_cast<uint32_t>(f));
}

LatticeCoord latticeSplit(double v) {
    if (onLattice(v)) {
        const int32_t cell = floorInRange(v);
        return {cell, v - static_cast<double>(cell)};
    }
    if (!std::isfinite(v)) return {0, 0.0};
    // Only the low 8 bits of the cell matter, so reduce by the period first; fmod is exact.
    const double r = std::fmod(v, static_cast<double>(kLatticeSize));
    return {latticeFloor(v), r - std::floor(r)};
}

ValueTable initValueTable(int seed) {
    NoiseRandom rng(static_cast<uint32_t>(seed));
    ValueTable table{};
    for (double &v : table) v = 1.0 - rng.unit() * 2.0;
    return table;
}

GradientTable initGradientTable(int seed) {
    NoiseRandom rng(static_cast<uint32_t>(seed));
    GradientTable table{};
    for (Gradient &g : table) {
        // Uniform on the sphere: z uniform in [-1, 1], then an angle around the z axis.
        const double z = 1.0 - rng.unit() * 2.0;
        const double radius = std::sqrt(1.0 - z * z);
        const double theta = rng.unit() * kGradientTurn;
        g = {radius * portableCos(theta), radius * portableSin(theta), z};
    }
    return table;
}

// Function-local statics: the fill runs once, other first callers wait for it, later calls pay
// only the guard's acquire load.
const ValueTable &valueTable() {
    static const ValueTable table = initValueTable(kNoiseSeed);
    return table;
}

const GradientTable &gradientTable() {
    static const GradientTable table = initGradientTable(kNoiseSeed);
    return table;
}

double valueLattice(int32_t ix, int32_t iy, int32_t iz) { return valueTable()[latticeIndex(ix, iy, iz)]; }

double gradientLattice(int32_t ix, int32_t iy, int32_t iz, double dx, double dy, double dz) {
    return dot(gradientTable()[latticeIndex(ix, iy, iz)], dx, dy, dz);
}

double spline(double x, int nknots, const double *knot) {
    if (nknots < 4) {
        std::fputs("Spline has too few knots.\n", stderr);
        return 0.0;
    }
    if (knot == nullptr) return 0.0;
    const int nspans = nknots - 3;
    x = clamp(x, 0.0, 1.0) * nspans;
    int span = static_cast<int>(x); // x in [0, nspans]: always representable
    if (span >= nspans) span = nspans - 1;
    return catmullRom(x - span, knot + span);
}

double valueNoise(double x, double y, double z) {
    const ValueTable &values = valueTable();
    const LatticeCoord cx = latticeSplit(x), cy = latticeSplit(y), cz = latticeSplit(z);

    // Interpolate along x innermost, then y, then z: 64 lattice values, 21 splines.
    double zknot[4];
    for (int i = -1; i <= 2; ++i) {
        double yknot[4];
        for (int j = -1; j <= 2; ++j) {
            double xknot[4];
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

} // namespace halorim
