#include "studio/live_render.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "renderer/png.h"
#include "studio/answers.h"
#include "studio/frame.h"

namespace tool {

namespace {

using nlohmann::json;

// How long a frame request waits for a newer frame, and a render.png request for the full one.
constexpr auto kFrameWait = std::chrono::seconds(10);
constexpr auto kPngWait = std::chrono::seconds(120);
// A still slider this long gets the full frame.
constexpr auto kSettle = std::chrono::milliseconds(120);
constexpr auto kCoarseGiveUp = std::chrono::seconds(1);

struct Frame {
    uint64_t id = 0; // increases with every frame sent
    uint64_t version = 0; // the edit it shows
    bool full = false;
    renderer::Image image;
    double seconds = 0;
    std::string error; // the frame the module did not finish, and why
    json warnings = json::array(); // a full frame's, as halorim render words them
    // A split frame's left half (the same size) and whose settings it shows: "loaded" or a
    // snapshot's number.
    std::optional<renderer::Image> left;
    std::string leftOf;
};

// A frame as the page's canvas takes it.
HttpResponse frameResponse(const Frame &f) {
    HttpResponse r = f.error.empty() ? HttpResponse{200, "application/octet-stream",
                                                    rgbBody(f.image.width, f.image.height, f.image.rgb), {}}
                                     : fail(500, f.error);
    if (f.error.empty() && f.left) {
        r.body += rgbBody(f.left->width, f.left->height, f.left->rgb);
        r.set("X-Split", f.leftOf);
    }
    r.set("X-Frame", std::to_string(f.id)).set("X-Edit", std::to_string(f.version));
    if (f.error.empty())
        r.set("X-Full", f.full ? "1" : "0").set("X-Seconds", number(f.seconds));
    // As one line of ASCII JSON, so a header carries it.
    if (f.error.empty() && f.full)
        r.set("X-Warnings", f.warnings.dump(-1, ' ', true, json::error_handler_t::replace));
    return r;
}

} // namespace

struct LiveRender::Impl {
    std::function<Job()> shownJob;
    Worker *worker = nullptr; // under `frameLock`: none until start()
    int coarseDivisor = 2; // the render thread's only: the coarse frame's from the last one's time
    // The version whose full frame (or failure) the render thread has published: the live
    // render has nothing to do while it is the one wanted.
    std::atomic<uint64_t> liveDone{~uint64_t{0}};
    std::atomic<uint64_t> wanted{0};
    std::atomic<bool> stopping{false};

    // The requests waiting for the render worker's frames (holding no thread).
    std::mutex frameLock;
    std::condition_variable frameWake;
    Frame latest;
    std::optional<Frame> lastFull;
    std::optional<Frame> lastFailed;
    struct Waiting {
        uint64_t after; // a frame newer than this; for render.png the edit whose full frame is wanted
        Answer answer;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Waiting> frameWaits, pngWaits;
    bool quitting = false;

    explicit Impl(std::function<Job()> j) : shownJob(std::move(j)) {}

    // One frame of `job` from the render's worker; nullopt when a newer edit came first, or
    // with `error` when the module did not make it.
    std::optional<renderer::Image> renderFrame(const Job &job, bool full, double &seconds, std::string &error,
                                               std::optional<renderer::Image> &left, json *warnings = nullptr) {
        json request = job.request;
        request["full"] = full;
        request["divisor"] = coarseDivisor;
        // A coarse frame is sized to finish within a frame's time, so it is let finish: cancelled
        // by each move of a drag, none would ever show on a big model. A full frame gives way at
        // once, and so does a coarse one that is far over its time (a module that hangs).
        const auto started = std::chrono::steady_clock::now();
        const std::optional<json> answer = worker->call(request, error, kFrameSeconds, [&] {
            return stopping.load() ||
                   (wanted.load() != job.version &&
                    (full || std::chrono::steady_clock::now() - started > kCoarseGiveUp));
        });
        if (answer && answer->value("cancelled", false))
            return std::nullopt;
        std::optional<renderer::Image> image = pictureOf(answer, error);
        if (image && answer->contains("seconds") && answer->at("seconds").is_number())
            seconds = answer->at("seconds").get<double>();
        if (image && !full)
            coarseDivisor = nextCoarseDivisor(coarseDivisor, seconds);
        if (image && warnings && answer->contains("warnings") && answer->at("warnings").is_array())
            *warnings = answer->at("warnings");
        left.reset();
        if (image && !job.left.empty() && !(left = pictureOf(answer->value("left", json()), error)))
            return std::nullopt;
        return image;
    }

    // Under `frameLock`: the full frame of edit `v` as halorim render writes it, or why not;
    // nullopt while it is still to come.
    std::optional<std::function<HttpResponse()>> pngOf(uint64_t v) const {
        if (lastFailed && lastFailed->version >= v)
            return [error = lastFailed->error] { return fail(500, error); };
        if (!lastFull || lastFull->version < v)
            return std::nullopt;
        return [image = lastFull->image] {
            std::vector<uint8_t> png;
            std::string error;
            if (!renderer::encodePng(image, png, error))
                return fail(500, error);
            return HttpResponse{200, "image/png", std::string(png.begin(), png.end()), {}};
        };
    }

