// The main panel's draw hook: the maker's notice, frames round the control groups, the edge
// colour swatch, and the band diagram: a round object seen head-on, a ring where the band
// starts, one where it ends and a dotted ring where the fall-off zone ends. The rings follow the
// band sliders, not the stored settings, so the diagram moves before OK.
#include <cmath>

#include "core/settings.h"
#include "core/version.h"
#include "noise/portable_math.h"
#include "panel/controls.h"
#include "panel/hooks.h"
#include "panel/layout.h"

namespace halorim {

namespace {

constexpr int32_t kCentreX = 160;
constexpr int32_t kCentreY = 140;
constexpr double kOutline = 35.0;
constexpr double kAngleFactor = 1.570796; // cosine 0..1 onto a quarter turn
constexpr double kCosineFloor = 0.00001;
constexpr double kAngleLimit = 6.283;
constexpr int32_t kNoticeColour = 4104;

constexpr const char *kNotice[2] = {HALORIM_NAMED " edge shader", "(c) 2026 Halorim developers"};

// Ring radius for a band value v: rings move inward as v grows; from 1 on they sit on the centre.
double ringRadius(double v) {
    double k = portableCos(v * kAngleFactor);
    if (!(k > 0.0)) // also a NaN from an absurd slider value
        k = kCosineFloor;
    return kOutline * std::sqrt(k);
}

// Offset of a ring pixel from the centre; |r| never exceeds the outline radius, so no overflow.
int32_t offset(double r, double f) { return static_cast<int32_t>(std::trunc(r * f)); }

} // namespace

void HALORIM_ABI drawPreview(PanelHandle panel, void *data) {
    auto *ps = static_cast<PanelServices *>(data);
    if (!ps || !ps->drawing)
        return;
    const DrawServices &draw = *ps->drawing;
    const auto *settings = static_cast<const RimSettings *>(ps->clientData);

    // Notice, centred.
    const int32_t noticeY[2] = {465, 480};
    for (int i = 0; i < 2; ++i) {
        const int32_t w = draw.measureText(panel, kNotice[i]);
        draw.writeText(panel, kNotice[i], kNoticeColour, (kPanelWidth - w) / 2, noticeY[i]);
    }

    // Frames: band sliders and swatch, line roughness group, fall-off roughness group.
    for (const Rect &f : kFrames)
        draw.frameBox(panel, 3, f.x, f.y, f.w, f.h);

    if (!settings || !settings->controls)
        return;
    const int32_t r = settings->edgeColor[0], g = settings->edgeColor[1], b = settings->edgeColor[2];
    draw.fillRgb(panel, r, g, b, kSwatchFill.x, kSwatchFill.y, kSwatchFill.w, kSwatchFill.h);

    // Band limits from the sliders.
    const ControlTable &table = *settings->controls;
    auto limit = [&](int e) { return getInteger(table.entries[static_cast<size_t>(e)]) / entryScale(e); };
    const double s = limit(kStartEntry);
    const double w = limit(kWidthEntry);
    const double f = limit(kFalloffEntry);
    const double r1 = ringRadius(s);
    const double r2 = ringRadius(s + w);
    const double r3 = ringRadius(s + w + f);

    // Outline and the two band rings.
    for (double t = 0.0; t < kAngleLimit; t += 0.02) {
        const double c = portableCos(t), sn = portableSin(t);
        draw.plotRgb(panel, 0, 0, 0, kCentreX + offset(kOutline, c), kCentreY + offset(kOutline, sn));
        draw.plotRgb(panel, r, g, b, kCentreX + offset(r1, c), kCentreY + offset(r1, sn));
        draw.plotRgb(panel, r, g, b, kCentreX + offset(r2, c), kCentreY + offset(r2, sn));
    }
    // End of the fall-off zone, dotted.
    for (double t = 0.0; t < kAngleLimit; t += 0.2)
        draw.plotRgb(panel, r, g, b, kCentreX + offset(r3, portableCos(t)), kCentreY + offset(r3, portableSin(t)));
}

} // namespace halorim
