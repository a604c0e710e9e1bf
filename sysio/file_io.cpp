#include "sysio/file_io.h"
#include "sysio/message_text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <csignal>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace sysio {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr int kBinary = O_BINARY;
[[maybe_unused]] constexpr int kNoFollow = 0;
constexpr int kCloseOnExec = 0;
[[maybe_unused]] constexpr int kNoTerminal = 0;
constexpr int kNonBlocking = 0;
[[maybe_unused]] constexpr int kWritable = 2; // W_OK
#else
constexpr int kBinary = 0;
[[maybe_unused]] constexpr int kNoFollow = O_NOFOLLOW;
constexpr int kCloseOnExec = O_CLOEXEC;
[[maybe_unused]] constexpr int kNoTerminal = O_NOCTTY;
constexpr int kNonBlocking = O_NONBLOCK;
[[maybe_unused]] constexpr int kWritable = W_OK;
#endif

bool replaceReadOnly = false;

std::string reason(int err) { return std::strerror(err); }

// "a settings block", "an object file".
std::string article(const std::string &what) {
    return (!what.empty() && std::string("aeiou").find(what[0]) != std::string::npos ? "an " : "a ") + what;
}

void note(const std::string &line) { std::fprintf(stderr, "note: %s\n", messageText(line).c_str()); }

// A file-size limit must give EFBIG and a message, not kill the process mid-write.
void ignoreFileSizeSignal() {
#ifndef _WIN32
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
#endif
}

#ifndef _WIN32
// The kernel's rule for links in world-writable sticky folders (/tmp): one planted there by
// another user is not followed unless the folder is that user's.
bool linkMayBeFollowed(const fs::path &link, std::string &error) {
    struct stat ls {}, ds {};
    const std::string folder = link.has_parent_path() ? link.parent_path().string() : ".";
    if (::lstat(link.c_str(), &ls) != 0 || ::stat(folder.c_str(), &ds) != 0)
        return true; // what is not there is met by the open
    if ((ds.st_mode & S_ISVTX) && (ds.st_mode & S_IWOTH) && ls.st_uid != ::geteuid() && ls.st_uid != ds.st_uid) {
        error = "cannot write " + link.string() + " (a symbolic link of user " + std::to_string(ls.st_uid) +
                " in the shared folder " + folder + "; such a link is not followed)";
        return false;
    }
    return true;
}
#endif

