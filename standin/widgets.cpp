/*
 * Turns a control's type, value and ghosted state into rectangles and text on a Raster. controlBox
 * gives the rectangle a control covers and drawControl paints it, both starting from the control's
 * x and y and the measured label. They work out the same offsets separately for most types, so a
 * changed width or gap has to be changed in both. Neither alters the control.
 */
#include "standin/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace standin {

namespace {

constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kGhostInk{150, 150, 150};
constexpr Rgb kField{255, 255, 255};
constexpr Rgb kGhostField{215, 215, 215};
constexpr Rgb kLight{240, 240, 240};
constexpr Rgb kShade{110, 110, 110};
constexpr Rgb kKnob{70, 90, 150};
// Fields are drawn one pixel down and 16 high, which leaves a pixel free above and below in a row.
constexpr int64_t kRowHeight = 18;
constexpr int64_t kGap = 4;
constexpr int64_t kNumberField = 36;
constexpr int64_t kVectorField = 62;
constexpr int64_t kPopupField = 70;
constexpr int64_t kCheck = 13;

// The gap belongs to the label, so an unlabelled control starts right at its x.
int64_t labelWidth(const Control &c, const Font &font) { return c.label.empty() ? 0 : font.measure(c.label) + kGap; }

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The track is one pixel long per unit of the range's width. The union member is read only when
// kind says it holds a range, and a negative width counts as 0.
int32_t rangeSpan(const Control &c) { return c.desc.kind == VALUE_RANGE ? std::max(c.desc.u.range.width, 0) : 0; }

// A sunken field with text centred vertically.
void field(Raster &r, const Font &font, int64_t x, int64_t y, int64_t w, const std::string &text, bool ghosted) {
    r.fill(x, y, w, kRowHeight - 2, ghosted ? kGhostField : kField);
    // Shade in the light's place makes the bevel look sunken; the button passes them the other way
    // round to look raised.
    r.bevel(x, y, w, kRowHeight - 2, 1, kShade, kLight);
    font.draw(r, text, x + 3, y + (kRowHeight - 2 - font.lineHeight()) / 2, ghosted ? kGhostInk : kInk);
}

void track(Raster &r, const Control &c, int64_t x, int64_t y, int64_t w) {
    r.fill(x, y + 6, w, 4, c.ghosted ? kGhostField : kShade);
    const int32_t lo = c.desc.u.range.min, hi = c.desc.u.range.max;
    // Converted to double before subtracting, so far-apart limits cannot overflow int32. An empty
    // or reversed range puts the knob at the left end instead of dividing by zero.
    const double f = hi > lo ? (static_cast<double>(c.integer) - lo) / (static_cast<double>(hi) - lo) : 0.0;
    // The knob is 6 wide, so its left edge travels over w - 6 pixels. With limits 0 and 100, value
    // 25 and w = 106, f is 0.25 and the knob starts 25 pixels in. The clamp holds a value outside
    // the limits at one end.
    const int64_t knob = x + static_cast<int64_t>(std::lround(std::clamp(f, 0.0, 1.0) * static_cast<double>(w - 6)));
    r.fill(knob, y + 1, 6, kRowHeight - 4, c.ghosted ? kGhostInk : kKnob);
}

} // namespace

Box controlBox(const Control &c, const Font &font) {
    const int64_t lw = labelWidth(c, font);
    const int64_t textW = font.measure(c.label);
    if (c.type == CONTROL_SLIDER)
        return {c.x, c.y, lw + rangeSpan(c) + kGap + kNumberField, kRowHeight};
    if (c.type == CONTROL_MINI_SLIDER)
        return {c.x, c.y, lw + kNumberField + kGap + rangeSpan(c), kRowHeight};
    if (c.type == CONTROL_BOOL)
        return {c.x, c.y, kCheck + kGap + textW, kRowHeight};
    if (c.type == CONTROL_BUTTON)
        return {c.x, c.y, textW + 12, kRowHeight + 2};
    // Three fields with two gaps of 2 between them: 3 * 62 + 4 = 190 pixels after the label.
    if (c.type == CONTROL_FVEC)
        return {c.x, c.y, lw + 3 * kVectorField + 2 * 2, kRowHeight};
    if (c.type == CONTROL_POPUP)
        return {c.x, c.y, lw + kPopupField, kRowHeight};
    if (c.type == CONTROL_AREA) {
        // A control without an area description gets no drawing area, just the 6 by 6 border.
        const int64_t w = c.desc.kind == VALUE_AREA ? c.desc.u.area.width : 0;
        const int64_t h = c.desc.kind == VALUE_AREA ? c.desc.u.area.height : 0;
        // A 3-pixel sunken border round the drawing area, which starts 13, 6 in.
        return {c.x + lw + 10, c.y + 3, std::max<int64_t>(w, 0) + 6, std::max<int64_t>(h, 0) + 6};
    }
    return {c.x, c.y, textW, kRowHeight};
}

