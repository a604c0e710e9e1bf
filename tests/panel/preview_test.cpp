// The main panel's draw hook, checked through the calls it makes on the stand-in draw services.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "panel_fixture.h"

namespace halorim::test {
namespace {

using standin::DrawCall;
using standin::DrawKind;
using Pixel = std::pair<int32_t, int32_t>;

// The plotRgb calls of one paint, split into the passes the diagram is drawn in.
struct Diagram {
    // The three circles have 315 points each and the dots 32; each vector keeps the order in which
    // its pixels were plotted.
    std::vector<DrawCall> outline, ring1, ring2, dots;
};

Diagram diagramOf(const std::vector<DrawCall> &calls) {
    Diagram d;
    std::vector<DrawCall> plots;
    for (const DrawCall &c : calls)
        if (c.kind == DrawKind::PlotRgb)
            plots.push_back(c);
    EXPECT_EQ(plots.size(), 315u * 3 + 32);
    // The circles are drawn together, one point of each per step, so the first 945 calls alternate
    // outline, first ring, second ring: call 4 has remainder 1 and belongs to the first ring.
    // Whatever follows is a dot. The conditional selects the vector itself, not a copy, so
    // push_back lands in the diagram.
    for (size_t i = 0; i < plots.size(); ++i)
        (i >= 945 ? d.dots : i % 3 == 0 ? d.outline : i % 3 == 1 ? d.ring1 : d.ring2).push_back(plots[i]);
    return d;
}

std::vector<Pixel> pixels(const std::vector<DrawCall> &plots) {
    std::vector<Pixel> out;
    // A plotRgb call lists red, green and blue first, so x and y are arguments 3 and 4.
    for (const DrawCall &c : plots)
        out.emplace_back(c.args[3], c.args[4]);
    return out;
}

class PreviewTest : public PanelTest {
protected:
    // The calls of the panel's first paint (on opening) and of the last one.
    std::vector<DrawCall> firstPaint() const { return mainPanel().paintCalls(1); }
    // Paints are numbered from 1; without a number the most recent one is returned.
    std::vector<DrawCall> lastPaint() const { return mainPanel().paintCalls(); }
};

TEST_F(PreviewTest, DefaultPaintDrawsNoticeFramesSwatchThenTheDiagram) {
    run();
    const std::vector<DrawCall> calls = firstPaint();
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0].kind, DrawKind::MeasureText);
    EXPECT_EQ(calls[1].kind, DrawKind::WriteText);
    EXPECT_EQ(calls[2].kind, DrawKind::MeasureText);
    EXPECT_EQ(calls[3].kind, DrawKind::WriteText);
    // Each notice line is measured just before it is written, and the measured width sets its x: a
    // result of 200 gives (340 - 200) / 2 = 70.
    for (int i : {1, 3}) {
        const DrawCall &m = calls[static_cast<size_t>(i - 1)], &w = calls[static_cast<size_t>(i)];
        EXPECT_EQ(w.text, m.text);
        EXPECT_FALSE(w.text.empty());
        EXPECT_EQ(w.args, (std::vector<int32_t>{4104, (340 - m.result) / 2, i == 1 ? 465 : 480}));
    }
    EXPECT_NE(calls[1].text, calls[3].text);
    const std::vector<int32_t> frames[] = {{3, 10, 5, 320, 85}, {3, 10, 195, 320, 100}, {3, 10, 320, 320, 100}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[4 + i].kind, DrawKind::FrameBox);
        EXPECT_EQ(calls[4 + i].args, frames[i]);
    }
    EXPECT_EQ(calls[7].kind, DrawKind::FillRgb);
    EXPECT_EQ(calls[7].args, (std::vector<int32_t>{0, 0, 0, 268, 16, 40, 65}));
    // The exact total, 8 + 945 + 32 = 985, rules out any further drawing call.
    EXPECT_EQ(calls.size(), 8u + 315 * 3 + 32);
}

