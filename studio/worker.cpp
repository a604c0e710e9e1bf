#include "studio/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "hostkit/block_numbers.h"
#include "hostkit/settings_names.h"
#include "standin/block_file.h"
#include "pictures/chart.h"
#include "pictures/stored_blocks.h"
#include "pictures/strength.h"
#include "pictures/view_options.h"
#include "studio/frame.h"
#include "studio/model.h"
#include "studio/server.h"

extern char **environ;

namespace tool {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A worker told to drop a frame stops after its current tile; one that has not answered this
// long after is stuck in the module.
constexpr double kCancelGraceSeconds = 10.0;
// Loading the module and importing the mesh again; the importer holds itself to its own limit.
constexpr double kStartSeconds = 600.0;

bool sendAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL: a worker that has died must not take the server with a SIGPIPE.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> encode(const json &message) {
    std::vector<uint8_t> out = {0, 0, 0, 0};
    json::to_cbor(message, out);
    const auto size = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

uint32_t lengthOf(const uint8_t *b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

std::optional<json> decode(const std::vector<uint8_t> &cbor) {
    json j = json::from_cbor(cbor, true, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

std::string signalName(int signal) {
    const char *abbrev = sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

} // namespace

bool writeMessage(int fd, const json &message) {
    const std::vector<uint8_t> bytes = encode(message);
    return bytes.size() - 4 <= kWorkerMessageLimit && sendAll(fd, bytes.data(), bytes.size());
}

std::optional<json> readMessage(int fd) {
    auto take = [fd](uint8_t *into, size_t size) {
        while (size > 0) {
            const ssize_t n = recv(fd, into, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            into += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    };
    uint8_t head[4];
    if (!take(head, 4))
        return std::nullopt;
    const uint32_t size = lengthOf(head);
    if (size > kWorkerMessageLimit)
        return std::nullopt;
    std::vector<uint8_t> body(size);
    if (!take(body.data(), size))
        return std::nullopt;
    return decode(body);
}

// ---- the server's side --------------------------------------------------------------------

Worker::Worker(std::vector<std::string> command, int inherit) : command_(std::move(command)), inherit_(inherit) {}

Worker::~Worker() {
    std::lock_guard<std::mutex> g(lock_);
    end();
}

bool Worker::warm(std::string &error) {
    std::lock_guard<std::mutex> g(lock_);
    return pid_ >= 0 || start(error);
}

pid_t Worker::pid() const {
    std::lock_guard<std::mutex> g(lock_);
    return pid_;
}

void Worker::restart(int inherit) {
    std::lock_guard<std::mutex> g(lock_);
    end();
    inherit_ = inherit;
}

void Worker::end() {
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

std::string Worker::reap() {
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    int raw = 0;
    pid_t got = 0;
    // It has closed its end, so it is ending; one that lingers is ended here.
    for (int i = 0; i < 200 && (got = waitpid(pid_, &raw, WNOHANG)) == 0; ++i)
        usleep(10000);
    if (got == 0) {
        kill(pid_, SIGKILL);
        while ((got = waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (got <= 0)
        return "the module's worker ended";
    if (WIFSIGNALED(raw))
        return "the module crashed: " + signalName(WTERMSIG(raw));
    return "the module's worker ended with status " + std::to_string(WEXITSTATUS(raw));
}

bool Worker::start(std::string &error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot make a socket pair for the module's worker: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    // (Moved above 3 first: dup2 onto itself would leave it close-on-exec.)
    const int inherited = inherit_ >= 0 ? fcntl(inherit_, F_DUPFD_CLOEXEC, 10) : -1;
    if (inherited >= 0)
        posix_spawn_file_actions_adddup2(&actions, inherited, 3);
    // Nothing else of the server's (its listening socket, the other worker's channel).
    posix_spawn_file_actions_addclosefrom_np(&actions, inherited >= 0 ? 4 : 3);
    std::vector<std::string> all = command_;
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = command_.empty() ? EINVAL
                                     : posix_spawn(&pid, command_.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (inherited >= 0)
        close(inherited);
    if (err != 0) {
        close(pair[0]);
        error = "cannot start the module's worker: " + std::string(std::strerror(err));
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    // It says it is ready once it has loaded the module and built its scene.
    pollfd p{socket_, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&p, 1, static_cast<int>(kStartSeconds * 1000))) < 0 && errno == EINTR) {
    }
    std::optional<json> hello = ready > 0 ? readMessage(socket_) : std::nullopt;
    if (!hello || !hello->value("ready", false)) {
        if (hello && hello->contains("error") && hello->at("error").is_string()) {
            error = "the module's worker could not start: " + hello->at("error").get<std::string>();
            reap();
        } else if (ready == 0) {
            end();
            error = "the module's worker was not ready within " + number(kStartSeconds) + " s";
        } else {
            error = reap();
        }
        return false;
    }
    return true;
}

std::optional<json> Worker::call(const json &job, std::string &error, double seconds,
                                 const std::function<bool()> &cancel) {
    std::lock_guard<std::mutex> g(lock_);
    if (pid_ < 0 && !start(error))
        return std::nullopt;
    const std::vector<uint8_t> bytes = encode(job);
    if (!sendAll(socket_, bytes.data(), bytes.size())) {
        error = reap();
        return std::nullopt;
    }
    const auto never = Clock::time_point::max();
    auto deadline = seconds > 0 ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds))
                                : never;
    bool cancelled = false;
    std::vector<uint8_t> got;
    size_t need = 4;
    for (;;) {
        int wait = -1;
        if (cancel && !cancelled)
            wait = 5;
        if (deadline != never) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const int ms = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
            wait = wait < 0 ? ms : std::min(wait, ms);
        }
        pollfd p{socket_, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (cancel && !cancelled && cancel()) {
                cancelled = true;
                const std::vector<uint8_t> drop = encode({{"job", "cancel"}});
                if (!sendAll(socket_, drop.data(), drop.size())) {
                    error = reap();
                    return std::nullopt;
                }
                const auto grace = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(kCancelGraceSeconds));
                if (grace < deadline) {
                    deadline = grace;
                    seconds = kCancelGraceSeconds;
                }
            }
            if (deadline != never && Clock::now() >= deadline) {
                end();
                error = "the module gave no answer within " + number(seconds) + " s";
                return std::nullopt;
            }
            continue;
        }
        const size_t had = got.size();
        got.resize(need);
        const ssize_t n = recv(socket_, got.data() + had, need - had, 0);
        if (n < 0 && errno == EINTR) {
            got.resize(had);
            continue;
        }
        if (n <= 0) {
            error = reap();
            return std::nullopt;
        }
        got.resize(had + static_cast<size_t>(n));
        if (got.size() < need)
            continue;
        if (need == 4) {
            const uint32_t size = lengthOf(got.data());
            if (size > kWorkerMessageLimit) {
                end();
                error = "the module's worker sent a message too large to take";
                return std::nullopt;
            }
            need = 4 + size;
            if (size > 0)
                continue;
        }
        std::optional<json> answer = decode(std::vector<uint8_t>(got.begin() + 4, got.end()));
        if (!answer) {
            end();
            error = "the module's worker sent a message that is not one";
        }
        return answer;
    }
}

// ---- the worker's side --------------------------------------------------------------------

namespace {

// An instance as halorim render makes one from a block file: the file's bytes read back, loaded
// as a scene would, saved, and those numbers loaded into a new instance.
std::unique_ptr<standin::Instance> renderInstance(const HandlerTable &table, const standin::MemoryStream &block,
                                                  double sizes) {
    standin::MemoryStream read = standin::fromFileImage(standin::fileImage(block));
    if (block.mode() == STREAM_BINARY)
        read = pictures::binaryStream(standin::fileImage(block));
    standin::Instance reader(table);
    if (!reader)
        return nullptr;
    reader.load(read);
    hostkit::SettingsNumbers numbers{hostkit::decodeNumbers(reader.save(block.mode())), block.mode()};
    if (sizes != 1.0)
        pictures::scaleSizes(numbers, sizes);
    return hostkit::loadedInstance(table, numbers);
}

json rgbJson(int width, int height, const std::vector<uint8_t> &rgb) {
    return {{"width", width}, {"height", height}, {"rgb", json::binary(rgb)}};
}

json plotJob(hostkit::Session &session, const json &job) {
    const std::optional<standin::MemoryStream> block = streamFromJson(job.at("block"));
    if (!block)
        return {{"error", "a plot job without a block"}};
    const hostkit::SettingsNumbers settings{hostkit::decodeNumbers(*block), block->mode()};
    std::string error;
    std::optional<pictures::StrengthCurve> curve =
        pictures::sampleStrength(session.table(), settings, {200, 64, false}, "current settings", error);
    if (!curve)
        return {{"error", error}};
    // The curve in the edge colour, as the render shows it.
    std::array<uint8_t, 3> edge{};
    for (int i = 0; i < 3; ++i) {
        const int row = hostkit::fieldIndex(std::string("edgeColor.") + "rgb"[i]);
        const double v = row >= 0 && static_cast<size_t>(row) < settings.numbers.size()
                             ? settings.numbers[static_cast<size_t>(row)]
                             : 0.0;
        edge[static_cast<size_t>(i)] = static_cast<uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0);
    }
    curve->colour = edge;
    const standin::Raster chart = pictures::drawStrengthChart({*curve}, {640, 360, false, ""});
    return rgbJson(chart.width(), chart.height(), chart.pixels());
}

// The warnings halorim render gives for this frame, in the same words, each with its fixes as
// command-line words (the page makes a button of those it can apply).
json frameWarnings(const renderer::Scene &scene, const renderer::RenderStats &stats, const pictures::ViewArgs &v,
                   const json &blocks, bool offerSmoothNormals) {
    std::vector<pictures::PictureWarning> warnings;
    if (std::optional<pictures::PictureWarning> edgeOn = pictures::edgeOnWarning(scene, v.width, v.height))
        warnings.push_back(std::move(*edgeOn));
    else if (std::optional<pictures::PictureWarning> noBand = pictures::noBandWarning(scene, stats, v.turn, offerSmoothNormals))
        warnings.push_back(std::move(*noBand));
    // The roughness sizes of the first shaded block, as the frame used them.
    for (const json &b : blocks) {
        if (b.is_null())
            continue;
        if (const std::optional<standin::MemoryStream> block = streamFromJson(b.at("stream"))) {
            hostkit::SettingsNumbers numbers{hostkit::decodeNumbers(*block), block->mode()};
            hostkit::scaleSizes(numbers, b.at("sizes").get<double>());
            for (pictures::PictureWarning &w : pictures::smallSizeWarnings(scene, v.height, numbers, "the settings"))
                warnings.push_back(std::move(w));
        }
        break;
    }
    json list = json::array();
    for (const pictures::PictureWarning &w : warnings)
        list.push_back({{"text", w.text}, {"fixes", w.fixes}});
    return list;
}

// The instances of a frame job's blocks (one per object, null: unshaded); nullopt with `error`.
std::optional<std::vector<std::unique_ptr<standin::Instance>>> frameInstances(hostkit::Session &session,
                                                                              const StudioSetup &setup,
                                                                              const json &blocks, std::string &error) {
    if (!blocks.is_array() || blocks.size() != setup.scene.objects.size()) {
        error = "a frame job with a block for each object";
        return std::nullopt;
    }
    std::vector<std::unique_ptr<standin::Instance>> instances;
    for (const json &b : blocks) {
        if (b.is_null()) {
            instances.push_back(nullptr);
            continue;
        }
        const std::optional<standin::MemoryStream> block = streamFromJson(b.at("stream"));
        if (!block) {
            error = "a frame job with a block that is not one";
            return std::nullopt;
        }
        instances.push_back(renderInstance(session.table(), *block, b.at("sizes").get<double>()));
    }
    return instances;
}

std::vector<const standin::Instance *> shadingOf(const std::vector<std::unique_ptr<standin::Instance>> &instances) {
    std::vector<const standin::Instance *> shading;
    for (const auto &i : instances)
        shading.push_back(i.get());
    return shading;
}

// The scene framed for the page's view (its camera, and the key light and background as the
// render line gives them) and its ray-tracing structure.
struct FramedScene {
    pictures::ViewArgs view;
    renderer::Scene copy; // out of an orbit, the scene each job frames anew
    renderer::Scene *scene = nullptr;
    const renderer::RayScene *rays = nullptr; // null: the frame builds its own
    bool smooth = false; // the scene with smooth normals the page asked for
};

bool frameScene(const StudioSetup &setup, const json &view, FramedScene &out, std::string &error) {
    pictures::ViewArgs &v = out.view;
    v = setup.view;
    v.turn = view.at("turn").get<double>();
    v.tilt = view.at("tilt").get<double>();
    v.zoom = view.at("zoom").get<double>();
    v.fov = view.at("fov").get<double>();
    v.width = std::clamp(view.at("width").get<int>(), kFrameSideLo, kFrameWidthHi);
    v.height = std::clamp(view.at("height").get<int>(), kFrameSideLo, kFrameHeightHi);
    // In an orbit the objects never move: one copy of the scene and one ray-tracing structure
    // serve every frame and pick (on a model of millions of triangles the build is most of a
    // coarse frame). With smooth normals asked for, the scene made again with them (once) and
    // its own structure.
    const bool smooth = view.value("smoothNormals", false) && setup.smoothScene;
    static renderer::Scene kept = setup.scene;
    static std::shared_ptr<const renderer::RayScene> flatRays, smoothRays;
    static std::optional<renderer::Scene> smoothBase, smoothKept; // unframed, and the copy framed
    if (smooth && !smoothBase) {
        if (!(smoothBase = setup.smoothScene(error)))
            return false;
        smoothKept = *smoothBase;
    }
    const renderer::Scene &unframed = smooth ? *smoothBase : setup.scene;
    std::shared_ptr<const renderer::RayScene> &rays = smooth ? smoothRays : flatRays;
    renderer::Scene &scene = v.orbit ? (smooth ? *smoothKept : kept) : (out.copy = unframed);
    out.smooth = smooth;
    // The page's key light and background, as the render line gives them.
    v.light = view.value("light", v.light);
    v.background = view.value("background", v.background);
    const std::optional<pictures::Look> look = pictures::checkView(v, pictures::kImageSizes, error);
    if (!look)
        return false;
    scene.light.background = unframed.light.background;
    applyView(scene, v, *look, 1);
    if (v.orbit && !rays)
        rays = renderer::buildRays(scene, setup.threads);
    out.scene = &scene;
    out.rays = v.orbit ? rays.get() : nullptr;
    return true;
}

// The object under a point of the page's frame (`x`, `y` from 0 to 1 across and down it), as the
// frame's rays meet it; -1 for the background.
json pickJob(const StudioSetup &setup, const json &job) {
    FramedScene framed;
    std::string error;
    if (!frameScene(setup, job.at("view"), framed, error))
        return {{"error", error}};
    const double x = std::clamp(job.at("x").get<double>(), 0.0, 1.0), y = std::clamp(job.at("y").get<double>(), 0.0, 1.0);
    const int w = framed.view.width, h = framed.view.height;
    return {{"object", renderer::objectAt(*framed.scene, w, h, x * w, y * h, framed.rays)}};
}

json frameJob(hostkit::Session &session, const StudioSetup &setup, const json &job, int channel) {
    const json &blocks = job.at("blocks");
    std::string blocksError;
    const auto instances = frameInstances(session, setup, blocks, blocksError);
    // A split frame's left half: other settings, the same view.
    const bool split = job.contains("left");
    const auto leftInstances = split ? frameInstances(session, setup, job.at("left"), blocksError) : std::nullopt;
    if (!instances || (split && !leftInstances))
        return {{"error", blocksError}};
    FramedScene framed;
    std::string viewError;
    if (!frameScene(setup, job.at("view"), framed, viewError))
        return {{"error", viewError}};
    const pictures::ViewArgs &v = framed.view;
    renderer::Scene &scene = *framed.scene;
    const bool full = job.at("full").get<bool>();
    const int divisor = job.value("divisor", 2);
    // A turntable's frame, as render --turntable makes it: the objects turned in place (and back
    // after: the scene is kept), their ray-tracing structure built where they stand then.
    const int frames = job.contains("turntable") ? std::clamp(job.at("turntable").at("frames").get<int>(), 1, 3600) : 0;
    const int index = frames > 0 ? std::clamp(job.at("turntable").at("frame").get<int>(), 0, frames - 1) : 0;
    const renderer::TurntableTurn turn(scene, index, frames);
    double seconds = 0;
    // The server only writes while a frame is being made to drop it.
    const auto cancelled = [channel] {
        pollfd p{channel, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    StudioFrame frame{v.width, v.height, v.spp, setup.threads, full || frames > 0, divisor};
    frame.index = index;
    renderer::RenderStats stats;
    std::optional<renderer::Image> image = renderStudioFrame(scene, shadingOf(*instances), frame, cancelled, seconds,
                                                             &stats, frames == 0 ? framed.rays : nullptr);
    if (!image)
        return {{"cancelled", true}};
    if (frames > 0)
        return rgbJson(image->width, image->height, image->rgb);
    json answer = rgbJson(image->width, image->height, image->rgb);
    if (split) {
        double more = 0;
        const std::optional<renderer::Image> left = renderStudioFrame(scene, shadingOf(*leftInstances), frame, cancelled,
                                                                      more, nullptr, framed.rays);
        if (!left)
            return {{"cancelled", true}};
        answer["left"] = rgbJson(left->width, left->height, left->rgb);
        seconds += more;
    }
    answer["seconds"] = seconds;
    if (full)
        answer["warnings"] = frameWarnings(scene, stats, v, blocks, setup.smoothScene && !framed.smooth);
    return answer;
}

} // namespace

int serveStudioJobs(hostkit::Session &session, const StudioSetup &setup) {
    const int channel = 0;
    // What the module or a library prints must not land in the channel.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!writeMessage(channel, {{"ready", true}}))
        return 1;
    for (;;) {
        std::optional<json> job = readMessage(channel);
        if (!job)
            return 0; // the server has gone
        const std::string kind = job->value("job", std::string());
        if (kind == "cancel")
            continue; // for a frame already answered
        json answer;
        try {
            if (kind == "replay") {
                const std::optional<standin::MemoryStream> loaded = streamFromJson(job->at("loaded"));
                if (!loaded)
                    answer = {{"error", "a replay job without a block"}};
                else
                    answer = replayJson(replayPanel(session, *loaded, job->at("script").get<std::string>(),
                                                    job->at("extra").get<std::string>(), job->at("probe").get<bool>()));
            } else if (kind == "plot") {
                answer = plotJob(session, *job);
            } else if (kind == "frame") {
                answer = frameJob(session, setup, *job, channel);
            } else if (kind == "pick") {
                answer = pickJob(setup, *job);
            } else {
                answer = {{"error", "no such job \"" + kind + "\""}};
            }
        } catch (const std::exception &e) {
            answer = {{"error", e.what()}};
        }
        if (!writeMessage(channel, answer))
            return 1;
    }
}

// ---- the server's side of the protocol ---------------------------------------------------

// The picture of a worker's answer, or nullopt with `error`.
std::optional<renderer::Image> pictureOf(const std::optional<json> &answer, std::string &error) {
    if (!answer)
        return std::nullopt;
    if (answer->contains("error")) {
        error = answer->value("error", std::string("the module's worker failed"));
        return std::nullopt;
    }
    renderer::Image image;
    try {
        image.width = answer->at("width").get<int>();
        image.height = answer->at("height").get<int>();
        image.rgb = answer->at("rgb").get_binary();
    } catch (const json::exception &) {
        error = "the module's worker sent a picture that is not one";
        return std::nullopt;
    }
    if (image.width < 0 || image.height < 0 ||
        static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 3 != image.rgb.size()) {
        error = "the module's worker sent a picture of the wrong size";
        return std::nullopt;
    }
    return image;
}

std::vector<std::string> workerCommand(std::vector<std::string> command, const char *role) {
    command.push_back("--worker");
    command.push_back(role);
    return command;
}

// The render worker maps the server's import (as its descriptor 3) when there is one.
std::vector<std::string> renderCommand(const StudioSetup &setup) {
    std::vector<std::string> command = workerCommand(setup.workerCommand, "render");
    if (setup.sharedMesh >= 0)
        command.insert(command.end(), {"--shared-mesh", "3"});
    return command;
}

} // namespace tool
