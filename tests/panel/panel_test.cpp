// The main options panel, its actions, the channels sub-panel and the colour dialog, with the
// panel code linked in and the stand-in panel services playing the user.
#include <cmath>
#include <limits>

#include "hostkit/panel_names.h"
#include "panel/hooks.h"
#include "panel_fixture.h"
#include "tests/core/settings_samples.h"

namespace halorim::test {
namespace {

using standin::Control;
using standin::Panel;

// --- The panel as it opens ---------------------------------------------------------------------

struct ExpectedControl {
    // The label is also how the loop below works out an expected x when none is given, and it
    // repeats: Size, Contrast and Level each occur twice, so position in the table tells the pairs
    // apart.
    const char *type, *label;
    int32_t x, y; // x -1: 60 minus the label's width
    bool hooked;
};

TEST_F(PanelTest, DefaultPanelHasItsEighteenControlsInOrderAndPlace) {
    EXPECT_EQ(run(), SHADER_INTERFACE_DONE);
    const Panel &p = mainPanel();
    const ExpectedControl expected[] = {
        {CONTROL_SLIDER, "Start", -1, 10, true},
        {CONTROL_SLIDER, "Width", -1, 35, true},
        {CONTROL_SLIDER, "Falloff", -1, 60, true},
        {CONTROL_AREA, "", 255, 10, true},
        {CONTROL_MINI_SLIDER, "Dissolve", 80, 430, false},
        {CONTROL_BUTTON, "Copy", 10, 490, true},
        {CONTROL_BUTTON, "Paste", 55, 490, true},
        {CONTROL_BUTTON, "Channels", 250, 490, true},
        {CONTROL_POPUP, "Bitmap", 160, 200, false},
        {CONTROL_BOOL, "Line Roughness", 20, 200, true},
        {CONTROL_FVEC, "Size", 20, 230, true},
        {CONTROL_MINI_SLIDER, "Contrast", 20, 260, false},
        {CONTROL_MINI_SLIDER, "Level", 180, 260, false},
        {CONTROL_BOOL, "Falloff Roughness", 20, 325, true},
        {CONTROL_BOOL, "Gradiate Roughness", 160, 325, false},
        {CONTROL_FVEC, "Size", 20, 355, true},
        {CONTROL_MINI_SLIDER, "Contrast", 20, 385, false},
        {CONTROL_MINI_SLIDER, "Level", 180, 385, false},
    };
    // An assertion that stops the test, because the loop indexes p.controls by the table's length
    // and would read past the end of a shorter list.
    ASSERT_EQ(p.controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Control &c = *p.controls[i];
        const ExpectedControl &e = expected[i];
        // The trace gives a 1-based position besides the label, since "Size", "Contrast" and
        // "Level" alone would not say which group failed.
        SCOPED_TRACE(std::to_string(i + 1) + " " + e.label);
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.label, e.label);
        EXPECT_EQ(c.x, e.x < 0 ? 60 - panels.font().measure(e.label) : e.x);
        EXPECT_EQ(c.y, e.y);
        // Only the presence of a hook is compared here; which data a hook gets is checked in the
        // next test.
        EXPECT_EQ(c.hook != nullptr, e.hooked);
    }
    EXPECT_EQ(p.width, 340);
    EXPECT_EQ(p.height, 550);
    // The draw hook gets the panel services as its data, and the services' clientData leads on to
    // the settings. Both links must be in place for the preview to reach the colour and the band
    // values.
    EXPECT_EQ(p.drawHook, &drawPreview);
    EXPECT_EQ(p.drawData, panels.services());
    EXPECT_EQ(panels.services()->clientData, &settings);
}

TEST_F(PanelTest, ControlDescriptionsAndClientData) {
    run();
    const Panel &p = mainPanel();
    struct Range {
        const char *name;
        int32_t width;
    };
    // The names here are lookup names, not labels: "Line Contrast" and "Falloff Contrast" pick out
    // two controls that are both labelled "Contrast". All eight sliders run from 0 to 100,
    // including the two Levels, whose settings only reach 0.5.
    for (const Range r : {Range{"Start", 130},
                          {"Width", 130},
                          {"Falloff", 130},
                          {"Dissolve", 30},
                          {"Line Contrast", 20},
                          {"Line Level", 20},
                          {"Falloff Contrast", 20},
                          {"Falloff Level", 20}}) {
        const Control &c = control(r.name);
        EXPECT_EQ(c.desc.kind, VALUE_RANGE) << r.name;
        EXPECT_EQ(c.desc.u.range.width, r.width) << r.name;
        EXPECT_EQ(c.desc.u.range.min, 0) << r.name;
        EXPECT_EQ(c.desc.u.range.max, 100) << r.name;
    }
    EXPECT_EQ(control("Swatch").desc.kind, VALUE_AREA);
    EXPECT_EQ(control("Swatch").desc.u.area.width, 40);
    EXPECT_EQ(control("Swatch").desc.u.area.height, 65);
    EXPECT_EQ(control("Bitmap").items, std::vector<std::string>{"None"});
    EXPECT_EQ(control("Line Size").desc.kind, VALUE_VECTOR);
    EXPECT_EQ(control("Copy").desc.kind, VALUE_INTEGER);
    EXPECT_EQ(control("Gradiate Roughness").desc.kind, VALUE_BOOLEAN);
    // These four hooks work on the settings themselves, so each must be handed the instance the
    // panel was opened for.
    for (const char *name : {"Swatch", "Copy", "Paste", "Channels"})
        EXPECT_EQ(control(name).hookData, &settings) << name;
    for (const char *name : {"Start", "Width", "Falloff", "Line Size", "Falloff Size", "Dissolve", "Bitmap"})
        EXPECT_EQ(control(name).hookData, nullptr) << name;
    // Each roughness flag carries its own group, two different ones.
    EXPECT_NE(control("Line Roughness").hookData, nullptr);
    EXPECT_NE(control("Falloff Roughness").hookData, nullptr);
    // If both flags carried the same group, pressing one would ghost or enable the other's
    // controls.
    EXPECT_NE(control("Line Roughness").hookData, control("Falloff Roughness").hookData);
    // One opening and a destroyed panel show that the run left nothing behind, even though no
    // script closed it.
    EXPECT_EQ(p.opened, 1);
    EXPECT_TRUE(p.destroyed);
}

TEST_F(PanelTest, DefaultsOpenWithTheirValuesAndTheRoughnessGroupsGhosted) {
    run();
    struct Value {
        const char *name;
        int32_t value;
        bool ghosted;
    };
    // Expected values follow the default settings: width 0.35 shows as 35 and a contrast of 0.5 as
    // 50. Gradiate Roughness shows 1 although it is ghosted, so ghosting blocks a control without
    // clearing its value.
    for (const Value v : {Value{"Start", 0, false},
                          {"Width", 35, false},
                          {"Falloff", 0, false},
                          {"Dissolve", 0, false},
                          {"Bitmap", 0, true},
                          {"Line Roughness", 0, false},
                          {"Line Contrast", 50, true},
                          {"Line Level", 0, true},
                          {"Falloff Roughness", 0, false},
                          {"Gradiate Roughness", 1, true},
                          {"Falloff Contrast", 50, true},
                          {"Falloff Level", 0, true}}) {
        EXPECT_EQ(control(v.name).integer, v.value) << v.name;
        EXPECT_EQ(control(v.name).ghosted, v.ghosted) << v.name;
    }
    for (const char *size : {"Line Size", "Falloff Size"}) {
        EXPECT_EQ(control(size).vector, (std::array<double, 3>{1, 1, 1})) << size;
        EXPECT_TRUE(control(size).ghosted) << size;
    }
}

TEST_F(PanelTest, RoughnessOnOpensItsGroupEnabled) {
    // The flags are set before the panel opens, so this covers the ghosting done on opening rather
    // than the one done by the flag hooks.
    settings.lineRoughness = 1;
    settings.fallRoughness = 1;
    run();
    for (const char *name : {"Line Size", "Line Contrast", "Line Level", "Gradiate Roughness", "Falloff Size",
                             "Falloff Contrast", "Falloff Level"})
        EXPECT_FALSE(control(name).ghosted) << name;
    // Bitmap belongs to neither group's enabling: it stays ghosted even with both flags on.
    EXPECT_TRUE(control("Bitmap").ghosted);
}

// --- Value mapping -----------------------------------------------------------------------------

struct MappingCase {
    const char *name;
    // A pointer to member lets one test body read and write whichever setting the case names.
    double RimSettings::*field;
    double setting;
    // The slider's integer while the panel is open, after scaling, truncation and clamping to
    // 0..100.
    int32_t shown;
    double stored; // after OK without a change
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const MappingCase &c, std::ostream *os) { *os << c.name << " " << c.setting; }

// A setting as a binary block brings it back.
double single(double v) { return static_cast<float>(v); }

class ValueMapping : public PanelTest, public ::testing::WithParamInterface<MappingCase> {};

// Each case makes a full round trip: setting to slider on opening, slider to setting on OK. The
// stored value is compared exactly, which works because 35 and 100 are both exact doubles and 35 /
// 100.0 rounds to the same double as the literal 0.35. Scaling by 0.01 instead could miss in the
// last bit.
TEST_P(ValueMapping, ShowsTruncatedAndOkStoresTheShownValue) {
    const MappingCase &c = GetParam();
    settings.*c.field = c.setting;
    EXPECT_EQ(run("ok"), SHADER_INTERFACE_DONE);
    EXPECT_EQ(control(c.name).integer, c.shown);
    EXPECT_EQ(settings.*c.field, c.stored);
}

// The cases pin the tolerance from both sides. As a single, 0.35 is about 0.349999994, giving
// 34.9999994, which must show 35; 0.3499 gives 34.99, which must show 34. Levels scale by 200:
// 0.1234 gives 24.68, shows 24 and is stored as 24 / 200 = 0.12.
INSTANTIATE_TEST_SUITE_P(Cases, ValueMapping,
                         ::testing::Values(
                             // 0.29 × 100 is just below 29 in double precision: it still shows 29 and stays 0.29.
                             MappingCase{"Width", &RimSettings::width, 0.29, 29, 0.29},
                             MappingCase{"Width", &RimSettings::width, 0.57, 57, 0.57},
                             MappingCase{"Width", &RimSettings::width, 0.58, 58, 0.58},
                             MappingCase{"Start", &RimSettings::start, 0.123, 12, 0.12},
                             // Settings a binary block brought back as singles show the step they were stored from...
                             MappingCase{"Width", &RimSettings::width, single(0.35), 35, 0.35},
                             MappingCase{"Start", &RimSettings::start, single(0.01), 1, 0.01},
                             MappingCase{"Line Level", &RimSettings::lineLevel, single(0.005), 1, 0.005},
                             MappingCase{"Falloff Level", &RimSettings::fallLevel, single(0.285), 57, 0.285},
                             // ...while a value between steps, single or not, still truncates.
                             MappingCase{"Width", &RimSettings::width, 0.3499, 34, 0.34},
                             MappingCase{"Width", &RimSettings::width, single(0.3499), 34, 0.34},
                             MappingCase{"Width", &RimSettings::width, single(0.357), 35, 0.35},
                             MappingCase{"Line Level", &RimSettings::lineLevel, 0.0049, 0, 0.0},
                             MappingCase{"Falloff", &RimSettings::falloff, 1.0, 100, 1.0},
                             MappingCase{"Dissolve", &RimSettings::dissolve, 0.999, 99, 0.99},
                             MappingCase{"Line Contrast", &RimSettings::lineContrast, 0.5, 50, 0.5},
                             MappingCase{"Falloff Contrast", &RimSettings::fallContrast, 0.255, 25, 0.25},
                             // Levels show 0..0.5 as 0..100.
                             MappingCase{"Line Level", &RimSettings::lineLevel, 0.5, 100, 0.5},
                             MappingCase{"Line Level", &RimSettings::lineLevel, 0.1234, 24, 0.12},
                             MappingCase{"Falloff Level", &RimSettings::fallLevel, 0.0026, 0, 0.0},
                             MappingCase{"Falloff Level", &RimSettings::fallLevel, 0.0051, 1, 0.005},
                             // A Level above 0.5 gives more than 100: the slider holds it at its maximum.
                             MappingCase{"Line Level", &RimSettings::lineLevel, 0.8, 100, 0.5},
                             // Damaged settings are absorbed, not converted out of range.
                             MappingCase{"Start", &RimSettings::start, std::numeric_limits<double>::quiet_NaN(), 0,
                                         0.0},
                             MappingCase{"Width", &RimSettings::width, 1e300, 100, 1.0},
                             MappingCase{"Falloff", &RimSettings::falloff, -1e300, 0, 0.0}));

TEST_F(PanelTest, LevelOf37IsStoredAsPoint185) {
    // Each flag is set before its Level because a ghosted slider refuses input, and both groups
    // start ghosted by default.
    run("set Line Roughness 1; set Line Level 37; set Falloff Roughness 1; set Falloff Level 37; ok");
    // Both spellings are the same double, since 37 / 200.0 is correctly rounded to the one nearest
    // 0.185.
    EXPECT_EQ(settings.lineLevel, 37 / 200.0);
    EXPECT_EQ(settings.fallLevel, 0.185);
}

TEST_F(PanelTest, OkStoresEveryControlIntoItsSetting) {
    // The order inside the script matters: each roughness flag is pressed before the controls of
    // its group, which would otherwise refuse their values. The pieces are joined into one string,
    // so every piece but the last has to end in a semicolon.
    run("set Start 20; set Width 30; set Falloff 40; set Dissolve 10; press Line Roughness; set Line Size 2 3 4;"
        "set Line Contrast 70; set Line Level 50; press Falloff Roughness; press Gradiate Roughness;"
        "set Falloff Size 5 6 7; set Falloff Contrast 80; set Falloff Level 20; ok");
    EXPECT_EQ(settings.start, 0.2);
    EXPECT_EQ(settings.width, 0.3);
    EXPECT_EQ(settings.falloff, 0.4);
    EXPECT_EQ(settings.dissolve, 0.1);
    EXPECT_EQ(settings.lineRoughness, 1);
    EXPECT_EQ(settings.lineSize, (std::array<double, 3>{2, 3, 4}));
    EXPECT_EQ(settings.lineContrast, 0.7);
    // A Level is halved on the way back: 50 on the slider is 50 / 200 = 0.25, while a Contrast of
    // 70 is 70 / 100 = 0.7.
    EXPECT_EQ(settings.lineLevel, 0.25);
    EXPECT_EQ(settings.fallRoughness, 1);
    // Gradiate starts at 1, so the single press in the script turns it off.
    EXPECT_EQ(settings.gradiate, 0);
    EXPECT_EQ(settings.fallSize, (std::array<double, 3>{5, 6, 7}));
    EXPECT_EQ(settings.fallContrast, 0.8);
    EXPECT_EQ(settings.fallLevel, 0.1);
    EXPECT_EQ(settings.controls, nullptr);
    expectDerivedCurrent(settings);
    EXPECT_TRUE(panels.notes().empty()) << panels.notes().front();
}

TEST_F(PanelTest, ControlsPointAtTheTableOnlyWhileOpen) {
    // Starts as null, so the test also fails if the check never runs while the panel is open.
    const void *during = nullptr;
    check([&](const Panel &) { during = settings.controls; });
    run("ok");
    EXPECT_NE(during, nullptr);
    // A pointer left set after closing would refer to the controls of a destroyed panel.
    EXPECT_EQ(settings.controls, nullptr);
}

// --- Cancel ------------------------------------------------------------------------------------

TEST_F(PanelTest, CancelRestoresEverySettingAsOnOpening) {
    // The script is the user's whole session; the text before it only labels the failure.
    struct Case {
        const char *what;
        const char *script;
    };
    // The cases cover the ways settings change before the panel closes: Copy, the colour dialog
    // and an accepted channels sub-panel all write at once, so Cancel has to undo them and not
    // merely skip the final store. In the sub-panel case the "ok" closes the sub-panel and the
    // "cancel" the main one. The last case ends without a closing step, which counts as Cancel.
    for (const Case c : {
             Case{"nothing done", "cancel"},
             Case{"after Copy", "set Start 70; set Width 5; set Line Size 9 9 9; press Copy; cancel"},
             Case{"after fall-off changes and Copy",
                  "press Gradiate Roughness; set Falloff Size 1 2 3; set Falloff Contrast 90; set Falloff Level 80;"
                  "press Falloff Roughness; press Copy; cancel"},
             Case{"after the colour dialog", "click Swatch; color 1 2 3; cancel"},
             Case{"after the channels sub-panel", "press Channels; press Color; press Transparency; ok; cancel"},
             Case{"when the script runs out", "press Copy"},
         }) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so the settings are put back to non-default values each
        // time; with defaults, a Cancel that reset to defaults instead of restoring would go
        // unnoticed.
        settings = changedSettings();
        const RimSettings before = settings;
        run(c.script);
        expectSameSettings(settings, before);
    }
    // Guards against an empty pass: the dialog and the sub-panel really were opened by the two
    // scripts that name them.
    EXPECT_EQ(panels.dialogs().size(), 1u);
    EXPECT_NE(panels.find(kChannelsTitle), nullptr);
}

