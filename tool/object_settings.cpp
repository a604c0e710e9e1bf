#include "tool/object_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "standin/block_file.h"
#include "standin/shader.h"
#include "tool/commands.h"

namespace tool {

standin::MemoryStream binaryStream(const std::vector<uint8_t> &data) {
    standin::MemoryStream s(STREAM_BINARY);
    for (size_t i = 0; i < data.size(); i += 4)
        s.chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                              data.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, data.size())));
    return s;
}

std::vector<double> loadedNumbers(const HandlerTable &table, const std::vector<uint8_t> &data) {
    standin::Instance instance(table);
    if (!instance)
        throw Failure{"the module could not create an instance"};
    standin::MemoryStream stored = binaryStream(data);
    instance.load(stored);
    return client::decodeNumbers(instance.save(STREAM_BINARY));
}

std::string blockLayout(const std::vector<uint8_t> &data) {
    const std::vector<double> numbers = client::decodeNumbers(binaryStream(data));
    if (numbers.empty())
        return "an empty block (the module loads nothing from it)";
    return client::layoutName(client::layoutOf(numbers.front()));
}

std::vector<uint8_t> savedBlock(const HandlerTable &table, const client::SettingsNumbers &settings) {
    std::unique_ptr<standin::Instance> instance = client::loadedInstance(table, settings);
    if (!instance)
        throw Failure{"the module could not create an instance"};
    return standin::fileImage(instance->save(STREAM_BINARY));
}

client::SettingsNumbers settingsFromBlockFile(const HandlerTable &table, const std::string &path) {
    standin::MemoryStream stored = readSettingsBlock(path);
    // Let the module read it as it would from a scene, then take what it holds.
    standin::Instance reader(table);
    reader.load(stored);
    return {client::decodeNumbers(reader.save(stored.mode())), stored.mode()};
}

#ifndef _WIN32

namespace {

// Writes all of `bytes` to `fd`; false with errno set on a failure.
bool writeAll(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void cannotWrite(const std::string &path, int error) {
    throw Failure{path + ": cannot write (" + std::strerror(error) + ")"};
}

} // namespace

void writeFileSafely(const std::string &given, const std::vector<uint8_t> &bytes) {
    // Through a symbolic link the file it names is rewritten, and the link stays a link.
    namespace fs = std::filesystem;
    fs::path resolved(given);
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(resolved, ec)); ++hops) {
        const fs::path next = fs::read_symlink(resolved, ec);
        if (ec || hops == 40)
            throw Failure{given + ": cannot write (" + (ec ? ec.message() : std::string("too many symbolic links")) + ")"};
        resolved = next.is_absolute() ? next : resolved.parent_path() / next;
    }
    const std::string path = resolved.string();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0)
            cannotWrite(path, errno);
        const bool ok = writeAll(fd, bytes);
        const int error = errno;
        if (::close(fd) != 0 || !ok)
            cannotWrite(path, ok ? errno : error);
        return;
    }
    const std::filesystem::path target(path);
    std::string temp = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                       ("." + target.filename().string() + ".halorim-XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        cannotWrite(path, errno);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    // An existing file keeps its permissions; a new one gets those a plain create would give.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
    if (ok && ::fchmod(fd, mode) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        cannotWrite(path, error);
    }
}

#else

// Windows: the same steps through the standard library (no fsync there).
void writeFileSafely(const std::string &path, const std::vector<uint8_t> &bytes) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    const fs::path temp = target.parent_path() / (target.filename().string() + ".halorim-" + std::to_string(::_getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            throw Failure{path + ": cannot write"};
        }
    }
    if (exists)
        fs::permissions(temp, fs::status(target, ec).permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw Failure{path + ": cannot write (" + ec.message() + ")"};
    }
}

#endif

} // namespace tool
