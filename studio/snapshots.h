// Snapshot slots of halorim studio: named copies of the session's settings, taken as they are
// shown, that the page flips to (as the compare key flips to the settings as loaded) and shows
// beside the current settings in a split frame. They live as long as the server does, so a page
// that reloads finds them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tool {

struct Edit;
class Session;

// Eight: a slot keeps a whole edit (the painted panel with its controls and the block), every
// state the page reads lists them all, and the page has a row of buttons and a key (1 to 8) for
// them. More than a handful of looks to flip between is no longer a comparison.
inline constexpr size_t kSnapshotSlots = 8;
inline constexpr size_t kSnapshotNameChars = 40;

struct SnapshotSlot {
    uint64_t id = 0; // never reused while the server runs, so a page's stale number names nothing
    std::string name;
    std::shared_ptr<const Edit> edit; // never changed in place
};

// The slots of one session, in the order they were taken.
class SnapshotSlots {
public:
    // A new slot holding `edit`, named `name` ("": "snapshot N"); nullopt with `error` when all
    // slots are taken.
    std::optional<uint64_t> take(std::shared_ptr<const Edit> edit, std::string name, std::string &error);
    bool rename(uint64_t id, std::string name, std::string &error);
    bool drop(uint64_t id, std::string &error);
    // Nullptr when no slot has that number.
    const SnapshotSlot *find(uint64_t id) const;
    const std::vector<SnapshotSlot> &all() const { return slots_; }

private:
    std::vector<SnapshotSlot> slots_;
    uint64_t next_ = 1;
};

// A name as the page gives it: a string of 1 to kSnapshotNameChars characters (blanks around it
// dropped), no control characters; nullopt with `error` otherwise.
std::optional<std::string> snapshotName(const nlohmann::json &given, std::string &error);
// A slot's number as the page gives it: a whole number, not below 1.
std::optional<uint64_t> snapshotNumber(const nlohmann::json &given, std::string &error);

} // namespace tool
