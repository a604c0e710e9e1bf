#include "studio/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tool {

namespace {

using nlohmann::json;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A value of control `c` for a script, checked as the panel would take it.
std::optional<std::string> valueWords(const ControlView &c, const json &value, std::string &error) {
    auto whole = [&](const json &v, int64_t lo, int64_t hi) -> std::optional<std::string> {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() != std::trunc(v.get<double>())) {
            error = "\"" + c.name + "\" takes a whole number";
            return std::nullopt;
        }
        const double d = v.get<double>();
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
            error =
                "\"" + c.name + "\" takes " + std::to_string(lo) + ".." + std::to_string(hi) + ", not " + number(d);
            return std::nullopt;
        }
        return std::to_string(static_cast<int64_t>(d));
    };
    if (c.type == CONTROL_FVEC) {
        if (!value.is_array() || value.size() != 3) {
            error = "\"" + c.name + "\" takes three numbers";
            return std::nullopt;
        }
        std::string words;
        for (const json &v : value) {
            if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e9) {
                error = "\"" + c.name + "\" takes three finite numbers";
                return std::nullopt;
            }
            words += (words.empty() ? "" : " ") + number(v.get<double>());
        }
        return words;
    }
    if (c.kind == VALUE_RANGE)
        return whole(value, c.min, c.max);
    if (c.type == CONTROL_BOOL)
        return whole(value, 0, 1);
    if (c.kind == VALUE_CHOICE)
        return whole(value, 0, std::max<int64_t>(0, static_cast<int64_t>(c.items.size()) - 1));
    error = "\"" + c.name + "\" holds no value";
    return std::nullopt;
}

// The script of one page action on `panel` (a dialog's ticks on the sub-panel); nullopt
// with `error` for anything the panel has no control for.
std::optional<std::string> setScript(const PanelCapture &panel, const json &a, std::string &error) {
    if (!a.is_object() || !a.contains("control") || !a["control"].is_string()) {
        error = "an action needs \"control\": the name of a control";
        return std::nullopt;
    }
    const ControlView *c = panel.find(a["control"].get<std::string>());
    if (!c) {
        error = "no control \"" + a["control"].get<std::string>() + "\" on \"" + panel.title + "\"";
        return std::nullopt;
    }
    const std::optional<std::string> word = scriptWord(c->name);
    if (!word) {
        error = "\"" + c->name + "\" cannot be named in a script";
        return std::nullopt;
    }
    const std::string op = a.value("op", std::string("set"));
    if (op == "press") {
        if (c->type != CONTROL_BOOL && c->type != CONTROL_BUTTON) {
            error = "\"" + c->name + "\" is not a button or a flag";
            return std::nullopt;
        }
        return "press " + *word;
    }
    if (op != "set") {
        error = "unknown action \"" + op + "\" in a dialog";
        return std::nullopt;
    }
    if (!a.contains("value")) {
        error = "\"set\" needs \"value\"";
        return std::nullopt;
    }
    // A flag set to what it shows is no change; to the other value it is a press.
    if (c->type == CONTROL_BOOL) {
        const std::optional<std::string> v = valueWords(*c, a["value"], error);
        if (!v)
            return std::nullopt;
        return (*v == "1") == (c->integer != 0) ? "" : "press " + *word;
    }
    const std::optional<std::string> v = valueWords(*c, a["value"], error);
    if (!v)
        return std::nullopt;
    return "set " + *word + " " + *v;
}


} // namespace

std::optional<PanelRequest> panelRequest(const PanelCapture &panel, const json &a, std::string &error) {
    const std::string op = a.value("op", std::string());
    PanelRequest r;
    if (op == "set" || op == "press") {
        std::optional<std::string> script = setScript(panel, a, error);
        if (!script)
            return std::nullopt;
        // As on the host's panel: a greyed control takes no input. (Only here, where the panel
        // is the one the action meets; in a dialog an earlier tick may ungrey it.)
        const ControlView *c = panel.find(a["control"].get<std::string>());
        if (c->ghosted) {
            error = "\"" + c->name + "\" is greyed out and takes no input";
            return std::nullopt;
        }
        r.script = std::move(*script);
        r.control = c->name;
        r.probeFirst = c->type == CONTROL_BUTTON && !r.script.empty();
        if (a.contains("gesture") && a["gesture"].is_string() && op == "set")
            r.mergeKey = c->name + "\n" + a["gesture"].get<std::string>();
        return r;
    }
    if (op != "click") {
        error = op.empty() ? "an action needs \"op\"" : "unknown action \"" + op + "\"";
        return std::nullopt;
    }
    // An area: the colour swatch opens the colour dialog, whose answer the page gives.
    if (!a.contains("control") || !a["control"].is_string()) {
        error = "\"click\" needs \"control\"";
        return std::nullopt;
    }
    const ControlView *c = panel.find(a["control"].get<std::string>());
    if (!c || c->type != CONTROL_AREA) {
        error = "no area \"" + a["control"].get<std::string>() + "\" on the panel";
        return std::nullopt;
    }
    if (c->ghosted) {
        error = "\"" + c->name + "\" is greyed out and takes no input";
        return std::nullopt;
    }
    r.control = c->name;
    r.script = "click " + *scriptWord(c->name);
    if (!a.contains("color")) {
        r.probeFirst = r.colourDialog = true;
        return r;
    }
    const json &rgb = a["color"];
    bool good = rgb.is_array() && rgb.size() == 3;
    std::string words;
    for (size_t i = 0; good && i < 3; ++i) {
        good = rgb[i].is_number_integer() && rgb[i].get<int64_t>() >= 0 && rgb[i].get<int64_t>() <= 255;
        if (good)
            words += " " + std::to_string(rgb[i].get<int64_t>());
    }
    if (!good) {
        error = "\"color\" takes [R, G, B], each a whole number 0..255";
        return std::nullopt;
    }
    r.script += "; color" + words;
    return r;
}

std::optional<std::string> dialogOpener(const PanelCapture &panel, const json &a, std::string &error) {
    if (!a.contains("opener") || !a["opener"].is_string() || !a.contains("actions") || !a["actions"].is_array() ||
        a["actions"].size() > 64) {
        error = "\"dialog\" needs \"opener\" and \"actions\" (at most 64)";
        return std::nullopt;
    }
    const ControlView *opener = panel.find(a["opener"].get<std::string>());
    if (!opener || (opener->type != CONTROL_BUTTON && opener->type != CONTROL_AREA)) {
        error = "no button \"" + a["opener"].get<std::string>() + "\" on the panel";
        return std::nullopt;
    }
    return (opener->type == CONTROL_AREA ? "click " : "press ") + *scriptWord(opener->name);
}

std::optional<std::string> dialogScript(const std::string &open, const PanelCapture &sub, const json &a,
                                        std::string &error) {
    std::string script = open;
    for (const json &step : a["actions"]) {
        std::optional<std::string> s = setScript(sub, step, error);
        if (!s)
            return std::nullopt;
        if (!s->empty())
            script += "; " + *s;
    }
    script += a.value("ok", true) ? "; ok" : "; cancel";
    return script;
}

} // namespace tool
