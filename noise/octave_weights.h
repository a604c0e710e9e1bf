// Octave weights of the fractal sums, fixed by each sum's first call.
//
//   OctaveWeights::build(H, lacunarity, octaves[, allocate])
//       Weights 0..max(octaves, 0): weight i = portablePow(frequency_i, -H), frequency_0 = 1 and each
//       next frequency the previous times lacunarity (repeated multiplication, not pow). Weight 0
//       is always 1. At most kMaxStored weights are kept in an array allocated once and never
//       freed; if the allocation fails none are kept.
//   OctaveWeightReader r(weights); r.next()
//       Weights 0, 1, 2, ... in order, for any number of octaves: past the stored array the
//       frequencies continue from the first call's H and lacunarity, so every weight is the one a
//       large enough array would have held, bit for bit, and the stored ones never change.
//       A failed allocation therefore costs speed only (one pow per octave), never a value.
#pragma once

#include <cstddef>

namespace halorim {

struct OctaveWeights {
    static constexpr int kMaxStored = 1024;
    using Allocator = double *(*)(std::size_t count);

    static double *allocateWeights(std::size_t count);
    static OctaveWeights build(double H, double lacunarity, int octaves, Allocator allocate = allocateWeights);

    const double *stored = nullptr;
    int storedCount = 0;
    double H = 0.0;
    double lacunarity = 1.0;
    double nextFrequency = 1.0; // frequency of weight storedCount
};

class OctaveWeightReader {
public:
    explicit OctaveWeightReader(const OctaveWeights &w) : w_(w), frequency_(w.nextFrequency) {}

    double next();

private:
    const OctaveWeights &w_;
    int i_ = 0;
    double frequency_;
};

} // namespace halorim
