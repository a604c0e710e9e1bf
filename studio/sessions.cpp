/*
 * Builds the sessions for a block file, an object's surfaces or a mesh's materials, and routes the
 * page's choice, the frame's blocks and Save to the right ones. The constructor fixes the list;
 * for surfaces and materials an index then means the same one in sessions_ and names_, and for
 * materials in materialFiles_ and materialSavers_ too. blocks() turns the snapshots of shown()
 * into one entry per scene object through sessionOfObject_. For surfaces and materials, Save
 * gathers the sessions with unsaved snapshots, hands their blocks to a BlockSave and reports back
 * through saved(). Sessions lock themselves, while chooseLock_ guards the change from one to
 * another.
 */
#include "studio/sessions.h"

#include <algorithm>

#include "objectfile/object_file.h"
#include "standin/block_file.h"
#include "studio/panel_capture.h"

namespace tool {

// Meant for a snapshot with `compare` on: with it off there is no slot, and the text would speak
// of the compare key.
std::string comparing(const Session::Snapshot &now) {
    return now.comparedSlot ? "show the current settings first: a snapshot is shown"
                            : "release the compare key first: the loaded settings are shown";
}

Sessions::Sessions(const StudioSetup &setup, const Look &look, Replays replay, std::function<void(uint64_t)> changed)
    : perSurface_(!setup.objectFile.empty() || setup.materials), materials_(setup.materials),
      objectFile_(setup.objectFile), scaleSizes_(setup.scaleSizes), objects_(setup.scene.objects.size()),
      saver_(std::make_unique<BlockSave>(SaveTarget{setup.saveTo, setup.objectFile, setup.inputs})) {
    const auto clock = std::make_shared<std::atomic<uint64_t>>(0);
    // The replayer holds its own copies of `replay` and `block`, because it outlives this
    // constructor and its arguments. The sessions share one clock, so their versions can be
    // compared.
    const auto add = [&](const standin::MemoryStream &block, Files files) {
        sessions_.push_back(std::make_unique<Session>(
            [replay, block](const std::string &script, const std::string &extra, bool probe) {
                return replay(block, script, extra, probe);
            },
            block, look, std::move(files), changed, clock));
    };
    for (const StudioSurface &surface : setup.surfaces)
        names_.push_back(surface.name);
    if (!perSurface_) {
        Files files;
        files.saveTo = setup.saveTo;
        files.blockName = setup.blockName;
        files.renderSettings = setup.renderLine.settings;
        // The block file as read, or the showcase the render line gives without one.
        files.renderBlock = !setup.saveTo.empty() ? saver_->startBlock() : standin::fileImage(setup.block);
        add(setup.block, std::move(files));
    } else if (setup.materials) {
        // Made from the whole list of names at once; entry i is the file of material i and is used
        // by saveTo() and saveMaterials().
        materialFiles_ = materialBlockFiles(setup.renderLine.mesh, names_);
        // The --settings block the materials start from is never one Save writes.
        std::vector<std::string> inputs = setup.inputs;
        // Added to a copy, which goes to the material savers; saver_ was made with the plain
        // inputs.
        inputs.push_back(setup.renderLine.settings);
        for (size_t i = 0; i < setup.surfaces.size(); ++i) {
            Files files;
            files.blockName = setup.renderLine.mesh + ", material " + objectfile::printable(names_[i]) + ": " +
                              (setup.renderLine.settings.empty() ? "the showcase settings" : setup.renderLine.settings);
            files.renderSettings = setup.renderLine.settings;
            // What the render line shades a material without a --material with.
            files.renderBlock = !setup.saveTo.empty() ? saver_->startBlock() : standin::fileImage(setup.block);
            add(setup.surfaces[i].block, std::move(files));
            // These savers start with no target; saveMaterials() gives each its file just before
            // it writes.
            materialSavers_.push_back(std::make_unique<BlockSave>(SaveTarget{"", "", inputs}));
        }
    } else {
        for (const StudioSurface &surface : setup.surfaces) {
            Files files;
            files.surface = true;
            files.blockName = setup.objectFile + ", surface " + objectfile::printable(surface.name) +
                              (surface.ownBlock ? "" : " (no Halorim block yet: the defaults)");
            // Without this the session counts as unshaded when loaded. blockOn and ownBlock are
            // separate: a surface with its own block that is not on gets no renderBlock, yet its
            // name lacks the note above.
            if (surface.blockOn)
                files.renderBlock = standin::fileImage(surface.block);
            add(surface.block, std::move(files));
        }
    }
    if (perSurface_) {
        for (const renderer::Object &o : setup.scene.objects) {
            // Objects are tied to surfaces by name. With surfaces a, b and objects b, a, c, the
            // list becomes 1, 0, -1.
            int found = -1;
            for (size_t i = 0; i < setup.surfaces.size(); ++i)
                if (setup.surfaces[i].name == o.name)
                    found = static_cast<int>(i);
            sessionOfObject_.push_back(found);
        }
        // An index past the end falls back to the last surface: 7 of 3 surfaces gives 2.
        chosen_ = std::min(setup.chosen, setup.surfaces.size() - 1);
    }
}

Sessions::Shown Sessions::shown() const {
    Shown s;
    // The index is read once, so now() stays on one session even if choose() runs meanwhile. The
    // snapshots are taken one after another under separate locks, not at a single moment; the
    // shared clock makes the highest version the latest change among them.
    s.chosen = chosen_.load();
    for (const auto &session : sessions_) {
        s.all.push_back(session->snapshot());
        s.version = std::max(s.version, s.all.back().version);
    }
    return s;
}

size_t Sessions::indexOf(const Session::Snapshot &now, const Shown &shown) const {
    size_t mine = shown.chosen;
    for (size_t i = 0; i < shown.all.size(); ++i)
        if (shown.all[i].loadedView == now.loadedView)
            mine = i;
    return mine;
}

std::string Sessions::name(size_t i) const { return objectfile::printable(names_[i]); }

bool Sessions::choose(size_t i, std::string &error) {
    // The caller must not already hold the lock from holdChoice(), or this would deadlock. `i` is
    // not checked and must be below size().
    std::lock_guard<std::mutex> g(chooseLock_);
    const Session::Snapshot was = chosen().snapshot();
    if (was.compare) {
        error = comparing(was);
        return false;
    }
    if (i != chosen_.load()) {
        // The look is handed over before the index changes, so a reader who sees the new index
        // finds the session already in the page's view.
        sessions_[i]->takeLook(was.look);
        chosen_ = i;
    }
    return true;
}

std::optional<size_t> Sessions::named(const std::string &name) const {
    // Names are compared in printable form, as the page got them from name(). If two print alike,
    // the first is returned.
    for (size_t i = 0; i < names_.size(); ++i)
        if (objectfile::printable(names_[i]) == name)
            return i;
    return std::nullopt;
}

std::optional<size_t> Sessions::ofObject(int64_t object) const {
    // The sign is tested before the cast. For a single block file the list is empty, so the answer
    // is nullopt for any object.
    if (object >= 0 && static_cast<uint64_t>(object) < sessionOfObject_.size() &&
        sessionOfObject_[static_cast<size_t>(object)] >= 0)
        return static_cast<size_t>(sessionOfObject_[static_cast<size_t>(object)]);
    return std::nullopt;
}

nlohmann::json Sessions::blocks(const Shown &shown, const standin::MemoryStream *chosenBlock) const {
    nlohmann::json blocks = nlohmann::json::array();
    for (size_t i = 0; i < objects_; ++i) {
        if (!perSurface_) {
            // chosenBlock is dereferenced here, so without surfaces it must not be null.
            blocks.push_back({{"stream", streamJson(*chosenBlock)}, {"sizes", scaleSizes_}});
            continue;
        }
        const int s = i < sessionOfObject_.size() ? sessionOfObject_[i] : -1;
        // With sessionOfObject_ 1, -1, 0 and session 1 chosen, the entries are chosenBlock, null
        // and session 0's rendered(). A null still takes its place in the array, so an entry's
        // position stays the object's index.
        const standin::MemoryStream *block = s < 0                                      ? nullptr
                                             : static_cast<size_t>(s) == shown.chosen ? chosenBlock
                                                                                       : shown.all[static_cast<size_t>(s)].rendered();
        // (A mesh's materials take --scale-sizes, as its one block does; an object's surfaces do not.)
        if (block)
            blocks.push_back({{"stream", streamJson(*block)}, {"sizes", materials_ ? scaleSizes_ : 1.0}});
        else
            blocks.push_back(nullptr);
    }
    return blocks;
}

std::string Sessions::saveTo(size_t i, const Files &files) const {
    // A file already set in the snapshot comes first, then the material's own file, then the
    // object file. For a block file with no target yet the result is empty.
    return !files.saveTo.empty() ? files.saveTo : materials_ ? materialFiles_[i] : objectFile_;
}

bool Sessions::chooseFile(const nlohmann::json &file, std::string &error) {
    if (materials_) {
        error = "Save writes each material to a block file of its own; it takes no file name";
        return false;
    }
    return saver_->choose(file, error);
}

bool Sessions::save(std::string &error) {
    if (materials_)
        return saveMaterials(error);
    if (!objectFile_.empty())
        return saveSurfaces(error);
    Session &session = chosen();
    // Reads the model directly, which ties this to the edit thread, and writes without asking
    // unsaved().
    std::optional<Saved> saved = saver_->save(session.model().stored(), error);
    if (!saved)
        return false;
    session.saved(std::move(*saved), objectFile_, {});
    return true;
}

// Every surface with a change, in one edit of the object file.
bool Sessions::saveSurfaces(std::string &error) {
    // Filled side by side: with sessions 0 and 2 unsaved, `changed` is 0, 2 and the second entry
    // of `blocks` is session 2's.
    std::vector<size_t> changed;
    std::vector<std::pair<std::string, standin::MemoryStream>> blocks;
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (const Session::Snapshot s = sessions_[i]->snapshot(); s.unsaved()) {
            changed.push_back(i);
            blocks.emplace_back(names_[i], s.edit->stored);
        }
    if (changed.empty()) {
        error = "no surface has a change to save";
        return false;
    }
    std::optional<std::vector<Saved>> saved = saver_->saveSurfaces(blocks, error);
    // On failure no session is told anything, so the same surfaces are still unsaved for the next
    // try.
    if (!saved)
        return false;
    // Relies on saveSurfaces() giving its results in the order of `blocks`, one for each.
    for (size_t k = 0; k < changed.size(); ++k)
        sessions_[changed[k]]->saved(std::move((*saved)[k]), objectFile_, names_[changed[k]]);
    return true;
}

// Every material with a change, each to its own block file (the first Save of each creates it;
// one there already is replaced only by a second Save). One refused does not hold back the
// others: the line names those not written.
bool Sessions::saveMaterials(std::string &error) {
    std::string refused;
    bool any = false;
    for (size_t i = 0; i < sessions_.size(); ++i) {
        const Session::Snapshot s = sessions_[i]->snapshot();
        if (!s.unsaved())
            continue;
        any = true;
        std::string why;
        std::optional<Saved> saved;
        // A refused choose() leaves `saved` empty, so it ends in the same branch as a failed
        // write, with the reason in `why`.
        if (materialSavers_[i]->choose(materialFiles_[i], why))
            saved = materialSavers_[i]->save(s.edit->stored, why);
        if (!saved)
            refused += (refused.empty() ? "" : "; ") + why;
        else
            sessions_[i]->saved(std::move(*saved), {}, {});
    }
    // If three materials changed and the second is refused, the first and third are recorded as
    // saved, `error` holds the second's reason and the result is false. When all are written,
    // `error` is set to an empty string.
    error = !any ? "no material has a change to save" : refused;
    return any && refused.empty();
}

} // namespace tool
