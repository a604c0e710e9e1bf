/*
 * Turns edits of an options panel into panel scripts and keeps a session as the list of those
 * scripts. The state shown is never patched in place: a change, an undo, a redo or a revert builds
 * a candidate history, and adopt() replays it whole and takes it over only if the replay succeeds.
 * The undo and redo stacks hold steps between histories rather than copies of the panel's state.
 * Apart from the session, settingsScript() compares a panel with wanted block numbers and writes
 * the actions that lead from one to the other.
 */
#include "studio/model.h"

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


// Gives a control's name as one word of a panel script, or nullopt when it cannot be written as
// one: quotes, semicolons and control characters are refused rather than escaped. A name with a
// space, or one such as #1, comes back in single quotes.
std::optional<std::string> scriptWord(const std::string &name) {
    if (name.empty() || name.size() > 200)
        return std::nullopt;
    bool blank = false;
    for (char c : name) {
        if (c == '\'' || c == '"' || c == ';' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        blank = blank || c == ' ' || c == '\t';
    }
    if (name == "#")
        return std::nullopt;
    // Unquoted, a word that starts with '#' would begin a comment.
    return blank || name[0] == '#' ? "'" + name + "'" : name;
}

// Both vectors are indexed by block row. Checkboxes, vectors and ranges are compared with what the
// panel's controls hold, while the edge colour and the channels are compared with `now`. Controls
// whose name makes no script word or whose label has no block row are skipped, and the result is
// empty when nothing differs.
std::string settingsScript(const PanelCapture &panel, const std::vector<double> &now, const std::vector<double> &target) {
    const auto row = [](const std::string &label, int component = 0) {
        // A vector's components sit in consecutive rows from the labelled one, so `component` is
        // simply added to the row found.
        for (int i = 0; i < hostkit::kBlockNumbers; ++i)
            if (label == hostkit::blockRow(i).label)
                return i + component;
        return -1;
    };
    const auto at = [](const std::vector<double> &n, int i) {
        return i >= 0 && static_cast<size_t>(i) < n.size() ? n[static_cast<size_t>(i)] : 0.0;
    };
    // Kept apart to fix the order: boxes to be turned on are pressed first and boxes to be turned
    // off last, so values, colour and channels are set while both groups are on.
    std::vector<std::string> on, values, off;
    auto add = [](std::string &script, const std::string &action) { script += (script.empty() ? "" : "; ") + action; };
    for (const ControlView &c : panel.controls) {
        const std::optional<std::string> word = scriptWord(c.name);
        const std::string label = hostkit::optionsPanelName(c.name);
        const int r = row(label);
        if (!word || r < 0)
            continue;
        if (c.type == CONTROL_BOOL) {
            // A press toggles, so one is written only where the box's state differs from the
            // wanted one.
            const bool want = at(target, r) != 0.0;
            if (want != (c.integer != 0))
                (want ? on : off).push_back("press " + *word);
        } else if (c.type == CONTROL_FVEC) {
            std::string words;
            bool differs = false;
            for (int k = 0; k < 3; ++k) {
                const double v = at(target, row(label, k));
                // Compared as floats, so digits that only a double holds do not count as a change;
                // nine significant digits are enough to bring a float back exactly from text.
                differs = differs || static_cast<float>(v) != static_cast<float>(c.vector[static_cast<size_t>(k)]);
                char text[32];
                std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v)));
                words += std::string(" ") + text;
            }
            if (differs)
                values.push_back("set " + *word + words);
        } else if (c.kind == VALUE_RANGE) {
            // The block's number is scaled to the panel's units, then clamped and rounded: 0.5
            // with a scale of 100 gives 50, or 40 if the control's maximum is 40. A target that is
            // not finite gives the minimum, as lround has no defined result for it.
            const double scaled = at(target, r) * hostkit::blockRow(r).panelScale;
            const long v = std::isfinite(scaled) ? std::lround(std::clamp(scaled, double(c.min), double(c.max))) : c.min;
            if (v != c.integer)
                values.push_back("set " + *word + " " + std::to_string(v));
        }
    }
    std::string script;
    for (const auto *list : {&on, &values})
        for (const std::string &a : *list)
            add(script, a);
    // The edge colour: the swatch opens the colour dialog, which answers with it.
    const int red = hostkit::fieldIndex("edgeColor.r");
    if (const ControlView *swatch = panel.find("#1"); swatch && swatch->type == CONTROL_AREA && red >= 0) {
        bool differs = false;
        std::string rgb;
        for (int k = 0; k < 3; ++k) {
            const double v = std::clamp(at(target, red + k), 0.0, 255.0);
            differs = differs || std::lround(v) != std::lround(at(now, red + k));
            rgb += " " + std::to_string(std::lround(std::isfinite(v) ? v : 0.0));
        }
        if (differs)
            add(script, "click " + *scriptWord(swatch->name) + "; color" + rgb);
    }
    // The channels: their flags in the sub-panel the Channels button opens.
    std::string channels;
    // Only flags that differ are pressed, again because a press toggles. Each piece starts with a
    // separator, so that the list can follow the button's own press directly.
    for (int i = 0; i < hostkit::kBlockNumbers; ++i)
        if (std::string(hostkit::blockRow(i).name).rfind("channels.", 0) == 0 &&
            (at(target, i) != 0.0) != (at(now, i) != 0.0))
            if (const std::optional<std::string> w = scriptWord(hostkit::blockRow(i).label))
                channels += "; press " + *w;
    if (const ControlView *button = panel.find("Channels"); button && !channels.empty())
        add(script, "press " + *scriptWord(button->name) + channels + "; ok");
    for (const std::string &a : off)
        add(script, a);
    return script;
}

