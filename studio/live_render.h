// halorim studio's live render: the render worker's frames of what the page shows, and the
// page's requests waiting for them. Apart from the server, which only tells it of each change.
//
// Each change of what is shown (a version) gets a coarse frame at once, sized to finish within a
// frame's time (studio/frame.h), then, once the change has held still for a moment, the full
// frame, which is the one halorim render makes. A newer change cuts a full frame short. A frame
// the module did not make is shown as such, once: the next change tries again.
//
// A request for a frame newer than the page's, or for the full frame of a version as halorim
// render writes it, waits holding no thread and is answered as the frame comes, or once its time
// is up (10 s: 204; 120 s: 503). The server runs the render and the waits' clock on threads of
// its own (run(), expire()) and ends them with stop().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "studio/http.h"
#include "studio/worker.h"

namespace tool {

class LiveRender {
public:
    // What is shown, as a job for the render worker.
    struct Job {
        uint64_t version = 0;
        nlohmann::json request; // the frame job, less whether it is the full frame
        std::string left; // a split frame's left half: "loaded" or a snapshot's number ("": no split)
    };
    // `job` gives what is shown now; the render's thread asks for it after each change.
    explicit LiveRender(std::function<Job()> job);
    ~LiveRender();
    LiveRender(const LiveRender &) = delete;
    LiveRender &operator=(const LiveRender &) = delete;

    // The render worker, once it is made: the render's thread starts it, and renders from then on.
    void start(Worker &worker);
    // What is shown changed: its version is now `version` (the sessions of an object's surfaces
    // may tell of theirs out of turn: the newest counts).
    void want(uint64_t version);
    // The version whose full frame (or failure) is shown while it is still the one wanted;
    // nullopt while the live render has work.
    std::optional<uint64_t> settled() const;
    // The first frame newer than frame `after`, as the page's canvas takes it.
    void frame(uint64_t after, Answer answer);
    // The full frame of version `version` as halorim render writes it (image/png).
    void png(uint64_t version, Answer answer);

    // The render's loop and the loop that answers the waits whose time is up, each on a thread
    // of the server's, until stop().
    void run();
    void expire();
    // Ends both loops (every wait is answered) and answers frame requests from now on with 503.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tool