void drawControl(const Control &c, Raster &r, const Font &font) {
    const Rgb ink = c.ghosted ? kGhostInk : kInk;
    const int64_t lw = labelWidth(c, font);
    const int64_t textY = c.y + (kRowHeight - font.lineHeight()) / 2;
    const Box box = controlBox(c, font);
    auto label = [&] {
        if (!c.label.empty())
            font.draw(r, c.label, c.x, textY, ink);
    };

    if (c.type == CONTROL_SLIDER) {
        label();
        track(r, c, c.x + lw, c.y, rangeSpan(c));
        field(r, font, c.x + lw + rangeSpan(c) + kGap, c.y + 1, kNumberField, std::to_string(c.integer), c.ghosted);
    } else if (c.type == CONTROL_MINI_SLIDER) {
        label();
        field(r, font, c.x + lw, c.y + 1, kNumberField, std::to_string(c.integer), c.ghosted);
        track(r, c, c.x + lw + kNumberField + kGap, c.y, rangeSpan(c));
    } else if (c.type == CONTROL_BOOL) {
        const int64_t by = c.y + (kRowHeight - kCheck) / 2;
        r.fill(c.x, by, kCheck, kCheck, c.ghosted ? kGhostField : kField);
        r.bevel(c.x, by, kCheck, kCheck, 1, kShade, kLight);
        if (c.integer != 0) // a tick
            for (int64_t i = 0; i < 7; ++i) {
                // The stroke goes down for four columns and up for three: py - by runs 6, 7, 8, 9,
                // 8, 7, 6.
                const int64_t px = c.x + 3 + i, py = by + (i < 3 ? 6 + i : 10 - (i - 2));
                r.fill(px, py - 1, 1, 2, ink);
            }
        font.draw(r, c.label, c.x + kCheck + kGap, textY, ink);
    } else if (c.type == CONTROL_BUTTON) {
        r.fill(box.x, box.y, box.w, box.h, kPanelGrey);
        r.bevel(box.x, box.y, box.w, box.h, 2, kLight, kShade);
        font.draw(r, c.label, box.x + 6, box.y + (box.h - font.lineHeight()) / 2, ink);
    } else if (c.type == CONTROL_FVEC) {
        label();
        for (int i = 0; i < 3; ++i)
            field(r, font, c.x + lw + i * (kVectorField + 2), c.y + 1, kVectorField,
                  number(c.vector[static_cast<size_t>(i)]), c.ghosted);
    } else if (c.type == CONTROL_POPUP) {
        label();
        // A negative value shows the first item, and one past the end of the list shows an empty
        // field instead of reading outside items.
        const size_t i = static_cast<size_t>(std::max(c.integer, 0));
        field(r, font, c.x + lw, c.y + 1, kPopupField, i < c.items.size() ? c.items[i] : "", c.ghosted);
        const int64_t ax = c.x + lw + kPopupField - 12, ay = c.y + 7;
        // Rows of 7, 5, 3 and 1 pixels, each starting one further right, narrow to a point.
        for (int64_t k = 0; k < 4; ++k) // a down arrow
            r.fill(ax + k, ay + k, 7 - 2 * k, 1, ink);
    } else if (c.type == CONTROL_AREA) {
        // Only the border: the draw hook paints inside, and a repaint must not wipe that.
        r.bevel(box.x, box.y, box.w, box.h, 3, kShade, kLight);
    } else {
        // Other types show only their label, matching the last case of controlBox.
        label();
    }
}

} // namespace standin
