/*
 * Keeps a short list of named settings copies and checks the names and numbers that reach it as
 * JSON. The two free functions turn JSON into plain values; the slot methods store or look up what
 * they are given without checking it again. Nothing here locks, so calls that change the slots
 * must not overlap others.
 */
#include "studio/snapshots.h"

#include <algorithm>

namespace tool {

namespace {

std::string noSlot(uint64_t id) { return "there is no snapshot " + std::to_string(id); }

} // namespace

std::optional<uint64_t> SnapshotSlots::take(std::shared_ptr<const Edit> edit, std::string name, std::string &error) {
    if (slots_.size() >= kSnapshotSlots) {
        error = "all " + std::to_string(kSnapshotSlots) + " snapshot slots are taken: drop one first";
        return std::nullopt;
    }
    // Counted up only past the full check, so a refused take uses up no number.
    const uint64_t id = next_++;
    if (name.empty())
        name = "snapshot " + std::to_string(id);
    slots_.push_back({id, std::move(name), std::move(edit)});
    return id;
}

bool SnapshotSlots::rename(uint64_t id, std::string name, std::string &error) {
    auto it = std::find_if(slots_.begin(), slots_.end(), [id](const SnapshotSlot &s) { return s.id == id; });
    if (it == slots_.end()) {
        error = noSlot(id);
        return false;
    }
    // An empty name would stay empty here: the numbered default is take's alone.
    it->name = std::move(name);
    return true;
}

bool SnapshotSlots::drop(uint64_t id, std::string &error) {
    auto it = std::find_if(slots_.begin(), slots_.end(), [id](const SnapshotSlot &s) { return s.id == id; });
    if (it == slots_.end()) {
        error = noSlot(id);
        return false;
    }
    slots_.erase(it);
    return true;
}

const SnapshotSlot *SnapshotSlots::find(uint64_t id) const {
    auto it = std::find_if(slots_.begin(), slots_.end(), [id](const SnapshotSlot &s) { return s.id == id; });
    // Points into the vector, so a later take or drop can leave it dangling.
    return it == slots_.end() ? nullptr : &*it;
}

std::optional<std::string> snapshotName(const nlohmann::json &given, std::string &error) {
    const std::string limit = "a snapshot's \"name\" is text of 1 to " + std::to_string(kSnapshotNameChars) + " characters";
    if (!given.is_string()) {
        error = limit;
        return std::nullopt;
    }
    std::string name = given.get<std::string>(); // (the JSON parser let only well-formed UTF-8 through)
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && blank(name.back()))
        name.pop_back();
    name.erase(0, std::find_if_not(name.begin(), name.end(), blank) - name.begin());
    size_t chars = 0;
    // Unsigned, since as a negative char a UTF-8 byte from 0x80 up would pass for a control
    // character.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            error = "a snapshot's \"name\" takes no control characters";
            return std::nullopt;
        }
        // "é" is C3 A9: C3 counts, A9 (10xxxxxx) does not, giving 1.
        chars += (c & 0xC0) != 0x80; // a character's first byte
    }
    if (chars == 0 || chars > kSnapshotNameChars) {
        error = limit;
        return std::nullopt;
    }
    return name;
}

std::optional<uint64_t> snapshotNumber(const nlohmann::json &given, std::string &error) {
    // The type test comes first because get throws on a string; -1 and 2.0 fail it too.
    if (!given.is_number_unsigned() || given.get<uint64_t>() == 0) {
        error = "\"slot\" takes a snapshot's number (the state's \"snapshots\")";
        return std::nullopt;
    }
    return given.get<uint64_t>();
}

} // namespace tool
