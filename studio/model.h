// What halorim studio edits: one surface's settings block worked through the module's own options
// panel on the stand-in panel services.
//
// The edit is the list of panel actions the user made since the block was loaded, as script text
// (standin/panel_script.h). Every change replays the whole list from the loaded block in one
// opening of the panel, then looks at the panel as it stands and presses OK to take what the
// module stores. So the studio shows and renders exactly what `halorim panel --settings IN --do
// "<script>; ok"` leaves, Copy and Paste included (Paste brings back what Copy took earlier in
// the same opening), and nothing about the panel is known here but what the module created.
//
// The replays themselves run wherever the Replayer given runs them: halorim studio has them run
// in a worker process (studio/worker.h), so that a module crashing in its panel code ends
// the worker and not the server.
//
// Not thread safe: the server calls it from one thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostkit/session.h"
#include "standin/raster.h"
#include "standin/streams.h"
#include "standin/widgets.h"
#include "studio/panel_capture.h"

namespace tool {

// The most panel actions a session holds. Every change replays them all, so the bound keeps a
// change quick (a few milliseconds per thousand actions) and the session one that halorim panel
// can still run as a script (it takes 100,000).
inline constexpr size_t kMaxSessionActions = 10000;

// Runs one replay of the block loaded: (script, extra, probe) as replayPanel takes them.
using Replayer = std::function<Replay(const std::string &script, const std::string &extra, bool probe)>;

class StudioModel {
public:
    // `loaded` is the block as read (its form is the form saves keep). Throws std::runtime_error
    // when the panel cannot be opened on it.
    StudioModel(Replayer replayer, standin::MemoryStream loaded);

    // Adds one change (script text of whole actions that leave only the main panel open). A
    // change that the panel refuses (no such control, a wrong value, an action that leaves a
    // panel open or closes the main one), or one past kMaxSessionActions, is not kept: false
    // with a one-line `error`. With
    // `merge` it replaces the last change when that one was a `merge` change to the same key
    // (a slider dragged: one undo step).
    bool change(const std::string &script, std::string &error, const std::string &mergeKey = {});
    // Each false with a one-line `error`: nothing to take back, or the replay that failed (the
    // session then stays as it was).
    bool undo(std::string &error);
    bool redo(std::string &error);
    bool revert(std::string &error); // back to the block as loaded (undoable as one step)

    // The history probed with `script` appended (what a button or area opens), or an error.
    std::optional<Opened> probe(const std::string &script, std::string &error);

    const PanelCapture &view() const { return view_; }
    const PanelCapture &loadedView() const { return loadedView_; }
    // What the module stores on OK now, in the form the block was read in.
    const standin::MemoryStream &stored() const { return stored_; }
    const standin::MemoryStream &loaded() const { return loaded_; }
    // Every change, as one script (no final "ok").
    std::string script() const;
    const std::vector<std::string> &notes() const { return notes_; }
    size_t changes() const { return history_.size(); }
    size_t actions() const; // in every change
    size_t undoable() const { return undo_.size(); }
    size_t redoable() const { return redo_.size(); }
    uint64_t version() const { return version_; }

private:
    struct Change {
        std::string script, mergeKey;
        size_t actions = 0;
    };
    Replay replay(const std::vector<Change> &history, const std::string &extra, bool probe);
    bool adopt(std::vector<Change> history, std::string &error);

    Replayer replayer_;
    standin::MemoryStream loaded_;
    std::vector<Change> history_;
    // A history as a step from the one it was made against: that one's first `keep` changes,
    // then `tail`. Undo and redo keep these rather than whole histories (a change costs one
    // small step, not a copy of the session), and revert undoes too.
    struct Step {
        size_t keep = 0;
        std::vector<Change> tail;
    };
    static Step stepTo(const std::vector<Change> &from, const std::vector<Change> &to);
    std::vector<Change> applied(const Step &step) const;
    bool travel(std::vector<Step> &from, std::vector<Step> &to, std::string &error);

    std::vector<Step> undo_, redo_;
    PanelCapture view_, loadedView_;
    standin::MemoryStream stored_;
    std::vector<std::string> notes_;
    uint64_t version_ = 0;
};

// A script word for a control name: quoted when it has blanks; nullopt for a name no script can
// carry (quotes, separators, line breaks).
std::optional<std::string> scriptWord(const std::string &name);

// The panel actions that take the options panel `panel` (showing the block numbers `now`) to
// the block numbers `target` (a preset's), as a user would make them: the flags that turn on
// first (so the controls they ghost take input), the values, the edge colour through the colour
// dialog, the channels in their sub-panel, the flags that turn off last. Only what differs;
// "" when nothing does.
std::string settingsScript(const PanelCapture &panel, const std::vector<double> &now, const std::vector<double> &target);

} // namespace tool
