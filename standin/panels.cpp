/*
 * Gives a module C tables of panel, control and drawing functions, and keeps what it builds as
 * Panel and Control objects painted into memory rasters. The functions in Access receive bare
 * pointers, so they look them up in the indexes of the Panels listed in gLive, record misuse
 * through error(), and then change the object found. A module creates a panel, adds and sets
 * controls, then opens it, which hands over to runModal; while it is open, changes are repainted
 * at once. painting_ names the panel whose draw hook is running, which ties each drawing call to a
 * numbered paint.
 */
#include "standin/panels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "standin/widgets.h"
#include "sysio/ascii_case.h"
#if defined(_WIN32)
#include "standin/dialog_user_win32.h"
#endif

namespace standin {

namespace {

// Later items of a longer choice list are ignored by controlAdd.
constexpr size_t kMaxChoiceItems = 256;
constexpr Rgb kText{0, 0, 0};

std::vector<Panels *> gLive; // every Panels alive, to find the one behind a services record

// Clamps where a plain cast would wrap: 300 becomes 255 rather than 44, and -5 becomes 0.
uint8_t byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

bool isKnownType(const std::string &t) {
    for (const char *k :
         {CONTROL_SLIDER, CONTROL_MINI_SLIDER, CONTROL_BOOL, CONTROL_BUTTON, CONTROL_FVEC, CONTROL_POPUP, CONTROL_AREA})
        if (t == k)
            return true;
    return false;
}

} // namespace

// The C entry points: each finds its Panels through the handle it is given.
struct Panels::Access {
    static Panels *of(const PanelServices *s) {
        for (Panels *p : gLive)
            if (p->services() == s)
                return p;
        return nullptr;
    }
    // The live panel behind a handle, or null (recorded as an error on its owner when known).
    // Looked up by address: destroyed panels stay listed, so a search of the list would cost
    // every call of a long session more than the one before.
    static Panel *panel(PanelHandle h, const char *what) {
        // The handle is used as a key and not dereferenced until it is found, so a stray pointer
        // from a module ends in an error line rather than a bad read.
        for (Panels *p : gLive)
            if (const auto it = p->panelIndex_.find(h); it != p->panelIndex_.end()) {
                Panel *panel = it->second;
                if (panel->destroyed) {
                    p->error(std::string(what) + " on the destroyed panel \"" + panel->title + "\"");
                    return nullptr;
                }
                return panel;
            }
        // An unknown handle has no owner to blame, so the error goes to each live Panels.
        for (Panels *p : gLive)
            p->error(std::string(what) + " with an unknown panel handle");
        return nullptr;
    }
    static Control *control(PanelControl *api, const char *what) {
        // Same scheme as panel(), keyed by the address of the control's api member. A control
        // counts as dead once its panel is destroyed, though the object is still there to name in
        // the message.
        for (Panels *p : gLive)
            if (const auto it = p->controlIndex_.find(api); it != p->controlIndex_.end()) {
                Control *c = it->second;
                if (c->panel->destroyed) {
                    p->error(std::string(what) + " on control \"" + c->label + "\" of a destroyed panel");
                    return nullptr;
                }
                return c;
            }
        for (Panels *p : gLive)
            p->error(std::string(what) + " with an unknown control");
        return nullptr;
    }
    // Draw services record their call, then paint.
    static Panel *drawing(PanelHandle h, DrawKind kind, std::vector<int32_t> args, const char *text, const char *what) {
        Panel *p = panel(h, what);
        if (!p)
            return nullptr;
        // The call gets the current paint's number only while this panel's own draw hook runs;
        // drawing at other times, or from another panel's hook, is filed under 0, which paintCalls
        // leaves out.
        p->calls.push_back({kind, std::move(args), text ? text : "", 0, p->owner->painting_ == p ? p->paints : 0});
        return p;
    }

