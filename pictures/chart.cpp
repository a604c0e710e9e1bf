/*
 * Draws edge-strength curves, their zones and a legend into one raster picture. The layout is
 * fixed first: the space above the plot depends on how many curves there are, and the resulting
 * Frame then turns every axis value and strength into pixels. Painting goes from back to front, so
 * the order of the steps is the layering: zones, grid, axes, spreads, medians, plain curves,
 * legend. Spreads are filled column by column from values interpolated between a curve's rows,
 * while lines join the rows themselves through a StrokeMask. A single curve gets shaded zones with
 * labels; any other number gets bars above the plot instead.
 */
#include "pictures/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "standin/font.h"

namespace pictures {

namespace {

using standin::Raster;
using standin::Rgb;

constexpr Rgb kInk{40, 40, 44};
constexpr Rgb kGrid{226, 228, 232};
constexpr Rgb kFineGrid{240, 241, 244};
constexpr Rgb kBand{252, 229, 180};
constexpr Rgb kFalloff{214, 229, 250};
constexpr Rgb kLimit{120, 120, 128};
constexpr Rgb kPalette[] = {{214, 84, 22},  {30, 98, 196},  {36, 146, 72},
                            {150, 64, 170}, {150, 110, 30}, {20, 150, 160}};
constexpr int kLegendWidth = 270;

// t = 0 gives a and t = 1 gives b. Keep t within 0..1, since a result outside 0..255 would not
// survive the cast to a byte. The subtraction is done in int, so a darker b works too.
Rgb mix(Rgb a, Rgb b, double t) {
    auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// A curve's own colour, else the palette's; one lighter than this (luma of 255) is mixed toward
// the ink until it reads on the white chart (white itself becomes a mid grey).
constexpr double kLightestLuma = 170.0;

// A curve with no colour of its own takes the palette entry of its position among all curves, so
// the seventh curve repeats the first one's colour. Spreads, strokes, bars and legend all ask here
// with the same index, which keeps them matching.
Rgb curveColour(const std::vector<StrengthCurve> &curves, size_t i) {
    if (i >= curves.size() || !curves[i].colour)
        return kPalette[i % std::size(kPalette)];
    const auto &c = *curves[i].colour;
    const Rgb own{c[0], c[1], c[2]};
    const double luma = 0.299 * own.r + 0.587 * own.g + 0.114 * own.b;
    if (luma <= kLightestLuma)
        return own;
    const double inkLuma = 0.299 * kInk.r + 0.587 * kInk.g + 0.114 * kInk.b;
    // The weight brings the luma down to the limit. White has luma 255 and the ink about 40.5, so
    // t = 85 / 214.5 = 0.396 and the result is 170, 170, 171. The divisor stays positive because
    // luma is above 170 here.
    return mix(own, kInk, (luma - kLightestLuma) / (luma - inkLuma));
}

std::string number(double v, int digits = 3) {
    // A tiny negative rounding error would otherwise print as "-0".
    if (std::fabs(v) < 5e-10)
        v = 0.0;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    std::string s(buf, r.ptr);
    // 0.350 reads better as 0.35, 20.000 as 20.
    if (s.find('.') != std::string::npos) {
        // Only text with a decimal point is stripped, or a plain 20 would turn into 2. The search
        // stops at the point at the latest, and the point is then dropped if nothing follows it.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

// Coverage of anti-aliased strokes, kept as the largest coverage per pixel so joints between
// short segments are not painted twice.
class StrokeMask {
public:
    StrokeMask(int w, int h) : w_(w), h_(h), a_(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f) {}
    // Coverage falls from 1 to 0 over one pixel across the stroke's edge: with halfWidth 1.4 a
    // pixel centre up to 0.9 from the line is fully covered, and one 1.9 away is not covered at
    // all. The box is padded by more than that reach and cut to the mask, so the indices stay in
    // range and a segment wholly outside costs nothing.
    void segment(double ax, double ay, double bx, double by, double halfWidth) {
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - halfWidth - 1)));
        const int x1 = std::min(w_ - 1, static_cast<int>(std::ceil(std::max(ax, bx) + halfWidth + 1)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - halfWidth - 1)));
        const int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(std::max(ay, by) + halfWidth + 1)));
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5 - ax, py = y + 0.5 - ay;
                // Position of the nearest point along the segment. The clamp rounds the ends, so
                // consecutive segments join without gaps; a segment of zero length becomes a dot
                // instead of dividing by zero.
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                const double d = std::hypot(px - t * dx, py - t * dy);
                const auto c = static_cast<float>(std::clamp(halfWidth + 0.5 - d, 0.0, 1.0));
                float &a = a_[static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)];
                a = std::max(a, c);
            }
    }
    // Call this once, after all segments of a stroke: each pixel is then blended a single time
    // with its largest coverage.
    void paint(Raster &r, Rgb colour) const {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (const float a = a_[static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)];
                    a > 0)
                    r.blend(x, y, colour, static_cast<uint8_t>(std::lround(a * 255)));
    }

