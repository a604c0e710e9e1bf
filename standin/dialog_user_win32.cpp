#include "standin/dialog_user_win32.h"

#include <windows.h>

#include <colordlg.h>
#include <commdlg.h>
#include <tlhelp32.h>

namespace standin {

namespace {

using ChooseColorFn = BOOL(WINAPI *)(LPCHOOSECOLORA);

DialogUser *gUser = nullptr;
// Both the call-through target and the value patchModule searches for; while it is null nothing
// gets patched.
ChooseColorFn gReal = nullptr;

// Patched slots stay patched (a module may be unloaded meanwhile, so restoring could write into
// freed memory); without a user the stand-in simply passes the call on.
BOOL WINAPI chooseColorStandIn(LPCHOOSECOLORA record) { return gUser ? gUser->choose(record) : gReal(record); }

// Import tables may sit in read-only pages, so the slot is made writable for the store, then given
// its old protection back. If that is refused, the slot keeps its value.
void writeSlot(ULONG_PTR *slot, ULONG_PTR value) {
    DWORD old = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
        *slot = value;
        VirtualProtect(slot, sizeof *slot, old, &old);
    }
}

// Every import slot of `module` that holds ChooseColorA now holds the stand-in.
void patchModule(HMODULE module) {
    auto *base = reinterpret_cast<unsigned char *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return;
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + d->Name), "comdlg32.dll") != 0)
            continue;
        for (auto *t = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk); t->u1.Function; ++t) {
            auto *slot = reinterpret_cast<ULONG_PTR *>(&t->u1.Function);
            // Compared by address, so imports by ordinal match too, and a slot patched earlier is
            // skipped on a repeat pass.
            if (*slot != reinterpret_cast<ULONG_PTR>(gReal))
                continue;
            writeSlot(slot, reinterpret_cast<ULONG_PTR>(&chooseColorStandIn));
        }
    }
}

// The script's answer, given to the real dialog from inside its modal loop.
struct Plan {
    DialogAnswer answer;
    uint32_t initial = 0;
    HWND owner = nullptr;
    bool answered = false;
    int ticksAfter = 0;
    std::string problem;
};
Plan *gPlan = nullptr;

BOOL CALLBACK findColorDialog(HWND window, LPARAM found) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    // Standard dialogs share the class #32770; the red field is what tells the colour dialog from
    // the others.
    if (lstrcmpA(name, "#32770") == 0 && IsWindowVisible(window) && GetDlgItem(window, COLOR_RED)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Posted, not sent: the modal loop handles the press after onTick has returned.
void press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
    Plan *plan = gPlan;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findColorDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!plan || !dialog)
        return;
    // Ticks come at least 10 ms apart, so the 301st after the press means about three seconds or
    // more.
    if (plan->answered) {
        // Pressed but still open: close it rather than wait forever.
        if (++plan->ticksAfter > 300) {
            plan->problem = "the colour dialog did not close when its button was pressed";
            EndDialog(dialog, 0);
        }
        return;
    }
    plan->answered = true;
    BOOL ok = FALSE;
    // Packed as 0x00BBGGRR: red 255, green 128, blue 0 give 0x000080FF.
    const uint32_t shown = GetDlgItemInt(dialog, COLOR_RED, &ok, FALSE) |
                           GetDlgItemInt(dialog, COLOR_GREEN, &ok, FALSE) << 8 |
                           GetDlgItemInt(dialog, COLOR_BLUE, &ok, FALSE) << 16;
    if (shown != plan->initial)
        plan->problem = "the colour dialog opened at a colour other than the record's rgbResult";
    else if (GetWindow(dialog, GW_OWNER) != plan->owner)
        plan->problem = "the colour dialog is not owned by the record's owner window";
    // For 0x00804020 the fields get red 32, green 64, blue 128.
    if (plan->answer.ok) {
        SetDlgItemInt(dialog, COLOR_RED, plan->answer.colour & 0xFF, FALSE);
        SetDlgItemInt(dialog, COLOR_GREEN, plan->answer.colour >> 8 & 0xFF, FALSE);
        SetDlgItemInt(dialog, COLOR_BLUE, plan->answer.colour >> 16 & 0xFF, FALSE);
    }
    press(dialog, plan->answer.ok ? IDOK : IDCANCEL);
}

} // namespace

DialogUser::DialogUser(Decide decide, Report report)
    : decide_(std::move(decide)), report_(std::move(report)), previous_(gUser) {
    if (!gReal)
        if (HMODULE comdlg = LoadLibraryA("comdlg32.dll"))
            gReal = reinterpret_cast<ChooseColorFn>(reinterpret_cast<void *>(GetProcAddress(comdlg, "ChooseColorA")));
    gUser = this;
    patchLoadedModules();
}

DialogUser::~DialogUser() { gUser = previous_; }

void DialogUser::patchLoadedModules() {
    if (!gReal)
        return;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    MODULEENTRY32 entry{};
    // Module32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        patchModule(entry.hModule);
    CloseHandle(snapshot);
}

int32_t DialogUser::choose(void *chooseColorRecord) {
    auto *cc = static_cast<LPCHOOSECOLORA>(chooseColorRecord);
    if (!cc)
        return gReal(cc);
    // Relies on ColorDialogRecord having the same layout as CHOOSECOLORA.
    auto &record = *reinterpret_cast<ColorDialogRecord *>(cc);
    Plan plan;
    plan.initial = record.rgbResult;
    plan.owner = static_cast<HWND>(record.ownerWindow);
    ColorDialogRecord asked = record; // the answer's colour goes here; custom colours are shared
    plan.answer = decide_(asked);

    Plan *outer = gPlan;
    gPlan = &plan;
    // With no window, the timer's id is the return value, which KillTimer needs. The dialog's own
    // message loop dispatches the ticks.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, onTick);
    const BOOL result = gReal(cc);
    KillTimer(nullptr, timer);
    // The plan lives on this stack frame, so gPlan must stop pointing at it before returning.
    gPlan = outer;
    if (!plan.problem.empty())
        report_(plan.problem);
    return result;
}

} // namespace standin