    // Returns null for an unknown services record and for a title listed in refused_, so a
    // module's handling of a failed creation can be exercised.
    static PanelHandle HALORIM_ABI panelCreate(const char *title, PanelServices *services) {
        Panels *self = of(services);
        if (!self)
            return nullptr;
        const std::string t = title ? title : "";
        if (std::find(self->refused_.begin(), self->refused_.end(), t) != self->refused_.end())
            return nullptr;
        auto p = std::make_unique<Panel>();
        p->owner = self;
        p->title = t;
        // The Panel's address is both handle and key. It stays valid when panels_ grows, because
        // the vector moves the unique_ptrs and not the panels.
        self->panelIndex_.emplace(p.get(), p.get());
        self->panels_.push_back(std::move(p));
        return self->panels_.back().get();
    }
    // Marks the panel and keeps the object, so a later use of the handle, a second destroy
    // included, is reported by title. Destroying an open panel is recorded as an error but still
    // takes effect.
    static void HALORIM_ABI panelDestroy(PanelHandle h) {
        if (Panel *p = panel(h, "panelDestroy")) {
            if (p->open)
                p->owner->error("panelDestroy of the open panel \"" + p->title + "\"");
            p->destroyed = true;
            // A closed sub-panel's picture is never looked at again (what is shown is the main
            // panel's, and a sub-panel's while it is open); a session that opens thousands of
            // them would otherwise hold every picture.
            if (p != p->owner->panels().front().get())
                p->raster = Raster();
        }
    }
    // Wrong flags are recorded and the panel opens all the same; a panel that is open already is
    // recorded and gives 0 without a second runModal.
    static int32_t HALORIM_ABI panelOpen(PanelHandle h, int32_t flags) {
        Panel *p = panel(h, "panelOpen");
        if (!p)
            return 0;
        // A host opens only modal panels with OK and Cancel: other flags are a module's mistake.
        if (flags != PANEL_OPEN_FLAGS)
            p->owner->error("panelOpen of the panel \"" + p->title + "\" with flags " + std::to_string(flags) +
                            ", not " + std::to_string(PANEL_OPEN_FLAGS) + " (modal, OK and Cancel)");
        if (p->open) {
            p->owner->error("panelOpen of the panel \"" + p->title + "\", which is open already");
            return 0;
        }
        return p->owner->runModal(*p);
    }
    static void HALORIM_ABI panelClose(PanelHandle h) {
        if (Panel *p = panel(h, "panelClose"))
            p->owner->error("panelClose is not offered by these services (\"" + p->title + "\")");
    }
    // An unexpected mode is recorded but the repaint still happens. On a closed panel nothing is
    // drawn.
    static void HALORIM_ABI panelRedraw(PanelHandle h, int32_t mode) {
        Panel *p = panel(h, "panelRedraw");
        if (p && mode != PANEL_REDRAW_ALL)
            p->owner->error("panelRedraw of the panel \"" + p->title + "\" in mode " + std::to_string(mode) + ", not " +
                            std::to_string(PANEL_REDRAW_ALL) + " (controls and draw hook)");
        if (p && p->open)
            p->owner->paint(*p);
    }
    static void HALORIM_ABI panelGet(PanelHandle h, int32_t, void *) {
        if (Panel *p = panel(h, "panelGet"))
            p->owner->error("panelGet is not offered by these services");
    }
    static void HALORIM_ABI panelSet(PanelHandle h, int32_t tag, void *value) {
        Panel *p = panel(h, "panelSet");
        if (!p)
            return;
        // The size tags pass a pointer to an int32_t, read during the call and held to 0..4096, so
        // 5000 becomes 4096; paint applies the new size when it resets the raster. For the hook
        // and client data tags the pointer is itself the value, and a null hook means none is
        // called.
        switch (tag) {
        case PANEL_TAG_WIDTH:
        case PANEL_TAG_HEIGHT:
            if (!value) {
                p->owner->error("panelSet of a size without a value");
                return;
            }
            (tag == PANEL_TAG_WIDTH ? p->width : p->height) = std::clamp(*static_cast<const int32_t *>(value), 0, 4096);
            break;
        case PANEL_TAG_DRAW_HOOK: p->drawHook = reinterpret_cast<PanelDrawHook>(value); break;
        case PANEL_TAG_CLIENT_DATA: p->drawData = value; break;
        default: p->owner->error("panelSet with the unknown tag " + std::to_string(tag));
        }
    }
    // An unknown type or a missing description is recorded, but the control is added anyway and
    // the module gets a usable pointer. Only a bad panel handle gives null.
    static PanelControl *HALORIM_ABI controlAdd(PanelHandle h, const char *type, const ControlDesc *desc,
                                                const char *label) {
        Panel *p = panel(h, "controlAdd");
        if (!p)
            return nullptr;
        auto c = std::make_unique<Control>();
        c->api = {controlDraw, controlGet, controlSet, c.get()};
        c->panel = p;
        c->type = type ? type : "";
        c->label = label ? label : "";
        if (!isKnownType(c->type))
            p->owner->error("controlAdd of the unknown type \"" + c->type + "\"");
        if (desc) {
            c->desc = *desc;
            if (desc->kind == VALUE_CHOICE) {
                // Copies the item texts up to the null that ends the list, or up to
                // kMaxChoiceItems.
                for (size_t i = 0; desc->u.choice.items && i < kMaxChoiceItems && desc->u.choice.items[i]; ++i)
                    c->items.emplace_back(desc->u.choice.items[i]);
                c->desc.u.choice.items = nullptr; // borrowed for the call only
            }
        } else {
            p->owner->error("controlAdd of \"" + c->label + "\" without a description");
        }
        // Keyed by the api member inside the heap-allocated Control, so the address handed to the
        // module stays good when the controls vector grows.
        p->owner->controlIndex_.emplace(&c->api, c.get());
        p->controls.push_back(std::move(c));
        return &p->controls.back()->api;
    }
    static void HALORIM_ABI controlRemove(PanelControl *api) {
        if (Control *c = control(api, "controlRemove"))
            c->panel->owner->error("controlRemove is not offered by these services");
    }