private:
    int w_, h_;
    std::vector<float> a_;
};

// The plot's rectangle in pixels and its scales. Axis values run from 0 to uMax, left to right;
// strength runs from 0 at the bottom to 1 at the top, so a larger strength has a smaller y.
struct Frame {
    int left, right, top, bottom;
    double uMax;
    bool overAngle;
    double x(double u) const { return left + u / uMax * (right - left); }
    double y(double v) const { return bottom - v * (bottom - top); }
};

double axisValue(const StrengthRow &row, bool overAngle) { return overAngle ? row.angle : row.cosine; }
// The cosine is that of view ray and normal, so the angle from the silhouette is its arcsine: 0
// gives 0 degrees, 0.5 gives 30 and 1 gives 90. The clamp keeps limits beyond 1 from becoming NaN,
// but only over the angle; on the cosine axis the value passes through unchanged and callers bound
// it themselves.
double limitValue(double cosine, bool overAngle) {
    return overAngle ? std::asin(std::clamp(cosine, 0.0, 1.0)) * 180.0 / 3.14159265358979323846 : cosine;
}

// A row member linearly between the samples around axis value u.
template <class Member> double valueAt(const StrengthCurve &c, bool overAngle, double u, Member m) {
    const auto &rows = c.rows;
    auto it = std::lower_bound(rows.begin(), rows.end(), u,
                               [overAngle](const StrengthRow &r, double v) { return axisValue(r, overAngle) < v; });
    if (it == rows.begin())
        return (*it).*m;
    if (it == rows.end())
        return rows.back().*m;
    const StrengthRow &b = *it, &a = *(it - 1);
    const double ua = axisValue(a, overAngle), ub = axisValue(b, overAngle);
    const double t = ub > ua ? (u - ua) / (ub - ua) : 1.0;
    return a.*m + (b.*m - a.*m) * t;
}

void fillBetween(Raster &r, const Frame &f, const StrengthCurve &c, double StrengthRow::*lo, double StrengthRow::*hi,
                 Rgb colour, uint8_t coverage) {
    // Each column is sampled at its pixel centre. The rows are rounded outward and both ends are
    // included, so the fill stays visible where lo and hi meet.
    for (int x = f.left; x < f.right; ++x) {
        const double u = (x + 0.5 - f.left) / (f.right - f.left) * f.uMax;
        const double y0 = f.y(valueAt(c, f.overAngle, u, hi)), y1 = f.y(valueAt(c, f.overAngle, u, lo));
        for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::ceil(y1)); ++y)
            r.blend(x, y, colour, coverage);
    }
}

// Dashes follow the length travelled in pixels, so they look alike on flat and steep parts. A
// segment is drawn or skipped whole, judged by the length at its end: 6 is drawn, 8 is skipped, 12
// starts the next dash. Samples must therefore lie close together for the pattern to show. Fewer
// than two rows draw nothing.
void stroke(Raster &r, const Frame &f, const StrengthCurve &c, double StrengthRow::*m, Rgb colour, double halfWidth,
            bool dashed) {
    StrokeMask mask(r.width(), r.height());
    double run = 0;
    for (size_t i = 1; i < c.rows.size(); ++i) {
        const double ax = f.x(axisValue(c.rows[i - 1], f.overAngle)), ay = f.y(c.rows[i - 1].*m);
        const double bx = f.x(axisValue(c.rows[i], f.overAngle)), by = f.y(c.rows[i].*m);
        run += std::hypot(bx - ax, by - ay);
        if (!dashed || std::fmod(run, 12.0) < 7.0)
            mask.segment(ax, ay, bx, by, halfWidth);
    }
    mask.paint(r, colour);
}

