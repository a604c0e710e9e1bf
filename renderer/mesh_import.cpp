// importMesh: loadMesh in a child process, so that whatever a damaged file does to the importer
// (an assertion, a crash, a header that asks for billions of vertices, a file that never ends)
// ends the child and comes back to the caller as one line.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>

#include <malloc.h>
#include <tbb/global_control.h>

#include "renderer/mesh.h"
#include "renderer/mesh_readers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through predefined macros, so the first test is enough there.
#define HALORIM_IMPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang announces it through __has_feature instead. The test is nested because a preprocessor
// without __has_feature could not parse it on the same line as the defined check.
#define HALORIM_IMPORT_SANITIZED 1
#endif
#endif

namespace renderer {

namespace {

// The child's answer on the pipe: a status byte, then a message, or nothing more when the mesh
// is in the shared file (a memfd both processes hold), which the parent maps: the mesh's arrays
// are written once, by the kernel, instead of being copied through the pipe in 64 KiB pieces.
enum : uint8_t { kMesh = 1, kError = 2, kProgress = 3 };

bool writeAll(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The mesh into the shared file: small fields gathered, arrays written straight from their vectors.
struct Writer {
    int fd;
    std::vector<uint8_t> pending;
    bool ok = true;
    template <typename T> void put(const T &v) {
        const auto *b = reinterpret_cast<const uint8_t *>(&v);
        pending.insert(pending.end(), b, b + sizeof v);
    }
    template <typename T> void putAll(const std::vector<T> &v) {
        put(static_cast<uint64_t>(v.size()));
        flush();
        ok = ok && writeAll(fd, v.data(), v.size() * sizeof(T));
    }
    void putText(const std::string &s) { putAll(std::vector<char>(s.begin(), s.end())); }
    void flush() {
        ok = ok && writeAll(fd, pending.data(), pending.size());
        pending.clear();
    }
};

struct Reader {
    const uint8_t *in;
    size_t size, at = 0;
    template <typename T> bool get(T &v) {
        if (size - at < sizeof v)
            return false;
        std::memcpy(&v, in + at, sizeof v);
        at += sizeof v;
        return true;
    }
    template <typename T> bool getAll(std::vector<T> &v) {
        uint64_t n = 0;
        if (!get(n) || n > (size - at) / sizeof(T))
            return false;
        v.resize(n);
        if (n > 0) // an empty vector's data() may be null
            std::memcpy(v.data(), in + at, n * sizeof(T));
        at += n * sizeof(T);
        return true;
    }
};

// The mesh the child wrote into the shared file; nullopt unless it is whole and every index fits.
std::optional<Mesh> sharedMesh(int shared) {
    struct stat st {};
    if (fstat(shared, &st) != 0 || st.st_size <= 0)
        return std::nullopt;
    const size_t size = static_cast<size_t>(st.st_size);
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, shared, 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    struct Unmapper {
        void *p;
        size_t n;
        ~Unmapper() { munmap(p, n); }
    } unmap{mapped, size};
    Reader reader{static_cast<const uint8_t *>(mapped), size};
    Mesh m;
    uint64_t names = 0;
    int32_t up = 0, front = 0;
    std::vector<char> axesFrom;
    bool ok = reader.getAll(m.positions) && reader.getAll(m.normals) && reader.getAll(m.triangles) &&
              reader.getAll(m.triangleColors) && reader.getAll(m.vertexColors) &&
              reader.getAll(m.triangleMaterials) && reader.get(up) && reader.get(front) &&
              reader.getAll(axesFrom) && reader.get(names) && names <= size;
    m.up = up >= -3 && up <= 3 ? up : 0;
    m.front = front >= -3 && front <= 3 ? front : 0;
    m.axesFrom.assign(axesFrom.begin(), axesFrom.end());
    for (uint64_t k = 0; ok && k < names; ++k) {
        std::vector<char> name;
        ok = reader.getAll(name);
        m.materials.emplace_back(name.begin(), name.end());
    }
    if (ok && reader.at == size && m.normals.size() == m.positions.size() &&
        (m.triangleColors.empty() || m.triangleColors.size() == m.triangles.size()) &&
        (m.vertexColors.empty() || m.vertexColors.size() == m.positions.size()) &&
        (m.triangleMaterials.empty() || m.triangleMaterials.size() == m.triangles.size()) &&
        std::all_of(m.triangleMaterials.begin(), m.triangleMaterials.end(),
                    [&](uint32_t i) { return i < m.materials.size(); }) &&
        std::all_of(m.triangles.begin(), m.triangles.end(), [&](const std::array<uint32_t, 3> &t) {
            return t[0] < m.positions.size() && t[1] < m.positions.size() && t[2] < m.positions.size();
        }))
        return m;
    return std::nullopt;
}

[[noreturn]] void runChild(int fd, int shared, const std::string &path, const ImportLimits &limits, const MeshOptions &options) {
    // The importer's own complaints would make more than one line; the answer says what failed.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
    }
    // The readers run on oneTBB's threads: under an address-space limit a thread that cannot get
    // its stack ends the process, and each of glibc's per-thread heaps reserves 64 MiB. Small
    // stacks and few heaps keep the limit for the mesh.
    mallopt(M_ARENA_MAX, 2);
    tbb::global_control stacks(tbb::global_control::thread_stack_size, size_t{2} << 20);
#ifndef HALORIM_IMPORT_SANITIZED
    const rlimit memory{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
    setrlimit(RLIMIT_AS, &memory);
#endif
    const rlim_t cpu = static_cast<rlim_t>(std::ceil(limits.seconds)) + 1;
    const rlimit time{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &time);
    // Progress records go ahead of the answer: kProgress, the phase's length and text, the fraction.
    setProgressSink([fd](const std::string &phase, double fraction) {
        std::vector<uint8_t> record{kProgress, static_cast<uint8_t>(std::min<size_t>(phase.size(), 255))};
        record.insert(record.end(), phase.begin(), phase.begin() + record[1]);
        const auto *b = reinterpret_cast<const uint8_t *>(&fraction);
        record.insert(record.end(), b, b + sizeof fraction);
        writeAll(fd, record.data(), record.size());
    });
    std::vector<uint8_t> answer;
    std::string error;
    try {
        std::optional<Mesh> mesh = loadMesh(path, error, options);
        if (mesh) {
            Writer out{shared, {}};
            out.putAll(mesh->positions);
            out.putAll(mesh->normals);
            out.putAll(mesh->triangles);
            out.putAll(mesh->triangleColors);
            out.putAll(mesh->vertexColors);
            out.putAll(mesh->triangleMaterials);
            out.put(static_cast<int32_t>(mesh->up));
            out.put(static_cast<int32_t>(mesh->front));
            out.putText(mesh->axesFrom);
            out.put(static_cast<uint64_t>(mesh->materials.size()));
            for (const std::string &name : mesh->materials)
                out.putText(name);
            out.flush();
            if (out.ok)
                answer.push_back(kMesh);
            else
                error = path + ": the mesh import could not hand the mesh over (" + std::strerror(errno) + ")";
        } else if (error.find("bad_alloc") != std::string::npos) {
            error = path + ": the mesh needs more memory than the import limit allows";
        }
    } catch (const std::bad_alloc &) {
        error = path + ": the mesh needs more memory than the import limit allows";
    } catch (const std::exception &e) {
        error = path + ": cannot read mesh (" + e.what() + ")";
    }
    if (answer.empty()) {
        answer.push_back(kError);
        const uint64_t size = error.size();
        const auto *b = reinterpret_cast<const uint8_t *>(&size);
        answer.insert(answer.end(), b, b + sizeof size);
        answer.insert(answer.end(), error.begin(), error.end());
    }
    _exit(writeAll(fd, answer.data(), answer.size()) ? 0 : 3);
}

} // namespace

std::optional<Mesh> importMesh(const std::string &path, const ImportLimits &limits, std::string &error,
                               const MeshOptions &options, const ImportProgress &progress, int *keep,
                               const std::function<void()> &started) {
    if (keep)
        *keep = -1;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return loadMesh(path, error, options); // says what the path is without starting anything

    int fds[2];
    const int shared = memfd_create("halorim-mesh", MFD_CLOEXEC);
    if (shared < 0 || pipe(fds) != 0) {
        error = path + ": cannot start the mesh import (" + std::strerror(errno) + ")";
        if (shared >= 0)
            close(shared);
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        close(shared);
        error = path + ": cannot start the mesh import (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    if (child == 0) {
        close(fds[0]);
        runChild(fds[1], shared, path, limits, options);
    }
    close(fds[1]);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closeShared{shared};
    if (started) {
        try {
            started();
        } catch (...) {
            close(fds[0]);
            kill(child, SIGKILL);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw;
        }
    }

    // Read the answer until the child closes its end or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.seconds);
    std::vector<uint8_t> answer;
    bool timedOut = false;
    uint8_t buffer[1 << 16];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.insert(answer.end(), buffer, buffer + n);
        // Whole progress records at the front are passed on and dropped.
        size_t used = 0;
        while (answer.size() - used >= 2 && answer[used] == kProgress &&
               answer.size() - used >= 2 + answer[used + 1] + sizeof(double)) {
            const size_t length = answer[used + 1];
            double fraction = 0;
            std::memcpy(&fraction, answer.data() + used + 2 + length, sizeof fraction);
            if (progress && std::isfinite(fraction))
                progress(std::string(answer.begin() + static_cast<std::ptrdiff_t>(used + 2),
                                     answer.begin() + static_cast<std::ptrdiff_t>(used + 2 + length)),
                         std::clamp(fraction, 0.0, 1.0));
            used += 2 + length + sizeof fraction;
        }
        answer.erase(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(used));
    }
    close(fds[0]);
    if (progress)
        progress({}, 1.0);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    char limit[64];
    if (timedOut) {
        std::snprintf(limit, sizeof limit, "%.3g s", limits.seconds);
        error = path + ": the mesh import took longer than its limit of " + limit + " and was stopped";
        return std::nullopt;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU)
            error = path + ": the mesh import used more processor time than its limit and was stopped";
        else
            error = path + ": the importer crashed on this file (" + strsignal(sig) +
                    "); it is damaged or in a form it cannot read";
        return std::nullopt;
    }
    // A sanitizer build reports a crash and exits instead of dying of the signal.
    auto fail = [&]() -> std::optional<Mesh> {
        error = path + ": the importer crashed on this file or ran out of memory (it ended without an answer)";
        return std::nullopt;
    };
    Reader reader{answer.data(), answer.size()};
    uint8_t kind = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && reader.get(kind)) {
        if (kind == kError) {
            std::vector<char> text;
            if (reader.getAll(text)) {
                error.assign(text.begin(), text.end());
                return std::nullopt;
            }
        } else if (kind == kMesh && reader.at == answer.size()) {
            if (std::optional<Mesh> m = sharedMesh(shared)) {
                if (keep)
                    *keep = fcntl(shared, F_DUPFD_CLOEXEC, 0);
                return m;
            }
        }
    }
    return fail();
}

std::optional<Mesh> mapSharedMesh(int fd, std::string &error) {
    std::optional<Mesh> m = sharedMesh(fd);
    if (!m)
        error = "the shared mesh is not a whole mesh";
    return m;
}

} // namespace renderer
