#include "noise/octave_weights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "noise/portable_math.h"

namespace halorim {

double *OctaveWeights::allocateWeights(std::size_t count) { return new (std::nothrow) double[count]; }

OctaveWeights OctaveWeights::build(double H, double lacunarity, int octaves, Allocator allocate) {
    OctaveWeights w;
    w.H = H;
    w.lacunarity = lacunarity;
    // count + 1 weights for count octaves, in 64 bits so that INT_MAX cannot overflow; a bounded
    // array keeps a huge first count from asking for gigabytes (the rest is computed on demand).
    const int64_t wanted = std::max<int64_t>(octaves, 0) + 1;
    const auto n = static_cast<int>(std::min<int64_t>(wanted, kMaxStored));
    double *weights = allocate(static_cast<std::size_t>(n));
    if (weights == nullptr)
        return w;

    double frequency = 1.0;
    for (int i = 0; i < n; ++i) {
        weights[i] = portablePow(frequency, -H);
        frequency *= lacunarity;
    }
    w.stored = weights;
    w.storedCount = n;
    w.nextFrequency = frequency;
    return w;
}

double OctaveWeightReader::next() {
    if (i_ < w_.storedCount)
        return w_.stored[i_++];
    const double weight = portablePow(frequency_, -w_.H);
    frequency_ *= w_.lacunarity;
    return weight;
}

} // namespace halorim