std::string zoneText(const char *name, double lo, double hi, bool overAngle) {
    return std::string(name) + " " + number(limitValue(lo, overAngle), overAngle ? 1 : 3) + " to " +
           number(limitValue(hi, overAngle), overAngle ? 1 : 3) + (overAngle ? " deg" : "");
}

// Shortens text with "..." until it fits.
std::string fitted(const standin::Font &font, std::string text, int width) {
    if (font.measure(text) <= width)
        return text;
    // Stops at empty text, so a width too small even for the dots still returns "...".
    while (!text.empty() && font.measure(text + "...") > width)
        text.pop_back();
    return text + "...";
}

void dashedVertical(Raster &r, int x, int top, int bottom, Rgb colour) {
    for (int y = top; y < bottom; ++y)
        if ((y - top) % 6 < 3)
            r.plot(x, y, colour);
}

} // namespace

Raster drawStrengthChart(const std::vector<StrengthCurve> &curves, const ChartOptions &options) {
    Raster r(options.width, options.height, {255, 255, 255});
    const standin::Font text(13), small(11), heading(17);
    const bool single = curves.size() == 1;
    // Above the plot: a zone bar per curve, or a single curve's zone labels, one row each, where
    // no curve runs (a curve at full strength runs along the plot's top edge).
    const int labelRows =
        single ? (curves[0].limits.start <= 1.0) + (curves[0].limits.hasFalloff() && curves[0].limits.inner < 1.0) : 0;
    const int strips = single ? labelRows * (text.lineHeight() + 2) + (labelRows > 0 ? 4 : 0)
                              : static_cast<int>(curves.size()) * 10 + 6;
    // The margins hold the strength numbers on the left, the tick numbers and axis text below, and
    // the legend on the right. At a width of 900 the plot runs from 64 to 610 and the legend
    // starts at 634 with 256 pixels for its lines.
    Frame f{64,
            options.width - kLegendWidth - 20,
            44 + strips,
            options.height - 58,
            options.overAngle ? 90.0 : 1.0,
            options.overAngle};
    // This also protects the scales, which divide by the plot's width. The picture returned is
    // plain white.
    if (f.right - f.left < 50 || f.bottom - f.top < 50)
        return r; // too small to draw a chart into; the caller checks the size

    const std::string title = !options.title.empty() ? options.title
                              : options.overAngle    ? "Edge strength over the angle from the silhouette"
                                                     : "Edge strength over the cosine";
    heading.draw(r, title, f.left, 10, kInk);

    // Zones first, under everything else; with several curves each gets a strip above the plot.
    if (single) {
        const ZoneLimits &z = curves[0].limits;
        auto shade = [&](double lo, double hi, Rgb c) {
            const int a = static_cast<int>(std::floor(f.x(limitValue(lo, f.overAngle))));
            // A zone is at least one column wide, however narrow. With the plot from 64 to 610 on
            // the cosine axis, a zone from 0.35 to 0.5 fills columns 255 up to 337. Rounding
            // outward lets neighbours share a column, which the later fall-off takes.
            const int b = std::max(a + 1, static_cast<int>(std::ceil(f.x(limitValue(std::min(hi, 1.0), f.overAngle)))));
            r.fill(std::max(a, f.left), f.top, std::min(b, f.right) - std::max(a, f.left), f.bottom - f.top, c);
        };
        if (z.start <= 1.0)
            shade(z.start, z.inner, kBand);
        if (z.hasFalloff() && z.inner < 1.0)
            shade(z.inner, z.outer, kFalloff);
    } else {
        for (size_t i = 0; i < curves.size(); ++i) {
            const ZoneLimits &z = curves[i].limits;
            const int y = 44 + static_cast<int>(i) * 10;
            auto bar = [&](double lo, double hi, Rgb c) {
                const int a = static_cast<int>(std::floor(f.x(limitValue(std::min(lo, 1.0), f.overAngle))));
                const int b =
                    std::max(a + 2, static_cast<int>(std::ceil(f.x(limitValue(std::min(hi, 1.0), f.overAngle)))));
                // A zone that starts beyond cosine 1 gets no bar; the clamped values above would
                // put it at the right edge.
                if (lo <= 1.0)
                    r.fill(a, y, std::min(b, f.right) - a, 7, c);
            };
            bar(z.start, z.inner, curveColour(curves, i));
            if (z.hasFalloff())
                bar(z.inner, z.outer, mix(curveColour(curves, i), {255, 255, 255}, 0.6));
        }
    }

    // Grid, ticks and their numbers.
    const int xTicks = options.overAngle ? 9 : 10;
    for (int i = 0; i <= xTicks; ++i) {
        const double u = f.uMax * i / xTicks;
        const int x = static_cast<int>(std::lround(f.x(u)));
        // Blended rather than filled, so the zone colours beneath show through.
        for (int y = f.top; y < f.bottom; ++y)
            r.blend(x, y, kFineGrid, 150);
        r.fill(x, f.bottom, 1, 5, kInk);
        const std::string label = number(u, 2);
        small.draw(r, label, x - small.measure(label) / 2, f.bottom + 7, kInk);
    }
    for (int i = 0; i <= 4; ++i) {
        const double v = i / 4.0;
        const int y = static_cast<int>(std::lround(f.y(v)));
        for (int x = f.left; x < f.right; ++x)
            r.blend(x, y, kGrid, 170);
        r.fill(f.left - 5, y, 5, 1, kInk);
        const std::string label = number(v, 2);
        small.draw(r, label, f.left - 9 - small.measure(label), y - small.lineHeight() / 2, kInk);
    }
    // Drawn after the grid to cover its lines at zero; the extra pixel closes the corner.
    r.fill(f.left, f.top, 1, f.bottom - f.top + 1, kInk);
    r.fill(f.left, f.bottom, f.right - f.left + 1, 1, kInk);
    text.draw(r, "strength", 8, f.top - text.lineHeight() - 2, kInk);

    const std::string xLabel = options.overAngle
                                   ? "angle from the silhouette, degrees (0 = outline, 90 = facing the viewer)"
                                   : "cosine of view ray and normal (0 = outline, 1 = facing the viewer)";
    // Centred under the plot, but never off the picture's left edge (a narrow chart).
    text.draw(r, xLabel, std::max(8, (f.left + f.right - text.measure(xLabel)) / 2), f.bottom + 26, kInk);

    // Limits of a single curve's zones: dashed lines, and labels above the plot from each
    // zone's start.
    if (single) {
        const ZoneLimits &z = curves[0].limits;
        int row = 0;
        auto label = [&](const std::string &s, double lo) {
            int x = static_cast<int>(f.x(limitValue(std::min(lo, 1.0), f.overAngle))) + 3;
            // Moves a label left when its zone starts near the right edge, so that the text ends
            // inside the plot.
            x = std::min(x, f.right - 4 - text.measure(s));
            text.draw(r, s, x, 40 + row++ * (text.lineHeight() + 2), kInk);
        };
        // Limits beyond cosine 1 lie off the axis and get no line.
        for (double limit : {z.start, z.inner, z.outer})
            if (limit <= 1.0 && (limit != z.outer || z.hasFalloff()))
                dashedVertical(r, static_cast<int>(std::lround(f.x(limitValue(limit, f.overAngle)))), f.top, f.bottom,
                               kLimit);
        if (z.start <= 1.0)
            label(zoneText("band", z.start, z.inner, f.overAngle), z.start);
        if (z.hasFalloff() && z.inner < 1.0)
            label(zoneText("fall-off", z.inner, z.outer, f.overAngle), z.inner);
    }

    // Spreads, then medians, then the plain curves on top.
    for (size_t i = 0; i < curves.size(); ++i)
        if (curves[i].rough()) {
            fillBetween(r, f, curves[i], &StrengthRow::min, &StrengthRow::max, curveColour(curves, i), 60);
            fillBetween(r, f, curves[i], &StrengthRow::p10, &StrengthRow::p90, curveColour(curves, i), 90);
        }
    // A loop of its own, so that no curve's spread covers another curve's median.
    for (size_t i = 0; i < curves.size(); ++i)
        if (curves[i].rough())
            stroke(r, f, curves[i], &StrengthRow::median, mix(curveColour(curves, i), kInk, 0.35), 0.9, true);
    for (size_t i = 0; i < curves.size(); ++i)
        stroke(r, f, curves[i], &StrengthRow::plain, curveColour(curves, i), 1.4, false);

    // Legend.
    const int lx = f.right + 24, lw = options.width - lx - 10;
    // The legend's cursor, shared by the lambdas below. Swatches paint at the current line without
    // moving it and entry moves on, so a swatch must come before the entry it belongs to.
    int ly = f.top;
    const int step = text.lineHeight() + 5;
    auto swatchLine = [&](Rgb c, double halfWidth, bool dashed) {
        StrokeMask m(r.width(), r.height());
        // Solid is one stroke of 26 pixels; dashed gives 0 to 5, 9 to 14 and 18 to 23.
        for (int s = 0; s < 26; s += dashed ? 9 : 26)
            m.segment(lx + s, ly + step / 2 - 2, lx + std::min(s + (dashed ? 5 : 26), 26), ly + step / 2 - 2,
                      halfWidth);
        m.paint(r, c);
    };
    auto swatchBox = [&](Rgb c, uint8_t coverage) {
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 26; ++x)
                r.blend(lx + x, ly + step / 2 - 7 + y, c, coverage);
    };
    auto entry = [&](const std::string &s, const standin::Font &font, int indent = 34) {
        font.draw(r, fitted(font, s, lw - indent), lx + indent, ly + 1, kInk);
        ly += step;
    };
    for (size_t i = 0; i < curves.size(); ++i) {
        const StrengthCurve &c = curves[i];
        swatchLine(curveColour(curves, i), 1.4, false);
        entry(c.label, text);
        if (!single) {
            entry(zoneText("band", c.limits.start, c.limits.inner, f.overAngle), small);
            entry(c.limits.hasFalloff() ? zoneText("fall-off", c.limits.inner, c.limits.outer, f.overAngle)
                                        : "no fall-off",
                  small);
        }
        if (c.limits.dissolve != 0)
            entry("dissolve " + number(c.limits.dissolve), small);
        ly += 4;
    }
    if (single) {
        swatchBox(kBand, 255);
        entry(zoneText("band", curves[0].limits.start, curves[0].limits.inner, f.overAngle), small);
        if (curves[0].limits.hasFalloff()) {
            swatchBox(kFalloff, 255);
            entry(zoneText("fall-off", curves[0].limits.inner, curves[0].limits.outer, f.overAngle), small);
        }
    } else {
        entry("bars above the plot: each curve's", small, 0);
        entry("band (dark) and fall-off (light)", small, 0);
    }
    // One key for the roughness marks, in the first rough curve's colour.
    const auto rough = std::find_if(curves.begin(), curves.end(), [](const StrengthCurve &c) { return c.rough(); });
    if (rough != curves.end()) {
        const Rgb colour = curveColour(curves, static_cast<size_t>(rough - curves.begin()));
        ly += 8;
        // The number of points is the first rough curve's alone.
        entry("with roughness, over " + std::to_string(rough->positions) + " points:", small, 0);
        swatchLine(colour, 1.4, false);
        entry("solid: roughness off", small);
        swatchLine(mix(colour, kInk, 0.35), 0.9, true);
        entry("dashed: median", small);
        // The inner spread lies over the outer one, so its key needs the coverage of both layers
        // together: 90 + 60 - 21 = 129. Change it along with the two fills above.
        swatchBox(colour, 90 + 60 - 90 * 60 / 255);
        entry("10th to 90th percentile", small);
        swatchBox(colour, 60);
        entry("min to max", small);
    }
    return r;
}

} // namespace pictures