// --- Copy and Paste ----------------------------------------------------------------------------

TEST_F(PanelTest, CopyStoresAtOnceAndPasteBringsTheCopyBack) {
    int32_t startAfterPaste = -1;
    double storedDuring = -1;
    check([&](const Panel &) { storedDuring = settings.start; });
    // Queued steps and checks take effect in the order they are added, and run() plays them with
    // its own script last. The check after this line therefore sees the settings with Copy done
    // but OK still to come.
    queue("set Start 40; press Copy");
    check([&](const Panel &) { storedDuring = settings.start; });
    queue("set Start 75; press Paste");
    check([&](const Panel &p) { startAfterPaste = control(p, "Start").integer; });
    run("ok");
    EXPECT_EQ(storedDuring, 0.4);
    // Paste replaces the 75 typed after Copy with the copied 40, which is also why OK then stores
    // 0.4 and not 0.75.
    EXPECT_EQ(startAfterPaste, 40);
    EXPECT_EQ(settings.start, 0.4);
    expectDerivedCurrent(settings);
}

// No Copy comes before this Paste, so it must bring back the settings as they were when the panel
// opened.
TEST_F(PanelTest, PasteRightAfterOpeningRestoresValuesAndGhostingFromTheSettings) {
    settings.width = 0.29;
    settings.lineRoughness = 1;
    // Values are copied out while the panel is open, since the steps that follow can still change
    // the controls.
    struct Seen {
        int32_t width, line, fall;
        std::array<double, 3> size;
        bool lineGhost, fallGhost;
    } seen{};
    // Every change has to be undone by Paste: Line Roughness goes from 1 to 0, Falloff Roughness
    // from 0 to 1, and only that second press lets Falloff Size accept 7 7 7.
    queue("set Width 90; press Line Roughness; press Falloff Roughness; set Falloff Size 7 7 7; press Paste");
    check([&](const Panel &p) {
        seen = {control(p, "Width").integer,
                control(p, "Line Roughness").integer,
                control(p, "Falloff Roughness").integer,
                control(p, "Falloff Size").vector,
                control(p, "Line Level").ghosted,
                control(p, "Gradiate Roughness").ghosted};
    });
    run("ok");
    EXPECT_EQ(seen.width, 29);
    EXPECT_EQ(seen.line, 1);
    EXPECT_EQ(seen.fall, 0);
    EXPECT_EQ(seen.size, (std::array<double, 3>{1, 1, 1}));
    // Paste must redo the ghosting as well as the values: the line group is enabled again because
    // its flag is back to 1, and the fall-off group is ghosted again because its flag is back to
    // 0.
    EXPECT_FALSE(seen.lineGhost);
    EXPECT_TRUE(seen.fallGhost);
    // 0.29 is shown as 29 and stored as 29 / 100.0, so opening, pasting and accepting does not
    // make the value drift.
    EXPECT_EQ(settings.width, 0.29);
}

