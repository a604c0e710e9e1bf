// Files the hosts read and write on the user's behalf, with the checks a user relies on: a read
// never takes more than a stated size, a directory or a missing file says so in one line, and a
// write either leaves the whole new file or, on any failure, the old one untouched (it goes to a
// temporary file beside the target, which is renamed over it only after every byte and the close
// succeeded; it keeps the old file's permissions). A target that exists and is no regular file
// (/dev/full, a pipe) is written in place, with every write and the close checked. Through a
// symbolic link the file it names is written; the link stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The bytes of `path`, at most `limit` of them; `what` names the file's role in the messages
// ("settings block", "script"). On failure returns nullopt with a one-line `error`.
std::optional<std::vector<uint8_t>> readFileLimited(const std::string &path, uint64_t limit, const std::string &what,
                                                    std::string &error);

// Writes `size` bytes to `path` as described above; false with a one-line `error` on failure.
bool writeFileSafely(const std::string &path, const void *data, size_t size, std::string &error);
inline bool writeFileSafely(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    return writeFileSafely(path, bytes.data(), bytes.size(), error);
}

// "PATH: is a directory", "PATH: no such file" and the like when `path` cannot be read as a
// file; empty when it can be opened. `what` as above.
std::string unreadableFile(const std::string &path, const std::string &what);

// True when both name the same existing file (an output that would overwrite an input).
bool sameFile(const std::string &a, const std::string &b);

} // namespace standin