    // Stores the ghosted state even while the panel is closed, when repaint draws nothing; the
    // next full paint then shows it.
    static void HALORIM_ABI controlDraw(PanelControl *api, int32_t mode) {
        Control *c = control(api, "controlDraw");
        if (!c)
            return;
        if (mode != CONTROL_DRAW_ENABLED && mode != CONTROL_DRAW_GHOSTED) {
            c->panel->owner->error("controlDraw of \"" + c->label + "\" with the unknown mode " + std::to_string(mode));
            return;
        }
        c->ghosted = mode == CONTROL_DRAW_GHOSTED;
        c->panel->owner->repaint(*c);
    }
    // A wrong tag or a null value leaves the caller's memory untouched.
    static void HALORIM_ABI controlGet(PanelControl *api, int32_t tag, ControlValue *value) {
        Control *c = control(api, "controlGet");
        if (!c || !value)
            return;
        if (tag != CONTROL_TAG_VALUE) {
            c->panel->owner->error("controlGet of \"" + c->label + "\" with the tag " + std::to_string(tag));
            return;
        }
        // Clears the whole union, so the integer form's spare word is 0 and a value read here can
        // be handed straight back to controlSet, which refuses any other spare word.
        std::memset(value, 0, sizeof *value);
        if (c->isVector()) {
            value->vector.kind = VALUE_VECTOR;
            std::copy(c->vector.begin(), c->vector.end(), value->vector.v);
        } else {
            value->integer.kind = VALUE_INTEGER;
            value->integer.value = c->integer;
        }
    }
    // Checks run from the general to the particular: control, value pointer, kind, spare word,
    // then the tag. Each failed check records an error and leaves the control as it was. The
    // control's event hook is not called from here; setting a value just stores and repaints it.
    static void HALORIM_ABI controlSet(PanelControl *api, int32_t tag, ControlValue *value) {
        Control *c = control(api, "controlSet");
        if (!c)
            return;
        Panels &owner = *c->panel->owner;
        if (!value) {
            owner.error("controlSet of \"" + c->label + "\" without a value");
            return;
        }
        const bool vectorValue = value->kind == VALUE_VECTOR;
        if (value->kind != VALUE_INTEGER && !vectorValue) {
            owner.error("controlSet of \"" + c->label + "\" with a value of kind " + std::to_string(value->kind));
            return;
        }
        // The integer form's word after the value is left 0 (the pointer tags use that slot).
        const bool integerTag = tag == CONTROL_TAG_X || tag == CONTROL_TAG_Y || tag == CONTROL_TAG_VALUE;
        if (integerTag && !vectorValue && value->integer.spare != 0) {
            owner.error("controlSet of \"" + c->label + "\" with the integer value's unused word " +
                        std::to_string(value->integer.spare) + ", not 0");
            return;
        }
        switch (tag) {
        case CONTROL_TAG_X:
        case CONTROL_TAG_Y:
            (tag == CONTROL_TAG_X ? c->x : c->y) = value->integer.value;
            // Setting either coordinate takes the control out of the stacking in paint. The move
            // shows at the next full paint, as nothing is repainted here.
            c->placed = true;
            break;
        case CONTROL_TAG_VALUE:
            // A vector control takes only vector values and the others only integers; a mismatch
            // is refused rather than converted.
            if (vectorValue != c->isVector()) {
                owner.error("controlSet of \"" + c->label + "\" (" + c->type + ") with a " +
                            (vectorValue ? "vector" : "integer") + " value");
                return;
            }
            if (vectorValue)
                std::copy(value->vector.v, value->vector.v + 3, c->vector.begin());
            else
                c->integer = c->held(value->integer.value);
            owner.repaint(*c);
            break;
        case CONTROL_TAG_EVENT_HOOK: c->hook = value->ptr.ptr.hook; break;
        case CONTROL_TAG_CLIENT_DATA: c->hookData = value->ptr.ptr.data; break;
        default: owner.error("controlSet of \"" + c->label + "\" with the unknown tag " + std::to_string(tag));
        }
    }