// Symbolic links followed to the end; a dangling link gives the name it points at. `writing`:
// a link the kernel would not follow for a writer (linkMayBeFollowed) is refused.
bool followLinks(const std::string &given, std::string &resolved, std::string &error, bool writing = false) {
    fs::path at(given);
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
#ifndef _WIN32
        if (writing && !linkMayBeFollowed(at, error))
            return false;
#else
        (void)writing;
#endif
        const fs::path next = fs::read_symlink(at, ec);
        if (ec || hops == 40) {
            error = "cannot write " + given + " (" + (ec ? ec.message() : std::string("too many symbolic links")) + ")";
            return false;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    resolved = at.string();
    return true;
}

FileEdit::Identity identityOf(const struct stat &st) {
    FileEdit::Identity id;
    id.size = static_cast<uint64_t>(st.st_size);
#if defined(_WIN32)
    // Windows has no inode, and fstat and stat give the device in different terms (a descriptor,
    // a drive number): size and time alone there.
    id.modifiedNs = static_cast<int64_t>(st.st_mtime) * 1000000000;
#else
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return id;
}

bool isRegular(const struct stat &st) { return (st.st_mode & S_IFMT) == S_IFREG; }

// Reads what `fd` holds, up to `limit` bytes (a device or pipe: up to what its start declares).
std::optional<std::vector<uint8_t>> readAll(int fd, const std::string &path, uint64_t limit, const std::string &what,
                                            const DeclaredSize &declared, bool regular, uint64_t regularSize,
                                            std::string &error) {
    if (regular && regularSize > limit) {
        error = path + ": too large for " + article(what) + " (" + std::to_string(regularSize) + " bytes; at most " +
                std::to_string(limit) + ")";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    if (regular)
        bytes.reserve(static_cast<size_t>(regularSize));
    // A device declares nothing: read it in chunks, stopping at the limit or at what it declares.
    uint64_t stopAt = limit + 1;
    bool headerSeen = !declared.declaredSize || regular;
    uint8_t buffer[65536];
    for (;;) {
        if (bytes.size() >= stopAt)
            break;
        const uint64_t want64 = std::min<uint64_t>(sizeof buffer, stopAt - bytes.size());
#ifdef _WIN32
        const auto n = ::_read(fd, buffer, static_cast<unsigned>(want64));
#else
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(want64));
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = path + ": cannot read the " + what + " (" + reason(errno) + ")";
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Grown by hand so that a 1 GiB limit never holds 2 GiB while the vector doubles.
        if (bytes.size() + static_cast<size_t>(n) > bytes.capacity())
            bytes.reserve(static_cast<size_t>(
                std::min<uint64_t>(stopAt, std::max<uint64_t>(bytes.capacity() + bytes.capacity() / 2, 1 << 16))));
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (!headerSeen && bytes.size() >= declared.headerBytes) {
            headerSeen = true;
            const uint64_t whole = declared.declaredSize(std::span<const uint8_t>(bytes.data(), declared.headerBytes));
            if (whole > limit) {
                error = path + ": too large for " + article(what) + " (it declares " + std::to_string(whole) +
                        " bytes; at most " + std::to_string(limit) + ")";
                return std::nullopt;
            }
            stopAt = std::max<uint64_t>(whole, declared.headerBytes);
        }
        if (bytes.size() > limit) {
            error = path + ": too large for " + article(what) + " (more than " + std::to_string(limit) + " bytes)";
            return std::nullopt;
        }
    }
    if (bytes.size() > stopAt)
        bytes.resize(static_cast<size_t>(stopAt)); // what a device gave past its declared end
    return bytes;
}

// Writes every byte to `fd`; false with `err` on the first failure (EFBIG from a size limit too).
bool writeAll(int fd, const void *data, size_t size, int &err) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const size_t chunk = std::min<size_t>(size, 1 << 20);
#ifdef _WIN32
        const auto n = ::_write(fd, p, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd, p, chunk);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool closeChecked(int fd, int &err) {
#ifdef _WIN32
    if (::_close(fd) != 0) {
#else
    if (::close(fd) != 0) {
#endif
        err = errno;
        return false;
    }
    return true;
}

bool sameIdentity(const std::string &path, const FileEdit::Identity &expected) {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && identityOf(now) == expected;
}

// The name of a temporary for `name` in the same folder: the name itself and a random suffix,
// the name cut short where both would pass the longest name a folder entry may have.
std::string temporaryName(const std::string &name) {
    static std::mt19937_64 rng(std::random_device{}() ^
                               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    constexpr size_t kLongestName = 255;
    const std::string suffix = ".tmp" + std::to_string(rng() % 1000000000);
    return name.substr(0, std::min(name.size(), kLongestName - suffix.size())) + suffix;
}

std::function<void(const std::string &)> beforeRenameHook;

std::mutex inputsMutex;
std::vector<FileEdit::Identity> protectedInputs; // device and inode only
std::vector<std::string> protectedPaths;          // Windows, which has no inode

#ifdef _WIN32
bool isProtectedPath(const std::string &path) {
    std::lock_guard<std::mutex> lock(inputsMutex);
    std::error_code ec;
    for (const std::string &input : protectedPaths)
        if (fs::equivalent(path, input, ec) && !ec)
            return true;
    return false;
}
#else
bool isProtectedInput(const struct stat &st) {
    std::lock_guard<std::mutex> lock(inputsMutex);
    for (const FileEdit::Identity &id : protectedInputs)
        if (id.device == static_cast<uint64_t>(st.st_dev) && id.inode == static_cast<uint64_t>(st.st_ino))
            return true;
    return false;
}
#endif

std::string inputClash(const std::string &path) {
    return path + ": is one of the command's inputs (a link to it was put at the output's name); not written";
}

} // namespace

// A write up to its rename: the bytes in a temporary in the target's folder, or (no temporary)
// written into a device, pipe or open descriptor already.
struct StagedFile {
    std::string path, temporary;
    std::string ownerNote, linkNote;
    int folder = -1;  // the target's folder, opened once (POSIX)
    std::string name; // the target's name in it
    bool hasExpected = false;
    FileEdit::Identity expected;
};

namespace {

void discard(StagedFile &staged) {
#ifdef _WIN32
    if (!staged.temporary.empty())
        ::unlink(staged.temporary.c_str());
#else
    if (!staged.temporary.empty() && staged.folder >= 0)
        ::unlinkat(staged.folder, fs::path(staged.temporary).filename().c_str(), 0);
    if (staged.folder >= 0)
        ::close(staged.folder);
    staged.folder = -1;
#endif
    staged.temporary.clear();
}

bool standardOutputWritten = false;

// Writes everything into an open descriptor, device or pipe and closes it.
bool writeInPlace(int fd, const std::string &path, const void *data, size_t size, std::string &error) {
    int err = 0;
    struct stat out {}, into {};
    if (::fstat(1, &out) == 0 && ::fstat(fd, &into) == 0 && out.st_dev == into.st_dev && out.st_ino == into.st_ino)
        standardOutputWritten = true;
    const bool ok = writeAll(fd, data, size, err);
    int closeErr = 0;
    if (!closeChecked(fd, closeErr) && ok)
        err = closeErr;
    if (!ok || closeErr) {
        error = "cannot write " + path + " (" + reason(err) + ")";
        return false;
    }
    return true;
}

#ifndef _WIN32
// When `path` is, or is a link into, one of this process's open descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), that descriptor's number; else -1. Such a name must be written
// into: the shell opened it (`>> log`, a pipe) and the file behind it is the shell's to keep.
int openDescriptorNamed(const std::string &given) {
    static const std::string own = "/proc/" + std::to_string(::getpid());
    fs::path at(given);
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        const std::string name = at.filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10) {
            char folder[4096];
            const std::string parent = at.has_parent_path() ? at.parent_path().string() : ".";
            if (::realpath(parent.c_str(), folder)) {
                const std::string f = folder;
                if (f == own + "/fd" || (f.rfind(own + "/task/", 0) == 0 && f.size() > 3 && f.substr(f.size() - 3) == "/fd"))
                    return std::stoi(name);
            }
        }
        if (!fs::is_symlink(fs::symlink_status(at, ec)))
            return -1;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec)
            return -1;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return -1;
}
#endif

// The write itself up to the rename; `expected`, when given, is what the target must still be
// just before it.
bool stageWrite(const std::string &given, const void *data, size_t size, const FileEdit::Identity *expected,
                StagedFile &staged, std::string &error) {
    ignoreFileSizeSignal();
    int err = 0;
#ifndef _WIN32
    if (const int n = openDescriptorNamed(given); n >= 0) {
        const int flags = ::fcntl(n, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            error = "cannot write " + given + " (descriptor " + std::to_string(n) + " is " +
                    (flags < 0 ? "not open" : "open for reading only") + ")";
            return false;
        }
        const int fd = ::fcntl(n, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            error = "cannot write " + given + " (" + reason(errno) + ")";
            return false;
        }
        return writeInPlace(fd, given, data, size, error);
    }
#endif
    std::string path;
    if (!followLinks(given, path, error, true))
        return false;
#ifndef _WIN32
    const fs::path target(path);
    const std::string folderName = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        error = path + ": is a directory";
        return false;
    }
    const int folder = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = "cannot write " + path + " (" + reason(errno) + ")";
        return false;
    }
    staged.folder = folder;
    struct stat st {};
    const bool exists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        discard(staged);
        error = "cannot write " + path + " (it became a symbolic link while being written)";
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        discard(staged);
        error = path + ": is a directory";
        return false;
    }
    if (exists && !isRegular(st)) {
        // A device or a pipe cannot be replaced by renaming; write into it and check everything.
        // A pipe is opened without waiting: one nobody reads is an error, not a hang.
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        const int openErr = errno;
        discard(staged);
        struct stat opened {};
        if (fd < 0) {
            error = "cannot write " + path + " (" +
                    (openErr == ENXIO && S_ISFIFO(st.st_mode)   ? std::string("a pipe that no program is reading")
                     : openErr == ENXIO && S_ISSOCK(st.st_mode) ? std::string("a socket, which is not written")
                                                                : reason(openErr)) +
                    ")";
            return false;
        }
        if (::fstat(fd, &opened) != 0 || isRegular(opened)) {
            closeChecked(fd, err);
            error = "cannot write " + path + " (it was replaced by a regular file while being opened)";
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return writeInPlace(fd, path, data, size, error);
    }
    if (exists && !(expected && identityOf(st) == *expected) && isProtectedInput(st)) {
        discard(staged);
        error = inputClash(path);
        return false;
    }
    // The rename needs a writable folder, whatever --force says: say so, not that the file is read-only.
    if (exists && ::faccessat(folder, ".", W_OK | X_OK, 0) != 0) {
        error = "cannot write " + path + " (its folder " + folderName + " is not writable: " + reason(errno) + ")";
        discard(staged);
        return false;
    }
    if (exists && !replaceReadOnly &&
        ((st.st_mode & 0222) == 0 || ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)) {
#else
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (st.st_mode & S_IFMT) == S_IFDIR) {
        error = path + ": is a directory";
        return false;
    }
    if (exists && !isRegular(st)) {
        const int fd = ::open(path.c_str(), O_WRONLY | kBinary);
        if (fd < 0) {
            error = "cannot write " + path + " (" + reason(errno) + ")";
            return false;
        }
        return writeInPlace(fd, path, data, size, error);
    }
    if (exists && !expected && isProtectedPath(path)) {
        error = inputClash(path);
        return false;
    }
    if (exists && !replaceReadOnly && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), kWritable) != 0)) {
#endif
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        // Mode 0644 of another user's file is no read-only mode: name whose it is.
        error = (st.st_mode & 0222) == 0
                    ? path + ": is read-only (mode " + mode + "); not replaced (--force replaces it)"
                    : path + ": is not writable by this user (mode " + mode + ", owner user " +
                          std::to_string(static_cast<unsigned long>(st.st_uid)) +
                          "); not replaced (--force replaces it)";
        discard(staged);
        return false;
    }

    // A file rewritten keeps its permissions from the first byte on; a new one gets a new file's.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    const mode_t createMode = exists ? (mode & 0700) : mode;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
