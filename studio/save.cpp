/*
 * Writes an edited settings block to a block file fixed at the start, to a file the page names, or
 * into surfaces of an object file. The constructor remembers what the disk holds; a later Save
 * that finds something else there is refused once, and goes through when the next one finds that
 * same change. A page's name is only checked and recorded by choose(); save() then hands it to
 * saveNamed(), whose success makes it the block file that saveBlock() serves from then on. Object
 * files go through saveSurfaces(), as save() refuses them.
 */
#include "studio/save.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "hostkit/session.h"
#include "hostkit/presets.h"
#include "objectfile/object_file.h"
#include "pictures/stored_blocks.h"
#include "standin/block_file.h"
#include "sysio/file_io.h"

namespace tool {

namespace {

std::optional<std::vector<uint8_t>> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, an empty one an empty vector; saveBlock's
    // comparison tells the two apart.
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A surface's own block in `file` (as Save finds its surface: the last of that name).
template <typename Block>
std::optional<Block> ownBlock(const objectfile::ObjectFile &file, const std::string &surface) {
    std::optional<Block> found;
    for (const objectfile::Surface &s : file.surfaces) {
        if (s.name != surface)
            continue;
        // A later surface of the same name discards the earlier one's block even when it has none
        // itself, so the answer belongs to the surface that saveSurfaces will edit. Within a
        // surface, the first block of this server counts.
        found.reset();
        for (const objectfile::ShaderBlock &b : s.shaders)
            if (b.server == hostkit::kServerName) {
                found = Block{b.enabled, b.data};
                break;
            }
    }
    return found;
}

} // namespace

std::vector<std::string> materialBlockFiles(const std::string &mesh, const std::vector<std::string> &materials) {
    const std::string stem = std::filesystem::path(mesh).stem().string();
    std::vector<std::string> files;
    for (const std::string &material : materials) {
        std::string word;
        // Works byte by byte: a letter of two UTF-8 bytes becomes two underscores. The test below
        // 0x80 keeps isalnum's locale from letting other bytes through.
        for (const unsigned char c : material)
            word += (c < 0x80 && std::isalnum(c)) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
        const std::string base = stem + "." + (word.empty() ? "material" : word);
        std::string name = base + ".blk";
        // Each candidate is checked against all names given so far, not only against equal
        // materials. For mesh "car.obj", materials "a b", "a_b" and "a_b-2" give "car.a_b.blk",
        // "car.a_b-2.blk" and "car.a_b-2-2.blk".
        for (int n = 2; std::find(files.begin(), files.end(), name) != files.end(); ++n)
            name = base + "-" + std::to_string(n) + ".blk";
        files.push_back(name);
    }
    return files;
}

BlockSave::BlockSave(SaveTarget target) : target_(std::move(target)) {
    if (!target_.saveTo.empty())
        onDisk_ = fileBytes(target_.saveTo);
    std::string error;
    if (target_.objectFile.empty())
        return;
    // A read or parse error is dropped here: the map stays empty, and saveSurfaces, which reads
    // the object again, reports its own errors. A surface missing from the map counts as having
    // had no block, so a block found there later is treated as another program's change.
    const std::optional<std::vector<uint8_t>> bytes = pictures::readObjectBytes(target_.objectFile, error);
    const std::optional<objectfile::ObjectFile> file = bytes ? objectfile::parse(*bytes, error) : std::nullopt;
    for (const objectfile::Surface &s : file ? file->surfaces : std::vector<objectfile::Surface>{})
        surfacesOnDisk_[s.name] = ownBlock<SurfaceBlock>(*file, s.name);
}

// A block file's numbers as its bytes in the studio's own form, so that only a change of value
// (not of spacing) counts.
std::optional<std::vector<uint8_t>> BlockSave::startBlock() const {
    if (!onDisk_)
        return std::nullopt;
    // onDisk_ itself keeps the raw bytes, because saveBlock compares them with the file's raw
    // bytes.
    return standin::fileImage(standin::fromFileImage(*onDisk_));
}

bool BlockSave::saveBlock(const standin::MemoryStream &stored, std::string &error) {
    const std::vector<uint8_t> image = standin::fileImage(stored);
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link counts as existing and is not
    // taken for a missing file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target_.saveTo, ec))) {
        // Gone since it was read: written anew.
        if (!standin::writeBlockFile(target_.saveTo, stored, error))
            return false;
        onDisk_ = image;
        conflict_.reset();
        return true;
    }
    std::optional<sysio::FileEdit> file =
        sysio::FileEdit::open(target_.saveTo, standin::kBlockFileLimit, "settings block", error);
    if (!file)
        return false;
    // Another program's change is not lost without a word: the first Save says so, and a
    // second one over the same change replaces it.
    if (file->bytes() != onDisk_ && file->bytes() != conflict_) {
        conflict_ = file->bytes();
        error = target_.saveTo +
                " was changed by another program since the studio read it; Save again to replace that change";
        return false;
    }
    // A failed commit leaves onDisk_ and conflict_ alone, so a replacement already confirmed need
    // not be confirmed again.
    if (!file->commit(image, error))
        return false;
    onDisk_ = image;
    conflict_.reset();
    return true;
}