// --- Size check --------------------------------------------------------------------------------

struct SizeCase {
    std::array<double, 3> entered;
    // One message is expected for each zero component, so this runs from 0 to 3.
    size_t messages;
    // What the setting holds after OK: zero components become 1, the others stay as entered.
    std::array<double, 3> left;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.entered[0] << "," << c.entered[1] << "," << c.entered[2]; }

class SizeCheck : public PanelTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeCheck, EachZeroComponentIsReportedAndReset) {
    const SizeCase &c = GetParam();
    for (const char *name : {"Line Size", "Falloff Size"}) {
        SCOPED_TRACE(name);
        // Both Size controls are tried within one test on one host, so the messages of the first
        // must be dropped before those of the second are counted.
        host.clearMessages();
        settings = RimSettings{};
        // Both flags have to be on, as a ghosted Size control would refuse the value and no check
        // would take place.
        settings.lineRoughness = settings.fallRoughness = 1;
        // The action is built directly instead of being written as script text, so the doubles,
        // including -0.0, reach the control exactly as the case gives them.
        standin::PanelAction set{};
        set.kind = standin::PanelAction::Set;
        set.control = hostkit::panelControlName(name);
        set.values = {c.entered.begin(), c.entered.end()};
        set.text = name;
        panels.push(set);
        run("ok");
        EXPECT_EQ(infoCount("Error! Size value cannot equal 0."), c.messages);
        // Comparing the total as well rules out any further message besides the expected ones.
        EXPECT_EQ(host.messages().size(), c.messages);
        for (const standin::Message &m : host.messages())
            EXPECT_EQ(m.line2, "Size has been reset to 1.0");
        // The name is turned into a std::string so that its characters are compared, not two
        // pointers.
        const auto &size = std::string(name) == "Line Size" ? settings.lineSize : settings.fallSize;
        EXPECT_EQ(size, c.left);
        // Comparing with == treats 0.0 and -0.0 as equal, so the sign is compared on its own.
        EXPECT_EQ(std::signbit(size[0]), std::signbit(c.left[0]));
    }
}

