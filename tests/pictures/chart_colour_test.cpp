// The band chart's curve in a colour of its own (the studio's plot follows the edge colour):
// drawn in it where it reads on the white chart, darkened where it would not.
#include <array>
#include <optional>

#include <gtest/gtest.h>

#include "pictures/chart.h"
#include "pictures/strength.h"

namespace pictures {
namespace {

// A band 0..0.3 at full strength, fading to 0 by 0.6.
StrengthCurve curve(std::optional<std::array<uint8_t, 3>> colour) {
    StrengthCurve c;
    c.limits.start = 0, c.limits.inner = 0.3, c.limits.outer = 0.6, c.limits.falloff = 0.3;
    for (int i = 0; i <= 100; ++i) {
        StrengthRow r;
        r.cosine = i / 100.0;
        r.plain = r.cosine <= 0.3 ? 1.0 : r.cosine <= 0.6 ? (0.6 - r.cosine) / 0.3 : 0.0;
        r.min = r.p10 = r.median = r.p90 = r.max = r.plain;
        c.rows.push_back(r);
    }
    c.colour = colour;
    return c;
}

// Pixels of exactly `colour`.
int count(const standin::Raster &r, standin::Rgb colour) {
    int n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            n += r.at(x, y) == colour;
    return n;
}

TEST(ChartColour, TheCurveTakesItsOwnColourMadeReadable) {
    struct Case {
        const char *name;
        std::optional<std::array<uint8_t, 3>> colour;
        standin::Rgb drawn;
    };
    const Case cases[] = {
        {"palette", std::nullopt, {214, 84, 22}},
        {"blue edge", std::array<uint8_t, 3>{0, 90, 255}, {0, 90, 255}},
        {"black edge", std::array<uint8_t, 3>{0, 0, 0}, {0, 0, 0}},
        // White would vanish on the chart: mixed toward the ink to a luma of 170.
        {"white edge", std::array<uint8_t, 3>{255, 255, 255}, {170, 170, 171}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const standin::Raster chart = drawStrengthChart({curve(c.colour)}, {480, 300, false, ""});
        // The curve's solid run (the band's flat top and its legend swatch) in that colour.
        EXPECT_GT(count(chart, c.drawn), 60);
    }
}

} // namespace
} // namespace pictures
