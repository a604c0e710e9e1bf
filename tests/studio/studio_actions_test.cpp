// The page's actions as panel scripts, on a panel made here: what each becomes, and what is
// refused before any replay.
#include <cmath>

#include <gtest/gtest.h>

#include "host/panel.h"
#include "studio/actions.h"
#include "studio/frame.h"

namespace {

using nlohmann::json;

// The one name serves as both name and label, so scripts and error texts can be checked against
// the same string. The limits are left at 0 for controls that have no range.
tool::ControlView control(const char *name, const char *type, int32_t kind = 0, int32_t lo = 0, int32_t hi = 0) {
    tool::ControlView c;
    c.name = c.label = name;
    c.type = type;
    c.kind = kind;
    c.min = lo;
    c.max = hi;
    return c;
}

TEST(StudioActions, EachActionIsOneScriptOrOneError) {
    tool::PanelCapture panel;
    panel.title = "Halorim";
    for (const char *name : {"Width", "Bitmap"})
        panel.controls.push_back(control(name, CONTROL_SLIDER, VALUE_RANGE, 0, 100));
    panel.controls.push_back(control("Line Roughness", CONTROL_BOOL));
    panel.controls.push_back(control("Copy", CONTROL_BUTTON));
    panel.controls.push_back(control("#1", CONTROL_AREA));
    // The indexes follow the order of the calls above: 1 is "Bitmap", greyed out, and 2 is the
    // flag, already showing 1. The two flag cases depend on that 1.
    panel.controls[1].ghosted = true;
    panel.controls[2].integer = 1;
    // A case has either an error or a script, except the flag set to what it already shows: that
    // is accepted with an empty script, as there is nothing to do. The other value becomes a
    // press, because pressing flips a flag. The probe and colour columns say whether the panel
    // must be tried first and whether a colour dialog is expected; a click that brings its colour
    // along needs neither.
    struct Case {
        const char *what;
        json action;
        std::string script, mergeKey, error;
        bool probe, colour;
    } cases[] = {
        {"a slider", {{"op", "set"}, {"control", "Width"}, {"value", 45}}, "set Width 45", "", "", false, false},
        {"a drag's step", {{"op", "set"}, {"control", "Width"}, {"value", 46}, {"gesture", "7"}}, "set Width 46", "Width\n7", "", false, false},
        {"a flag to what it shows", {{"op", "set"}, {"control", "Line Roughness"}, {"value", 1}}, "", "", "", false, false},
        {"a flag to the other value", {{"op", "set"}, {"control", "Line Roughness"}, {"value", 0}}, "press 'Line Roughness'", "", "", false, false},
        {"a button, looked at first", {{"op", "press"}, {"control", "Copy"}}, "press Copy", "", "", true, false},
        {"the swatch, its dialog first", {{"op", "click"}, {"control", "#1"}}, "click '#1'", "", "", true, true},
        {"the swatch's colour", {{"op", "click"}, {"control", "#1"}, {"color", {255, 128, 0}}}, "click '#1'; color 255 128 0", "", "", false, false},
        {"out of range", {{"op", "set"}, {"control", "Width"}, {"value", 101}}, "", "", "\"Width\" takes 0..100, not 101", false, false},
        {"greyed", {{"op", "set"}, {"control", "Bitmap"}, {"value", 1}}, "", "", "\"Bitmap\" is greyed out and takes no input", false, false},
        {"no such control", {{"op", "set"}, {"control", "Nope"}, {"value", 1}}, "", "", "no control \"Nope\" on \"Halorim\"", false, false},
        {"a colour of two", {{"op", "click"}, {"control", "#1"}, {"color", {1, 2}}}, "", "",
         "\"color\" takes [R, G, B], each a whole number 0..255", false, false},
        {"a click on a slider", {{"op", "click"}, {"control", "Width"}}, "", "", "no area \"Width\" on the panel", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::optional<tool::PanelRequest> r = tool::panelRequest(panel, c.action, error);
        EXPECT_EQ(error, c.error);
        // A refused action must return no request, so there is nothing further to compare and
        // reading r would be invalid.
        if (!c.error.empty()) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->script, c.script);
        // The key joins the control's name and the gesture with a line break, "Width\n7", so the
        // steps of one drag share it. An action without a gesture has an empty key.
        EXPECT_EQ(r->mergeKey, c.mergeKey);
        EXPECT_EQ(r->probeFirst, c.probe);
        EXPECT_EQ(r->colourDialog, c.colour);
    }
}

// The coarse frame's divisor from the last one's time: a slow frame shrinks the next at once to
// about the target's time, a quick one grows it a step at a time, within the limits; a time that
// is no number keeps it.
TEST(CoarseFrame, DivisorFollowsTheLastFramesTime) {
    // The slow cases fit a cost that falls with the square of the divisor: four times the target
    // at divisor 2 gives 2 * 2 = 4, and 9.5 times gives 2 * 3.08 = 6.16, rounded up to 7. A very
    // quick frame at 4 goes only to 3, and 1 is the floor. A divisor of 40, already over the
    // limit, is brought back to it even after a frame of no time, and a negative time is ignored
    // just as NaN is.
    struct Case {
        int divisor;
        double seconds;
        int next;
    } cases[] = {
        {2, tool::kCoarseTarget, 2},
        {2, 4 * tool::kCoarseTarget, 4},
        {2, 9.5 * tool::kCoarseTarget, 7},
        {4, 0.01 * tool::kCoarseTarget, 3},
        {1, 0.001, 1},
        {8, 1000.0, tool::kCoarseDivisorHi},
        {3, std::nan(""), 3},
        {3, -1.0, 3},
        {40, 0.0, tool::kCoarseDivisorHi},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tool::nextCoarseDivisor(c.divisor, c.seconds), c.next) << c.divisor << " after " << c.seconds << " s";
}

} // namespace