// Any component equal to zero counts, wherever it stands, and -0.0 equals zero, so {-0.0, 5, -0.0}
// gives two messages. Negative and fractional sizes are legal and pass unchanged without a
// message.
INSTANTIATE_TEST_SUITE_P(Cases, SizeCheck,
                         ::testing::Values(SizeCase{{0, 2, 3}, 1, {1, 2, 3}}, SizeCase{{0, 0, 0}, 3, {1, 1, 1}},
                                           SizeCase{{0, 4, 0}, 2, {1, 4, 1}}, SizeCase{{-1, 0.5, 2}, 0, {-1, 0.5, 2}},
                                           SizeCase{{-0.0, 5, -0.0}, 2, {1, 5, 1}}));

TEST_F(PanelTest, SizeCheckLeavesTheSettingsUntilOkOrCopy) {
    settings.lineRoughness = 1;
    // Starts as zeros, which differs from the expected ones, so a check that never ran would be
    // noticed.
    std::array<double, 3> during{};
    queue("set Line Size 0 2 3");
    check([&](const Panel &) { during = settings.lineSize; });
    run("cancel");
    // The control is corrected to 1 2 3 as soon as the value is entered, but the setting still
    // holds its old 1 1 1. The message comes at entry too, so it is counted even though the panel
    // is cancelled.
    EXPECT_EQ(during, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(infoCount("Error! Size value cannot equal 0."), 1u);
}

// --- Roughness groups --------------------------------------------------------------------------

TEST_F(PanelTest, RoughnessFlagsEnableAndGhostTheirGroups) {
    const std::vector<std::string> line = {"Line Size", "Line Contrast", "Line Level"};
    const std::vector<std::string> fall = {"Gradiate Roughness", "Falloff Size", "Falloff Contrast", "Falloff Level"};
    auto ghosts = [this](const Panel &p, const std::vector<std::string> &names) {
        std::vector<bool> g;
        for (const std::string &n : names)
            g.push_back(control(p, n).ghosted);
        return g;
    };
    std::vector<std::vector<bool>> seen;
    // Each call queues one check that appends two entries, first the line group and then the
    // fall-off group. Three calls therefore give six entries, with the even indexes for the line
    // group.
    auto record = [&] {
        check([&](const Panel &p) {
            seen.push_back(ghosts(p, line));
            seen.push_back(ghosts(p, fall));
        });
    };
    queue("press Line Roughness");
    record();
    queue("press Falloff Roughness");
    record();
    // The line flag is switched off by setting a value and the fall-off flag by a press, so both
    // ways of changing a flag have to run the hook that ghosts the group.
    queue("set Line Roughness 0; press Falloff Roughness");
    record();
    run("cancel");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], std::vector<bool>(3, false));
    // The fall-off group is still ghosted after the line flag goes on: the groups are independent.
    EXPECT_EQ(seen[1], std::vector<bool>(4, true));
    EXPECT_EQ(seen[2], std::vector<bool>(3, false));
    EXPECT_EQ(seen[3], std::vector<bool>(4, false));
    EXPECT_EQ(seen[4], std::vector<bool>(3, true));
    EXPECT_EQ(seen[5], std::vector<bool>(4, true));
    EXPECT_EQ(settings.lineRoughness, 0); // a flag reaches the settings on OK or Copy only
}

