// A user in front of the system colour dialog, for tests: a thread timer, dispatched by the
// dialog's own modal loop (the record asks for no hook), finds the dialog, notes what it shows,
// types a colour, presses "Add to Custom Colors" or a custom colour cell, then OK or Cancel.
// Under Wine this needs a display driver: the test prefix uses the null one.
#pragma once

#include <windows.h>

#include <colordlg.h>

#include <cstdint>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace halorim::test {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// What to do in the next dialog, and what was seen there.
struct Script {
    std::optional<uint32_t> typeColor{}; // into the red, green and blue fields
    bool addToCustom = false; // "Add to Custom Colors" after typing
    std::optional<int> pickCustomCell{}; // click custom colour cell 0..15 (row-major, 8 a row)
    int button = IDOK; // IDOK or IDCANCEL

    bool seen = false;
    bool stuck = false; // still open long after the button was pressed
    uint32_t shownColor = 0; // red, green, blue fields when it opened
    HWND owner = nullptr;
    bool customPartOpen = false; // the colour-definition fields lie inside the window
};

inline Script *g_script = nullptr;
inline int g_ticks = 0;

inline BOOL CALLBACK findDialogWindow(HWND window, LPARAM found) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

inline void pressButton(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline void clickCustomCell(HWND dialog, int cell) {
    RECT area;
    GetWindowRect(GetDlgItem(dialog, COLOR_CUSTOM1), &area);
    const LONG cellWidth = (area.right - area.left) / 8, cellHeight = (area.bottom - area.top) / 2;
    POINT p{area.left + (cell % 8) * cellWidth + cellWidth / 2, area.top + (cell / 8) * cellHeight + cellHeight / 2};
    ScreenToClient(dialog, &p);
    SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

inline void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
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

// Calls `openDialog` (which opens one colour dialog, or none) with `script` as the user.
template <class F> auto withUser(Script &script, F openDialog) {
    g_script = &script;
    g_ticks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, onTick);
    auto result = openDialog();
    KillTimer(nullptr, timer);
    g_script = nullptr;
    EXPECT_FALSE(script.stuck) << "the dialog did not close when its button was pressed";
    return result;
}

} // namespace halorim::test
