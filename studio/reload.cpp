#include "studio/reload.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "studio/worker.h"
#include "sysio/message_text.h"

namespace tool {

using nlohmann::json;

namespace {

// Longer than any import the importer's own limits let run (it ends its child first).
constexpr double kImportSeconds = 3600.0;

// What says a file changed: a new file in its place (an editor's save), or new contents.
struct FileKey {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileKey &o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};

FileKey keyOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::string clockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[16] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string names(const std::vector<std::string> &list) {
    std::string out;
    for (const std::string &n : list)
        out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "none" : out;
}

// Copies the whole of `from` into `to` (from its start), `to` cut to that size.
bool copyAll(int from, int to, std::string &error) {
    if (ftruncate(to, 0) != 0) {
        error = std::string("cannot write the shared mesh: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("cannot read the import: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buffer.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = std::string("cannot write the shared mesh: ") + std::strerror(errno);
                return false;
            }
            done += w;
        }
        at += n;
    }
}

} // namespace

struct ModelWatch::Impl {
    std::string file;
    Hooks hooks;
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    Status status;
    // The file's key at the last look, and a change seen once that must hold still a look more.
    FileKey last;
    std::optional<FileKey> pending;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            wake.wait_for(g, kReloadPoll, [&] { return stopping; });
            if (stopping)
                return;
            const FileKey now = keyOf(file); // (a stat: the lock is held for no longer)
            if (now == last) {
                pending.reset();
                continue;
            }
            if (!now.exists) {
                // Moved away or deleted (some editors save so): what is shown stays; a file put
                // back in its place is imported.
                last = now;
                status.note = sysio::messageText(file + " is not there now: the model as loaded before is shown");
                status.failed = true;
                tell(g);
                continue;
            }
            // Taken once it has held still for one more look (not half written).
            if (!pending || !(*pending == now)) {
                pending = now;
                continue;
            }
            pending.reset();
            last = now;
            status.importing = true;
            g.unlock();
            const bool taken = reload();
            g.lock();
            status.importing = false;
            if (!taken)
                tell(g);
        }
    }

    // Under the lock: the status changed.
    void tell(std::unique_lock<std::mutex> &g) {
        g.unlock();
        if (hooks.changed)
            hooks.changed();
        g.lock();
    }

    // True when the new import is taken (the reloaded hook has told the page).
    bool reload() {
        const int shared = memfd_create("halorim-reload", MFD_CLOEXEC);
        std::string error;
        std::optional<json> answer;
        if (shared < 0) {
            error = std::string("cannot make a shared file for the import: ") + std::strerror(errno);
        } else {
            Worker importer(hooks.importCommand, shared);
            answer = importer.call({{"job", "import"}}, error, kImportSeconds, [this] {
                std::lock_guard<std::mutex> g(lock);
                return stopping;
            });
        }
        if (answer && answer->contains("error"))
            error = answer->value("error", std::string("the import failed"));
        std::vector<std::string> objects;
        double radius = 0.0;
        if (answer && error.empty()) {
            try {
                objects = answer->at("objects").get<std::vector<std::string>>();
                radius = answer->at("radius").get<double>();
            } catch (const json::exception &) {
                error = "the import worker sent an answer that is not one";
            }
        }
        if (error.empty() && objects != hooks.objects)
            error = "its objects are " + names(objects) + " now, not " + names(hooks.objects) +
                    ": start the studio again to edit those";
        if (!error.empty()) {
            if (shared >= 0)
                close(shared);
            if (error.rfind(file + ": ", 0) == 0) // (named once is enough)
                error.erase(0, file.size() + 2);
            std::lock_guard<std::mutex> g(lock);
            // (An importer's message may quote the file's bytes: shown, one line, as text.)
            status.note = sysio::messageText(file + " changed on disk but is not taken (" + error +
                                             "): the model as loaded before is shown");
            status.failed = true;
            return false;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            ++status.reloads;
            status.failed = false;
            status.note = sysio::messageText("reloaded " + file) + " at " + clockTime() + " (" +
                          std::to_string(answer->value("triangles", uint64_t{0})) + " triangles), as it changed on disk";
        }
        // (With no lock held: the render worker may finish a frame first.)
        hooks.reloaded(shared, radius);
        return true;
    }
};

ModelWatch::ModelWatch(std::string file, Hooks hooks) : impl_(std::make_unique<Impl>()) {
    impl_->last = keyOf(file);
    impl_->file = std::move(file);
    impl_->hooks = std::move(hooks);
    impl_->status.file = impl_->file;
    impl_->thread = std::thread([this] { impl_->run(); });
}

ModelWatch::~ModelWatch() {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->stopping = true;
        impl_->wake.notify_all();
    }
    impl_->thread.join();
}

void ModelWatch::wrote() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->last = keyOf(impl_->file);
    impl_->pending.reset();
}

ModelWatch::Status ModelWatch::status() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->status;
}

int serveImport(const std::string &path, const pictures::ViewArgs &view, bool smoothNormals, int splitMaterials) {
    const int channel = 0, shared = 3;
    // What a library prints must not land in the channel.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!writeMessage(channel, {{"ready", true}}))
        return 1;
    if (!readMessage(channel))
        return 0; // the server has gone
    pictures::MeshLoad load{0.0, 4096, smoothNormals};
    load.splitMaterials = splitMaterials;
    int kept = -1;
    load.keepShared = &kept;
    std::string error;
    json answer;
    // This process has one thread: the importer's child may be forked.
    const std::optional<pictures::ViewScene> scene = pictures::loadViewScene(path, view, load, error, nullptr);
    if (!scene) {
        answer = {{"error", error}};
    } else if (kept < 0) {
        answer = {{"error", "the import kept no shared mesh"}};
    } else if (!copyAll(kept, shared, error)) {
        answer = {{"error", error}};
    } else {
        std::vector<std::string> objects;
        uint64_t triangles = 0;
        for (const renderer::Object &o : scene->scene.objects) {
            objects.push_back(o.name);
            triangles += o.mesh.triangles.size();
        }
        // (The radius, which a showcase's roughness sizes are scaled to, as a JSON number reads back exactly.)
        answer = {{"objects", objects}, {"triangles", triangles}, {"radius", scene->radius}};
    }
    if (kept >= 0)
        close(kept);
    return writeMessage(channel, answer) ? 0 : 1;
}

} // namespace tool
