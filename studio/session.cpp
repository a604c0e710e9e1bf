/*
 * Keeps one editing session's shared state behind lock_ and hands it out as whole snapshots. An
 * edit goes from the model through publish(), which copies it into a new Edit, swaps the pointer
 * under the lock, raises the version and calls changed_. Calls such as setCompare() and
 * dropSnapshot() change state under the same lock and return the snapshot that results, so a
 * caller gets the state its own call made. Methods ending in Locked expect lock_ to be held
 * already. rendered(), renderHolds() and unsaved() work on a snapshot alone and take no lock.
 */
#include "studio/session.h"

#include "objectfile/object_file.h"
#include "standin/block_file.h"

namespace tool {

namespace {

// Fills the Edit in full before it becomes a pointer to const, so readers can share it with no
// lock. It reads the model, so after construction it belongs on the edit thread.
std::shared_ptr<const Edit> editOf(const StudioModel &model) {
    auto e = std::make_shared<Edit>();
    e->view = model.view();
    e->stored = model.stored();
    e->script = model.script();
    e->notes = model.notes();
    e->changes = model.changes();
    e->undoable = model.undoable();
    e->redoable = model.redoable();
    return e;
}

} // namespace

const standin::MemoryStream *Session::Snapshot::rendered() const {
    // (A snapshot the compare key shows is a change of the page's.)
    if (compare)
        return compared ? &compared->stored : loadedRendered();
    // Null needs all three: a surface, no block in the files and no change. The first change makes
    // the edit's block the one to shade with.
    if (files.surface && !files.renderBlock && edit->changes == 0)
        return nullptr;
    return &edit->stored;
}

bool Session::Snapshot::renderHolds() const {
    const standin::MemoryStream *block = rendered();
    // Nothing to shade with matches the files just when they give no block either. While
    // comparing, the compared block is tested here, not the edit.
    if (!block)
        return !files.renderBlock;
    return files.renderBlock && *files.renderBlock == standin::fileImage(*block);
}

bool Session::Snapshot::unsaved() const {
    // With no block to compare against, a surface is unsaved once it has a change, anything else
    // at once.
    if (!files.renderBlock)
        return !files.surface || edit->changes > 0;
    // The bytes decide here, not edit->changes: an edit brought back to the file's bytes has
    // nothing to save.
    return *files.renderBlock != standin::fileImage(edit->stored);
}

// Members are initialised in the order the class declares them, and that order matters: model_
// gets `loaded` before loadedBlock_ moves it away, loadedUnshaded_ reads `files` before files_
// takes it, and edit_ needs a finished model_.
Session::Session(Replayer replayer, standin::MemoryStream loaded, Look look, Files files,
                 std::function<void(uint64_t)> changed, std::shared_ptr<std::atomic<uint64_t>> clock)
    : model_(std::make_unique<StudioModel>(std::move(replayer), loaded)), loadedBlock_(std::move(loaded)),
      loadedView_(model_->loadedView()), loadedUnshaded_(files.surface && !files.renderBlock),
      changed_(std::move(changed)), edit_(editOf(*model_)), look_(std::move(look)), files_(std::move(files)),
      clock_(std::move(clock)) {}

Session::Snapshot Session::snapshotLocked() const {
    Snapshot s;
    s.edit = edit_;
    // These two point into the session itself, so a snapshot must not outlive it; the Edit
    // pointers share ownership instead.
    s.loadedView = &loadedView_;
    s.loadedBlock = &loadedBlock_;
    s.loadedUnshaded = loadedUnshaded_;
    s.compare = compare_;
    s.comparedSlot = comparedSlot_;
    // The lookup needs no check: showLocked() refuses a slot that is not there, and dropSnapshot()
    // clears both uses of one it removes.
    if (compare_ && comparedSlot_)
        s.compared = slots_.find(*comparedSlot_)->edit;
    s.split = split_;
    s.splitSlot = splitSlot_;
    if (split_ && splitSlot_)
        s.splitLeft = slots_.find(*splitSlot_)->edit;
    s.slots = slots_.all();
    s.look = look_;
    s.files = files_;
    s.version = version_;
    return s;
}

Session::Snapshot Session::snapshot() const {
    std::lock_guard<std::mutex> g(lock_);
    return snapshotLocked();
}

void Session::changedLocked() {
    // With a shared clock a session's versions may skip: if A is at 4 and B at 5, A's next change
    // is 6. changed_ runs with lock_ held, and std::mutex is not recursive, so it must not call
    // this session's locking methods.
    version_ = clock_ ? ++*clock_ : version_ + 1;
    changed_(version_);
}

Session::Snapshot Session::publish() {
    std::shared_ptr<const Edit> e = editOf(*model_); // copied with no lock held
    std::lock_guard<std::mutex> g(lock_);
    edit_ = std::move(e);
    changedLocked();
    return snapshotLocked();
}

void Session::touch() {
    std::lock_guard<std::mutex> g(lock_);
    changedLocked();
}

std::optional<Session::Snapshot> Session::showLocked(bool on, std::optional<uint64_t> slot, bool &shown,
                                                     std::optional<uint64_t> &shownSlot, std::string &error) {
    // A missing slot fails before anything is changed.
    if (on && slot && !slots_.find(*slot)) {
        error = "there is no snapshot " + std::to_string(*slot);
        return std::nullopt;
    }
    // Off goes with no slot, so turning off with slot 3 equals plain off in the test below. Asking
    // again for what is already shown makes no new version.
    if (!on)
        slot.reset();
    if (on != shown || slot != shownSlot) {
        shown = on;
        shownSlot = slot;
        changedLocked();
    }
    return snapshotLocked();
}

std::optional<Session::Snapshot> Session::setCompare(bool on, std::optional<uint64_t> slot, std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    return showLocked(on, slot, compare_, comparedSlot_, error);
}

std::optional<Session::Snapshot> Session::takeSnapshot(std::string name, std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    if (!slots_.take(edit_, std::move(name), error))
        return std::nullopt;
    return snapshotLocked(); // (nothing shown changed: no new frame)
}

std::optional<Session::Snapshot> Session::renameSnapshot(uint64_t slot, std::string name, std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    if (!slots_.rename(slot, std::move(name), error))
        return std::nullopt;
    return snapshotLocked();
}

std::optional<Session::Snapshot> Session::dropSnapshot(uint64_t slot, std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    if (!slots_.drop(slot, error))
        return std::nullopt;
    bool shownChanged = false;
    // An empty optional never equals a slot number, so a compare with the loaded settings survives
    // the drop. Both uses must be cleared before snapshotLocked() looks the slot up. A slot shown
    // by both makes one new version, not two.
    if (compare_ && comparedSlot_ == slot) {
        compare_ = false;
        comparedSlot_.reset();
        shownChanged = true;
    }
    if (split_ && splitSlot_ == slot) {
        split_ = false;
        splitSlot_.reset();
        shownChanged = true;
    }
    if (shownChanged)
        changedLocked();
    return snapshotLocked();
}

std::optional<Session::Snapshot> Session::setSplit(bool on, std::optional<uint64_t> slot, std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    return showLocked(on, slot, split_, splitSlot_, error);
}

std::optional<Session::Snapshot>
Session::changeLook(const std::function<bool(const Snapshot &now, Look &look, std::string &error)> &edit,
                    std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    // `edit` works on a copy, so a refusal leaves look_ as it was. It runs under lock_ and must
    // use the snapshot it is given, not call the session.
    Look look = look_;
    if (!edit(snapshotLocked(), look, error))
        return std::nullopt;
    look_ = std::move(look);
    changedLocked();
    return snapshotLocked();
}

void Session::takeLook(const Look &look) {
    std::lock_guard<std::mutex> g(lock_);
    look_ = look;
}

void Session::lineGives(std::vector<uint8_t> block) {
    std::lock_guard<std::mutex> g(lock_);
    // With a settings file or a surface the block stays as it was, but the version still rises.
    if (files_.renderSettings.empty() && !files_.surface)
        files_.renderBlock = std::move(block);
    changedLocked();
}

void Session::saved(Saved saved, const std::string &objectFile, const std::string &surface) {
    std::lock_guard<std::mutex> g(lock_);
    // unsaved() compares the edit with this block from now on, so an edit made since the write
    // still counts as unsaved.
    files_.renderBlock = std::move(saved.block);
    // A new file takes over three roles: the next Save's target, the name shown and the render
    // line's settings.
    if (!saved.newFile.empty()) {
        files_.saveTo = saved.newFile;
        files_.blockName = saved.newFile;
        files_.renderSettings = saved.newFile;
    }
    if (saved.surfaceBlock) {
        // The surface has its block now (the header said "no Halorim block yet").
        files_.blockName = objectFile + ", surface " + objectfile::printable(surface);
    }
}

} // namespace tool