TEST_F(PanelTest, GhostedControlsRefuseInput) {
    run("set Line Level 80; set Falloff Size 0 0 0; press Gradiate Roughness; ok");
    // One note for each refused action; the "ok" at the end is accepted and adds none.
    EXPECT_EQ(panels.notes().size(), 3u);
    EXPECT_EQ(settings.lineLevel, 0.0);
    EXPECT_EQ(settings.fallSize, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(settings.gradiate, 1);
    // The refused 0 0 0 never reached the size check, so no error is shown.
    EXPECT_TRUE(host.messages().empty());
}

// --- Channels sub-panel ------------------------------------------------------------------------

TEST_F(PanelTest, ChannelsSubPanelHasTheSevenFlagsInChannelOrder) {
    // A mixed pattern, so that flags shown in the wrong order do not match by chance.
    settings.channels = {1, 0, 1, 0, 0, 0, 1};
    // Two cancels are needed: the first closes the sub-panel, which is on top, and the second the
    // main panel.
    run("press Channels; cancel; cancel");
    const Panel *sub = panels.find(kChannelsTitle);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->width, 200);
    EXPECT_EQ(sub->height, 260);
    EXPECT_EQ(sub->drawHook, nullptr);
    EXPECT_TRUE(sub->destroyed);
    const char *labels[] = {"Color",     "Diffuse",      "Luminosity",  "Specularity",
                            "Roughness", "Reflectivity", "Transparency"};
    // Stops the test on a wrong count, because the loop reads seven entries from the controls, the
    // labels and settings.channels with the same index.
    ASSERT_EQ(sub->controls.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        const Control &c = *sub->controls[k];
        EXPECT_EQ(c.type, CONTROL_BOOL);
        EXPECT_EQ(c.label, labels[k]);
        EXPECT_EQ(c.integer, settings.channels[k]) << labels[k];
        // These controls are given no position of their own, unlike those of the main panel.
        EXPECT_FALSE(c.placed);
        EXPECT_EQ(c.hook, nullptr);
    }
}