bool BlockSave::choose(const nlohmann::json &file, std::string &error) {
    if (!file.is_string()) {
        error = "\"file\" is a block file's name";
        return false;
    }
    const std::string name = file.get<std::string>();
    // Once a place to save is fixed, by the start or by an earlier saveNamed, only that same block
    // file's name is accepted.
    if (!target_.saveTo.empty() || !target_.objectFile.empty()) {
        if (name == target_.saveTo)
            return true;
        error = "Save writes " + (target_.saveTo.empty() ? target_.objectFile : target_.saveTo) +
                "; it takes no other file";
        return false;
    }
    const std::filesystem::path path(name);
    // The empty name must be refused before the checks below, which read name[0] and name.back().
    if (name.empty() || name.size() > 4096) {
        error = "name the block file to save to";
        return false;
    }
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        error = "a block file's name has no control characters";
        return false;
    }
    // The page sends a path, which no shell reads: "~" or "$HOME" would be a file of that name.
    if (name.find("://") != std::string::npos || name[0] == '~' || name.find('$') != std::string::npos) {
        error = name + ": a file's path, not a URL or a shell word (relative to " + startFolder_.string() + ")";
        return false;
    }
    // As the kernel will reach it ("sub/../x" needs a folder sub), never tidied by hand.
    const std::filesystem::path full = startFolder_ / path;
    // With an error_code these calls report a failure as "no" instead of throwing.
    std::error_code ec;
    if (name.back() == '/' || std::filesystem::is_directory(full, ec)) {
        error = name + " is a folder; name a block file in it";
        return false;
    }
    const std::filesystem::path folder = full.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) {
        error = name + ": no folder " + folder.string();
        return false;
    }
    // The presets' files join the inputs, so that a Save cannot overwrite a preset the studio
    // offers.
    std::vector<std::string> inputs = target_.inputs;
    for (const std::string &preset : hostkit::presetNames())
        inputs.push_back(hostkit::presetFolder() + "/" + preset + ".blk");
    for (const std::string &input : inputs)
        if (!input.empty() && sysio::sameFile(input, full.string())) {
            error = name + ": the studio reads this file (" + input + "); name another one";
            return false;
        }
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(full, ec));
    // The existence test sees the link itself while this one follows it, so a dangling link is
    // refused here, and a link to a regular file passes.
    if (exists && !std::filesystem::is_regular_file(full, ec)) {
        error = name + " is no regular file; name a block file";
        return false;
    }
    // (Its write bits too: a root studio may write a read-only file, which the writer refuses.)
    const auto writeBits = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                           std::filesystem::perms::others_write;
    if (exists && (std::filesystem::status(full, ec).permissions() & writeBits) == std::filesystem::perms::none) {
        error = name + " is read-only; name another file";
        return false;
    }
    // An existing file must be writable itself; for a new one it is the folder that must be, since
    // the file is created in it.
    if (access(exists ? full.c_str() : folder.c_str(), W_OK) != 0) {
        error = name + ": " + (exists ? "the file" : "the folder " + folder.string()) + " is not writable";
        return false;
    }
    // Nothing is written yet. replacing_ stays as it is, so sending the same name again along with
    // the second Save still counts as the confirmation.
    named_ = name;
    return true;
}

// Save to the name the page gave: the file is created (an existing one is replaced only by a
// second Save), and from then on it is the studio's block file.
std::optional<Saved> BlockSave::saveNamed(const standin::MemoryStream &stored, std::string &error) {
    std::error_code ec;
    const std::filesystem::path full = startFolder_ / named_;
    // The confirmation holds for one name: after a stop at "a.blk", a Save to an existing "b.blk"
    // asks again.
    if (std::filesystem::exists(std::filesystem::symlink_status(full, ec)) && replacing_ != named_) {
        replacing_ = named_;
        error = named_ + " exists; Save again to replace it";
        return std::nullopt;
    }
    // On failure named_ and replacing_ survive, so the next Save tries the same file without
    // asking again.
    if (!standin::writeBlockFile(full.string(), stored, error))
        return std::nullopt;
    Saved saved;
    saved.block = standin::fileImage(stored);
    onDisk_ = saved.block;
    conflict_.reset();
    // Relative names stay relative: the render line runs in the folder the studio started in.
    target_.saveTo = named_;
    saved.newFile = named_;
    // save() looks at named_ first; left set, it would send later Saves here again instead of to
    // saveBlock.
    named_.clear();
    replacing_.clear();
    return saved;
}