#ifndef _WIN32
        staged.temporary = (target.parent_path() / temporaryName(name)).string();
        fd = ::openat(folder, fs::path(staged.temporary).filename().c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
#else
        const fs::path target(path);
        staged.temporary = (target.parent_path() / temporaryName(target.filename().string())).string();
        fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, createMode);
#endif
        err = errno;
        if (fd < 0 && err != EEXIST)
            break;
    }
    if (fd < 0) {
        staged.temporary.clear();
        discard(staged);
        error = "cannot write " + path + " (" + reason(err) + ")";
        return false;
    }
    auto fail = [&](int e) {
        discard(staged);
        error = "cannot write " + path + " (" + reason(e) + ")";
        return false;
    };
    std::string ownerNote;
#ifndef _WIN32
    if (exists) {
        // The owner first (a change of owner clears set-id bits), then the exact mode, both
        // before any byte: created 0700-masked, the contents are never readable by more than
        // the old file allowed.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            if (::fchown(fd, st.st_uid, st.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid); // the group, at least
            struct stat made {};
            if (::fstat(fd, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
                ownerNote = path + ": now belongs to user " + std::to_string(made.st_uid) + ", group " +
                            std::to_string(made.st_gid) + " (it belonged to user " + std::to_string(st.st_uid) +
                            ", group " + std::to_string(st.st_gid) + ", which this process cannot give it)";
        }
        if (::fchmod(fd, mode) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
    }
#endif
    if (!writeAll(fd, data, size, err)) {
        closeChecked(fd, err);
        return fail(err == 0 ? EIO : err);
    }
#ifndef _WIN32
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        err = errno;
        ::close(fd);
        return fail(err);
    }
#endif
    if (!closeChecked(fd, err))
        return fail(err);
    if (expected && !sameIdentity(path, *expected)) {
        discard(staged);
        error = path + ": was changed or replaced by another program while it was being edited; not written";
        return false;
    }
    staged.path = path;
#ifndef _WIN32
    staged.name = name;
#endif
    if (expected) {
        staged.hasExpected = true;
        staged.expected = *expected;
    }
    staged.ownerNote = ownerNote;
    if (exists && st.st_nlink > 1)
        staged.linkNote = path + " had " + std::to_string(st.st_nlink - 1) + " other hard link" +
                          (st.st_nlink > 2 ? "s" : "") + "; they keep the old contents";
    return true;
}

