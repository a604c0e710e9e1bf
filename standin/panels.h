// The stand-in "LWPanelServices": modal panels of controls, each with an RGB framebuffer, and a
// scripted user who works them.
//
// The PanelServices, DrawServices and PanelControl tables are filled by position, as a module
// reads them. Each panel paints its controls as widgets (label, track, field, box …) and then
// calls its draw hook, whose plotRgb, fillRgb, frameBox, measureText and writeText paint into the
// same framebuffer, clipped to it; every such call is also recorded with its arguments.
//
// panelOpen is modal: it takes actions from the script queue and applies them to that panel
// (the innermost open one) until an action closes it; a script that runs out closes it with
// Cancel. A user's change sets the control's value, repaints the control and then fires its
// event hook; a ghosted control refuses input (noted, not an error). A script action that cannot
// apply (no such control, wrong kind of value) is an error: the rest of the script is dropped.
//
// Range controls hold their value within their minimum..maximum, whoever sets it, as a slider
// cannot show a value beyond its track: a module setting 120 on a 0..100 slider reads back 100.
// Flags read back as 0 or 1 and a choice as an index of its list. A user cannot give a value a
// control cannot hold: a script's "set Start 200" on a 0..100 slider is refused, a script error
// that says the range (refusedValue() tells it from the others), unless setHoldOutOfRange(true)
// asks to hold it as a module's set is held (a validator's hostile user).
//
// The entry points of the C tables are in panels.cpp, the scripted user in scripted_user.cpp.
//
// Panels stay in panels() after panelDestroy, so a test can look at them after the module is
// done (their controls and draw records; a sub-panel's picture goes with it); calls on a
// destroyed panel are recorded as errors and do nothing.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/color_dialog.h"
#include "host/panel.h"
#include "standin/font.h"
#include "standin/host.h"
#include "standin/raster.h"

namespace sysio {
class FileSet;
}

namespace standin {

#if defined(_WIN32)
class DialogUser;
#endif

enum class DrawKind { PlotRgb, FillRgb, FrameBox, MeasureText, WriteText };

// One call of the draw services. args are the integer arguments after the panel, in order:
// plotRgb r g b x y; fillRgb r g b x y w h; frameBox depth x y w h; writeText colour x y;
// measureText none (its result is `result`).
struct DrawCall {
    DrawKind kind;
    std::vector<int32_t> args;
    std::string text;
    int32_t result = 0;
    int32_t paint = 0; // which paint of the panel it belongs to (1 = on opening); 0: none
};

struct Panel;

struct Control {
    PanelControl api; // what the module holds; api.priv points back here
    Panel *panel = nullptr;
    std::string type, label;
    ControlDesc desc{};
    std::vector<std::string> items; // a choice's list
    int32_t x = 0, y = 0;
    bool placed = false;
    bool ghosted = false;
    int32_t integer = 0;
    std::array<double, 3> vector{};
    ControlEventHook hook = nullptr;
    void *hookData = nullptr;
    int32_t events = 0; // times the user fired its hook

    bool isVector() const { return type == CONTROL_FVEC; }
    // `v` brought into what the control can hold: its range, 0 or 1 for a flag, an index of a
    // choice's list.
    int32_t held(int64_t v) const;
    // The lowest and highest whole number the control holds, when it holds a bounded one.
    std::optional<std::pair<int64_t, int64_t>> bounds() const;
};

class Panels;

struct Panel {
    Panels *owner = nullptr;
    std::string title;
    int32_t width = 300, height = 200; // until the module sets them
    PanelDrawHook drawHook = nullptr;
    void *drawData = nullptr;
    std::vector<std::unique_ptr<Control>> controls;
    Raster raster;
    // Draw calls outside a paint and of the first kPaintsKept paints and the latest one.
    std::vector<DrawCall> calls;
    static constexpr int32_t kPaintsKept = 16;
    int32_t paints = 0;
    int32_t opened = 0; // times panelOpen ran it
    bool open = false;
    bool destroyed = false;
    std::optional<int32_t> result; // of the last panelOpen: 1 OK, 0 Cancel