StudioModel::StudioModel(Replayer replayer, standin::MemoryStream loaded)
    : replayer_(std::move(replayer)), loaded_(std::move(loaded)), stored_(loaded_.mode()) {
    Replay r = replay({}, "", false);
    if (!r.errors.empty())
        throw std::runtime_error("the options panel: " + r.errors.front());
    // loadedView_ keeps the panel as first replayed; adopt() later replaces only view_.
    view_ = loadedView_ = std::move(r.main);
    stored_ = std::move(r.stored);
    notes_ = std::move(r.notes);
}


// Runs the changes from the first one on, each on a line of its own, with `extra` handed over
// separately so that it never enters the history.
Replay StudioModel::replay(const std::vector<Change> &history, const std::string &extra, bool probe) {
    std::string script;
    for (const Change &c : history)
        script += c.script + "\n";
    return replayer_(script, extra, probe);
}

// Nothing is assigned until the replay has passed, so a refused history leaves the model and its
// version as they were. A history that ends with an inner panel still open is refused too.
bool StudioModel::adopt(std::vector<Change> history, std::string &error) {
    Replay r = replay(history, "", false);
    if (r.errors.empty() && r.inner)
        r.errors.push_back("the actions leave \"" + r.inner->title + "\" open; end them with ok or cancel");
    if (!r.errors.empty()) {
        error = r.errors.front();
        return false;
    }
    history_ = std::move(history);
    view_ = std::move(r.main);
    stored_ = std::move(r.stored);
    notes_ = std::move(r.notes);
    ++version_;
    return true;
}

size_t StudioModel::actions() const {
    size_t n = 0;
    for (const Change &c : history_)
        n += c.actions;
    return n;
}

