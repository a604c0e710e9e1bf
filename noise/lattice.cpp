#include "noise/lattice.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if HALORIM_LATTICE_FLOOR
#include <cpuid.h>
#endif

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
    if (onLattice(v))
        return floorInRange(v);
    if (!std::isfinite(v))
        return 0;
    // Low 32 bits of floor(v): fmod is exact, and the shifted floor lies in [0, 2^32).
    double f = std::floor(std::fmod(v, kTwoPow32));
    if (f < 0.0)
        f += kTwoPow32;
    return static_cast<int32_t>(static_cast<uint32_t>(f));
}

LatticeCoord latticeSplit(double v) {
    if (onLattice(v)) {
        const int32_t cell = floorInRange(v);
        return {cell, v - static_cast<double>(cell)};
    }
    if (!std::isfinite(v))
        return {0, 0.0};
    // Only the low 8 bits of the cell matter, so reduce by the period first; fmod is exact.
    const double r = std::fmod(v, static_cast<double>(kLatticeSize));
    return {latticeFloor(v), r - std::floor(r)};
}

ValueTable initValueTable(int seed) {
    NoiseRandom rng(static_cast<uint32_t>(seed));
    ValueTable table{};
    for (double &v : table)
        v = 1.0 - rng.unit() * 2.0;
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
    if (knot == nullptr)
        return 0.0;
    const int nspans = nknots - 3;
    x = clamp(x, 0.0, 1.0) * nspans;
    int span = static_cast<int>(x); // x in [0, nspans]: always representable
    if (span >= nspans)
        span = nspans - 1;
    return catmullRom(x - span, knot + span);
}

#if HALORIM_LATTICE_QUADS && defined(__GNUC__) && !defined(__clang__)
// The 32-byte vectors never cross a call: every function taking them is inlined into the one
// AVX2 function, so the note on their passing convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The fast paths below give exactly the doubles of the plain formulas (one loop per formula, a
// permutation chain per lattice point, a clamped spline per row), which tests/noise keeps as the
// reference. What changes is only how the operands are found and in which register they sit:
//   - each coordinate is split once, and compositeNoise shares the split;
//   - the permutation is read once per level (4 for z, then per row, then per point) from a
//     table widened so that a cell's low 8 bits plus a small offset need no mask;
//   - value and gradient tables are re-indexed by that permutation, so one read gives the
//     lattice value, and a row's four x knots lie side by side;
//   - two rows (or two corners) share a two-lane vector, each lane doing its row's operations in
//     the plain order (IEEE operations per lane, no fused multiply-add).
namespace {

// Two doubles computed side by side; every operator acts on each lane as the scalar one would.
typedef double Lanes __attribute__((vector_size(16)));

Lanes splat(double v) { return Lanes{v, v}; }
Lanes loadLanes(const double *p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
Lanes lowLanes(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 0, 2); }
Lanes highLanes(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 1, 3); }

// Offset of index 0 in the widened tables: lattice offsets down to -2 stay inside.
constexpr int kBias = 2;
constexpr int kWide = 2 * kLatticeSize + 4;

struct LatticeTables {
    int32_t perm[kWide]; // perm[n + kBias] = permTable[n & 255]
    double value[kWide]; // value[n + kBias] = valueTable()[permTable[n & 255]]
    double gx[kWide], gy[kWide], gz[kWide]; // the same for the gradients' components
    bool quads; // the processor has AVX2: valueNoise may take four lanes at a time
    bool floors; // it has SSE4.1: coordinates may be split by the floor instruction
};

#if HALORIM_LATTICE_FLOOR
// CPUID leaf 1, ECX bit 19.
bool hasSse41() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 19)) != 0;
}
#endif

