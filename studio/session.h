// Errors in the studio: a call that can fail returns false or nullopt and says why in one line through `std::string &error`; only the server's edge turns that line into a JSON {"error"} answer.
#pragma once

// One editing session of halorim studio: the edit and its history, the compare key, the view,
// what is shown and one version for all of them, behind one lock.
//
// The model (history and replays) is the edit thread's only and is used with no lock held, so a
// hung worker delays the edits queued behind it, never a reader. Every other thread reads a
// Snapshot, taken under the lock. The lock is held only to take a snapshot or to replace what
// it covers, never across a worker call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "renderer/scene.h"
#include "standin/streams.h"
#include "studio/model.h"
#include "studio/panel_capture.h"
#include "studio/save.h"
#include "studio/snapshots.h"

namespace tool {

// What the model holds after its latest change, for every reader.
struct Edit {
    PanelCapture view;
    standin::MemoryStream stored;
    std::string script;
    std::vector<std::string> notes;
    size_t changes = 0, undoable = 0, redoable = 0;
};

// The view the frames are rendered with.
struct Look {
    renderer::ViewOptions view;
    int width = 640, height = 400; // the page's render element in device pixels
    std::string light, background; // --light and --background as render takes them ("": the default)
    bool smoothNormals = false; // asked for on the page (the render line then has --smooth-normals)
};

// What the files on disk give: where Save writes, the block's name, and the block the render
// line reads. Changed by a Save.
struct Files {
    std::string saveTo;
    std::string blockName;
    std::string renderSettings; // the render line's settings file
    std::optional<std::vector<uint8_t>> renderBlock;
    // An object's surface: with no block on in the file (no `renderBlock`), halorim render shows
    // it without the shader, and so does the studio until the page changes it.
    bool surface = false;
};

class Session {
public:
    // The session as one reader sees it. The edit and the loaded settings it points to are never
    // changed in place, so a snapshot stays whole after the lock is let go.
    struct Snapshot {
        std::shared_ptr<const Edit> edit;
        const PanelCapture *loadedView = nullptr;
        const standin::MemoryStream *loadedBlock = nullptr;
        // The settings as loaded are drawn without the shader: a surface with no block on in the
        // file as the studio read it (whatever a Save wrote there since).
        bool loadedUnshaded = false;
        bool compare = false;
        // While comparing, the snapshot shown (null: the settings as loaded).
        std::shared_ptr<const Edit> compared;
        std::optional<uint64_t> comparedSlot;
        // A split frame: left the snapshot `splitSlot` (none: the settings as loaded), right what is shown.
        bool split = false;
        std::shared_ptr<const Edit> splitLeft;
        std::optional<uint64_t> splitSlot;
        std::vector<SnapshotSlot> slots;
        Look look;
        Files files;
        uint64_t version = 0;

        // What is shown: the edit or (compare key held) the settings as loaded or a snapshot.
        const PanelCapture &shownPanel() const { return compare ? (compared ? compared->view : *loadedView) : edit->view; }
        const standin::MemoryStream &shownBlock() const {
            return compare ? (compared ? compared->stored : *loadedBlock) : edit->stored;
        }
        // The block the render shades with; null for a surface shown without the shader.
        const standin::MemoryStream *rendered() const;
        // The same for the split frame's left half, and for the settings as loaded.
        const standin::MemoryStream *leftRendered() const { return splitLeft ? &splitLeft->stored : loadedRendered(); }
        const standin::MemoryStream *loadedRendered() const { return loadedUnshaded ? nullptr : loadedBlock; }
        // Whether the files on disk give the render line this frame (the edit saved, or no edit).
        bool renderHolds() const;
        // Whether the edit holds what the files do not (what Save would write).
        bool unsaved() const;
    };

    // `changed` is called under the lock with the new version each time what is shown changes.
    // Sessions that share a `clock` (an object's surfaces) take their versions from it, so that
    // a version names one change of any of them.
    Session(Replayer replayer, standin::MemoryStream loaded, Look look, Files files,
            std::function<void(uint64_t)> changed, std::shared_ptr<std::atomic<uint64_t>> clock = {});

    Snapshot snapshot() const;

    // The edit thread's only, with no lock held.
    StudioModel &model() { return *model_; }
    // On the edit thread, after a change of the model: readers see it, and the render follows.
    Snapshot publish();
    // The render follows what is shown now (the first frame).
    void touch();

    // The compare key: the render follows when it changes. `slot` shows that snapshot, none the
    // settings as loaded; nullopt with `error` for a slot that is not there.
    std::optional<Snapshot> setCompare(bool on, std::optional<uint64_t> slot, std::string &error);
    // The snapshot slots: take the current edit (not what the compare key shows), rename, drop
    // (the compare key and the split let go of a slot dropped); the split frame, its left half
    // a slot or (none) the settings as loaded. Nullopt with `error` for a slot not there or no
    // slot free.
    std::optional<Snapshot> takeSnapshot(std::string name, std::string &error);
    std::optional<Snapshot> renameSnapshot(uint64_t slot, std::string name, std::string &error);
    std::optional<Snapshot> dropSnapshot(uint64_t slot, std::string &error);
    std::optional<Snapshot> setSplit(bool on, std::optional<uint64_t> slot, std::string &error);
    // Under the lock, `edit` may change the look from the session as it is now; it says why not
    // through `error`. The render follows when it does.
    std::optional<Snapshot> changeLook(const std::function<bool(const Snapshot &now, Look &look, std::string &error)> &edit,
                                       std::string &error);
    // The look of the session shown until now (another surface of the same object), before this
    // one is shown: no change of the frame.
    void takeLook(const Look &look);
    // After a Save on the edit thread: what the files give now.
    void saved(Saved saved, const std::string &objectFile, const std::string &surface);
    // The render line names no block file and now gives `block` (a reload of the model): what
    // the line renders is compared with that from here on.
    void lineGives(std::vector<uint8_t> block);

private:
    void changedLocked();
    Snapshot snapshotLocked() const;
    // The compare key's or the split's state (`shown`, `shownSlot`) set to `on` with `slot`.
    std::optional<Snapshot> showLocked(bool on, std::optional<uint64_t> slot, bool &shown,
                                       std::optional<uint64_t> &shownSlot, std::string &error);

    std::unique_ptr<StudioModel> model_;
    const standin::MemoryStream loadedBlock_;
    const PanelCapture loadedView_;
    const bool loadedUnshaded_;
    std::function<void(uint64_t)> changed_;

    mutable std::mutex lock_;
    std::shared_ptr<const Edit> edit_;
    bool compare_ = false;
    std::optional<uint64_t> comparedSlot_;
    bool split_ = false;
    std::optional<uint64_t> splitSlot_;
    SnapshotSlots slots_;
    Look look_;
    Files files_;
    uint64_t version_ = 0;
    const std::shared_ptr<std::atomic<uint64_t>> clock_;
};

} // namespace tool
