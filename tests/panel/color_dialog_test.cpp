// runColorDialog on Windows (ChooseColorA), driven like a user would drive it (dialog_driver.h).
#include "panel/color_chooser.h"

#include <array>

#include "tests/panel/dialog_driver.h"

namespace halorim {
namespace {

using test::rgb;
using test::Script;

// The fixture opens the real dialog on the test's own thread, then compares the return value, the
// record and what the Script noted while the dialog was up.
class ColorDialog : public ::testing::Test {
protected:
    // Zeroed for each test, since googletest builds a fresh fixture every time, so the first
    // colour added lands in cell 0. A record holds only a pointer to these cells, which lets two
    // records in one test share them.
    std::array<uint32_t, COLOR_DIALOG_CUSTOM_COLORS> custom{};

    ColorDialogRecord record(uint32_t initial) {
        ColorDialogRecord r{};
        r.structSize = sizeof r;
        r.rgbResult = initial;
        r.customColors = custom.data();
        r.flags = COLOR_DIALOG_RGBINIT | COLOR_DIALOG_FULLOPEN;
        return r;
    }

    // Blocks until the dialog closes. The timer that plays the user ticks inside the dialog's
    // modal loop, so the script's findings are complete when this returns.
    int32_t run(ColorDialogRecord &r, test::Script &script) {
        return test::withUser(script, [&] { return runColorDialog(r); });
    }
};

TEST_F(ColorDialog, OkReturnsExactlyOneWithTheTypedColour) {
    ColorDialogRecord r = record(rgb(255, 128, 0));
    Script s{.typeColor = rgb(0, 0, 255)};
    EXPECT_EQ(run(r, s), COLOR_DIALOG_OK);
    // Stops here if no dialog came up, because shownColor and customPartOpen would then hold only
    // their defaults.
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.shownColor, rgb(255, 128, 0)) << "CC_RGBINIT: the dialog opens at rgbResult";
    EXPECT_TRUE(s.customPartOpen) << "CC_FULLOPEN: the colour definition part is shown";
    EXPECT_EQ(r.rgbResult, rgb(0, 0, 255));
}

TEST_F(ColorDialog, CancelReturnsZeroAndLeavesTheColour) {
    ColorDialogRecord r = record(rgb(10, 20, 30));
    Script s{.typeColor = rgb(200, 100, 50), .button = IDCANCEL};
    EXPECT_EQ(run(r, s), 0);
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(r.rgbResult, rgb(10, 20, 30));
}

TEST_F(ColorDialog, OpensOverTheOwnerWindowOfTheRecord) {
    // A hidden window of the predefined STATIC class is enough for an owner and needs no class
    // registration.
    HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    ColorDialogRecord r = record(0);
    r.ownerWindow = owner;
    Script s{.button = IDCANCEL};
    run(r, s);
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.owner, owner);
    DestroyWindow(owner);
}

TEST_F(ColorDialog, CustomColoursAreWrittenBackAndOfferedAtTheNextOpening) {
    // First opening: define a colour and add it to the custom colours.
    const uint32_t teal = rgb(0, 128, 128);
    ColorDialogRecord first = record(0);
    Script define{.typeColor = teal, .addToCustom = true};
    ASSERT_EQ(run(first, define), COLOR_DIALOG_OK);
    EXPECT_EQ(custom[0], teal) << "the first added colour goes into the first cell";
    for (size_t i = 1; i < custom.size(); ++i)
        EXPECT_EQ(custom[i], 0u) << "cell " << i;

    // Second opening, a new record over the same colours: picking the first cell gives it back.
    ColorDialogRecord second = record(rgb(255, 255, 255));
    // Nothing is typed and the dialog opens at white, so teal can only come from the clicked cell.
    Script pick{.pickCustomCell = 0};
    ASSERT_EQ(run(second, pick), COLOR_DIALOG_OK);
    EXPECT_EQ(second.rgbResult, teal);
    EXPECT_EQ(custom[0], teal);
}

TEST_F(ColorDialog, CancelKeepsCustomColoursAddedMeanwhile) {
    // The dialog writes custom colours as they are added, whatever button closes it.
    ColorDialogRecord r = record(0);
    Script s{.typeColor = rgb(1, 2, 3), .addToCustom = true, .button = IDCANCEL};
    EXPECT_EQ(run(r, s), 0);
    EXPECT_EQ(custom[0], rgb(1, 2, 3));
    EXPECT_EQ(r.rgbResult, 0u);
}

TEST_F(ColorDialog, RecordWithoutCustomColoursShowsNoDialog) {
    ColorDialogRecord r = record(rgb(5, 6, 7));
    r.customColors = nullptr;
    // Should a dialog open after all, this script closes it and sets seen, so the test fails
    // instead of waiting for a person.
    Script s{.button = IDCANCEL};
    EXPECT_EQ(run(r, s), 0);
    EXPECT_FALSE(s.seen);
    EXPECT_EQ(r.rgbResult, rgb(5, 6, 7));
}

} // namespace
} // namespace halorim
