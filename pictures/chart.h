// The strength curves drawn as a chart: axes with ticks, the band and fall-off zones shaded
// and labelled with their limits, each curve's spread over object space when roughness is on,
// and a legend beside the plot.
#pragma once

#include <string>
#include <vector>

#include "standin/raster.h"
#include "pictures/strength.h"

namespace pictures {

struct ChartOptions {
    int width = 960;
    int height = 560;
    bool overAngle = false; // x axis in degrees from the silhouette instead of cosine
    std::string title;
};

standin::Raster drawStrengthChart(const std::vector<StrengthCurve> &curves, const ChartOptions &options);

} // namespace pictures
