// halorim studio's workers: every call into the module (the panel's replays, the band curve and
// the render) runs in a child process, so that a module that crashes or hangs ends a worker and
// never the server.
//
// A worker is the tool started again with the studio's own command line and `--worker ROLE`: it
// loads the module, builds the same scene from the same files (the render worker only), says it
// is ready, then answers jobs on its standard input, which is one end of a socket pair. A
// message either way is its length (4 bytes, little-endian) and then the message as CBOR.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostkit/session.h"
#include "renderer/renderer.h"

namespace tool {

struct StudioSetup;

// The largest message either side takes: a frame far larger than any the view options allow.
inline constexpr uint32_t kWorkerMessageLimit = 256u << 20;

// One worker process, started on the first call and again after it ended.
class Worker {
public:
    // `command`: the program and its arguments; `inherit`, when not -1, an open file the worker
    // gets as its descriptor 3 (the shared mesh the render worker maps).
    explicit Worker(std::vector<std::string> command, int inherit = -1);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Sends `job` and waits for its answer. Nullopt with a one-line `error` when the worker died
    // ("the module crashed: signal 11 (SIGSEGV)"), gave no answer within `seconds` (0: no limit;
    // the worker is then ended), or could not be started. Once `cancel` says true (it is asked
    // every few milliseconds) the worker is told to drop the job; the answer still comes, either
    // the job's or one saying it was dropped. Calls from several threads take turns.
    std::optional<nlohmann::json> call(const nlohmann::json &job, std::string &error, double seconds = 0,
                                       const std::function<bool()> &cancel = {});

    // Starts the process now, if none runs, instead of at the first call; false with `error` when
    // it cannot (the first call then tries again).
    bool warm(std::string &error);

    // The worker's process, or -1 while none runs (for tests and messages).
    pid_t pid() const;

    // Ends the process (once a call in progress has its answer); the next call starts one that
    // gets `inherit` instead (a new import of the mesh). The caller keeps `inherit` open.
    void restart(int inherit);

private:
    bool start(std::string &error);
    void end(); // ends the process, if any, and waits for it
    std::string reap(); // waits for a process that has closed its end; says how it ended

    mutable std::mutex lock_;
    std::vector<std::string> command_;
    int inherit_ = -1;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// The server's side: a worker's command line (the studio's own, with `--worker ROLE`; the render
// worker maps the server's import, when there is one, as its descriptor 3), and the picture of
// a worker's answer, or nullopt with a one-line `error`.
std::vector<std::string> workerCommand(std::vector<std::string> command, const char *role);
std::vector<std::string> renderCommand(const StudioSetup &setup);
std::optional<renderer::Image> pictureOf(const std::optional<nlohmann::json> &answer, std::string &error);

// The worker's side: answers jobs on standard input until it closes. `setup` holds the scene
// only for the render worker. Returns the process's exit status.
int serveStudioJobs(hostkit::Session &session, const StudioSetup &setup);

// One message on `fd` (blocking); nullopt at the end of the stream or on a malformed message.
std::optional<nlohmann::json> readMessage(int fd);
bool writeMessage(int fd, const nlohmann::json &message);

} // namespace tool
