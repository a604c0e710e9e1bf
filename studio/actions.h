// halorim studio's page actions as panel scripts: pure functions of the panel as captured and
// the page's request, so that what a request may do is decided in one place, apart from the
// server and from any worker.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "studio/model.h"

namespace tool {

// What one set, press or click asks of the panel.
struct PanelRequest {
    std::string script; // the panel actions (empty: no change, as a flag set to what it shows)
    std::string mergeKey; // a drag's steps share one: they are one undo step
    std::string control; // the control's name, for a dialog it opens
    bool probeFirst = false; // a button or area: see whether it opens a panel before changing
    bool colourDialog = false; // an area: it may open the colour dialog, whose answer the page gives
};

// The request of a set, press or click on `panel`; nullopt with a one-line `error` for anything
// the panel has no control for, a value it would not take, or a greyed control.
std::optional<PanelRequest> panelRequest(const PanelCapture &panel, const nlohmann::json &action, std::string &error);

// A dialog's answer: the script that opens it (the opener's press or click), and then the whole
// script: that, each of its actions on `sub` (the panel it opened), ok or cancel.
std::optional<std::string> dialogOpener(const PanelCapture &panel, const nlohmann::json &action, std::string &error);
std::optional<std::string> dialogScript(const std::string &open, const PanelCapture &sub, const nlohmann::json &action,
                                        std::string &error);

} // namespace tool
