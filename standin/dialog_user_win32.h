// Windows only: the stand-in host's user in front of the system colour dialog.
//
// On Windows the module calls comdlg32's ChooseColorA itself, and the dialog waits for someone to
// press its buttons. While a DialogUser lives, every ChooseColorA call made through the import
// table of this program or of a DLL it has loaded (patchLoadedModules, again after loading one)
// first reaches `decide` with the caller's record: it says what the user does and may define
// custom colours in the record's own array. Then the real dialog runs on the caller's record and
// is answered from inside its modal loop: the chosen colour typed into its red, green and blue
// fields and OK pressed, or Cancel. A dialog that does not open as the record asks (initial
// colour, owner) is reported through `report`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/color_dialog.h"

namespace standin {

struct DialogAnswer {
    bool ok = false; // OK with `colour`, else Cancel
    uint32_t colour = 0; // 0x00BBGGRR
};

class DialogUser {
public:
    using Decide = std::function<DialogAnswer(ColorDialogRecord &record)>;
    using Report = std::function<void(std::string)>;
    DialogUser(Decide decide, Report report);
    ~DialogUser();
    DialogUser(const DialogUser &) = delete;
    DialogUser &operator=(const DialogUser &) = delete;

    void patchLoadedModules();

    // Internal, for the import-table stand-in.
    int32_t choose(void *chooseColorRecord);

private:
    Decide decide_;
    Report report_;
    DialogUser *previous_;
};

} // namespace standin