    // The record keeps the components as the module passed them; only the painted colour is
    // clamped.
    static void HALORIM_ABI plotRgb(PanelHandle h, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y) {
        if (Panel *p = drawing(h, DrawKind::PlotRgb, {r, g, b, x, y}, nullptr, "plotRgb"))
            p->raster.plot(x, y, {byte(r), byte(g), byte(b)});
    }
    static void HALORIM_ABI fillRgb(PanelHandle h, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y, int32_t w,
                                    int32_t hh) {
        if (Panel *p = drawing(h, DrawKind::FillRgb, {r, g, b, x, y, w, hh}, nullptr, "fillRgb"))
            p->raster.fill(x, y, w, hh, {byte(r), byte(g), byte(b)});
    }
    static void HALORIM_ABI frameBox(PanelHandle h, int32_t depth, int32_t x, int32_t y, int32_t w, int32_t hh) {
        // An etched frame: a groove of `depth` pixels, shade outside and light inside.
        if (Panel *p = drawing(h, DrawKind::FrameBox, {depth, x, y, w, hh}, nullptr, "frameBox")) {
            // Depth is split between two bevels with swapped colours. Depth 5 gives half = 2 and
            // an inner bevel of 3; depth 0 or 1 still gives 1 and 1, so the groove is at least two
            // pixels wide.
            const int64_t half = std::max(depth, 2) / 2;
            p->raster.bevel(x, y, w, hh, half, {120, 120, 120}, {245, 245, 245});
            // The inner rectangle starts half further in and loses half on each side, hence 2 *
            // half. The sums are made in 64 bits, so coordinates near the int32_t limits do not
            // overflow.
            p->raster.bevel(int64_t{x} + half, int64_t{y} + half, int64_t{w} - 2 * half, int64_t{hh} - 2 * half,
                            std::max<int64_t>(depth - half, 1), {245, 245, 245}, {120, 120, 120});
        }
    }
    // A width from measure_, when one is set, goes before the font's. Null text is recorded as an
    // empty string and measures 0.
    static int32_t HALORIM_ABI measureText(PanelHandle h, const char *text) {
        Panel *p = drawing(h, DrawKind::MeasureText, {}, text, "measureText");
        if (!p || !text)
            return 0;
        std::optional<int32_t> w;
        if (p->owner->measure_)
            w = p->owner->measure_(text);
        const int32_t width = w ? *w : p->owner->font_.measure(text);
        // drawing() has just appended this call with result 0; the width is filled in once it is
        // known.
        p->calls.back().result = width;
        return width;
    }
    static void HALORIM_ABI writeText(PanelHandle h, const char *text, int32_t colour, int32_t x, int32_t y) {
        // Colour codes are not told apart: every text is drawn in black.
        if (Panel *p = drawing(h, DrawKind::WriteText, {colour, x, y}, text, "writeText"); p && text)
            p->owner->font_.draw(p->raster, text, x, y, kText);
    }
};

// The table points at drawing_ inside this same object, and gLive and attach hand out addresses of
// it too, so a Panels must stay where it was constructed.
Panels::Panels() {
    drawing_.plotRgb = Access::plotRgb;
    drawing_.fillRgb = Access::fillRgb;
    drawing_.frameBox = Access::frameBox;
    drawing_.measureText = Access::measureText;
    drawing_.writeText = Access::writeText;
    services_.panelCreate = Access::panelCreate;
    services_.panelDestroy = Access::panelDestroy;
    services_.panelOpen = Access::panelOpen;
    services_.panelClose = Access::panelClose;
    services_.panelRedraw = Access::panelRedraw;
    services_.panelGet = Access::panelGet;
    services_.panelSet = Access::panelSet;
    services_.controlAdd = Access::controlAdd;
    services_.controlRemove = Access::controlRemove;
    services_.drawing = &drawing_;
    // From here on the entry points can find this object; the destructor takes it off the list,
    // after which its handles are unknown.
    gLive.push_back(this);
#if defined(_WIN32)
    // The first callback answers a dialog with the scripted choice, where any result other than
    // COLOR_DIALOG_OK counts as not accepted; the second passes problems on to error().
    dialogUser_ = std::make_unique<DialogUser>(
        [this](ColorDialogRecord &record) {
            const int32_t result = chooseColor(record);
            return DialogAnswer{result == COLOR_DIALOG_OK, record.rgbResult};
        },
        [this](std::string problem) { error(std::move(problem)); });
#endif
}

Panels::~Panels() { gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end()); }

