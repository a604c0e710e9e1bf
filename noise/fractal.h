// Fractal sums of compositeNoise.
//
// Every octave samples compositeNoise at the caller's point scaled by lacunarity once more than
// the octave before (repeated multiplication: octave i sees p * lacunarity^i). Exactly `octaves`
// octaves are taken; heteroTerrain, hybridMultifractal and ridgedMultifractal always take the
// first one, even for a count below 1.
//
//   fbm(x, y, z, H, lacunarity, octaves)
//       sum of sample_i * w[i]; 0 for no octaves.
//   multifractal(x, y, z, H, lacunarity, octaves, offset)
//       product of sample_i * offset; 1 for no octaves. Keeps no weights: H is unused.
//   heteroTerrain(x, y, z, H, lacunarity, octaves, offset)
//       v = sample_0 + offset, then v += (sample_i + offset) * w[i] * v.
//   hybridMultifractal(x, y, z, H, lacunarity, octaves, offset)
//       r = (sample_0 + offset) * w[0], each further octave adding min(weight, 1) * signal_i,
//       weight being the running product of the signals.
//   ridgedMultifractal(x, y, z, H, lacunarity, octaves, offset, gainFactor)
//       signal_i = (offset - |sample_i|)^2, times clamp(signal_{i-1} * gainFactor, 0, 1) from the
//       second octave on; the sum of signal_i * w[i] (signal_0 unweighted).
//
// Weights: w[i] = (lacunarity^i)^-H with the H and lacunarity of that function's FIRST call, fixed
// for the life of the module (fbm, heteroTerrain, hybridMultifractal and ridgedMultifractal each
// keep their own). Later calls may pass other values; only their lacunarity still scales the
// point. Octaves beyond the first call's count + 1 continue the same weight sequence (see
// octave_weights.h); the first call's weights never change. Each weights set is computed once,
// thread-safely, even when several threads make the first call together (one of them decides).
//
// Coordinates that are NaN, infinite or grow past 2^31 while scaling are handled as in lattice.h.
#pragma once

namespace halorim {

double fbm(double x, double y, double z, double H, double lacunarity, int octaves);
double multifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double heteroTerrain(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double hybridMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double ridgedMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset,
                          double gainFactor);

} // namespace halorim
