#include "studio/turntable.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/png.h"
#include "studio/answers.h"
#include "studio/frame.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;
using Picture = std::shared_ptr<const renderer::Image>;

// Far above what kTurntableFramesHi frames of kTurntablePixels make losslessly.
constexpr size_t kExportBytes = size_t{64} << 20;

// The live render's frame job as a turntable's: the current settings whole (no split frame), at
// the turntable's size.
nlohmann::json turntableJob(nlohmann::json job) {
    job.erase("left");
    nlohmann::json &view = job["view"];
    const auto [w, h] = turntableSize(view["width"].get<int>(), view["height"].get<int>());
    view["width"] = w;
    view["height"] = h;
    return job;
}

// Frame `frame` of a turntable of `frames` of `job` from the render's worker, as render
// --turntable makes it; nullopt with an empty `error` once `cancel` says so.
std::optional<renderer::Image> turntableFrame(Worker &worker, const nlohmann::json &job, int frame, int frames,
                                              const std::function<bool()> &cancel, std::string &error) {
    nlohmann::json request = job;
    request["full"] = true;
    request["turntable"] = {{"frame", frame}, {"frames", frames}};
    const std::optional<nlohmann::json> answer = worker.call(request, error, kFrameSeconds, cancel);
    if (answer && answer->value("cancelled", false))
        return std::nullopt;
    std::optional<renderer::Image> image = pictureOf(answer, error);
    if (!image && error.empty())
        error = "the module's worker made no turntable frame";
    return image;
}

} // namespace

std::pair<int, int> turntableSize(int width, int height) {
    width = std::max(width, kFrameSideLo);
    height = std::max(height, kFrameSideLo);
    const double pixels = static_cast<double>(width) * height;
    if (pixels <= static_cast<double>(kTurntablePixels))
        return {width, height};
    const double scale = std::sqrt(static_cast<double>(kTurntablePixels) / pixels);
    return {std::max(kFrameSideLo, static_cast<int>(width * scale)), std::max(kFrameSideLo, static_cast<int>(height * scale))};
}

struct Turntable::Impl {
    Hooks hooks;
    Worker &worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;

    struct Want {
        int frames;
        int frame; // -1: every frame, as a WebP
        Answer answer;
        Clock::time_point until;
    };
    std::vector<Want> wants;

    // The turntable kept: of version `version`, `frames` frames, those made so far.
    uint64_t version = ~uint64_t{0};
    int frames = 0;
    std::vector<Picture> made;
    std::string failed; // why the module did not make one of them
    std::thread thread;

    Impl(Hooks h, Worker &w) : hooks(std::move(h)), worker(w) { thread = std::thread([this] { run(); }); }

    void add(Want want) {
        std::lock_guard<std::mutex> g(lock);
        if (stopping)
            return want.answer(fail(503, "the studio is stopping"));
        wants.push_back(std::move(want));
        wake.notify_all();
    }

    // The answer to `want` from the frames kept, if they are all there. Under the lock; the
    // answer is made (encoded) after it is let go.
    std::optional<std::function<HttpResponse()>> answerOf(const Want &want) const {
        const std::string edit = std::to_string(version), count = std::to_string(frames);
        if (!failed.empty())
            return [error = failed] { return fail(500, error); };
        if (want.frame >= 0) {
            const Picture &p = made[static_cast<size_t>(want.frame)];
            if (!p)
                return std::nullopt;
            return [p, edit, count, frame = want.frame] {
                std::vector<uint8_t> png;
                std::string error;
                if (!renderer::encodePng(*p, png, error))
                    return fail(500, error);
                HttpResponse r{200, "image/png", std::string(png.begin(), png.end()), {}};
                r.set("X-Edit", edit).set("X-Frame", std::to_string(frame)).set("X-Frames", count);
                return r;
            };
        }
        if (std::any_of(made.begin(), made.end(), [](const Picture &p) { return !p; }))
            return std::nullopt;
        return [all = made, edit, count] {
            // The animation render --turntable N --animation writes: its fps, lossless.
            renderer::Animation animation(all.front()->width, all.front()->height,
                                          renderer::AnimationOptions{kTurntableFps, -1, false});
            std::string error;
            std::vector<uint8_t> bytes;
            for (const Picture &p : all)
                if (!animation.add(*p, error))
                    return fail(500, error);
            if (!animation.encode(bytes, error))
                return fail(500, error);
            if (bytes.size() > kExportBytes)
                return fail(500, "the animation came out larger than " + std::to_string(kExportBytes >> 20) + " MiB");
            HttpResponse r{200, "image/webp", std::string(bytes.begin(), bytes.end()), {}};
            r.set("Content-Disposition", "attachment; filename=\"turntable.webp\"").set("X-Edit", edit).set("X-Frames", count);
            return r;
        };
    }

