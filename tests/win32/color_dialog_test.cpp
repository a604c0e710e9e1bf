// runColorDialog on Windows (ChooseColorA), driven like a user would drive it. The record asks
// for no hook, so a thread timer, dispatched by the dialog's own modal loop, finds the dialog,
// notes what it shows, types a colour, presses "Add to Custom Colors" or a custom colour cell,
// then OK or Cancel. Under Wine this needs a display driver: the prefix uses the null one.
#include "panel/color_chooser.h"

#include <windows.h>

#include <colordlg.h>

#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace halorim {
namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// What to do in the next dialog, and what was seen there.
struct Script {
    std::optional<uint32_t> typeColor{}; // into the red, green and blue fields
    bool addToCustom = false;          // "Add to Custom Colors" after typing
    std::optional<int> pickCustomCell{}; // click custom colour cell 0..15 (row-major, 8 a row)
    int button = IDOK;                 // IDOK or IDCANCEL

    bool seen = false;
    bool stuck = false;             // still open long after the button was pressed
    uint32_t shownColor = 0;        // red, green, blue fields when it opened
    HWND owner = nullptr;
    bool customPartOpen = false;    // the colour-definition fields lie inside the window
};

Script *g_script = nullptr;
int g_ticks = 0;

BOOL CALLBACK findDialogWindow(HWND window, LPARAM found) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void pressButton(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void clickCustomCell(HWND dialog, int cell) {
    RECT area;
    GetWindowRect(GetDlgItem(dialog, COLOR_CUSTOM1), &area);
    const LONG cellWidth = (area.right - area.left) / 8, cellHeight = (area.bottom - area.top) / 2;
    POINT p{area.left + (cell % 8) * cellWidth + cellWidth / 2, area.top + (cell / 8) * cellHeight + cellHeight / 2};
    ScreenToClient(dialog, &p);
    SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialogWindow, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog)
        return;
    Script &s = *g_script;
    if (s.seen) {
        // Pressed but still open: give up so that the test fails instead of hanging.
        if (++g_ticks > 300) {
            s.stuck = true;
            EndDialog(dialog, 0);
        }
        return;
    }
    s.seen = true;
    BOOL ok = FALSE;
    s.shownColor = rgb(GetDlgItemInt(dialog, COLOR_RED, &ok, FALSE), GetDlgItemInt(dialog, COLOR_GREEN, &ok, FALSE),
                       GetDlgItemInt(dialog, COLOR_BLUE, &ok, FALSE));
    s.owner = GetWindow(dialog, GW_OWNER);
    RECT window, field;
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, COLOR_BLUE), &field);
    s.customPartOpen = field.right <= window.right && field.left >= window.left;

    if (s.typeColor) {
        SetDlgItemInt(dialog, COLOR_RED, *s.typeColor & 0xff, FALSE);
        SetDlgItemInt(dialog, COLOR_GREEN, *s.typeColor >> 8 & 0xff, FALSE);
        SetDlgItemInt(dialog, COLOR_BLUE, *s.typeColor >> 16 & 0xff, FALSE);
    }
    if (s.addToCustom)
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(COLOR_ADD, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, COLOR_ADD)));
    if (s.pickCustomCell)
        clickCustomCell(dialog, *s.pickCustomCell);
    pressButton(dialog, s.button);
}

class ColorDialog : public ::testing::Test {
protected:
    std::array<uint32_t, COLOR_DIALOG_CUSTOM_COLORS> custom{};

    ColorDialogRecord record(uint32_t initial) {
        ColorDialogRecord r{};
        r.structSize = sizeof r;
        r.rgbResult = initial;
        r.customColors = custom.data();
        r.flags = COLOR_DIALOG_RGBINIT | COLOR_DIALOG_FULLOPEN;
        return r;
    }

    // Runs the dialog with `script` pressing its buttons; returns runColorDialog's result.
    int32_t run(ColorDialogRecord &r, Script &script) {
        g_script = &script;
        g_ticks = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, onTick);
        const int32_t result = runColorDialog(r);
        KillTimer(nullptr, timer);
        g_script = nullptr;
        EXPECT_FALSE(script.stuck) << "the dialog did not close when its button was pressed";
        return result;
    }
};

TEST_F(ColorDialog, OkReturnsExactlyOneWithTheTypedColour) {
    ColorDialogRecord r = record(rgb(255, 128, 0));
    Script s{.typeColor = rgb(0, 0, 255)};
    EXPECT_EQ(run(r, s), COLOR_DIALOG_OK);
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
    Script s{.button = IDCANCEL};
    EXPECT_EQ(run(r, s), 0);
    EXPECT_FALSE(s.seen);
    EXPECT_EQ(r.rgbResult, rgb(5, 6, 7));
}

} // namespace
} // namespace halorim
