// halorim studio's Save: the edited block written to the studio's block file, to a file the page
// names, or into the object's surface, without losing another program's change unasked.
// Runs on the session's edit thread only; errors come back as one line.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/streams.h"

namespace tool {

// Where Save writes, as the studio was started.
struct SaveTarget {
    std::string saveTo;                // a block file (empty: the page names one, unless an object's)
    std::string objectFile;            // an object file, whose surfaces' blocks Save writes
    std::vector<std::string> inputs;   // files the studio reads, never written
};

// What a Save changed in what the session shows.
struct Saved {
    std::vector<uint8_t> block;   // the block the files on disk now give the render line
    std::string newFile;          // the page's name, now the studio's block file (else empty)
    bool surfaceBlock = false;    // the object's surface has its own block now
};

// The block files a mesh's materials are saved to, one for each name of `materials`, in the
// folder the studio started in: "<mesh's stem>.<material>.blk", the material's name kept to
// letters, digits, '.', '-' and '_' (any other byte '_'), two names alike told apart by "-2", "-3".
std::vector<std::string> materialBlockFiles(const std::string &mesh, const std::vector<std::string> &materials);

class BlockSave {
public:
    explicit BlockSave(SaveTarget target);

    // The block file's numbers as read at the start, in the studio's own form (none: no such file).
    std::optional<std::vector<uint8_t>> startBlock() const;
    // The page's `file` for a studio with nowhere to save yet, checked; only its first Save picks it.
    bool choose(const nlohmann::json &file, std::string &error);
    std::optional<Saved> save(const standin::MemoryStream &stored, std::string &error);
    // An object's surfaces: each block given (by its surface's name) written in one locked edit
    // of the object file, every other byte as it is on disk. One Saved each, in the order given.
    // A surface whose block another program changed since the studio read or wrote it is not
    // replaced on the first Save (nothing is written then); a second Save over the same change
    // replaces it.
    std::optional<std::vector<Saved>> saveSurfaces(const std::vector<std::pair<std::string, standin::MemoryStream>> &blocks,
                                                   std::string &error);

private:
    bool saveBlock(const standin::MemoryStream &stored, std::string &error);
    std::optional<Saved> saveNamed(const standin::MemoryStream &stored, std::string &error);

    SaveTarget target_;
    // The block file as the studio last read or wrote it; a file that differs at Save time was
    // changed by another program.
    std::optional<std::vector<uint8_t>> onDisk_;
    std::optional<std::vector<uint8_t>> conflict_; // what a refused Save found there
    // An object's: each surface's own block as the studio last read or wrote it (none: no block),
    // and what a refused Save found in those another program changed.
    struct SurfaceBlock {
        bool on = true;
        std::vector<uint8_t> data;
        bool operator==(const SurfaceBlock &) const = default;
    };
    std::map<std::string, std::optional<SurfaceBlock>> surfacesOnDisk_, surfaceConflicts_;
    // The block file the page named: a plain path, relative to the folder the studio started in,
    // or absolute. An existing file is replaced only by a second Save to the same name.
    std::string named_;     // the name the page gave, not yet saved to
    std::string replacing_; // an existing file the last Save to `named_` stopped at
    const std::filesystem::path startFolder_ = std::filesystem::current_path();
};

} // namespace tool
