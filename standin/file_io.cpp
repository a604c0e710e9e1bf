/*
 * Reads whole files under a size limit and replaces files through a temporary one, reporting
 * failures as one-line messages. A read first probes the path for a clear message, then checks the
 * size, then counts bytes as they arrive. A write to a regular or new file goes to a neighbouring
 * name and is renamed over the target only once every byte is written and the file closed, so a
 * failed write leaves the old contents in place.
 */
#include "standin/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace standin {

namespace fs = std::filesystem;

namespace {

std::string reason(int err) { return std::strerror(err); }

// "a settings block", "an object file".
std::string article(const std::string &what) {
    return (!what.empty() && std::string("aeiou").find(what[0]) != std::string::npos ? "an " : "a ") + what;
}

// A name beside `path` that no file has yet.
std::string temporaryBeside(const std::string &path) {
    static unsigned counter = 0;
    const unsigned long stamp = static_cast<unsigned long>(fs::file_time_type::clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name stays in the target's directory so that the later rename does not cross file
        // systems. The counter sets apart calls that fall in the same clock tick.
        const std::string name = path + ".tmp" + std::to_string((stamp + ++counter) % 1000000007ul);
        std::error_code ec;
        // A failed existence check counts as a taken name, and the next number is tried.
        if (!fs::exists(name, ec) && !ec)
            return name;
    }
    return path + ".tmp";
}

// Writes all bytes and closes; false with `err` set on the first failure.
bool writeAll(std::FILE *f, const void *data, size_t size, int &err) {
    errno = 0;
    // With no bytes to write, fwrite is skipped, so `data` may be null when `size` is 0.
    const size_t written = size ? std::fwrite(data, 1, size, f) : 0;
    if (written != size) {
        // A library call may fail without setting errno. It is cleared before each call so that no
        // stale code is reported, and EIO stands in when none was set.
        err = errno ? errno : EIO;
        std::fclose(f);
        return false;
    }
    errno = 0;
    // fwrite may only have filled the buffer, so a full disk can first show here.
    if (std::fflush(f) != 0) {
        err = errno ? errno : EIO;
        std::fclose(f);
        return false;
    }
    errno = 0;
    // The stream is gone even when fclose fails, so it must not be closed again.
    if (std::fclose(f) != 0) {
        err = errno ? errno : EIO;
        return false;
    }
    return true;
}

} // namespace

std::string unreadableFile(const std::string &path, const std::string &what) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return path + ": no such file (" + what + ")";
    if (st.type() == fs::file_type::directory)
        return path + ": is a directory, not " + article(what);
    // Opening the file is the real test, since its status does not tell whether this process may
    // read it. An empty result means it could be opened.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return path + ": cannot open the " + what + " (" + reason(errno) + ")";
    std::fclose(f);
    return "";
}

std::optional<std::vector<uint8_t>> readFileLimited(const std::string &path, uint64_t limit, const std::string &what,
                                                    std::string &error) {
    error = unreadableFile(path, what);
    if (!error.empty())
        return std::nullopt;
    std::error_code ec;
    // A regular file says its size before a byte is read; a device or pipe is read up to the limit.
    if (fs::is_regular_file(path, ec)) {
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > limit) {
            error = path + ": too large for " + article(what) + " (" + std::to_string(size) + " bytes; at most " +
                    std::to_string(limit) + ")";
            return std::nullopt;
        }
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open the " + what + " (" + reason(errno) + ")";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.insert(bytes.end(), buffer, buffer + n);
        // This also catches files that report no size or grow while being read. With a limit of
        // 65536, a first full buffer passes and one more byte in the next read is refused.
        if (bytes.size() > limit) {
            std::fclose(f);
            error = path + ": too large for " + article(what) + " (more than " + std::to_string(limit) + " bytes)";
            return std::nullopt;
        }
        // A short count means end of file or an error, which ferror tells apart below.
        if (n < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = path + ": cannot read the " + what + " (" + reason(err) + ")";
        return std::nullopt;
    }
    return bytes;
}

bool writeFileSafely(const std::string &given, const void *data, size_t size, std::string &error) {
    // Through a symbolic link the file it names is rewritten, and the link stays a link.
    fs::path resolved(given);
    std::error_code ec;
    // Follows the chain one link at a time. A relative target is taken from the link's own
    // directory, so a link dir/a to b leads to dir/b. The limit ends circular chains: 40 links are
    // followed and the next is refused.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(resolved, ec)); ++hops) {
        const fs::path next = fs::read_symlink(resolved, ec);
        if (ec || hops == 40) {
            error = "cannot write " + given + " (" + (ec ? ec.message() : std::string("too many symbolic links")) + ")";
            return false;
        }
        resolved = next.is_absolute() ? next : resolved.parent_path() / next;
    }
    const std::string path = resolved.string();
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::directory) {
        error = path + ": is a directory";
        return false;
    }
    int err = 0;
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        // A device or a pipe cannot be replaced by renaming; write into it and check everything.
        std::FILE *f = std::fopen(path.c_str(), "wb");
        // writeAll closes the stream on success and failure alike. If the open failed, writeAll
        // never ran and the code is still in errno.
        if (!f || !writeAll(f, data, size, err)) {
            error = "cannot write " + path + " (" + reason(f ? err : errno) + ")";
            return false;
        }
        return true;
    }
    const std::string temporary = temporaryBeside(path);
    std::FILE *f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + " (" + reason(errno) + ")";
        return false;
    }
    if (!writeAll(f, data, size, err)) {
        // The temporary file is already closed here, which Windows needs before it can be removed.
        fs::remove(temporary, ec);
        error = "cannot write " + path + " (" + reason(err) + ")";
        return false;
    }
    // A file rewritten keeps its permissions (the temporary one has a new file's).
    if (fs::exists(st))
        fs::permissions(temporary, st.permissions(), ec);
    // Comes after the permissions are copied, so the new contents do not appear under the target's
    // name with the temporary file's permissions.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "cannot write " + path + " (" + ec.message() + ")";
        return false;
    }
    return true;
}

bool sameFile(const std::string &a, const std::string &b) {
    std::error_code ec;
    // Compares the files themselves rather than the spelling, so two paths or hard links to one
    // file match. An error counts as not the same.
    return fs::equivalent(a, b, ec) && !ec;
}

} // namespace standin