    // Under the lock: the frame to make next for the first request of the turntable kept, -1 when none.
    int next() const {
        for (const Want &w : wants) {
            if (w.frames != frames)
                continue;
            if (w.frame >= 0 && !made[static_cast<size_t>(w.frame)])
                return w.frame;
            if (w.frame < 0)
                for (size_t i = 0; i < made.size(); ++i)
                    if (!made[i])
                        return static_cast<int>(i);
        }
        return -1;
    }

    void run() {
        std::unique_lock<std::mutex> g(lock);
        for (bool again = false;;) {
            // Woken by a request; else a look now and then at the live render and the deadlines
            // (none after a frame was made: its answer goes at once).
            if (!again)
                wake.wait_for(g, std::chrono::milliseconds(wants.empty() ? 200 : 20));
            again = false;
            std::vector<std::pair<Answer, std::function<HttpResponse()>>> ready;
            const auto now = Clock::now();
            for (auto it = wants.begin(); it != wants.end();) {
                if (stopping || it->until <= now) {
                    const std::string why = stopping ? "the studio is stopping"
                                                     : it->frame < 0 ? "the turntable was not ready in time"
                                                                     : "the turntable frame was not ready in time";
                    ready.emplace_back(std::move(it->answer), [why] { return fail(503, why); });
                    it = wants.erase(it);
                } else {
                    ++it;
                }
            }
            const bool last = stopping;
            int make = -1;
            nlohmann::json job;
            if (!last && !wants.empty()) {
                g.unlock();
                const std::optional<uint64_t> settled = hooks.settled();
                std::optional<std::pair<uint64_t, nlohmann::json>> shown;
                if (settled) {
                    shown = hooks.job();
                    shown->second = turntableJob(std::move(shown->second));
                }
                g.lock();
                if (shown && shown->first == *settled) {
                    // A new turntable for a change of what is shown or of the frame count.
                    const int count = wants.front().frames;
                    if (shown->first != version || count != frames) {
                        version = shown->first;
                        frames = count;
                        made.assign(static_cast<size_t>(count), nullptr);
                        failed.clear();
                    }
                    for (auto it = wants.begin(); it != wants.end();) {
                        std::optional<std::function<HttpResponse()>> answer;
                        if (it->frames == frames && (answer = answerOf(*it))) {
                            ready.emplace_back(std::move(it->answer), std::move(*answer));
                            it = wants.erase(it);
                        } else {
                            ++it;
                        }
                    }
                    make = next();
                    job = std::move(shown->second);
                }
            }
            g.unlock();
            for (auto &[answer, response] : ready)
                answer(response());
            if (last)
                return;
            if (make >= 0) {
                // Made while nothing newer is shown and the live render has nothing to do.
                const uint64_t of = version;
                const int count = frames;
                std::string error;
                std::optional<renderer::Image> image = turntableFrame(
                    worker, job, make, count,
                    [&] {
                        const std::optional<uint64_t> s = hooks.settled();
                        std::lock_guard<std::mutex> l(lock);
                        return stopping || !s || *s != of;
                    },
                    error);
                g.lock();
                if (version == of && frames == count) {
                    if (image)
                        made[static_cast<size_t>(make)] = std::make_shared<const renderer::Image>(std::move(*image));
                    else if (!error.empty())
                        failed = error;
                }
                again = true;
                continue;
            }
            g.lock();
        }
    }
};

Turntable::Turntable(Hooks hooks, Worker &worker) : impl_(std::make_unique<Impl>(std::move(hooks), worker)) {}

Turntable::~Turntable() {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->stopping = true;
        impl_->wake.notify_all();
    }
    impl_->thread.join();
}

// ?frames=N (and for a frame, &frame=I): whole numbers in their ranges, by default the usual
// count and the first frame.
void Turntable::request(const HttpRequest &req, Answer answer) {
    const auto whole = [&](const char *name, int lo, int hi, int &out) {
        if (!req.query.count(name))
            return true;
        const std::string s = req.param(name);
        if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(s) < lo || std::stoi(s) > hi)
            return false;
        out = std::stoi(s);
        return true;
    };
    int frames = kTurntableFrames, frame = 0;
    if (!whole("frames", kTurntableFramesLo, kTurntableFramesHi, frames))
        return answer(fail(400, "\"frames\" takes " + std::to_string(kTurntableFramesLo) + ".." +
                                    std::to_string(kTurntableFramesHi)));
    if (req.path == "/api/turntable.webp")
        return impl_->add({frames, -1, std::move(answer), Clock::now() + kTurntableExportWait});
    if (!whole("frame", 0, frames - 1, frame))
        return answer(fail(400, "\"frame\" takes 0.." + std::to_string(frames - 1)));
    impl_->add({frames, frame, std::move(answer), Clock::now() + kTurntableFrameWait});
}

} // namespace tool