// The rename that ends a staged write (nothing for one into a device), then its notes. Just
// before it, what the name holds now is checked again: an input put there meanwhile (through
// a link swapped in) is never replaced.
bool finishWrite(StagedFile &staged, std::string &error) {
    if (staged.temporary.empty())
        return true;
    if (beforeRenameHook)
        beforeRenameHook(staged.path);
#ifndef _WIN32
    struct stat now {}, through {};
    const bool exists = ::fstatat(staged.folder, staged.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool followed = exists && ::fstatat(staged.folder, staged.name.c_str(), &through, 0) == 0;
    const bool expectedHere = staged.hasExpected && exists && identityOf(now) == staged.expected;
    if (!expectedHere && ((exists && isProtectedInput(now)) || (followed && isProtectedInput(through)))) {
        discard(staged);
        error = inputClash(staged.path);
        return false;
    }
    if (staged.hasExpected && !expectedHere) {
        discard(staged);
        error = staged.path + ": was changed or replaced by another program while it was being edited; not written";
        return false;
    }
    if (::renameat(staged.folder, fs::path(staged.temporary).filename().c_str(), staged.folder,
                   staged.name.c_str()) != 0) {
        const int e = errno;
        discard(staged);
        error = "cannot write " + staged.path + " (" + reason(e) + ")";
        return false;
    }
    staged.temporary.clear();
    discard(staged);
#else
    if (!staged.hasExpected && isProtectedPath(staged.path)) {
        discard(staged);
        error = inputClash(staged.path);
        return false;
    }
    std::error_code ec;
    fs::rename(staged.temporary, staged.path, ec);
    if (ec) {
        discard(staged);
        error = "cannot write " + staged.path + " (" + ec.message() + ")";
        return false;
    }
    staged.temporary.clear();
#endif
    for (const std::string *line : {&staged.ownerNote, &staged.linkNote})
        if (!line->empty())
            note(*line);
    return true;
}

bool writeResolved(const std::string &given, const void *data, size_t size, const FileEdit::Identity *expected,
                   std::string &error) {
    StagedFile staged;
    if (stageWrite(given, data, size, expected, staged, error) && finishWrite(staged, error))
        return true;
    discard(staged);
    return false;
}

} // namespace

