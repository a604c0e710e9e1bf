#include "noise/fractal.h"

#include <cmath>

#include "noise/lattice.h"
#include "noise/octave_weights.h"

namespace halorim {

namespace {

// The caller's point, sampled and scaled octave by octave.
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
    double signal = sample;
    if (signal < 0.0)
        signal = -signal;
    signal = offset - signal;
    return signal * signal;
}

} // namespace

// Each function's weights are a function-local static: built by whichever call comes first, once,
// while other first callers wait; later calls only pay the guard's acquire load.

double fbm(double x, double y, double z, double H, double lacunarity, int octaves) {
    static const OctaveWeights weights = OctaveWeights::build(H, lacunarity, octaves);
    OctaveWeightReader w(weights);
    OctavePoint p{x, y, z, lacunarity};
    double value = 0.0;
    for (int i = 0; i < octaves; ++i) {
        value = p.sample() * w.next() + value;
        p.scale();
    }
    return value;
}

double multifractal(double x, double y, double z, double /*H*/, double lacunarity, int octaves, double offset) {
    OctavePoint p{x, y, z, lacunarity};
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
    w.next();
    p.scale();
    for (int i = 1; i < octaves; ++i) {
        double increment = (p.sample() + offset) * w.next();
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
        signal = signal * weight;
        result = signal * w.next() + result;
    }
    return result;
}

} // namespace halorim
