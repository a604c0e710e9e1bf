// The scripted user: how the stand-in's modal panels and colour dialog take the script's
// actions. The panel services' entry points are in panels.cpp.
#include "standin/panels.h"

#include <algorithm>
#include <cmath>

#if defined(_WIN32)
#include "standin/dialog_user_win32.h"
#endif

namespace standin {

void Panels::push(std::vector<PanelAction> actions) {
    for (PanelAction &a : actions)
        script_.push_back(std::move(a));
}

// Runs the panel without a real user: each pass takes one action off the front of script_ until
// Ok, Cancel or an empty script ends it. Ok gives 1, the other two give 0, and the same value is
// kept in panel.result.
int32_t Panels::runModal(Panel &panel) {
#if defined(_WIN32)
    dialogUser_->patchLoadedModules(); // the module may have been loaded since
#endif
    panel.open = true;
    ++panel.opened;
    paint(panel);
    int32_t result = 0;
    for (;;) {
        if (script_.empty()) { // the user walks away: Cancel
            result = 0;
            break;
        }
        // The action leaves the queue before it is applied. A hook run by apply may open the
        // colour dialog, and chooseColor reads its answers from the front of this same queue.
        PanelAction action = std::move(script_.front());
        script_.pop_front();
        if (action.kind == PanelAction::Ok || action.kind == PanelAction::Cancel) {
            result = action.kind == PanelAction::Ok ? 1 : 0;
            break;
        }
        // A failed action drops the rest of the script, so the next pass finds it empty and the
        // panel closes as cancelled.
        if (!apply(panel, action))
            script_.clear();
    }
    panel.open = false;
    panel.result = result;
    return result;
}

bool Panels::apply(Panel &panel, PanelAction &a) {
    auto fail = [&](const std::string &why) {
        error((a.text.empty() ? std::string("action") : "\"" + a.text + "\"") + ": " + why);
        return false;
    };
    switch (a.kind) {
    case PanelAction::Snapshot: {
        std::string e;
        if (!panel.raster.savePng(a.path, e, snapshotsInto_))
            return fail(e);
        snapshots_.push_back(a.path);
        return true;
    }
    case PanelAction::Check:
        if (a.check)
            a.check(panel);
        return true;
    case PanelAction::Custom:
    case PanelAction::Color:
    case PanelAction::ColorCancel:
    case PanelAction::ColorResult: return fail("no colour dialog is open");
    default: break;
    }

    std::string why;
    Control *c = panel.find(a.control, &why);
    if (!c)
        return fail(why);
    if (c->ghosted) {
        notes_.push_back("\"" + a.text + "\": \"" + c->label + "\" is ghosted and takes no input");
        return true;
    }
    if (a.kind == PanelAction::Set) {
        if (c->isVector()) {
            if (a.values.size() != 3)
                return fail("\"" + c->label + "\" takes three numbers");
            std::copy(a.values.begin(), a.values.end(), c->vector.begin());
        } else if (c->type == CONTROL_BUTTON || c->type == CONTROL_AREA) {
            return fail("\"" + c->label + "\" holds no value (press or click it)");
        } else {
            if (a.values.size() != 1 || !std::isfinite(a.values[0]) || a.values[0] != std::trunc(a.values[0]) ||
                std::fabs(a.values[0]) > 1e9)
                return fail("\"" + c->label + "\" takes one whole number");
            const auto v = static_cast<int64_t>(a.values[0]);
            if (const auto b = c->bounds(); b && !holdOutOfRange_ && (v < b->first || v > b->second)) {
                firstErrorRefusedValue_ = firstErrorRefusedValue_ || errors_.empty();
                return fail("\"" + c->label + "\" takes " + std::to_string(b->first) + ".." +
                            std::to_string(b->second) + ", not " + std::to_string(v));
            }
            c->integer = c->held(v);
        }
    } else if (a.kind == PanelAction::Press) {
        if (c->type == CONTROL_BOOL)
            c->integer = c->integer != 0 ? 0 : 1;
        else if (c->type != CONTROL_BUTTON)
            return fail("\"" + c->label + "\" is not a button or a flag");
    } else if (a.kind == PanelAction::Click) {
        if (c->type != CONTROL_AREA)
            return fail("\"" + c->label + "\" is not an area");
    }
    repaint(*c);
    ++c->events;
    if (c->hook)
        c->hook(&c->api, c->hookData);
    return true;
}

int32_t Panels::chooseColor(ColorDialogRecord &record) {
    ColorDialogCall call;
    // Taken before the script changes anything, so the log keeps the request as it came in. The
    // custom colours are copied separately because the record only points at the caller's array,
    // which the loop below overwrites.
    call.record = record;
    if (record.customColors)
        std::copy(record.customColors, record.customColors + COLOR_DIALOG_CUSTOM_COLORS, call.customIn.begin());

    // The user may define custom colours, then answers.
    while (!script_.empty() && script_.front().kind == PanelAction::Custom) {
        const PanelAction &a = script_.front();
        if (record.customColors && a.index >= 0 && a.index < COLOR_DIALOG_CUSTOM_COLORS)
            record.customColors[a.index] = a.colour;
        else
            error("\"" + a.text + "\": no custom colour " + std::to_string(a.index));
        // Popped last, since a refers to the front element. A bad index is reported and skipped,
        // and the dialog stays open for its answer.
        script_.pop_front();
    }
    int32_t result = 0;
    if (!script_.empty() &&
        (script_.front().kind == PanelAction::Color || script_.front().kind == PanelAction::ColorCancel ||
         script_.front().kind == PanelAction::ColorResult)) {
        const PanelAction a = std::move(script_.front());
        script_.pop_front();
        if (a.kind == PanelAction::Color) {
            record.rgbResult = a.colour;
            result = COLOR_DIALOG_OK;
        } else if (a.kind == PanelAction::ColorResult) {
            record.rgbResult = a.colour;
            result = a.result;
        }
    } else {
        // An action of another kind stays at the front of the queue, for the panel loop to take
        // next.
        notes_.push_back("the colour dialog got no answer from the script: cancelled");
    }
    call.result = result;
    dialogs_.push_back(call);
    return result;
}

} // namespace standin