// The fill is kept out of line so that latticeTables() itself is only the guard's check, which
// inlines into every noise call instead of a call that saves and restores registers.
[[gnu::noinline]] LatticeTables fillLatticeTables() {
    LatticeTables t{};
    const ValueTable &values = valueTable();
    const GradientTable &grads = gradientTable();
    for (int i = 0; i < kWide; ++i) {
        const uint8_t p = permAt(static_cast<uint32_t>(i - kBias));
        t.perm[i] = p;
        t.value[i] = values[p];
        t.gx[i] = grads[p].x;
        t.gy[i] = grads[p].y;
        t.gz[i] = grads[p].z;
    }
#if HALORIM_LATTICE_QUADS
    __builtin_cpu_init();
    t.quads = __builtin_cpu_supports("avx2");
#else
    t.quads = false;
#endif
#if HALORIM_LATTICE_FLOOR
    t.floors = hasSse41();
#else
    t.floors = false;
#endif
    return t;
}

[[gnu::always_inline]] inline const LatticeTables &latticeTables() {
    static const LatticeTables tables = fillLatticeTables();
    return tables;
}

// A coordinate split once: the low 8 bits of its lattice cell and its fraction. On the lattice's
// range the floor is the truncation less one for a negative non-integer, which is latticeSplit's
// floor in other words; the rest goes through latticeSplit itself.
struct Split {
    int32_t cell;
    double frac;
};
[[gnu::always_inline]] inline Split splitOnce(double v) {
    if (onLattice(v)) {
        const int32_t t = static_cast<int32_t>(v);
        const int32_t cell = t - (v < static_cast<double>(t) ? 1 : 0);
        return {static_cast<int32_t>(static_cast<uint32_t>(cell) & kLatticeMask), v - static_cast<double>(cell)};
    }
    const LatticeCoord c = latticeSplit(v);
    return {static_cast<int32_t>(static_cast<uint32_t>(c.cell) & kLatticeMask), c.frac};
}

#if HALORIM_LATTICE_FLOOR
// splitOnce where the processor has SSE4.1 (every AVX2 processor has): the floor in one
// instruction, then converted exactly, is shorter than the truncation, its conversion back and
// the compare, and the lattice loads wait on the split. The fraction subtracts floor(v) + 0,
// which makes floor(-0) the +0 that splitOnce subtracts (so the fraction keeps its sign of zero);
// every other fraction is the same exact difference.
__attribute__((always_inline, target("sse4.1"))) inline Split splitOnceFloor(double v) {
    if (onLattice(v)) {
        const double below = __builtin_floor(v);
        const uint32_t cell = static_cast<uint32_t>(static_cast<int32_t>(below));
        return {static_cast<int32_t>(cell & kLatticeMask), v - (below + 0.0)};
    }
    return splitOnce(v);
}
#endif

// catmullRom for two (or four) rows of lattice values at once. Lattice values are never 0, so
// the products with a 0 basis coefficient (and with 1) change no sum and are left out: with a
// nonzero first term, adding a signed zero returns the sum unchanged, and an exact cancellation
// gives +0, which a further signed zero keeps. Adding -0.5 * k3 is subtracting 0.5 * k3, so c3's
// product serves c2 too. A scalar in a vector operation stands for that scalar in every lane.
//
// catmullRomLanes: the same for knot sets of interpolated values, which may be 0, so every
// product is formed.
//
// One body, compiled twice: plain, and for the AVX2 function (which may only call functions
// compiled for AVX2 with its 32-byte vectors).
#define HALORIM_CATMULL_ROM(VALUES, LANES, ...)                                                                        \
    template <class V> __attribute__((always_inline __VA_ARGS__)) inline V VALUES(V x, V k0, V k1, V k2, V k3) {       \
        const V m0 = -0.5 * k0, h3 = 0.5 * k3;                                                                         \
        const V c3 = m0 + 1.5 * k1 + -1.5 * k2 + h3;                                                                   \
        const V c2 = k0 + -2.5 * k1 + 2.0 * k2 - h3;                                                                   \
        const V c1 = m0 + 0.5 * k2;                                                                                    \
        return ((c3 * x + c2) * x + c1) * x + k1;                                                                      \
    }                                                                                                                  \
    template <class V> __attribute__((always_inline __VA_ARGS__)) inline V LANES(V x, V k0, V k1, V k2, V k3) {        \
        const V c3 = -0.5 * k0 + 1.5 * k1 + -1.5 * k2 + 0.5 * k3;                                                      \
        const V c2 = 1.0 * k0 + -2.5 * k1 + 2.0 * k2 + -0.5 * k3;                                                      \
        const V c1 = -0.5 * k0 + 0.0 * k1 + 0.5 * k2 + 0.0 * k3;                                                       \
        const V c0 = 0.0 * k0 + 1.0 * k1 + 0.0 * k2 + 0.0 * k3;                                                        \
        return ((c3 * x + c2) * x + c1) * x + c0;                                                                      \
    }