TEST_F(PreviewTest, DefaultDiagramOutlineRingsAndDots) {
    run();
    const Diagram d = diagramOf(firstPaint());
    const std::vector<Pixel> outline = pixels(d.outline);
    auto [minX, maxX] = std::minmax_element(outline.begin(), outline.end());
    // Starting limits well outside the drawing, so the first pixel replaces both.
    int32_t lowY = 1000, highY = -1000;
    for (const Pixel &p : outline) {
        lowY = std::min(lowY, p.second);
        highY = std::max(highY, p.second);
    }
    // The circle has centre (160, 140) and radius 35, but offsets are truncated towards zero
    // before the centre is added. A point at -34.99 lands on 160 - 34 = 126, not 125, and the
    // vertical range is likewise 106 to 174.
    EXPECT_EQ(minX->first, 126);
    EXPECT_EQ(maxX->first, 195);
    EXPECT_EQ(lowY, 106);
    EXPECT_EQ(highY, 174);
    // Only t = 0 reaches the full radius.
    EXPECT_EQ(outline.front(), Pixel(195, 140));
    EXPECT_EQ(std::count_if(outline.begin(), outline.end(), [](const Pixel &p) { return p.first == 195; }), 1);
    for (const DrawCall &c : d.outline)
        EXPECT_EQ(std::vector<int32_t>(c.args.begin(), c.args.begin() + 3), (std::vector<int32_t>{0, 0, 0}));

    // Start 0: the first band ring covers the outline pixel for pixel, plotted after it.
    EXPECT_EQ(pixels(d.ring1), outline);
    // Width 35, Falloff 0: the band end and the dots share one radius, about 32.318.
    const std::vector<Pixel> ring2 = pixels(d.ring2);
    // A set, because the dots are taken at far fewer points than the ring and only need to fall on
    // some pixel of it.
    const std::set<Pixel> ring2Set(ring2.begin(), ring2.end());
    ASSERT_EQ(d.dots.size(), 32u);
    for (const Pixel &p : pixels(d.dots))
        EXPECT_TRUE(ring2Set.count(p)) << p.first << "," << p.second;
    EXPECT_EQ(ring2.front(), Pixel(160 + 32, 140)); // trunc(32.318)
}

TEST_F(PreviewTest, RingsAtOrBeyondCosineOneSitOnTheCentrePixel) {
    struct Case {
        const char *what;
        double start, width;
        bool ring1Centre, ring2Centre;
    };
    // Start 100 puts the first ring where the cosine reaches zero. Start 60 with Width 60 ends the
    // band at 1.2, where the cosine is about -0.31 and a plain square root would give NaN; the
    // ring must shrink to the centre instead, while the first ring, at 0.6, keeps its size.
    for (const Case c : {Case{"Start 100", 1.0, 0.35, true, true}, Case{"Start 60 Width 60", 0.6, 0.6, false, true}}) {
        SCOPED_TRACE(c.what);
        settings.start = c.start;
        settings.width = c.width;
        run();
        // Every run in this loop adds a panel, so the newest one is taken.
        const Diagram d = diagramOf(panels.panels().back()->paintCalls(1));
        auto allCentre = [](const std::vector<Pixel> &px) {
            return std::all_of(px.begin(), px.end(), [](const Pixel &p) { return p == Pixel(160, 140); });
        };
        EXPECT_EQ(allCentre(pixels(d.ring1)), c.ring1Centre);
        EXPECT_EQ(allCentre(pixels(d.ring2)), c.ring2Centre);
        EXPECT_TRUE(allCentre(pixels(d.dots)));
    }
}

