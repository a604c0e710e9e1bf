// The noise functions as first written: one plain loop per formula, every lattice point hashed
// through the permutation chain, every spline through its clamp and span logic, every kernel
// value through its range checks. Kept here, beside the tests, as the reference the module's fast
// paths must match bit for bit; built only from the pure table builders and portable maths.
#pragma once

namespace halorim::reference {

double valueNoise(double x, double y, double z);
double gradientNoise(double x, double y, double z);
double compositeNoise(double x, double y, double z);
double convolutionKernel(double d);
double sparseConvolutionNoise(double x, double y, double z);

double fbm(double x, double y, double z, double H, double lacunarity, int octaves);
double multifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double heteroTerrain(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double hybridMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset);
double ridgedMultifractal(double x, double y, double z, double H, double lacunarity, int octaves, double offset,
                          double gainFactor);

} // namespace halorim::reference
