// halorim studio's reload of the model when its file changes on disk.
//
// The server looks at the file's status (size, time, inode) every kReloadPoll; a change that has
// held still for one more look is imported again, in a freshly started process (the studio's own
// command line with `--worker import`: the server has threads, so it never forks), which imports
// the file as the studio did at its start (the importer in a child of its own, held to its time
// and memory) and writes the mesh into a shared file the server made and passed as descriptor 3.
// When that import is whole and gives the objects the studio holds, the render worker is started
// again on the new shared file; a file that cannot be read, or whose objects changed, leaves the
// model as it was, and the note says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures/view_options.h"

namespace tool {

inline constexpr auto kReloadPoll = std::chrono::milliseconds(500);

class ModelWatch {
public:
    struct Status {
        std::string file;
        int reloads = 0; // imports taken since the start
        std::string note; // the last reload, or why the file was not taken ("" before any change)
        bool failed = false; // the note says why the model on disk is not the one shown
        bool importing = false;
    };
    struct Hooks {
        // The command that starts an import worker (the studio's own, `--worker import`, the
        // shared file as descriptor 3).
        std::vector<std::string> importCommand;
        // The names of the scene's objects, which a new import must give.
        std::vector<std::string> objects;
        // A new import in shared file `fd` (the hook owns it from then on) of a model of `radius`,
        // the status already saying so: the render follows, and the page is told.
        std::function<void(int fd, double radius)> reloaded;
        // The status says why the file was not taken: the page is told.
        std::function<void()> changed;
    };
    // Watches `file` from now on.
    ModelWatch(std::string file, Hooks hooks);
    ~ModelWatch(); // ends the watch (and an import in progress)
    ModelWatch(const ModelWatch &) = delete;
    ModelWatch &operator=(const ModelWatch &) = delete;

    Status status() const;
    // The studio itself has just written the file (an object's Save): the file as it is now is
    // the model shown.
    void wrote();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The import worker's side: once asked on descriptor 0, imports `path` as the studio did (a mesh
// or an object file, `view`'s orientation) into the shared file on descriptor 3 and answers with
// its objects' names, triangles and radius, or an error; a mesh split into its materials as
// pictures::MeshLoad::splitMaterials says. Returns the process's exit status.
int serveImport(const std::string &path, const pictures::ViewArgs &view, bool smoothNormals, int splitMaterials);

} // namespace tool