void setReplaceReadOnly(bool replace) { replaceReadOnly = replace; }

void protectInputs(const std::vector<std::string> &paths) {
    std::lock_guard<std::mutex> lock(inputsMutex);
    for (const std::string &path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && isRegular(st)) {
            protectedPaths.push_back(path);
            FileEdit::Identity id;
            id.device = static_cast<uint64_t>(st.st_dev);
            id.inode = static_cast<uint64_t>(st.st_ino);
            protectedInputs.push_back(id);
        }
    }
}

bool wroteIntoStandardOutput() { return standardOutputWritten; }

void setBeforeRenameHook(std::function<void(const std::string &path)> hook) { beforeRenameHook = std::move(hook); }

FileSet::FileSet() = default;

FileSet::~FileSet() {
    for (StagedFile &f : staged_)
        discard(f);
}

bool FileSet::add(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    return addChecked(path, bytes, nullptr, error);
}

bool FileSet::addChecked(const std::string &path, const std::vector<uint8_t> &bytes, const FileEdit *edit,
                         std::string &error) {
    StagedFile staged;
    if (!stageWrite(path, bytes.data(), bytes.size(), edit ? &edit->identity_ : nullptr, staged, error)) {
        discard(staged);
        return false;
    }
    staged_.push_back(std::move(staged));
    return true;
}

bool FileSet::commit(std::string &error) {
    bool ok = true;
    for (StagedFile &f : staged_) {
        // After a failed rename the others still go ahead: each file is whole either way.
        std::string why;
        if (!finishWrite(f, why) && ok) {
            ok = false;
            error = why;
        }
        discard(f);
    }
    staged_.clear();
    return ok;
}

std::string unreadableFile(const std::string &path, const std::string &what) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return path + ": no such file (" + what + ")";
    if (st.type() == fs::file_type::directory)
        return path + ": is a directory, not " + article(what);
#ifndef _WIN32
    // Opening a pipe to test it would meet its writer, and what the writer sends would be lost
    // when the test closes it; the real read would then wait for a writer that has gone.
    if (st.type() == fs::file_type::fifo || st.type() == fs::file_type::socket)
        return ::access(path.c_str(), R_OK) == 0 ? "" : path + ": cannot open the " + what + " (" + reason(errno) + ")";
#endif
    const int fd = ::open(path.c_str(), O_RDONLY | kNonBlocking | kCloseOnExec | kBinary);
    if (fd < 0)
        return path + ": cannot open the " + what + " (" + reason(errno) + ")";
    int err = 0;
    closeChecked(fd, err);
    return "";
}

