// The noise is the same function of position on every build, bit for bit. These checksums were
// taken from the native x86-64 build and agree with the 32-bit Windows build (SSE2, run under
// Wine); an x87 build or a compiler allowed to fuse multiply-adds changes them. The portable
// maths they rest on is correctly rounded, so any correct implementation of it keeps them.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/shaping.h"
#include "noise/sparse.h"

namespace halorim {
namespace {

// FNV-1a over the bytes of each double, low byte first.
class BitHash {
public:
    void add(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            h_ ^= (bits >> (8 * i)) & 0xFF;
            h_ *= 1099511628211ull;
        }
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 1469598103934665603ull;
};

TEST(NoiseBits, TablesAreTheSameOnEveryBuild) {
    BitHash h;
    for (double v : valueTable())
        h.add(v);
    EXPECT_EQ(h.value(), 0x8edfcaecee298701ull) << "valueTable";
    for (const Gradient &g : gradientTable()) {
        h.add(g.x);
        h.add(g.y);
        h.add(g.z);
    }
    EXPECT_EQ(h.value(), 0xeab322afb11d98e7ull) << "gradientTable";
    for (const Impulse &p : impulseTable()) {
        h.add(p.x);
        h.add(p.y);
        h.add(p.z);
        h.add(p.weight);
    }
    for (int i = 0; i < kKernelSamples; ++i)
        h.add(convolutionKernel(i / 100.0));
    EXPECT_EQ(h.value(), 0x423ee87e26f29e0full) << "impulse and kernel tables";
}

TEST(NoiseBits, NoiseValuesAreTheSameOnEveryBuild) {
    BitHash h;
    double x = -37.3, y = 11.1, z = 0.77;
    for (int i = 0; i < 2000; ++i) {
        h.add(valueNoise(x, y, z));
        h.add(gradientNoise(x, y, z));
        h.add(compositeNoise(x, y, z));
        if (i % 10 == 0)
            h.add(sparseConvolutionNoise(x, y, z));
        h.add(gain(0.7, x - std::floor(x)));
        x += 0.731;
        y -= 0.377;
        z += 1.913;
    }
    // These are the first calls of the fractal sums in this executable, so they fix the weights.
    h.add(fbm(0.3, 0.4, 0.5, 1, 2, 8));
    h.add(heteroTerrain(0.3, 0.4, 0.5, 0.8, 2.1, 8, 0.7));
    h.add(hybridMultifractal(0.3, 0.4, 0.5, 0.8, 2.1, 8, 0.7));
    h.add(ridgedMultifractal(0.3, 0.4, 0.5, 0.8, 2.1, 8, 1, 2));
    EXPECT_EQ(h.value(), 0xcddc305d23b8b87eull);
}

} // namespace
} // namespace halorim