    void publish(uint64_t v, bool full, renderer::Image image, double seconds, std::string error = {},
                 json warnings = json::array(), std::optional<renderer::Image> left = {}, std::string leftOf = {}) {
        std::vector<std::pair<Answer, std::function<HttpResponse()>>> ready;
        {
            std::lock_guard<std::mutex> g(frameLock);
            latest.id += 1;
            latest.version = v;
            latest.full = full;
            latest.image = std::move(image);
            latest.seconds = seconds;
            latest.error = std::move(error);
            latest.warnings = std::move(warnings);
            latest.left = std::move(left);
            latest.leftOf = std::move(leftOf);
            if (!latest.error.empty())
                lastFailed = latest;
            else if (full)
                lastFull = latest;
            std::shared_ptr<HttpResponse> shared;
            for (auto it = frameWaits.begin(); it != frameWaits.end();) {
                if (latest.id > it->after) {
                    if (!shared)
                        shared = std::make_shared<HttpResponse>(frameResponse(latest));
                    ready.emplace_back(std::move(it->answer), [shared] { return *shared; });
                    it = frameWaits.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = pngWaits.begin(); it != pngWaits.end();) {
                if (auto png = pngOf(it->after)) {
                    ready.emplace_back(std::move(it->answer), std::move(*png));
                    it = pngWaits.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto &[answer, make] : ready)
            answer(make());
    }

    // Answers the waits whose time is up: no newer frame (204), no full frame (503).
    void expire() {
        std::unique_lock<std::mutex> g(frameLock);
        for (bool last = false; !last;) {
            frameWake.wait_for(g, std::chrono::milliseconds(200));
            last = quitting;
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::pair<Answer, HttpResponse>> due;
            for (auto *list : {&frameWaits, &pngWaits})
                for (auto it = list->begin(); it != list->end();) {
                    if (quitting || it->until <= now) {
                        due.emplace_back(std::move(it->answer), list == &frameWaits
                                                                    ? HttpResponse{204, "", "", {}}
                                                                    : fail(503, "the full frame is not ready"));
                        it = list->erase(it);
                    } else {
                        ++it;
                    }
                }
            g.unlock();
            for (auto &[answer, response] : due)
                answer(std::move(response));
            g.lock();
        }
    }

    void work() {
        {
            std::unique_lock<std::mutex> g(frameLock);
            frameWake.wait(g, [&] { return quitting || worker != nullptr; });
            if (quitting)
                return;
        }
        // Started while the panel opens, the render's worker maps the mesh and builds its scene
        // meanwhile. (A worker that cannot start says why at its first frame.)
        std::string ignored;
        worker->warm(ignored);
        uint64_t done = 0; // (the first change is version 1)
        for (;;) {
            {
                std::unique_lock<std::mutex> g(frameLock);
                frameWake.wait(g, [&] { return quitting || wanted.load() != done; });
                if (quitting)
                    return;
            }
            const Job job = shownJob();
            double seconds = 0;
            std::string error;
            // A frame the module did not make is shown as such, once: the next edit tries again.
            const auto failed = [&] {
                if (error.empty() || wanted.load() != job.version)
                    return false;
                publish(job.version, false, {}, 0, error);
                done = job.version;
                liveDone = done;
                return true;
            };
            std::optional<renderer::Image> left;
            std::optional<renderer::Image> coarse = renderFrame(job, false, seconds, error, left);
            if (!coarse) {
                failed();
                continue;
            }
            publish(job.version, false, std::move(*coarse), seconds, {}, json::array(), std::move(left), job.left);
            {
                // Full samples once the user has stopped for a moment.
                std::unique_lock<std::mutex> g(frameLock);
                frameWake.wait_for(g, kSettle, [&] { return quitting || wanted.load() != job.version; });
                if (quitting)
                    return;
                if (wanted.load() != job.version)
                    continue;
            }
            json warnings = json::array();
            std::optional<renderer::Image> full = renderFrame(job, true, seconds, error, left, &warnings);
            if (!full) {
                failed();
                continue;
            }
            publish(job.version, true, std::move(*full), seconds, {}, std::move(warnings), std::move(left), job.left);
            done = job.version;
            liveDone = done;
        }
    }
};

LiveRender::LiveRender(std::function<Job()> job) : impl_(std::make_unique<Impl>(std::move(job))) {}

LiveRender::~LiveRender() = default;

void LiveRender::start(Worker &worker) {
    std::lock_guard<std::mutex> g(impl_->frameLock);
    impl_->worker = &worker;
    impl_->frameWake.notify_all();
}

void LiveRender::want(uint64_t version) {
    std::lock_guard<std::mutex> g(impl_->frameLock);
    if (version > impl_->wanted.load())
        impl_->wanted.store(version);
    impl_->frameWake.notify_all();
}

std::optional<uint64_t> LiveRender::settled() const {
    const uint64_t v = impl_->wanted.load();
    if (impl_->stopping || impl_->liveDone.load() != v)
        return std::nullopt;
    return v;
}

void LiveRender::frame(uint64_t after, Answer answer) {
    std::unique_lock<std::mutex> g(impl_->frameLock);
    if (impl_->quitting)
        return answer(fail(503, "the studio is stopping"));
    if (impl_->latest.id > after) {
        HttpResponse r = frameResponse(impl_->latest);
        g.unlock();
        return answer(std::move(r));
    }
    impl_->frameWaits.push_back({after, std::move(answer), std::chrono::steady_clock::now() + kFrameWait});
}

void LiveRender::png(uint64_t version, Answer answer) {
    std::optional<std::function<HttpResponse()>> png;
    {
        std::lock_guard<std::mutex> g(impl_->frameLock);
        png = impl_->pngOf(version);
        if (!png) {
            impl_->pngWaits.push_back({version, std::move(answer), std::chrono::steady_clock::now() + kPngWait});
            return;
        }
    }
    answer((*png)());
}

void LiveRender::run() { impl_->work(); }
void LiveRender::expire() { impl_->expire(); }

void LiveRender::stop() {
    impl_->stopping = true;
    std::lock_guard<std::mutex> g(impl_->frameLock);
    impl_->quitting = true;
    impl_->frameWake.notify_all();
}

} // namespace tool
