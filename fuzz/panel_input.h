// How panel_script_fuzzer turns its input into a scripted user's actions on the stand-in panel
// services, and the seed encoding of the same (fuzz/make_seeds.cpp); change the twins together.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "hostkit/panel_names.h"
#include "fuzz/fuzz_input.h"
#include "standin/panel_script.h"
#include "standin/panels.h"

namespace halorim::fuzz {

// Marks the actions of the script, so that the stand-in's refusals of them can be told apart.
inline constexpr const char *kScriptTag = "fuzz";

// Every control of the options panel and the channels sub-panel, by the script's names.
inline constexpr const char *kControlNames[] = {
    "Start",
    "Width",
    "Falloff",
    "Dissolve",
    "Copy",
    "Paste",
    "Channels",
    "Bitmap",
    "Swatch",
    "Line Roughness",
    "Line Size",
    "Line Contrast",
    "Line Level",
    "Falloff Roughness",
    "Gradiate Roughness",
    "Falloff Size",
    "Falloff Contrast",
    "Falloff Level",
    "Color",
    "Diffuse",
    "Luminosity",
    "Specularity",
    "Roughness",
    "Reflectivity",
    "Transparency",
};
// Both consumeAction and putControl take their range from this count, so adding or reordering
// names changes which control the bytes of an existing input pick.
inline constexpr int kControlCount = static_cast<int>(std::size(kControlNames));

// Kinds, weighted towards the actions that fire the module's hooks.
enum ActionChoice {
    // Each value is the lowest of its kind's run: 0..2 set, 3..5 press, and 6..10 stand for one
    // kind each. Set and press thus take 3 of the 11 draws apiece. kCancelAction is also the upper
    // bound of every draw, so it must stay the largest.
    kSetAction = 0,
    kPressAction = 3,
    kClickAction = 6,
    kCustomAction = 7,
    kDialogAction = 8,
    kOkAction = 9,
    kCancelAction = 10
};

// The kind is read first and decides what follows. Set, Press and Click go on to the control pick
// at the end, while the others return early without reading one. Once the input is used up, each
// draw gives its minimum, so further actions are vector sets of "Start".
inline standin::PanelAction consumeAction(FuzzedDataProvider &in) {
    using standin::PanelAction;
    PanelAction a{};
    a.text = kScriptTag;
    switch (in.ConsumeIntegralInRange<int>(0, kCancelAction)) {
    case 0:
    case 1:
    case 2:
        a.kind = PanelAction::Set;
        // The control is not known yet, so either form can reach any control. The braced list
        // below reads its three doubles left to right, the order putSetVector writes.
        if (in.ConsumeBool())
            a.values = {static_cast<double>(in.ConsumeIntegralInRange<int32_t>(-300, 400))};
        else
            a.values = {consumeDouble(in), consumeDouble(in), consumeDouble(in)};
        break;
    case 3:
    case 4:
    case 5: a.kind = PanelAction::Press; break;
    case kClickAction: a.kind = PanelAction::Click; break;
    case kCustomAction:
        a.kind = PanelAction::Custom;
        a.index = in.ConsumeIntegralInRange<int32_t>(0, 15);
        a.colour = in.ConsumeIntegral<uint32_t>();
        return a;
    case kDialogAction:
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: a.kind = PanelAction::Color; break;
        case 1: a.kind = PanelAction::ColorCancel; break;
        default:
            a.kind = PanelAction::ColorResult;
            a.result = in.ConsumeIntegral<int32_t>();
            break;
        }
        // Read for all three dialog endings, Cancel included, and after the result, as
        // putDialogEnd writes it.
        a.colour = in.ConsumeIntegral<uint32_t>();
        return a;
    case kOkAction: a.kind = PanelAction::Ok; return a;
    default: a.kind = PanelAction::Cancel; return a;
    }
    a.control = hostkit::panelControlName(kControlNames[in.ConsumeIntegralInRange<int>(0, kControlCount - 1)]);
    return a;
}

inline void putControl(SeedWriter &w, const std::string &name) {
    // Comparing with a std::string matches the text rather than the pointers; "Swatch" gives index
    // 8.
    const auto *it = std::find(std::begin(kControlNames), std::end(kControlNames), name);
    if (it == std::end(kControlNames))
        fail("seed names an unknown control");
    w.putInRange(0, kControlCount - 1, it - std::begin(kControlNames));
}
inline void putSetWhole(SeedWriter &w, const std::string &control, int32_t v) {
    w.putInRange(0, kCancelAction, kSetAction);
    w.putBool(true);
    // The value must lie in -300..400, the range consumeAction draws from.
    w.putInRange(-300, 400, v);
    putControl(w, control);
}
inline void putSetVector(SeedWriter &w, const std::string &control, double x, double y, double z) {
    w.putInRange(0, kCancelAction, kSetAction);
    w.putBool(false);
    for (double v : {x, y, z})
        putDouble(w, v);
    putControl(w, control);
}
inline void putPress(SeedWriter &w, const std::string &control) {
    w.putInRange(0, kCancelAction, kPressAction);
    putControl(w, control);
}
inline void putClickSwatch(SeedWriter &w) {
    w.putInRange(0, kCancelAction, kClickAction);
    putControl(w, "Swatch");
}
inline void putCustom(SeedWriter &w, int32_t index, uint32_t colour) {
    w.putInRange(0, kCancelAction, kCustomAction);
    w.putInRange(0, 15, index);
    // The full 32-bit range mirrors the reader's ConsumeIntegral, so the high byte may be set too.
    w.putInRange(0, UINT32_MAX, colour);
}
// Ends the colour dialog: 0 OK with `colour`, 1 Cancel, 2 the dialog's `result`.
inline void putDialogEnd(SeedWriter &w, int how, uint32_t colour, int32_t result = 0) {
    w.putInRange(0, kCancelAction, kDialogAction);
    w.putInRange(0, 2, how);
    // Only ending 2 carries a result; writing it for the others would shift every value after it.
    if (how == 2)
        w.putInRange(INT32_MIN, INT32_MAX, result);
    w.putInRange(0, UINT32_MAX, colour);
}
inline void putClose(SeedWriter &w, bool ok) { w.putInRange(0, kCancelAction, ok ? kOkAction : kCancelAction); }

} // namespace halorim::fuzz
