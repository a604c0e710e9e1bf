/*
 * Replays a script of panel actions on a new module instance and turns what the panel then shows
 * into plain data, which can be looked up, shown or sent between processes. replayPanel queues the
 * whole run before the panel opens, and the queued checks call capture while the live panel still
 * exists, since its controls and paint calls are read from there. PanelCapture::json is the form
 * for display, with units added and the pixels left out. The wire functions further down carry
 * every field and read it back, turning a malformed message into nullopt. Errors are gathered in
 * the Replay, so a caller must look at them before using the rest.
 */
#include "studio/panel_capture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "hostkit/block_numbers.h"
#include "hostkit/panel_names.h"
#include "hostkit/settings_names.h"
#include "standin/panels.h"
#include "sysio/ascii_case.h"

namespace tool {

namespace {

// Widens box to the smallest one that also covers the given rectangle. `any` tells whether box
// holds anything yet: the first rectangle replaces it, so a starting box at 0,0 does not pull the
// result to the corner. Rectangles without area are ignored.
void grow(standin::Box &box, bool &any, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0)
        return;
    if (!any) {
        box = {x, y, w, h};
        any = true;
        return;
    }
    // The far edges are taken before x and y move, as they depend on the old ones. With {10, 10,
    // 5, 5} and a 4 by 4 rectangle at 20, 8 the edges are 24 and 15, giving {10, 8, 14, 7}.
    const int64_t x1 = std::max(box.x + box.w, x + w), y1 = std::max(box.y + box.h, y + h);
    box.x = std::min(box.x, x);
    box.y = std::min(box.y, y);
    box.w = x1 - box.x;
    box.h = y1 - box.y;
}

PanelCapture capture(const standin::Panel &panel) {
    PanelCapture v;
    v.title = panel.title;
    v.width = panel.width;
    v.height = panel.height;
    v.raster = panel.raster;
    // Labels are counted over the whole panel first, because the first of two equal labels must
    // already get a number. Case is folded, as find ignores it too.
    std::map<std::string, int> total, seen;
    for (const auto &c : panel.controls)
        ++total[sysio::asciiLower(c->label)];
    const standin::Font &font = panel.owner->font();
    for (const auto &c : panel.controls) {
        ControlView cv;
        const std::string key = sysio::asciiLower(c->label);
        const int nth = ++seen[key];
        // "Size" and "size" on one panel become "Size#1" and "size#2", while a label that occurs
        // once stays bare. Unlabelled controls share the empty key, so they are "#1", "#2" and so
        // on in panel order, even when there is just one.
        cv.name = !c->label.empty() && total[key] == 1 ? c->label : c->label + "#" + std::to_string(nth);
        cv.type = c->type;
        cv.label = c->label;
        cv.kind = c->desc.kind;
        // The kind says which member of desc.u applies; for other kinds the limits and area sizes
        // stay 0.
        if (c->desc.kind == VALUE_RANGE) {
            cv.min = c->desc.u.range.min;
            cv.max = c->desc.u.range.max;
            cv.span = c->desc.u.range.width;
        } else if (c->desc.kind == VALUE_AREA) {
            cv.areaWidth = c->desc.u.area.width;
            cv.areaHeight = c->desc.u.area.height;
        }
        cv.items = c->items;
        cv.box = standin::controlBox(*c, font);
        cv.x = c->x;
        cv.y = c->y;
        cv.ghosted = c->ghosted;
        cv.integer = c->integer;
        cv.vector = c->vector;
        v.controls.push_back(std::move(cv));
    }
    // The draw hook's own painting: the band diagram.
    bool any = false;
    // The position starts at a[3] for the two Rgb calls and at a[1] for boxes and text. A call
    // with too few arguments is passed over rather than read past its end. Text carries no size,
    // so its extent is measured with the panel's font.
    for (const standin::DrawCall &call : panel.paintCalls()) {
        const auto &a = call.args;
        switch (call.kind) {
        case standin::DrawKind::PlotRgb:
            if (a.size() >= 5)
                grow(v.drawn, any, a[3], a[4], 1, 1);
            break;
        case standin::DrawKind::FillRgb:
            if (a.size() >= 7)
                grow(v.drawn, any, a[3], a[4], a[5], a[6]);
            break;
        case standin::DrawKind::FrameBox:
            if (a.size() >= 5)
                grow(v.drawn, any, a[1], a[2], a[3], a[4]);
            break;
        case standin::DrawKind::WriteText:
            if (a.size() >= 3)
                grow(v.drawn, any, a[1], a[2], font.measure(call.text), font.lineHeight());
            break;
        case standin::DrawKind::MeasureText: break;
        }
    }
    // Held to the panel, as the painting was clipped to it.
    const int64_t x0 = std::clamp<int64_t>(v.drawn.x, 0, v.width), y0 = std::clamp<int64_t>(v.drawn.y, 0, v.height);
    // Both edges are clamped, not the width, so a box hanging over the side loses just the part
    // outside: x -5 with width 20 becomes x 0 with width 15. One wholly outside ends with width or
    // height 0, never negative.
    const int64_t x1 = std::clamp<int64_t>(v.drawn.x + v.drawn.w, 0, v.width);
    const int64_t y1 = std::clamp<int64_t>(v.drawn.y + v.drawn.h, 0, v.height);
    v.drawn = {x0, y0, x1 - x0, y1 - y0};
    return v;
}

standin::PanelAction action(standin::PanelAction::Kind kind) {
    standin::PanelAction a{};
    a.kind = kind;
    return a;
}

nlohmann::json boxJson(const standin::Box &b) { return {{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }

} // namespace

// Compares without regard to ASCII case and gives the first match, or null. The pointer goes into
// controls, so it is good only while that vector is left alone.
const ControlView *PanelCapture::find(const std::string &name) const {
    for (const ControlView &c : controls)
        if (sysio::asciiLower(c.name) == sysio::asciiLower(name))
            return &c;
    return nullptr;
}

nlohmann::json PanelCapture::json() const {
    nlohmann::json list = nlohmann::json::array();
    for (const ControlView &c : controls) {
        nlohmann::json j = {{"name", c.name}, {"type", c.type}, {"label", c.label},      {"kind", c.kind},
                            {"x", c.x},       {"y", c.y},       {"box", boxJson(c.box)}, {"ghosted", c.ghosted}};
        if (c.kind == VALUE_RANGE) {
            j["min"] = c.min;
            j["max"] = c.max;
            j["span"] = c.span;
        }
        if (c.kind == VALUE_AREA) {
            j["areaWidth"] = c.areaWidth;
            j["areaHeight"] = c.areaHeight;
        }
        if (!c.items.empty())
            j["items"] = c.items;
        // What the number means, for the label: "%", "object units", "of 255".
        if (c.type == CONTROL_SLIDER || c.type == CONTROL_MINI_SLIDER || c.type == CONTROL_FVEC || c.type == CONTROL_AREA)
            if (const std::string units = hostkit::controlUnits(c.name); !units.empty())
                j["units"] = units;
        // A vector control's value is its three numbers, any other's is the integer. Buttons and
        // areas have no "value" key at all, so a reader must not count on it.
        if (c.type == CONTROL_FVEC)
            j["value"] = c.vector;
        else if (c.type != CONTROL_BUTTON && c.type != CONTROL_AREA)
            j["value"] = c.integer;
        list.push_back(std::move(j));
    }
    return {{"title", title}, {"width", width}, {"height", height}, {"controls", list}, {"drawn", boxJson(drawn)}};
}

// ---- a replay between processes -----------------------------------------------------------
// Every field, exactly: the server shows and saves what the worker's module left.

namespace {

using nlohmann::json;

json boxWire(const standin::Box &b) { return json::array({b.x, b.y, b.w, b.h}); }

// Every element is checked before b is written, so b is unchanged on false.
bool boxFromWire(const json &j, standin::Box &b) {
    if (!j.is_array() || j.size() != 4)
        return false;
    for (const json &v : j)
        if (!v.is_number_integer())
            return false;
    b = {j[0].get<int64_t>(), j[1].get<int64_t>(), j[2].get<int64_t>(), j[3].get<int64_t>()};
    return true;
}

// The pixels go as a JSON binary value, so the message must travel in a binary encoding such as
// CBOR: a text dump would not read back as binary and replayFromJson would refuse it.
json panelWire(const PanelCapture &v) {
    json controls = json::array();
    for (const ControlView &c : v.controls)
        controls.push_back({{"name", c.name},
                            {"type", c.type},
                            {"label", c.label},
                            {"kind", c.kind},
                            {"range", {c.min, c.max, c.span}},
                            {"area", {c.areaWidth, c.areaHeight}},
                            {"items", c.items},
                            {"box", boxWire(c.box)},
                            {"at", {c.x, c.y}},
                            {"ghosted", c.ghosted},
                            {"integer", c.integer},
                            {"vector", c.vector}});
    return {{"title", v.title},
            {"size", {v.width, v.height}},
            {"controls", std::move(controls)},
            {"raster", {v.raster.width(), v.raster.height()}},
            {"pixels", json::binary(v.raster.pixels())},
            {"drawn", boxWire(v.drawn)}};
}

// Throws json::exception on a field of the wrong kind; false for sizes that do not agree.
bool panelFromWire(const json &j, PanelCapture &v) {
    // Fields are filled as they are read, so v may be half filled after a failure and must be
    // thrown away.
    v.title = j.at("title").get<std::string>();
    v.width = j.at("size").at(0).get<int32_t>();
    v.height = j.at("size").at(1).get<int32_t>();
    for (const json &c : j.at("controls")) {
        ControlView cv;
        cv.name = c.at("name").get<std::string>();
        cv.type = c.at("type").get<std::string>();
        cv.label = c.at("label").get<std::string>();
        cv.kind = c.at("kind").get<int32_t>();
        cv.min = c.at("range").at(0).get<int32_t>();
        cv.max = c.at("range").at(1).get<int32_t>();
        cv.span = c.at("range").at(2).get<int32_t>();
        cv.areaWidth = c.at("area").at(0).get<int32_t>();
        cv.areaHeight = c.at("area").at(1).get<int32_t>();
        cv.items = c.at("items").get<std::vector<std::string>>();
        cv.x = c.at("at").at(0).get<int32_t>();
        cv.y = c.at("at").at(1).get<int32_t>();
        cv.ghosted = c.at("ghosted").get<bool>();
        cv.integer = c.at("integer").get<int32_t>();
        cv.vector = c.at("vector").get<std::array<double, 3>>();
        if (!boxFromWire(c.at("box"), cv.box))
            return false;
        v.controls.push_back(std::move(cv));
    }
    return boxFromWire(j.at("drawn"), v.drawn) &&
           v.raster.assign(j.at("raster").at(0).get<int32_t>(), j.at("raster").at(1).get<int32_t>(),
                           j.at("pixels").get_binary());
}

} // namespace

// The chunks and the mode are sent, but not the read position.
json streamJson(const standin::MemoryStream &stream) {
    json chunks = json::array();
    for (const standin::Chunk &c : stream.chunks)
        chunks.push_back(json::binary(c));
    return {{"mode", static_cast<int32_t>(stream.mode())}, {"chunks", std::move(chunks)}};
}

std::optional<standin::MemoryStream> streamFromJson(const json &j) {
    try {
        standin::MemoryStream s(static_cast<StreamMode>(j.at("mode").get<int32_t>()));
        for (const json &c : j.at("chunks"))
            s.chunks.push_back(c.get_binary());
        return s;
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// The optional parts are written only when present; a missing key is how the reader knows there
// was none.
json replayJson(const Replay &r) {
    json j = {{"main", panelWire(r.main)},
              {"stored", streamJson(r.stored)},
              {"errors", r.errors},
              {"notes", r.notes},
              {"closedEarly", r.closedEarly}};
    if (r.inner)
        j["inner"] = panelWire(*r.inner);
    if (r.dialogColor)
        j["dialogColor"] = *r.dialogColor;
    return j;
}

std::optional<Replay> replayFromJson(const json &j) {
    try {
        Replay r;
        std::optional<standin::MemoryStream> stored = streamFromJson(j.at("stored"));
        if (!stored || !panelFromWire(j.at("main"), r.main))
            return std::nullopt;
        r.stored = std::move(*stored);
        // The const operator[] needs an existing key, hence contains first. The panel is read
        // straight into the optional, and a failure there drops the whole replay.
        if (j.contains("inner") && !panelFromWire(j["inner"], r.inner.emplace()))
            return std::nullopt;
        if (j.contains("dialogColor"))
            r.dialogColor = j["dialogColor"].get<uint32_t>();
        r.errors = j.at("errors").get<std::vector<std::string>>();
        r.notes = j.at("notes").get<std::vector<std::string>>();
        r.closedEarly = j.at("closedEarly").get<bool>();
        return r;
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// The queue runs in this order: the history unpainted, a mark, the extra actions painted, a look,
// and OK unless probing. Nothing in it runs until openPanel, so the lambdas may refer to locals
// here, which outlive that call. A script that does not parse returns early, before an instance is
// made.
Replay replayPanel(hostkit::Session &session, const standin::MemoryStream &loaded, const std::string &script,
                   const std::string &extra, bool probe) {
    Replay r;
    std::string error;
    std::optional<std::vector<standin::PanelAction>> actions = hostkit::parsePanelScript(script, error);
    std::optional<std::vector<standin::PanelAction>> more = hostkit::parsePanelScript(extra, error);
    if (!actions || !more) {
        r.errors.push_back(error);
        return r;
    }
    standin::Instance instance(session.table());
    if (!instance) {
        r.errors.push_back("the module could not create an instance");
        return r;
    }
    // A copy, because the given stream is const and the load must start at the first chunk
    // wherever reading had stopped.
    standin::MemoryStream block = loaded;
    block.nextRead = 0;
    instance.load(block);

    standin::Panels panels;
    panels.attach(session.host());
    // Only the panel at the end is looked at: the history replays without painting.
    panels.setQuiet(true);
    panels.push(std::move(*actions));
    // Dialogs the history opened are not the probe's.
    size_t dialogs = 0;
    standin::PanelAction mark = action(standin::PanelAction::Check);
    // Marks the border between history and extra: it notes how many dialogs were opened so far,
    // turns painting on, and paints the panels already open, which the quiet replay had left
    // unpainted.
    mark.check = [&](const standin::Panel &) {
        dialogs = panels.dialogs().size();
        panels.setQuiet(false);
        panels.paintOpen();
    };
    panels.push(std::move(mark));
    panels.push(std::move(*more));
    bool looked = false;
    standin::PanelAction look = action(standin::PanelAction::Check);
    // The check is handed the panel open at that point. If it is not the front one, a sub-panel is
    // open, and both are captured.
    look.check = [&](const standin::Panel &panel) {
        looked = true;
        if (&panel == panels.panels().front().get()) {
            r.main = capture(panel);
        } else {
            r.inner = capture(panel);
            r.main = capture(*panels.panels().front());
        }
    };
    panels.push(std::move(look));
    if (!probe)
        panels.push(action(standin::PanelAction::Ok));
    // Messages left by an earlier run would otherwise end up in this replay's notes.
    session.host().clearMessages();
    const ActivationResult result = session.openPanel(instance);

    r.errors = panels.errors();
    r.notes = panels.notes();
    for (const standin::Message &m : session.host().messages())
        r.notes.push_back(m.line1 + (m.line2.empty() ? "" : " " + m.line2));
    if (result != SHADER_INTERFACE_DONE)
        r.errors.push_back("the options panel did not open (activation result " + std::to_string(result) + ")");
    else if (panels.panels().empty())
        r.errors.push_back("the module made no panel");
    // If the history opened two dialogs and the extra actions one, 3 > 2 holds and the last record
    // is the probe's own.
    if (probe && panels.dialogs().size() > dialogs)
        r.dialogColor = panels.dialogs().back().record.rgbResult;
    // The look never ran, though nothing else was reported. With other errors present those are
    // the better explanation, so closedEarly stays false.
    if (r.errors.empty() && !looked) {
        r.closedEarly = true;
        r.errors.push_back("the actions close the options panel; the studio keeps it open");
    }
    // Saved in the mode the block was read in. A probe never presses OK, so its stored stays
    // empty.
    if (!probe)
        r.stored = instance.save(loaded.mode());
    return r;
}

} // namespace tool