// The object as it is on disk now, locked as object set locks it, with only these surfaces'
// blocks rewritten.
std::optional<std::vector<Saved>>
BlockSave::saveSurfaces(const std::vector<std::pair<std::string, standin::MemoryStream>> &blocks, std::string &error) {
    if (target_.objectFile.empty()) {
        error = "this studio has no object file to save surfaces to";
        return std::nullopt;
    }
    // The edit stays open until this method returns, so the comparison, the rewriting and the
    // commit all work from the same bytes.
    std::optional<sysio::FileEdit> locked = pictures::editObjectFile(target_.objectFile, error);
    if (!locked)
        return std::nullopt;
    std::optional<objectfile::ObjectFile> file = objectfile::parse(locked->bytes(), error);
    if (!file) {
        error = target_.objectFile + ": " + error;
        return std::nullopt;
    }
    std::vector<Saved> saved;
    std::vector<objectfile::ShaderEdit> edits;
    // Another program's change of a surface's block is not lost without a word.
    std::string changed;
    // All surfaces are compared before any edit is built: one changed surface holds back the whole
    // Save, and the message names every one newly found changed.
    for (const auto &[surface, stored] : blocks) {
        const std::optional<SurfaceBlock> now = ownBlock<SurfaceBlock>(*file, surface);
        const auto known = surfacesOnDisk_.find(surface);
        const auto refused = surfaceConflicts_.find(surface);
        // The enabled flag is compared along with the data. A block that was removed is recorded
        // as a conflict holding nullopt, which differs from no entry at all, so its removal can be
        // confirmed by a second Save too.
        if (now != (known == surfacesOnDisk_.end() ? std::nullopt : known->second) &&
            (refused == surfaceConflicts_.end() || refused->second != now)) {
            surfaceConflicts_[surface] = now;
            changed += (changed.empty() ? "" : ", ") + objectfile::printable(surface);
        }
    }
    if (!changed.empty()) {
        error = target_.objectFile + ": another program changed the Halorim block of surface " + changed +
                " since the studio read it; Save again to replace that change";
        return std::nullopt;
    }
    for (const auto &[surface, stored] : blocks) {
        // The surface count stands for "not found". The loop runs on past a match so that the last
        // surface of that name wins, as in ownBlock.
        size_t index = file->surfaces.size();
        for (size_t i = 0; i < file->surfaces.size(); ++i)
            if (file->surfaces[i].name == surface)
                index = i;
        // A surface that vanished with its block is first refused above as a change; the second
        // Save passes that check and ends here.
        if (index == file->surfaces.size()) {
            error = target_.objectFile + ": no surface \"" + objectfile::printable(surface) + "\" any more";
            return std::nullopt;
        }
        Saved one;
        one.block = standin::fileImage(stored);
        one.surfaceBlock = true;
        // The edit takes its copy of the block before the move below empties `one`.
        edits.push_back({index, {hostkit::kServerName, one.block, true}, false});
        saved.push_back(std::move(one));
    }
    std::optional<std::vector<uint8_t>> edited = objectfile::editShaders(locked->bytes(), edits, error);
    if (!edited) {
        error = target_.objectFile + ": " + error;
        return std::nullopt;
    }
    // All surfaces go to disk in this single commit; an error before it leaves the file untouched.
    if (!locked->commit(*edited, error))
        return std::nullopt;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // This must equal what ownBlock reads back next time, enabled flag included, or the
        // studio's own write would look like another program's. saved[i] belongs to blocks[i]
        // because the loop above adds one entry per block, in order.
        surfacesOnDisk_[blocks[i].first] = SurfaceBlock{true, saved[i].block};
        surfaceConflicts_.erase(blocks[i].first);
    }
    return saved;
}

std::optional<Saved> BlockSave::save(const standin::MemoryStream &stored, std::string &error) {
    // named_ is set only while there is neither a block file nor an object file, so it never
    // overrides a target given at the start.
    if (!named_.empty())
        return saveNamed(stored, error);
    if (!target_.saveTo.empty()) {
        if (!saveBlock(stored, error))
            return std::nullopt;
        Saved saved;
        saved.block = standin::fileImage(stored);
        return saved;
    }
    error = target_.objectFile.empty() ? "name the block file to save to (or start the studio with --settings FILE)"
                                       : "an object's Save names its surfaces";
    return std::nullopt;
}

} // namespace tool