HALORIM_CATMULL_ROM(catmullRomOfValues, catmullRomLanes)
#if HALORIM_LATTICE_QUADS
HALORIM_CATMULL_ROM(catmullRomOfValuesAvx2, catmullRomLanesAvx2, , target("avx2"))
#endif
#undef HALORIM_CATMULL_ROM

[[gnu::always_inline]] inline double valueAt(const LatticeTables &t, const Split &cx, const Split &cy,
                                             const Split &cz) {
    const int32_t *pz = &t.perm[kBias + cz.cell - 1];
    const double *base = &t.value[kBias + cx.cell - 1];
    const int32_t *rows = &t.perm[kBias + cy.cell - 1]; // row -1 of z layer i is rows[pz[i]]
    const Lanes fx = splat(cx.frac), fy = splat(cy.frac);
    // Two z layers per pass, lane 0 layer i and lane 1 layer i + 1, one row of both at a time:
    // the x splines' lanes are then already the y splines' knots.
    Lanes zknot[2]; // {z knot 0, z knot 1}, {z knot 2, z knot 3}
    for (int i = 0; i < 4; i += 2) {
        const int32_t *pa = rows + pz[i], *pb = rows + pz[i + 1];
        Lanes row[4];
        for (int j = 0; j < 4; ++j) {
            const double *a = base + pa[j];
            const double *b = base + pb[j];
            const Lanes a01 = loadLanes(a), a23 = loadLanes(a + 2);
            const Lanes b01 = loadLanes(b), b23 = loadLanes(b + 2);
            row[j] = catmullRomOfValues(fx, lowLanes(a01, b01), highLanes(a01, b01), lowLanes(a23, b23),
                                        highLanes(a23, b23));
        }
        zknot[i / 2] = catmullRomLanes(fy, row[0], row[1], row[2], row[3]);
    }
    // catmullRom's coefficients two at a time, {c3, c2} and {c1, c0}: each lane forms the same
    // four products and adds them in the same order as the scalar formula.
    const Lanes k0 = lowLanes(zknot[0], zknot[0]), k1 = highLanes(zknot[0], zknot[0]);
    const Lanes k2 = lowLanes(zknot[1], zknot[1]), k3 = highLanes(zknot[1], zknot[1]);
    const Lanes c32 = k0 * Lanes{-0.5, 1.0} + k1 * Lanes{1.5, -2.5} + k2 * Lanes{-1.5, 2.0} + k3 * Lanes{0.5, -0.5};
    const Lanes c10 = k0 * Lanes{-0.5, 0.0} + k1 * Lanes{0.0, 1.0} + k2 * Lanes{0.5, 0.0} + k3 * Lanes{0.0, 0.0};
    const double x = cz.frac;
    return ((c32[0] * x + c32[1]) * x + c10[0]) * x + c10[1];
}

#if HALORIM_LATTICE_QUADS
// Four lanes where the processor has AVX2 (checked once, when the tables are filled): the same
// operations per lane as above, four rows or four layers at a time.
typedef double Quad __attribute__((vector_size(32)));