// The host keeps a pointer to services_ and a chooser that captures this object, so the Panels
// must outlive any use the host makes of them.
void Panels::attach(Host &host) {
    host.provide(PANEL_SERVICES_NAME, &services_);
    host.setColorChooser([this](ColorDialogRecord &record) { return chooseColor(record); });
}

// The first panel with that title in order of creation, destroyed ones included.
const Panel *Panels::find(const std::string &title) const {
    for (const auto &p : panels_)
        if (p->title == title)
            return p.get();
    return nullptr;
}

// The value a control would hold after being given v, taken as 64 bits so that large input is
// clamped before it is narrowed. A valid range goes before the type's own rule; one with min above
// max is ignored. A popup with 3 items turns 7 into 2 and -1 into 0, and one without items holds
// 0.
int32_t Control::held(int64_t v) const {
    if (desc.kind == VALUE_RANGE && desc.u.range.min <= desc.u.range.max)
        return static_cast<int32_t>(std::clamp<int64_t>(v, desc.u.range.min, desc.u.range.max));
    if (type == CONTROL_BOOL)
        return v != 0 ? 1 : 0;
    if (type == CONTROL_POPUP)
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, 0, std::max<int64_t>(static_cast<int64_t>(items.size()) - 1, 0)));
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The limits held() applies, in the same order, so the two must be changed together. A popup
// without items reports no bounds although held() gives 0 for it.
std::optional<std::pair<int64_t, int64_t>> Control::bounds() const {
    if (desc.kind == VALUE_RANGE && desc.u.range.min <= desc.u.range.max)
        return std::pair<int64_t, int64_t>(desc.u.range.min, desc.u.range.max);
    if (type == CONTROL_BOOL)
        return std::pair<int64_t, int64_t>(0, 1);
    if (type == CONTROL_POPUP && !items.empty())
        return std::pair<int64_t, int64_t>(0, static_cast<int64_t>(items.size()) - 1);
    return std::nullopt;
}