TEST_F(PreviewTest, NoticeLinesAreCentredByTheirMeasuredWidth) {
    struct Case {
        int32_t width, x;
    };
    // The halving truncates towards zero: 340 - 101 = 239 gives 119, and a line wider than the
    // panel gives (340 - 401) / 2 = -30, not -31.
    for (const Case c : {Case{100, 120}, Case{101, 119}, Case{401, -30}, Case{340, 0}}) {
        SCOPED_TRACE(c.width);
        panels.setMeasureOverride([&](const std::string &text) -> std::optional<int32_t> {
            // The slider labels keep their real widths, because the sliders' x positions are also
            // worked out from measured text.
            if (text == "Start" || text == "Width" || text == "Falloff")
                return std::nullopt;
            return c.width;
        });
        run();
        const std::vector<DrawCall> calls = panels.panels().back()->paintCalls(1);
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[1].args, (std::vector<int32_t>{4104, c.x, 465}));
        EXPECT_EQ(calls[3].args, (std::vector<int32_t>{4104, c.x, 480}));
    }
}

TEST_F(PreviewTest, DiagramFollowsTheSlidersAndTheChosenColour) {
    const int32_t r2Default = 32;
    // The colour is chosen between two slider moves so that it can first show up in the repaint
    // caused by the Falloff move.
    run("set Start 20; click Swatch; color 200 100 50; set Falloff 10; cancel");
    const standin::Panel &p = mainPanel();
    // Opening, then one repaint per band slider move; the colour dialog asks for none.
    EXPECT_EQ(p.paints, 3);
    const Diagram moved = diagramOf(p.paintCalls(2));
    // Start 20 gives 35 × sqrt(cos(0.314)), about 34.1, so the first point of the ring moves from
    // x 195 to 194.
    const int32_t r1 = static_cast<int32_t>(35 * std::sqrt(std::cos(0.2 * 1.570796)));
    EXPECT_EQ(moved.ring1.front().args, (std::vector<int32_t>{0, 0, 0, 160 + r1, 140}));
    // The band now ends at 0.2 + 0.35 = 0.55, a radius of about 28.2, so x drops from 192 to 188.
    EXPECT_NE(moved.ring2.front().args[3], 160 + r2Default); // 0.55 now
    const Diagram last = diagramOf(p.paintCalls(3));
    EXPECT_EQ(std::vector<int32_t>(last.ring1.front().args.begin(), last.ring1.front().args.begin() + 3),
              (std::vector<int32_t>{200, 100, 50}));
    const std::vector<DrawCall> calls = p.paintCalls(3);
    EXPECT_EQ(calls[7].args, (std::vector<int32_t>{200, 100, 50, 268, 16, 40, 65}));
    EXPECT_NE(last.dots.front().args[3], last.ring2.front().args[3]); // Falloff 10 moves the dots in
    // Cancel put the colour back; the drawing showed it while open.
    EXPECT_EQ(settings.edgeColor, (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(PreviewTest, DrawingLandsInTheFramebuffer) {
    // Red tells the swatch and the rings apart from the outline, which is drawn in black.
    settings.edgeColor = {255, 0, 0};
    run();
    const standin::Raster &r = mainPanel().raster;
    EXPECT_EQ(r.at(280, 50), (standin::Rgb{255, 0, 0})); // swatch
    // With Start at 0 both circles share this pixel, so red here proves that the ring is plotted
    // after the outline.
    EXPECT_EQ(r.at(195, 140), (standin::Rgb{255, 0, 0})); // the first ring over the outline
    EXPECT_EQ(r.at(192, 140), (standin::Rgb{255, 0, 0})); // band end
    // Some ink on the notice lines' rows.
    bool ink = false;
    // One dark pixel is enough, and both loops stop at the first. Looking for a low red value
    // ignores the diagram's red, which has 255 in that channel.
    for (int32_t x = 0; x < 340 && !ink; ++x)
        for (int32_t y = 465; y < 478 && !ink; ++y)
            ink = r.at(x, y).r < 100;
    EXPECT_TRUE(ink);
}

} // namespace
} // namespace halorim::test