    // By label, case-insensitively; "Label#n" is the n-th control of that label. Null when
    // there is none or the label is ambiguous; `why` then says which.
    Control *find(const std::string &name, std::string *why = nullptr) const;
    // Draw calls of one paint (the last when 0).
    std::vector<DrawCall> paintCalls(int32_t paint = 0) const;
};

// One opening of the colour dialog: the record as the module handed it, and the answer.
struct ColorDialogCall {
    ColorDialogRecord record{}; // on entry
    std::array<uint32_t, COLOR_DIALOG_CUSTOM_COLORS> customIn{}; // on entry
    int32_t result = 0;
};

struct PanelAction {
    enum Kind {
        Set, // control, values
        Press, // control: a button, or a flag (toggled)
        Click, // control: an area
        Custom, // in the colour dialog: custom colour `index` = `colour`
        Color, // in the colour dialog: choose `colour` (0x00BBGGRR) and OK
        ColorCancel, // in the colour dialog: Cancel
        ColorResult, // in the colour dialog: end with `result`, rgbResult = `colour`
        Ok,
        Cancel,
        Snapshot, // PNG of the innermost panel to `path`
        Check, // calls `check` with the innermost panel (tests)
    } kind;
    std::string control;
    std::vector<double> values;
    uint32_t colour = 0;
    int32_t index = 0;
    int32_t result = 0;
    std::string path;
    std::function<void(const Panel &)> check;
    std::string text; // as written, for messages
};

class Panels {
public:
    Panels();
    ~Panels();
    Panels(const Panels &) = delete;
    Panels &operator=(const Panels &) = delete;

    // The record to provide as "LWPanelServices".
    PanelServices *services() { return &services_; }
    // Provides the services on `host` and answers its "Color Dialog" from the script.
    void attach(Host &host);

    void push(PanelAction action) { script_.push_back(std::move(action)); }
    void push(std::vector<PanelAction> actions);
    size_t pending() const { return script_.size(); }

    // Every panel created, in order of creation.
    const std::vector<std::unique_ptr<Panel>> &panels() const { return panels_; }
    // The first panel created with that title, or null.
    const Panel *find(const std::string &title) const;

    const std::vector<std::string> &errors() const { return errors_; } // misuse, script errors
    const std::vector<std::string> &notes() const { return notes_; } // refused input, unanswered dialogs
    // Whether the first error is a script's value outside what its control holds.
    bool refusedValue() const { return firstErrorRefusedValue_; }
    void setHoldOutOfRange(bool hold) { holdOutOfRange_ = hold; }
    const std::vector<ColorDialogCall> &dialogs() const { return dialogs_; }
    std::vector<std::string> snapshots() const { return snapshots_; } // PNG files written
    // Snapshots staged in `into` (renamed with the set's other files) rather than written at once.
    void stageSnapshots(sysio::FileSet *into) { snapshotsInto_ = into; }

    // Test knobs: panelCreate of this title returns null; measureText answers from `f` when it
    // gives a width (the drawing is unchanged).
    void refuseCreate(const std::string &title) { refused_.push_back(title); }
    void setMeasureOverride(std::function<std::optional<int32_t>(const std::string &)> f) { measure_ = std::move(f); }

    const Font &font() const { return font_; }

    // While quiet, panels are not painted (nor their draw hooks called): a host replaying
    // actions whose pictures nobody looks at. paintOpen() then paints every open panel.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    void paintOpen();

    // Internal, for the C entry points.
    struct Access;

private:
    friend struct Access;
    void error(std::string e) { errors_.push_back(std::move(e)); }
    int32_t runModal(Panel &panel);
    bool apply(Panel &panel, PanelAction &action);
    int32_t chooseColor(ColorDialogRecord &record);
    void paint(Panel &panel);
    void repaint(Control &control);

    PanelServices services_{};
    DrawServices drawing_{};
    Font font_;
    std::vector<std::unique_ptr<Panel>> panels_;
    // Every panel and control of panels_ by the handle the module holds (none is ever freed
    // before this object, so a handle names one of them for its whole life).
    std::unordered_map<const void *, Panel *> panelIndex_;
    std::unordered_map<const PanelControl *, Control *> controlIndex_;
    std::deque<PanelAction> script_;
    sysio::FileSet *snapshotsInto_ = nullptr;
    std::vector<std::string> errors_, notes_, refused_, snapshots_;
    bool firstErrorRefusedValue_ = false, holdOutOfRange_ = false;
    std::vector<ColorDialogCall> dialogs_;
    std::function<std::optional<int32_t>(const std::string &)> measure_;
    Panel *painting_ = nullptr; // panel whose draw hook is running
    bool quiet_ = false;
#if defined(_WIN32)
    // The module opens the system colour dialog itself: the script answers that one too.
    std::unique_ptr<DialogUser> dialogUser_;
#endif
};

} // namespace standin