// Finds a control by label in any case. "Size#2" becomes label "size" and nth 2, the second match
// in order of adding. The last '#' is the one that counts, so a label that contains '#' itself has
// to be written with a number, as in "A#B#1".
Control *Panel::find(const std::string &name, std::string *why) const {
    std::string label = sysio::asciiLower(name);
    size_t nth = 0;
    if (size_t hash = label.rfind('#'); hash != std::string::npos) {
        const std::string n = label.substr(hash + 1);
        // Three digits at most keep stoul from overflowing, and 0 is refused because nth == 0
        // means below that no number was given.
        if (n.empty() || n.size() > 3 ||
            !std::all_of(n.begin(), n.end(), [](char d) { return d >= '0' && d <= '9'; }) || std::stoul(n) == 0) {
            if (why)
                *why = "\"" + name + "\": expected Label#n with n from 1";
            return nullptr;
        }
        nth = std::stoul(n);
        label.erase(hash);
    }
    std::vector<Control *> matches;
    // Unlabelled controls match only when a number was given, so an empty name does not pick one
    // by accident.
    for (const auto &c : controls)
        if (sysio::asciiLower(c->label) == label && (!label.empty() || nth > 0))
            matches.push_back(c.get());
    // With a number the n-th match is taken; without one the label must be unique, and several
    // matches are reported as ambiguous rather than settled by order.
    if (nth > 0) {
        if (nth <= matches.size())
            return matches[nth - 1];
    } else if (matches.size() == 1) {
        return matches.front();
    }
    if (why) {
        if (nth > 0 && !matches.empty())
            *why = "no control \"" + name + "\" on \"" + title + "\": " + std::to_string(matches.size()) +
                   " have that label";
        else if (matches.size() > 1)
            *why = "\"" + name + "\" is ambiguous on \"" + title + "\": " + std::to_string(matches.size()) +
                   " controls have that label (" + matches[0]->label + "#1 to #" + std::to_string(matches.size()) + ")";
        else
            *why = "no control \"" + name + "\" on \"" + title + "\"";
    }
    return nullptr;
}

// 0 asks for the latest paint. Before the first paint that is 0 as well, and the test on which
// keeps calls made outside a draw hook from being returned as if they belonged to a paint.
std::vector<DrawCall> Panel::paintCalls(int32_t paint) const {
    const int32_t which = paint == 0 ? paints : paint;
    std::vector<DrawCall> out;
    for (const DrawCall &c : calls)
        if (c.paint == which && which != 0)
            out.push_back(c);
    return out;
}

void Panels::paint(Panel &panel) {
    // Controls without a position are stacked down the left side, in order.
    int32_t row = 0;
    // Gives y = 10, 35, 60 and so on at x = 20. placed stays false, so the rows are worked out
    // afresh at each paint and close up when a control gets a position. This comes before the
    // quiet_ return, so controls have positions even when nothing is painted.
    for (auto &c : panel.controls)
        if (!c->placed) {
            c->x = 20;
            c->y = 10 + 25 * row++;
        }
    if (quiet_)
        return;
    panel.raster.reset(panel.width, panel.height, kPanelGrey);
    for (auto &c : panel.controls)
        drawControl(*c, panel.raster, font_);
    // The record keeps the first paints and the latest: a long script repaints without end.
    if (panel.paints > Panel::kPaintsKept) {
        // Drops the calls of the latest paint just before a new one starts. If kPaintsKept were 2,
        // paint 3 would be stored, then removed when paint 4 begins, leaving 1, 2 and 4.
        const int32_t dropped = panel.paints;
        panel.calls.erase(std::remove_if(panel.calls.begin(), panel.calls.end(),
                                         [dropped](const DrawCall &c) { return c.paint == dropped; }),
                          panel.calls.end());
    }
    // Counted before the hook runs, so the hook's calls carry this paint's number. The hook draws
    // after the controls and therefore over them.
    ++panel.paints;
    if (panel.drawHook) {
        // A hook may cause another panel to be painted, so the outer panel is saved and put back;
        // otherwise the rest of its calls would be filed under 0.
        Panel *outer = painting_;
        painting_ = &panel;
        panel.drawHook(&panel, panel.drawData);
        painting_ = outer;
    }
}

// Redraws one control without running the draw hook or counting a paint. A closed panel is
// skipped, as its next full paint draws from the stored state.
void Panels::repaint(Control &c) {
    Panel &panel = *c.panel;
    if (!panel.open || quiet_)
        return;
    // The box is filled with the panel's grey first, so that the old value does not show through
    // the new one. An area is drawn over what is already there.
    if (c.type != CONTROL_AREA) {
        const Box b = controlBox(c, font_);
        panel.raster.fill(b.x, b.y, b.w, b.h, kPanelGrey);
    }
    drawControl(c, panel.raster, font_);
}

// Paints in order of creation. The destroyed test matters because a panel destroyed while open
// keeps its open flag.
void Panels::paintOpen() {
    for (auto &p : panels_)
        if (p->open && !p->destroyed)
            paint(*p);
}

} // namespace standin