TEST_F(PanelTest, ChannelsOkWritesTheFlagsAndCancelLeavesThem) {
    struct Case {
        const char *sub;
        std::array<int32_t, 7> after;
    };
    // From the default flags {1, 0, 0, 0, 0, 0, 0}, pressing Diffuse and setting Color to 0 gives
    // {0, 1, 0, 0, 0, 0, 0}, which only the sub-panel's own OK may write.
    for (const Case c : {Case{"ok", {0, 1, 0, 0, 0, 0, 0}}, Case{"cancel", {1, 0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.sub);
        settings = RimSettings{};
        std::array<int32_t, 7> during{};
        queue(std::string("press Channels; press Diffuse; set Color 0; ") + c.sub);
        // Taken after the sub-panel closes but before the main panel's OK, so it shows that the
        // flags are written at once; the later comparison shows that the main OK leaves them
        // alone.
        check([&](const Panel &) { during = settings.channels; });
        run("ok");
        EXPECT_EQ(during, c.after);
        EXPECT_EQ(settings.channels, c.after);
    }
}

TEST_F(PanelTest, ChannelsSubPanelThatCannotBeMadeChangesNothing) {
    panels.refuseCreate(kChannelsTitle);
    run("press Channels; ok");
    EXPECT_EQ(settings.channels, (std::array<int32_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(panels.find(kChannelsTitle), nullptr);
    EXPECT_EQ(mainPanel().result, 1); // the "ok" closed the main panel: no sub-panel took it
}

// --- Colour dialog -----------------------------------------------------------------------------

TEST_F(PanelTest, ColourDialogGetsTheRecordAndPureBlueIsStored) {
    settings.edgeColor = {255, 128, 0};
    run("click Swatch; color 0 0 255; ok");
    ASSERT_EQ(panels.dialogs().size(), 1u);
    // The record is kept as it was handed to the dialog: rgbResult still holds the old colour, not
    // the blue that was answered.
    const ColorDialogRecord &r = panels.dialogs()[0].record;
    EXPECT_EQ(r.structSize, sizeof(ColorDialogRecord));
    EXPECT_EQ(r.ownerWindow, host.displayInfo().window);
    EXPECT_EQ(r.instance, nullptr);
    // Red sits in the low byte, then green, then blue, so {255, 128, 0} becomes 0x0080FF. The
    // shift by 16 below is left unmasked so that a stray bit in the top byte would fail as well.
    EXPECT_EQ(r.rgbResult & 0xFF, 255u);
    EXPECT_EQ(r.rgbResult >> 8 & 0xFF, 128u);
    EXPECT_EQ(r.rgbResult >> 16, 0u);
    EXPECT_EQ(r.customColors, customColors());
    EXPECT_EQ(r.flags, 3u);
    EXPECT_EQ(settings.edgeColor, (std::array<uint8_t, 3>{0, 0, 255}));
    expectDerivedCurrent(settings);
}

TEST_F(PanelTest, ColourDialogThatIsNotOkLeavesTheColour) {
    struct Case {
        const char *what, *answer;
    };
    // The two "result" answers also supply a colour, 10 20 30, which must be ignored because the
    // result is not OK. The empty answer leaves nothing between the semicolons, so the dialog
    // opens without getting a reply.
    for (const Case c : {Case{"Cancel", "color cancel"}, Case{"a failing dialog's -1", "color result -1 10 20 30"},
                         Case{"result 2", "color result 2 10 20 30"}, Case{"no answer", ""}}) {
        SCOPED_TRACE(c.what);
        settings.edgeColor = {255, 128, 0};
        run(std::string("click Swatch; ") + c.answer + "; ok");
        EXPECT_EQ(settings.edgeColor, (std::array<uint8_t, 3>{255, 128, 0}));
    }
    // Every case opened its dialog, so the unchanged colours come from the answers and not from a
    // click that did nothing.
    EXPECT_EQ(panels.dialogs().size(), 4u);
}

TEST_F(PanelTest, CustomColoursAreOfferedAgainAtTheNextOpening) {
    // The dialog is cancelled, yet its custom colours must be kept: only the chosen colour depends
    // on OK.
    run("click Swatch; custom 3 10 20 30; custom 15 1 2 3; color cancel; ok");
    RimSettings other;
    interfaceActivate(SHADER_INTERFACE_VERSION, host.global(), &other, nullptr); // a different surface, no dialog
    run("click Swatch; color 4 5 6; ok");
    ASSERT_EQ(panels.dialogs().size(), 2u);
    // Custom colours use the same byte order as the record: 10 20 30 is 0x0A, 0x14, 0x1E with red
    // lowest, giving 0x1E140A.
    EXPECT_EQ(panels.dialogs()[1].customIn[3], 0x1E140Au);
    EXPECT_EQ(panels.dialogs()[1].customIn[15], 0x030201u);
    EXPECT_EQ(customColors()[3], 0x1E140Au);
}

TEST_F(PanelTest, ColourDialogWithoutDisplayInfoHasNoOwner) {
    host.setMissing(HOST_SERVICE_DISPLAY_INFO);
    run("click Swatch; color 7 8 9; ok");
    ASSERT_EQ(panels.dialogs().size(), 1u);
    // Display info only supplies the owner window; without it the dialog still opens, unowned, and
    // its answer is still stored.
    EXPECT_EQ(panels.dialogs()[0].record.ownerWindow, nullptr);
    EXPECT_EQ(settings.edgeColor, (std::array<uint8_t, 3>{7, 8, 9}));
}

TEST_F(PanelTest, WithoutAColourDialogServiceAChoiceCountsAsCancelled) {
#if defined(_WIN32)
    // The skip returns from the test here, so on Windows nothing below it runs and no system
    // dialog is opened.
    GTEST_SKIP() << "on Windows the module calls the system's colour dialog, not the service";
#endif
    host.setMissing(COLOR_DIALOG_SERVICE_NAME);
    settings.edgeColor = {1, 2, 3};
    run("click Swatch; ok");
    EXPECT_TRUE(panels.dialogs().empty());
    // The click must leave the old colour in place rather than store an unanswered record.
    EXPECT_EQ(settings.edgeColor, (std::array<uint8_t, 3>{1, 2, 3}));
}

// --- Failures ----------------------------------------------------------------------------------

TEST_F(PanelTest, MissingPanelServicesIsReportedAndTouchesNothing) {
    host.setMissing(PANEL_SERVICES_NAME);
    settings = changedSettings();
    const RimSettings before = settings;
    // Settings that differ from the defaults make sure that a reset on this failure path would be
    // seen by the comparison below.
    EXPECT_EQ(run(), SHADER_INTERFACE_NO_SERVICES);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0],
              (standin::Message{standin::Message::Error, "Unable to activate global LWPanelServices",
                                "     please add plugin lwpanels.p"}));
    expectSameSettings(settings, before);
    EXPECT_TRUE(panels.panels().empty());
}

TEST_F(PanelTest, MissingMessagesGivesTwoAndShowsNothing) {
    host.setMissing(HOST_SERVICE_MESSAGES);
    EXPECT_EQ(run(), SHADER_INTERFACE_NO_SERVICES);
    // The panel services are still available here, so an empty list shows that the missing message
    // service alone stops the panel from being made.
    EXPECT_TRUE(panels.panels().empty());
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(PanelTest, PanelThatCannotBeMadeReturnsZeroAndTouchesNothing) {
    panels.refuseCreate(kMainTitle);
    settings = changedSettings();
    const RimSettings before = settings;
    // Unlike a missing service, a refused panel is not reported as an error: the result is the
    // same as after a normal run, with no message and no pointer to controls left behind.
    EXPECT_EQ(run("ok"), SHADER_INTERFACE_DONE);
    expectSameSettings(settings, before);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(settings.controls, nullptr);
}

} // namespace
} // namespace halorim::test
