// halorim studio's sessions and what ties them to the files and the scene: one session for a
// block file (or the settings the render line gives), or one for each surface of an object file
// or material of a mesh, each with its own history, compare key, snapshots and files. Here: which
// one the page shows, which one shades each object of the scene, and the Save of them all (an
// object's surfaces in one edit of the object file, a mesh's materials each to its own block file).
// Apart from the server so that it deals with one list of sessions, not with surfaces.
//
// The list is made once. Save and every model call run on the server's edit thread; the other
// calls may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/save.h"
#include "studio/server.h"
#include "studio/session.h"

namespace tool {

// Why a change is refused while the compare key is held (or a snapshot shown).
std::string comparing(const Session::Snapshot &now);

class Sessions {
public:
    // Every session as one reader sees it: the chosen one's index, and the latest version of any.
    struct Shown {
        std::vector<Session::Snapshot> all;
        size_t chosen = 0;
        uint64_t version = 0;
        const Session::Snapshot &now() const { return all[chosen]; }
    };
    // A replay of the panel on a session's block as loaded (the panel worker's).
    using Replays = std::function<Replay(const standin::MemoryStream &loaded, const std::string &script,
                                         const std::string &extra, bool probe)>;

    // The sessions `setup` opens, each in `look`; `changed` is told of every change of what one
    // of them shows (under its lock, as Session's).
    Sessions(const StudioSetup &setup, const Look &look, Replays replay, std::function<void(uint64_t)> changed);

    // An object's surfaces or a mesh's materials: one session each, chosen by name or a pick.
    bool perSurface() const { return perSurface_; }
    size_t size() const { return sessions_.size(); }
    Session &operator[](size_t i) const { return *sessions_[i]; }
    Session &chosen() const { return *sessions_[chosen_.load()]; }
    Shown shown() const;
    // Which session of `shown` the snapshot `now` is of.
    size_t indexOf(const Session::Snapshot &now, const Shown &shown) const;
    // Surface or material `i`'s name as the page shows it (printable: a file's bytes need not be UTF-8).
    std::string name(size_t i) const;

    // Held across a view or compare change of the chosen session and across a change of the
    // chosen one, so that the look goes with the page from surface to surface.
    std::unique_lock<std::mutex> holdChoice() { return std::unique_lock<std::mutex>(chooseLock_); }
    // The page shows session `i` from now on, in the view it had; false with `error` while the
    // compare key is held.
    bool choose(size_t i, std::string &error);
    // The session of the surface named so on the page, or of the scene's object `object` (a
    // pick); nullopt for none.
    std::optional<size_t> named(const std::string &name) const;
    std::optional<size_t> ofObject(int64_t object) const;

    // The blocks of the scene's objects for a frame job: each surface its own session's block,
    // `chosenBlock` for the chosen one's (what the compare key or the split frame asks), null for
    // a surface shown without the shader (`chosenBlock` too); without surfaces every object
    // `chosenBlock`, never null then.
    nlohmann::json blocks(const Shown &shown, const standin::MemoryStream *chosenBlock) const;

    // Where Save writes session `i`'s block, whose files are `files` (a snapshot's).
    std::string saveTo(size_t i, const Files &files) const;
    // The page's `file` for a studio with nowhere to save yet, checked (a mesh's materials take none).
    bool chooseFile(const nlohmann::json &file, std::string &error);
    // Writes every session with a change (the one session: its block, also with none); false with
    // `error` when nothing was written, or for materials, naming those not written.
    bool save(std::string &error);

private:
    bool saveSurfaces(std::string &error);
    bool saveMaterials(std::string &error);

    std::vector<std::unique_ptr<Session>> sessions_;
    std::atomic<size_t> chosen_{0};
    std::mutex chooseLock_;
    bool perSurface_ = false, materials_ = false;
    std::vector<std::string> names_; // each surface's or material's, as the file has it
    std::string objectFile_;
    double scaleSizes_ = 1.0;
    size_t objects_ = 0; // in the scene
    std::vector<int> sessionOfObject_; // an object's: the session of each scene object's surface (-1: none)
    std::unique_ptr<BlockSave> saver_; // the block file's, or the object file's
    // A mesh's materials: each session's block file and its Save.
    std::vector<std::string> materialFiles_;
    std::vector<std::unique_ptr<BlockSave>> materialSavers_;
};

} // namespace tool