std::optional<std::vector<uint8_t>> readFileLimited(const std::string &path, uint64_t limit, const std::string &what,
                                                    std::string &error, const DeclaredSize &declared) {
    error = unreadableFile(path, what);
    if (!error.empty())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | kCloseOnExec | kBinary);
    if (fd < 0) {
        error = path + ": cannot open the " + what + " (" + reason(errno) + ")";
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = path + ": cannot read the " + what + " (" + reason(errno) + ")";
        int err = 0;
        closeChecked(fd, err);
        return std::nullopt;
    }
    auto bytes = readAll(fd, path, limit, what, declared, isRegular(st), static_cast<uint64_t>(st.st_size), error);
    int err = 0;
    closeChecked(fd, err);
    return bytes;
}

bool writeFileSafely(const std::string &path, const void *data, size_t size, std::string &error) {
    return writeResolved(path, data, size, nullptr, error);
}

std::optional<FileEdit> FileEdit::open(const std::string &given, uint64_t limit, const std::string &what,
                                       std::string &error, const DeclaredSize &declared, double waitSeconds) {
    FileEdit edit;
    if (!followLinks(given, edit.path_, error, true))
        return std::nullopt;
    error = unreadableFile(edit.path_, what);
    if (!error.empty())
        return std::nullopt;
    [[maybe_unused]] const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    struct stat st {};
    for (;;) {
        edit.fd_ = ::open(edit.path_.c_str(), O_RDONLY | kCloseOnExec | kBinary);
        if (edit.fd_ < 0 || ::fstat(edit.fd_, &st) != 0) {
            error = given + ": cannot open the " + what + " (" + reason(errno) + ")";
            return std::nullopt;
        }
        if (!isRegular(st))
            break; // a device is read, and its edit written, as any other
#ifndef _WIN32
        if (::flock(edit.fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                error = given + ": cannot lock the " + what + " for the edit (" + reason(errno) + ")";
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error = given + ": another program is editing it (it holds a lock); not changed";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Locked; but an edit that finished meanwhile put a new file at the path: lock that one.
        if (!sameIdentity(edit.path_, identityOf(st))) {
            ::close(edit.fd_);
            edit.fd_ = -1;
            continue;
        }
#endif
        break;
    }
    std::optional<std::vector<uint8_t>> bytes =
        readAll(edit.fd_, given, limit, what, declared, isRegular(st), static_cast<uint64_t>(st.st_size), error);
    if (!bytes)
        return std::nullopt;
    edit.bytes_ = std::move(*bytes);
    if (::fstat(edit.fd_, &st) == 0)
        edit.identity_ = identityOf(st);
    return edit;
}

FileEdit::FileEdit(FileEdit &&other) noexcept
    : path_(std::move(other.path_)), bytes_(std::move(other.bytes_)), identity_(other.identity_), fd_(other.fd_) {
    other.fd_ = -1;
}

FileEdit &FileEdit::operator=(FileEdit &&other) noexcept {
    if (this != &other) {
        this->~FileEdit();
        new (this) FileEdit(std::move(other));
    }
    return *this;
}

FileEdit::~FileEdit() {
    if (fd_ >= 0) {
        int err = 0;
        closeChecked(fd_, err); // releases the lock
    }
}

bool FileEdit::commit(const std::vector<uint8_t> &bytes, std::string &error) {
    FileSet one;
    return stage(bytes, one, error) && one.commit(error);
}

bool FileEdit::stage(const std::vector<uint8_t> &bytes, FileSet &into, std::string &error) {
    struct stat st {};
    const bool regular = fd_ >= 0 && ::fstat(fd_, &st) == 0 && isRegular(st);
#ifdef _WIN32
    // Windows renames nothing over a file that is open, and it holds no lock here to keep.
    if (fd_ >= 0) {
        int err = 0;
        closeChecked(fd_, err);
        fd_ = -1;
    }
#endif
    return into.addChecked(path_, bytes, regular ? this : nullptr, error);
}

bool sameFile(const std::string &a, const std::string &b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::string fileWrittenAt(const std::string &path) {
    std::string resolved, error;
    if (!followLinks(path, resolved, error))
        resolved = path;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(resolved, ec), ec);
    if (ec)
        p = fs::absolute(resolved, ec).lexically_normal();
    return p.string();
}

} // namespace sysio
