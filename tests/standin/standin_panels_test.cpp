// The stand-in panel services on their own: a tiny client of the C tables, the raster and font,
// the scripted user and the script text.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hostkit/panel_names.h"
#include "standin/panel_script.h"
#include "standin/panels.h"

namespace standin {
namespace {

// The panels member must stay declared above ps, which is initialised from it. Once hook() has
// run, a control holds this object's address as its client data, so the object must stay where it
// is while panels are open.
struct Client {
    Panels panels;
    PanelServices *ps = panels.services();
    std::vector<std::string> fired; // "label=value" at each hook call

    PanelHandle panel(const char *title = "test") { return ps->panelCreate(title, ps); }
    PanelControl *add(PanelHandle p, const char *type, const char *label, ControlDesc desc = {}) {
        return ps->controlAdd(p, type, &desc, label);
    }
    // Sets the hook and its client data in two calls that share one value record. Both are needed
    // before the panel opens, as the hook casts its data to a Client without checking it.
    void hook(PanelControl *c) {
        ControlValue v{};
        v.ptr.kind = VALUE_INTEGER;
        // The services take a plain C function pointer, so the lambda can capture nothing and
        // reaches the Client through its data argument.
        v.ptr.ptr.hook = [](PanelControl *control, void *data) {
            ControlValue got{};
            // Reads the value back from the control, so what is recorded also shows that the value
            // was stored before the hook ran.
            control->controlGet(control, CONTROL_TAG_VALUE, &got);
            // Only the value's text is kept, not the label: "set Amount 7" adds "7". Tests that
            // hook two controls tell them apart by order.
            static_cast<Client *>(data)->fired.push_back(std::to_string(got.integer.value));
        };
        c->controlSet(c, CONTROL_TAG_EVENT_HOOK, &v);
        v.ptr.ptr.data = this;
        c->controlSet(c, CONTROL_TAG_CLIENT_DATA, &v);
    }
    // Queues the actions; they run when a panel is opened. The assertion leaves only this helper,
    // so after a parse failure the calling test carries on with nothing queued.
    void script(const std::string &text) {
        std::string error;
        auto actions = parseScript(text, error);
        ASSERT_TRUE(actions) << error;
        panels.push(std::move(*actions));
    }
};

// Both bounds belong to the range: with 0 and 10 the tests below accept 0 and 10, and have 11
// refused as outside 0..10.
ControlDesc range(int32_t min, int32_t max) {
    ControlDesc d{};
    d.kind = VALUE_RANGE;
    d.u.range = {100, min, max};
    return d;
}

TEST(StandinPanels, ScriptSetsValueThenFiresTheHookAndEndsWithOkOrCancel) {
    struct Case {
        const char *script;
        int32_t result;
        std::vector<std::string> fired;
    };
    // Result 1 needs an explicit ok. Cancel gives 0, and so does a script that runs out, as the
    // last two cases show; a value set before that has still fired its hook. The second case also
    // finds "Amount" by a lower-case name.
    for (const Case &c : {Case{"set Amount 7; set Amount 10; ok", 1, {"7", "10"}},
                          Case{"set amount 0; cancel", 0, {"0"}}, Case{"set Amount 4", 0, {"4"}}, Case{"", 0, {}}}) {
        SCOPED_TRACE(c.script);
        // A new Client for each case, so that fired values and queued actions don't carry over.
        Client k;
        PanelHandle p = k.panel();
        PanelControl *amount = k.add(p, CONTROL_SLIDER, "Amount", range(0, 10));
        k.hook(amount);
        k.script(c.script);
        EXPECT_EQ(k.ps->panelOpen(p, 7), c.result);
        EXPECT_EQ(k.fired, c.fired);
        EXPECT_TRUE(k.panels.errors().empty());
        k.ps->panelDestroy(p);
    }
}

TEST(StandinPanels, GhostedControlsRefuseInputAndFireNothing) {
    Client k;
    PanelHandle p = k.panel();
    PanelControl *flag = k.add(p, CONTROL_BOOL, "Flag");
    k.hook(flag);
    flag->controlDraw(flag, CONTROL_DRAW_GHOSTED);
    // Both inputs are refused, yet ok is still obeyed: a ghosted control costs a note for each
    // attempt but, unlike a script error, doesn't drop the rest of the script.
    k.script("press Flag; set Flag 1; ok");
    EXPECT_EQ(k.ps->panelOpen(p, 7), 1);
    EXPECT_TRUE(k.fired.empty());
    EXPECT_EQ(k.panels.notes().size(), 2u);
    ControlValue v{};
    flag->controlGet(flag, CONTROL_TAG_VALUE, &v);
    EXPECT_EQ(v.integer.value, 0);
}

TEST(StandinPanels, ActionsGoToTheInnermostOpenPanel) {
    Client k;
    PanelHandle outer = k.panel("outer");
    PanelControl *open = k.add(outer, CONTROL_BUTTON, "Open");
    ControlValue v{};
    v.ptr.kind = VALUE_INTEGER;
    // Runs while the outer panel is still inside its panelOpen, and opens a second panel from
    // there. The inner call must return before the outer one can take further actions.
    v.ptr.ptr.hook = [](PanelControl *, void *data) {
        Client &c = *static_cast<Client *>(data);
        PanelHandle inner = c.panel("inner");
        c.add(inner, CONTROL_BOOL, "Deep");
        c.fired.push_back("inner " + std::to_string(c.ps->panelOpen(inner, 7)));
        c.ps->panelDestroy(inner);
    };
    open->controlSet(open, CONTROL_TAG_EVENT_HOOK, &v);
    v.ptr.ptr.data = &k;
    open->controlSet(open, CONTROL_TAG_CLIENT_DATA, &v);
    // Both panels draw on one queue. "press Open" goes to the outer panel, whose hook opens the
    // inner one; that takes "press Deep" and the first ok and returns 1. The second ok is left for
    // the outer panel.
    k.script("press Open; press Deep; ok; ok");
    EXPECT_EQ(k.ps->panelOpen(outer, 7), 1);
    EXPECT_EQ(k.fired, std::vector<std::string>{"inner 1"});
    // The hook has already destroyed the inner panel, but its record can still be looked up with
    // the values its controls ended on.
    EXPECT_EQ(k.panels.find("inner")->controls[0]->integer, 1);
}

// A user cannot give a control a value it cannot hold: the action is refused with the range, the
// rest dropped, the value kept; a validator's hostile user may ask for it to be held instead.
TEST(StandinPanels, ValueBeyondWhatTheControlHoldsIsRefusedOrHeld) {
    struct Case {
        const char *script;
        bool hold;
        std::string error; // empty: no error
        std::vector<std::string> fired;
        int32_t result;
    };
    // In the second case 4 is stored and fires, -1 is refused, and "set Amount 2" and ok are
    // dropped, so one value has fired and the result is 0. With holding on, 300 becomes 10 and -5
    // becomes 0; each held value fires the hook and ok is reached.
    for (const Case &c : {Case{"set Amount 11; ok", false, "\"set Amount 11\": \"Amount\" takes 0..10, not 11", {}, 0},
                          Case{"set Amount 4; set Amount -1; set Amount 2; ok", false, "takes 0..10, not -1", {"4"}, 0},
                          Case{"set Flag 2; ok", false, "\"Flag\" takes 0..1, not 2", {}, 0},
                          Case{"set Amount 300; set Amount -5; ok", true, "", {"10", "0"}, 1},
                          Case{"set Amount 0; set Amount 10; set Flag 1; ok", false, "", {"0", "10", "1"}, 1}}) {
        SCOPED_TRACE(c.script);
        Client k;
        k.panels.setHoldOutOfRange(c.hold);
        PanelHandle p = k.panel();
        k.hook(k.add(p, CONTROL_SLIDER, "Amount", range(0, 10)));
        k.hook(k.add(p, CONTROL_BOOL, "Flag"));
        k.script(c.script);
        EXPECT_EQ(k.ps->panelOpen(p, 7), c.result);
        EXPECT_EQ(k.fired, c.fired);
        // A refused value is reported by its own flag as well as by the error text, and the flag
        // must stay clear when values were held instead.
        EXPECT_EQ(k.panels.refusedValue(), !c.error.empty());
        if (c.error.empty()) {
            EXPECT_TRUE(k.panels.errors().empty());
        } else {
            ASSERT_EQ(k.panels.errors().size(), 1u);
            EXPECT_NE(k.panels.errors()[0].find(c.error), std::string::npos) << k.panels.errors()[0];
        }
    }
    // Another script error first: the refusal is not what the run failed of.
    Client k;
    PanelHandle p = k.panel();
    k.add(p, CONTROL_SLIDER, "Amount", range(0, 10));
    // No colour dialog is open, so this is a script error of another kind. It must come first for
    // the check below: the later refusal is still added to the errors, making two, but doesn't set
    // the flag.
    k.script("color 1 2 3");
    k.ps->panelOpen(p, 7);
    k.script("set Amount 11");
    k.ps->panelOpen(p, 7);
    EXPECT_EQ(k.panels.errors().size(), 2u);
    EXPECT_FALSE(k.panels.refusedValue());
}

TEST(StandinPanels, ScriptErrorDropsTheRestAndCancels) {
    Client k;
    PanelHandle p = k.panel();
    k.add(p, CONTROL_FVEC, "Size");
    // The same label twice on purpose: a bare "Size" then names no single control, "Size#1" picks
    // the first, and "Size#3" is one more than there are.
    k.add(p, CONTROL_FVEC, "Size");
    struct Case {
        const char *script, *error;
    };
    for (const Case c : {Case{"set Size 1 2 3; ok", "ambiguous"}, Case{"set Size#3 1 2 3; ok", "no control"},
                         Case{"set Size#1 1 2; ok", "three numbers"}, Case{"color 1 2 3; ok", "no colour dialog"},
                         Case{"click Size#2; ok", "not an area"}}) {
        SCOPED_TRACE(c.script);
        // All cases share one client and panel, so each must leave the queue empty for the next.
        // The errors pile up, which is why only the last one is compared.
        k.script(c.script);
        EXPECT_EQ(k.ps->panelOpen(p, 7), 0);
        EXPECT_EQ(k.panels.pending(), 0u);
        // Has to stop the test, since back() on an empty list is undefined.
        ASSERT_FALSE(k.panels.errors().empty());
        EXPECT_NE(k.panels.errors().back().find(c.error), std::string::npos) << k.panels.errors().back();
    }
}

TEST(StandinPanels, MisuseIsRecordedNotCrashed) {
    Client k;
    PanelHandle p = k.panel();
    PanelControl *s = k.add(p, CONTROL_SLIDER, "S", range(0, 10));
    ControlValue vec{};
    vec.vector.kind = VALUE_VECTOR;
    s->controlSet(s, CONTROL_TAG_VALUE, &vec); // a vector into a slider
    // The handles p and s are used again below. The messages still give the panel's title and the
    // control's label, so the services must keep the records of what was destroyed.
    k.ps->panelDestroy(p);
    k.ps->panelRedraw(p, 3);
    s->controlDraw(s, CONTROL_DRAW_GHOSTED);
    // Handles the services never gave out, beside a live panel that still works.
    PanelHandle later = k.panel();
    int notAPanel = 0;
    // The copy carries valid function pointers, so the call itself works, but its address is not
    // one the services gave out. Controls are recognised by address, not by content.
    PanelControl stray = *s;
    k.ps->panelRedraw(&notAPanel, PANEL_REDRAW_ALL);
    stray.controlDraw(&stray, CONTROL_DRAW_GHOSTED);
    k.ps->panelRedraw(later, PANEL_REDRAW_ALL); // fine
    const std::vector<std::string> want = {"controlSet of \"S\" (", "panelRedraw on the destroyed panel \"test\"",
                                           "controlDraw on control \"S\" of a destroyed panel",
                                           "panelRedraw with an unknown panel handle",
                                           "controlDraw with an unknown control"};
    // Five messages for six calls after the set-up that touch a panel or control beyond destroying
    // it: the redraw of the live panel must add none. The exact count also guards the indexing
    // below.
    ASSERT_EQ(k.panels.errors().size(), want.size());
    // Searching backwards from position 0 can match only at the start, so this tests that each
    // message begins with the wanted text.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(k.panels.errors()[i].rfind(want[i], 0), 0u) << k.panels.errors()[i];
}

TEST(StandinPanels, DrawingIsClippedRecordedAndCountedByPaint) {
    Client k;
    PanelHandle p = k.panel();
    int32_t w = 50, h = 40;
    // The sizes are passed by address, whereas the hook and its client data further down are
    // themselves the pointer passed.
    k.ps->panelSet(p, PANEL_TAG_WIDTH, &w);
    k.ps->panelSet(p, PANEL_TAG_HEIGHT, &h);
    PanelDrawHook hook = [](PanelHandle panel, void *data) {
        const DrawServices &d = *static_cast<PanelServices *>(data)->drawing;
        // Starts at -30 and is 40 wide, so it covers up to but not including 10. That is why pixel
        // (9, 9) is checked as red and (10, 10) as not red.
        d.fillRgb(panel, 255, 0, 0, -30, -30, 40, 40);
        // 45 plus INT32_MAX doesn't fit in 32 bits, so clipping must not work out the far edge in
        // that type. What is left of the box on the 50 by 40 panel is x 45..49 and y 35..39.
        d.fillRgb(panel, 0, 255, 0, 45, 35, INT32_MAX, INT32_MAX);
        d.plotRgb(panel, 0, 0, 255, -1, 5);
        d.plotRgb(panel, 0, 0, 255, 3, 1000);
        d.frameBox(panel, 3, -5, -5, 200, 200);
        d.writeText(panel, "Wide text well past the edge", 4104, -30, 20);
    };
    k.ps->panelSet(p, PANEL_TAG_DRAW_HOOK, reinterpret_cast<void *>(hook));
    k.ps->panelSet(p, PANEL_TAG_CLIENT_DATA, k.ps);
    // Measured before the panel opens, so the call is recorded with paint number 0 and is missing
    // from paintCalls(): seven calls in all, six of them from the paint.
    const int32_t measured = k.ps->drawing->measureText(p, "outside");
    k.script("ok");
    k.ps->panelOpen(p, 7);
    const Panel &panel = *k.panels.panels().front();
    EXPECT_EQ(panel.raster.at(9, 9), (Rgb{255, 0, 0}));
    EXPECT_NE(panel.raster.at(10, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(panel.raster.at(49, 39), (Rgb{0, 255, 0}));
    ASSERT_EQ(panel.calls.size(), 7u);
    EXPECT_EQ(panel.calls[0].kind, DrawKind::MeasureText);
    EXPECT_EQ(panel.calls[0].paint, 0);
    EXPECT_EQ(panel.calls[0].result, measured);
    // The record keeps the arguments as the hook passed them, negative origin included, not the
    // clipped box.
    EXPECT_EQ(panel.calls[1].args, (std::vector<int32_t>{255, 0, 0, -30, -30, 40, 40}));
    EXPECT_EQ(panel.calls[1].paint, 1);
    EXPECT_EQ(panel.calls[6].text, "Wide text well past the edge");
    EXPECT_EQ(panel.paintCalls().size(), 6u);
}

TEST(StandinFont, TextInkLiesWithinItsMeasuredWidth) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows cross build has no FreeType: text is drawn as boxes";
#endif
    const Font font;
    ASSERT_TRUE(font.isTrueType()) << "DejaVu Sans not found";
    for (const char *text : {"Start", "Falloff Roughness", "jig", "(c) 2026", "W", "Tf y"}) {
        SCOPED_TRACE(text);
        const Rgb white{255, 255, 255};
        Raster r(300, 40, white);
        font.draw(r, text, 20, 10, {0, 0, 0});
        const int32_t w = font.measure(text);
        // Start values no pixel can have. If nothing was drawn, right stays -1 and the assertion
        // after the loops reports it.
        int32_t left = 1000, right = -1;
        // Scans the whole raster and not just the measured box, so ink left of x = 20 or past the
        // width is found. Any pixel that is not pure white counts, which takes in the pale edges
        // of smoothed letters.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 300; ++x)
                if (r.at(x, y) != white) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        EXPECT_GE(left, 20);
        EXPECT_LT(right, 20 + w);
        EXPECT_GE(right, 20 + w - 3); // and the width is not padded
    }
    EXPECT_EQ(font.measure(""), 0);
}

TEST(StandinRaster, WritesAPngFileOrSaysWhyNot) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows cross build has no libpng";
#endif
    const Raster r(4, 3, {1, 2, 3});
    const std::string path = (std::filesystem::temp_directory_path() / "standin_raster_test.png").string();
    std::string error;
    ASSERT_TRUE(r.savePng(path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // A PNG file starts with one non-text byte and then the letters PNG, hence the step of one.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    std::filesystem::remove(path);
    EXPECT_FALSE(r.savePng("/nonexistent-dir/x.png", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

TEST(PanelScript, ParsesActionsAndNamesBadOnes) {
    std::string error;
    // Semicolons and line ends both separate actions, and a # after a space starts a comment that
    // runs to the end of its line. The text holds ten actions, with the three forms of color
    // counted separately.
    auto a = hostkit::parsePanelScript(
        "set Line Size 0 2 3; press Copy # comment\nclick swatch;color 0 0 255\n custom 2 1 2 3;"
        "color cancel; color result -1 1 1 1; snapshot out dir/sub.png; ok; cancel",
        error);
    ASSERT_TRUE(a) << error;
    ASSERT_EQ(a->size(), 10u);
    // This parser replaces names the module is known by with the control's own: "Line Size"
    // becomes "size#1" and "swatch" becomes "#1". "Copy" has no such entry and passes through.
    EXPECT_EQ((*a)[0].control, "size#1");
    EXPECT_EQ((*a)[0].values, (std::vector<double>{0, 2, 3}));
    EXPECT_EQ((*a)[1].control, "Copy");
    EXPECT_EQ((*a)[2].control, "#1");
    // Red goes in the lowest byte and blue in the third, so 0 0 255 packs to 0xFF0000.
    EXPECT_EQ((*a)[3].colour, 0xFF0000u);
    EXPECT_EQ((*a)[4].index, 2);
    EXPECT_EQ((*a)[6].result, -1);
    EXPECT_EQ((*a)[7].path, "out dir/sub.png");
    EXPECT_EQ(hostkit::panelControlName("Falloff Level"), "level#2");
    EXPECT_EQ(hostkit::panelControlName("Falloff Roughness"), "Falloff Roughness");
    // Without a module's names a NAME is taken as written.
    auto plain = parseScript("set Line Size 0 2 3; click swatch", error);
    ASSERT_TRUE(plain) << error;
    ASSERT_EQ(plain->size(), 2u);
    EXPECT_EQ((*plain)[0].control, "Line Size");
    EXPECT_EQ((*plain)[1].control, "swatch");
    // Covers an unknown verb, missing or misplaced arguments, numbers out of range and a word too
    // many. Each error must quote the offending text.
    for (const char *bad : {"jump", "set Start", "set 5", "color 256 0 0", "custom 16 0 0 0", "ok now", "press"}) {
        EXPECT_FALSE(parseScript(bad, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

} // namespace
} // namespace standin