bool StudioModel::change(const std::string &script, std::string &error, const std::string &mergeKey) {
    std::string parseError;
    const std::optional<std::vector<standin::PanelAction>> parsed = hostkit::parsePanelScript(script, parseError);
    const size_t count = parsed ? parsed->size() : 0; // a script that does not parse is refused by the replay
    std::vector<Change> next = history_;
    const bool merging = !mergeKey.empty() && !next.empty() && next.back().mergeKey == mergeKey;
    // A merge replaces the last change, so that change's actions do not count: with 7 held, 2 of
    // them in the last change, a merged script of 2 makes 7 again, not 9.
    const size_t held = actions() - (merging ? next.back().actions : 0);
    if (held + count > kMaxSessionActions) {
        error = "the session holds " + std::to_string(held) + " panel actions and takes at most " +
                std::to_string(kMaxSessionActions) + ": save and start the studio again, or undo or revert";
        return false;
    }
    if (merging)
        next.back() = {script, mergeKey, count};
    else
        next.push_back({script, mergeKey, count});
    // A drag's later steps replace its first one, which undo takes back whole.
    Step back{history_.size(), {}};
    if (!adopt(std::move(next), error))
        return false;
    // A merge leaves both stacks alone: the step pushed for the drag's first change already leads
    // back to before it, and redo_ is empty, since travel() clears the last key and the change
    // after an undo is therefore never a merge.
    if (!merging) {
        undo_.push_back(std::move(back));
        redo_.clear();
    }
    return true;
}

// The step that leads from `from` to `to`: the length of their common start and what follows it in
// `to`. From A B to A C D it is keep 1 with the tail C D.
StudioModel::Step StudioModel::stepTo(const std::vector<Change> &from, const std::vector<Change> &to) {
    size_t keep = 0;
    while (keep < from.size() && keep < to.size() && from[keep].script == to[keep].script &&
           from[keep].mergeKey == to[keep].mergeKey)
        ++keep;
    return {keep, std::vector<Change>(to.begin() + static_cast<std::ptrdiff_t>(keep), to.end())};
}

// A step is applied to the history it was made against: undo and redo go strictly back and
// forth, and a drag only ever replaces a change past the steps' `keep`.
std::vector<StudioModel::Change> StudioModel::applied(const Step &step) const {
    std::vector<Change> h(history_.begin(),
                          history_.begin() + static_cast<std::ptrdiff_t>(std::min(step.keep, history_.size())));
    h.insert(h.end(), step.tail.begin(), step.tail.end());
    return h;
}

// Undo and redo are one walk, from one stack to the other.
bool StudioModel::travel(std::vector<Step> &from, std::vector<Step> &to, std::string &error) {
    if (from.empty())
        return false;
    std::vector<Change> there = applied(from.back());
    // Taken before adopt() replaces history_. Undoing B in A B gives `there` as A and a way back
    // of keep 1 with the tail B. The stacks move only after adopt() succeeds, so a failed replay
    // can be tried again.
    Step back = stepTo(there, history_);
    if (!adopt(std::move(there), error))
        return false;
    from.pop_back();
    to.push_back(std::move(back));
    // A drag undone (or redone) is closed: the next drag is a change of its own.
    if (!history_.empty())
        history_.back().mergeKey.clear();
    return true;
}

bool StudioModel::undo(std::string &error) {
    if (undo_.empty())
        error = "nothing to undo";
    return travel(undo_, redo_, error);
}
bool StudioModel::redo(std::string &error) {
    if (redo_.empty())
        error = "nothing to redo";
    return travel(redo_, undo_, error);
}

bool StudioModel::revert(std::string &error) {
    if (history_.empty())
        return true;
    // Keeps 0 changes and carries the whole history as its tail, so a single undo brings
    // everything back.
    Step back = stepTo({}, history_);
    if (!adopt({}, error))
        return false;
    undo_.push_back(std::move(back));
    redo_.clear();
    return true;
}

// Tries `script` on top of the current history and reports the inner panel and dialog colour it
// leads to; history, view and version stay untouched.
std::optional<Opened> StudioModel::probe(const std::string &script, std::string &error) {
    Replay r = replay(history_, script, true);
    if (!r.errors.empty()) {
        error = r.errors.front();
        return std::nullopt;
    }
    Opened o;
    o.panel = std::move(r.inner);
    o.color = r.dialogColor;
    return o;
}

std::string StudioModel::script() const {
    std::string s;
    for (const Change &c : history_)
        s += (s.empty() ? "" : "; ") + c.script;
    return s;
}

} // namespace tool