__attribute__((always_inline, target("avx2"))) inline Quad loadQuad(const double *p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rows a, b, c, d in, columns out: a = {a0, b0, c0, d0} and so on.
__attribute__((always_inline, target("avx2"))) inline void transpose(Quad &a, Quad &b, Quad &c, Quad &d) {
    const Quad t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const Quad t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// catmullRom's coefficients for the four z knots as one vector {c3, c2, c1, c0}: each lane forms
// the same four products and adds them in the same order as the scalar formula.
__attribute__((always_inline, target("avx2"))) inline double catmullRomOfLanes(double x, Quad k) {
    const Quad c = __builtin_shufflevector(k, k, 0, 0, 0, 0) * Quad{-0.5, 1.0, -0.5, 0.0} +
                   __builtin_shufflevector(k, k, 1, 1, 1, 1) * Quad{1.5, -2.5, 0.0, 1.0} +
                   __builtin_shufflevector(k, k, 2, 2, 2, 2) * Quad{-1.5, 2.0, 0.5, 0.0} +
                   __builtin_shufflevector(k, k, 3, 3, 3, 3) * Quad{0.5, -0.5, 0.0, 0.0};
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3];
}

__attribute__((always_inline, target("avx2"))) inline double valueAtQuadsInline(const LatticeTables &t, const Split &cx,
                                                                                const Split &cy, const Split &cz) {
    const int32_t *pz = &t.perm[kBias + cz.cell - 1];
    const double *base = &t.value[kBias + cx.cell - 1];
    const int32_t *rows = &t.perm[kBias + cy.cell - 1]; // row -1 of z layer i is rows[pz[i]]
    const int32_t *py[4] = {rows + pz[0], rows + pz[1], rows + pz[2], rows + pz[3]};
    const Quad fx = Quad{} + cx.frac;
    // Row j of the four layers at a time, so lane i of row[j] is already row j of layer i: the
    // y splines need no second transpose.
    Quad row[4];
    for (int j = 0; j < 4; ++j) {
        Quad k0 = loadQuad(base + py[0][j]), k1 = loadQuad(base + py[1][j]), k2 = loadQuad(base + py[2][j]),
             k3 = loadQuad(base + py[3][j]);
        transpose(k0, k1, k2, k3);
        row[j] = catmullRomOfValuesAvx2(fx, k0, k1, k2, k3);
    }
    const Quad z = catmullRomLanesAvx2(Quad{} + cy.frac, row[0], row[1], row[2], row[3]);
    return catmullRomOfLanes(cz.frac, z);
}

__attribute__((target("avx2"))) double valueAtQuads(const LatticeTables &t, double x, double y, double z) {
    return valueAtQuadsInline(t, splitOnceFloor(x), splitOnceFloor(y), splitOnceFloor(z));
}
#endif

[[gnu::always_inline]] inline double gradientAt(const LatticeTables &t, const Split &cx, const Split &cy,
                                                const Split &cz) {
    const double fx0 = cx.frac, fx1 = fx0 - 1.0, wx = fx0 * fx0 * (3.0 - 2.0 * fx0);
    const double fy0 = cy.frac, fy1 = fy0 - 1.0, wy = fy0 * fy0 * (3.0 - 2.0 * fy0);
    const double fz0 = cz.frac, fz1 = fz0 - 1.0, wz = fz0 * fz0 * (3.0 - 2.0 * fz0);
    const Lanes dx{fx0, fx1};
    const double fy[2] = {fy0, fy1}, fz[2] = {fz0, fz1};

    // Corners (0, j, k) and (1, j, k) side by side: their tables entries are neighbours.
    // Offsets folded into base pointers once, so each corner costs one index addition.
    const int32_t *layers = &t.perm[kBias + cz.cell], *rows = &t.perm[kBias + cy.cell];
    const double *gx = &t.gx[kBias + cx.cell], *gy = &t.gy[kBias + cx.cell], *gz = &t.gz[kBias + cx.cell];
    Lanes corner[2][2]; // [j][k]
    for (int k = 0; k < 2; ++k) {
        const int32_t pz = layers[k];
        for (int j = 0; j < 2; ++j) {
            const int32_t n = rows[j + pz];
            corner[j][k] = loadLanes(gx + n) * dx + loadLanes(gy + n) * splat(fy[j]) + loadLanes(gz + n) * splat(fz[k]);
        }
    }
    // Blend along x with lanes {k = 0, k = 1}, then along y, then along z.
    const Lanes w = splat(wx);
    const Lanes p0 = lowLanes(corner[0][0], corner[0][1]), p1 = highLanes(corner[0][0], corner[0][1]);
    const Lanes q0 = lowLanes(corner[1][0], corner[1][1]), q1 = highLanes(corner[1][0], corner[1][1]);
    const Lanes p = p0 + w * (p1 - p0);
    const Lanes q = q0 + w * (q1 - q0);
    const Lanes su = p + splat(wy) * (q - p);
    return lerp(wz, su[0], su[1]);
}

} // namespace

