// halorim studio's turntable: the frames `halorim render --turntable N` writes for what the page
// shows (its settings and view), made one at a time by the render worker while the live render
// has nothing to do, and that turntable as an animated WebP written by the code render's
// --animation uses.
//
// The frames of one turntable (one version of what is shown, one frame count, one size) are kept
// until what is shown changes; a request waits, holding no thread, for the frames it needs of
// the turntable of what is shown when they are made, so a change during play brings the new
// frames (the answer's version says which). Bounded: kTurntableFramesHi frames of at most
// kTurntablePixels each, a wait of kTurntableFrameWait for a frame and kTurntableExportWait for
// the whole animation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "renderer/renderer.h"
#include "studio/http.h"
#include "studio/worker.h"

namespace tool {

inline constexpr int kTurntableFramesLo = 4, kTurntableFramesHi = 48, kTurntableFrames = 24;
// A turntable frame's pixels at most (its shape the view's); its frames at that size fit in 45 MB.
inline constexpr int64_t kTurntablePixels = 640 * 480;
inline constexpr double kTurntableFps = 12.5; // render's --fps default
inline constexpr auto kTurntableFrameWait = std::chrono::seconds(120);
inline constexpr auto kTurntableExportWait = std::chrono::seconds(600);

// The size of a turntable frame for a view of `width` x `height`: the same, or the same shape
// scaled down to kTurntablePixels, whole pixels of at least 16 each way.
std::pair<int, int> turntableSize(int width, int height);

class Turntable {
public:
    // What the server gives the turntable.
    struct Hooks {
        // The version of what is shown once the live render has made its full frame; nullopt
        // while it has work (the turntable then waits, and a frame in the making gives way).
        std::function<std::optional<uint64_t>()> settled;
        // The live render's frame job of what is shown now (studio/live_render.h), and its version.
        std::function<std::pair<uint64_t, nlohmann::json>()> job;
    };
    // The frames are `worker`'s (the render worker, which outlives the turntable).
    Turntable(Hooks hooks, Worker &worker);
    ~Turntable(); // answers what still waits (503) and ends the thread
    Turntable(const Turntable &) = delete;
    Turntable &operator=(const Turntable &) = delete;

    // /api/turntable?frames=N&frame=I: frame I of a turntable of N frames as render writes it
    // (image/png), with `X-Edit` the version it shows, `X-Frame` and `X-Frames`;
    // /api/turntable.webp?frames=N: the whole turntable as render --animation writes it
    // (image/webp), as a download. N by default kTurntableFrames, I 0; 400 for one out of range.
    void request(const HttpRequest &req, Answer answer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tool
