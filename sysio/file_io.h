// Files the hosts read and write on the user's behalf, with the checks a user relies on: a read
// never takes more than a stated size (a device or pipe is read in bounded chunks, and never
// past what its start declares), a directory or a missing file says so in one line, and a
// write either leaves the whole new file or, on any failure, the old one untouched.
//
// Every file the tool writes goes through writeFileSafely, a FileSet (several outputs renamed
// together) or FileEdit::commit (an in-place rewrite). A name that is one of the process's open
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written into that descriptor: the
// shell's `>> log` or pipe behind it is the shell's, never renamed over. A regular file is
// written to a new temporary in the target's folder (the folder opened once, the temporary
// created with O_EXCL and O_NOFOLLOW, with the final permissions and, where the process may, the
// old owner from before its first byte), renamed over the target only after every byte, fsync
// and close succeeded; the temporary's name is cut to fit beside any legal name. A read-only
// file is refused unless setReplaceReadOnly(true). A file with other hard links gets a note that
// they keep the old contents. A target that exists and is no regular file (/dev/full, a pipe) is
// written in place, every write checked; a pipe that nobody reads is an error, not a wait.
// Through a symbolic link the file it names is written and the link stays, except a link of
// another user in a world-writable sticky folder (/tmp), which is refused as the kernel refuses
// to follow it. A file-size limit (ulimit -f) is a write error like any other: SIGXFSZ is
// ignored from the first write on.
//
// Notes (the hard links, an owner that could not be kept) go to standard error as "note: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sysio {

// How much of a device or pipe to read: given the first `headerBytes` bytes, `declaredSize`
// says how many bytes the whole file has by its own account; the read stops there. A regular
// file is always read whole (its size is checked against the limit before a byte is read).
struct DeclaredSize {
    size_t headerBytes = 0;
    std::function<uint64_t(std::span<const uint8_t> header)> declaredSize;
};

// The bytes of `path`, at most `limit` of them; `what` names the file's role in the messages
// ("settings block", "script"). On failure returns nullopt with a one-line `error`.
std::optional<std::vector<uint8_t>> readFileLimited(const std::string &path, uint64_t limit, const std::string &what,
                                                    std::string &error, const DeclaredSize &declared = {});

// Writes `size` bytes to `path` as described above; false with a one-line `error` on failure.
bool writeFileSafely(const std::string &path, const void *data, size_t size, std::string &error);
inline bool writeFileSafely(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    return writeFileSafely(path, bytes.data(), bytes.size(), error);
}

// Several files written as one: add() writes each as writeFileSafely does, but to its temporary
// only (a device or pipe is written into at once, as it cannot be replaced), and commit()
// renames every temporary over its target. A FileSet that goes without commit() removes them:
// a command whose second output fails leaves its first one as it was.
struct StagedFile;
class FileEdit;
class FileSet {
public:
    FileSet();
    ~FileSet();
    FileSet(const FileSet &) = delete;
    FileSet &operator=(const FileSet &) = delete;

    bool add(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error);
    bool commit(std::string &error);

private:
    friend class FileEdit;
    // `edit`, when given: the file must still be the one it read.
    bool addChecked(const std::string &path, const std::vector<uint8_t> &bytes, const FileEdit *edit,
                    std::string &error);

public:

private:
    std::vector<StagedFile> staged_;
};

// Whether a read-only target may be replaced (the tool's --force). Off by default.
void setReplaceReadOnly(bool replace);

// The files a command reads (regular ones, by device and inode): no write replaces one, checked
// when the write starts and again just before its rename, so a link to an input swapped in at
// an output's name while the command runs is refused rather than followed. An in-place edit
// (FileEdit::commit) still replaces the file it read.
void protectInputs(const std::vector<std::string> &paths);

// Whether a write went into what standard output is (/dev/stdout, the terminal by its name):
// the lines that say what was written then go to standard error, out of the data's way.
bool wroteIntoStandardOutput();

// For the tests: called with the target's name just before each rename.
void setBeforeRenameHook(std::function<void(const std::string &path)> hook);

// An in-place rewrite: open() takes an advisory lock (flock) on the file, waiting up to
// `waitSeconds` while another edit holds one, and reads it; commit() writes the new bytes as
// writeFileSafely does, but only if the file at the path is still the one read (device, inode,
// size, modification time), so neither a concurrent edit nor a file replaced meanwhile is lost.
// The lock is released when the FileEdit goes. Typical use:
//     auto edit = sysio::FileEdit::open(path, limit, "object file", error);
//     if (!edit) fail(error);
//     ... new bytes from edit->bytes() ...
//     if (!edit->commit(newBytes, error)) fail(error);
class FileEdit {
public:
    static std::optional<FileEdit> open(const std::string &path, uint64_t limit, const std::string &what,
                                        std::string &error, const DeclaredSize &declared = {},
                                        double waitSeconds = 5.0);
    FileEdit(FileEdit &&other) noexcept;
    FileEdit &operator=(FileEdit &&other) noexcept;
    FileEdit(const FileEdit &) = delete;
    FileEdit &operator=(const FileEdit &) = delete;
    ~FileEdit();

    const std::vector<uint8_t> &bytes() const { return bytes_; }
    bool commit(const std::vector<uint8_t> &bytes, std::string &error);
    // The same write staged in `into`, renamed (after the same check) with the set's other files;
    // the FileEdit must outlive the set's commit, as its lock does.
    bool stage(const std::vector<uint8_t> &bytes, FileSet &into, std::string &error);

    // What the file was when read (0 where the platform has no such field).
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Identity &) const = default;
    };

private:
    friend class FileSet;
    FileEdit() = default;
    std::string path_; // the file itself, symbolic links followed
    std::vector<uint8_t> bytes_;
    Identity identity_;
    int fd_ = -1; // holds the lock
};

// "PATH: is a directory", "PATH: no such file" and the like when `path` cannot be read as a
// file; empty when it can be opened. `what` as above.
std::string unreadableFile(const std::string &path, const std::string &what);

// True when both name the same existing file (an output that would overwrite an input).
bool sameFile(const std::string &a, const std::string &b);

// The file a write to `path` reaches: symbolic links followed to the end (a dangling one to the
// name it points at), then made absolute and normal. Two paths with one result are one file.
std::string fileWrittenAt(const std::string &path);

} // namespace sysio