double valueNoise(double x, double y, double z) {
    const LatticeTables &t = latticeTables();
#if HALORIM_LATTICE_QUADS
    if (t.quads)
        return valueAtQuads(t, x, y, z);
#endif
    return valueAt(t, splitOnce(x), splitOnce(y), splitOnce(z));
}

bool valueNoiseHasFourLanes() { return latticeTables().quads; }

double valueNoiseTwoLanes(double x, double y, double z) {
    return valueAt(latticeTables(), splitOnce(x), splitOnce(y), splitOnce(z));
}

double valueNoiseFourLanes(double x, double y, double z) { return valueNoise(x, y, z); }

namespace {
#if HALORIM_LATTICE_QUADS
// gradientAt compiled for AVX2 (three-operand instructions; the same operations).
__attribute__((target("avx2"))) double gradientAtAvx2(const LatticeTables &t, double x, double y, double z) {
    return gradientAt(t, splitOnceFloor(x), splitOnceFloor(y), splitOnceFloor(z));
}
#endif
} // namespace

double gradientNoise(double x, double y, double z) {
    const LatticeTables &t = latticeTables();
#if HALORIM_LATTICE_QUADS
    if (t.quads)
        return gradientAtAvx2(t, x, y, z);
#endif
    return gradientAt(t, splitOnce(x), splitOnce(y), splitOnce(z));
}

namespace {

[[gnu::always_inline]] inline double compositeOfSplits(const LatticeTables &t, const Split &cx, const Split &cy,
                                                       const Split &cz) {
    const double v = valueAt(t, cx, cy, cz) * 0.3;
    return gradientAt(t, cx, cy, cz) * 0.7 + v;
}

[[gnu::always_inline]] inline double compositeAt(const LatticeTables &t, double x, double y, double z) {
    return compositeOfSplits(t, splitOnce(x), splitOnce(y), splitOnce(z));
}

#if HALORIM_LATTICE_FLOOR
__attribute__((target("sse4.1"))) double compositeAtFloor(const LatticeTables &t, double x, double y, double z) {
    return compositeOfSplits(t, splitOnceFloor(x), splitOnceFloor(y), splitOnceFloor(z));
}
#endif

// The two-lane composite this processor takes.
[[gnu::always_inline]] inline double compositeTwoLanesAt(const LatticeTables &t, double x, double y, double z) {
#if HALORIM_LATTICE_FLOOR
    if (t.floors)
        return compositeAtFloor(t, x, y, z);
#endif
    return compositeAt(t, x, y, z);
}

#if HALORIM_LATTICE_QUADS
// The same code compiled for AVX2 as a whole, so its two-lane parts use three-operand
// instructions too (fewer register copies); the operations are the same.
__attribute__((target("avx2"))) double compositeAtAvx2(const LatticeTables &t, double x, double y, double z) {
    const Split cx = splitOnceFloor(x), cy = splitOnceFloor(y), cz = splitOnceFloor(z);
    // Inlined here: the splits stay in registers rather than passing through memory to a call.
    const double v = valueAtQuadsInline(t, cx, cy, cz) * 0.3;
    return gradientAt(t, cx, cy, cz) * 0.7 + v;
}
#endif

} // namespace

#ifdef HALORIM_COUNT_NOISE_CALLS
thread_local unsigned long compositeNoiseCalls = 0;
#endif

double compositeNoise(double x, double y, double z) {
#ifdef HALORIM_COUNT_NOISE_CALLS
    ++compositeNoiseCalls;
#endif
    const LatticeTables &t = latticeTables();
#if HALORIM_LATTICE_QUADS
    if (t.quads)
        return compositeAtAvx2(t, x, y, z);
#endif
    return compositeTwoLanesAt(t, x, y, z);
}

bool latticeHasFloor() { return latticeTables().floors; }

double compositeNoiseTwoLanes(double x, double y, double z) { return compositeAt(latticeTables(), x, y, z); }

double compositeNoiseTwoLanesFloor(double x, double y, double z) {
    return compositeTwoLanesAt(latticeTables(), x, y, z);
}

} // namespace halorim
