#include "studio/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "hostkit/block_numbers.h"
#include "hostkit/settings_names.h"
#include "objectfile/object_file.h"
#include "renderer/png.h"
#include "standin/block_file.h"
#include "sysio/file_io.h"
#include "tool/commands.h"
#include "tool/pictures.h"
#include "studio/frame.h"
#include "studio/model.h"
#include "studio/worker.h"

extern const char kStudioPage[];

namespace tool {

namespace {

using nlohmann::json;

// Larger than any action the page sends (a dialog's handful of ticks), far below anything that
// could tire the server.
constexpr size_t kBodyLimit = 16 * 1024;
// Threads answering requests (a page's frame request waits up to 10 s for a frame).
constexpr size_t kRequestThreads = 48;
// A still slider this long gets the full frame.
constexpr auto kSettle = std::chrono::milliseconds(120);

// Raw frames for the page's canvases: width and height as 32-bit little-endian, then RGB rows.
std::string rgbBody(int width, int height, const std::vector<uint8_t> &rgb) {
    std::string body(8, '\0');
    for (int i = 0; i < 4; ++i) {
        body[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(width) >> (8 * i)) & 0xFF);
        body[static_cast<size_t>(4 + i)] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
    }
    body.append(reinterpret_cast<const char *>(rgb.data()), rgb.size());
    return body;
}

bool equalTokens(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A replay's answer may take this long (a long session in a sanitizer build); a module that
// has not answered by then is stuck.
constexpr double kPanelSeconds = 60.0;
// Far longer than a full frame of any mesh the importer takes.
constexpr double kFrameSeconds = 600.0;

struct Frame {
    uint64_t id = 0; // increases with every frame sent
    uint64_t version = 0; // the edit it shows
    bool full = false;
    renderer::Image image;
    double seconds = 0;
    std::string error; // the frame the module did not finish, and why
};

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

} // namespace

std::string randomToken() {
    std::random_device device; // /dev/urandom on Linux
    static const char *hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t r = device();
        for (int d = 0; d < 8; ++d, r >>= 4)
            token += hex[r & 15];
    }
    return token;
}

struct StudioServer::Impl {
    StudioSetup setup;
    std::string token;
    httplib::Server http;
    int port = 0;

    Worker panelWorker, renderWorker;
    std::mutex lock; // the model
    std::unique_ptr<StudioModel> model;
    bool compare = false;
    uint64_t edits = 0; // bumped by every change of what the render shows
    renderer::ViewOptions view;

    // The render worker.
    std::mutex frameLock;
    std::condition_variable frameWake, frameDone;
    std::atomic<uint64_t> wanted{0};
    Frame latest;
    std::optional<Frame> lastFull;
    std::optional<Frame> lastFailed;
    bool quitting = false;
    std::atomic<bool> stopping{false};
    std::thread worker;

    Impl(StudioSetup st, std::string t)
        : setup(std::move(st)), token(std::move(t)), panelWorker(workerCommand(setup.workerCommand, "panel")),
          renderWorker(workerCommand(setup.workerCommand, "render")) {
        if (token.empty())
            token = randomToken();
        view.turn = setup.view.turn;
        view.tilt = setup.view.tilt;
        view.zoom = setup.view.zoom;
        view.fov = setup.view.fov;
        if (!setup.saveTo.empty()) {
            onDisk = fileBytes(setup.saveTo);
            if (onDisk)
                renderBlock = normalBlock(*onDisk);
        } else if (setup.objectFile.empty() || setup.surfaceHasBlock) {
            renderBlock = standin::fileImage(setup.block); // the showcase, or the surface's own block
        }
        model = std::make_unique<StudioModel>([this](const std::string &script, const std::string &extra,
                                                     bool probe) { return replay(script, extra, probe); },
                                              setup.block);
    }

    // One replay of the panel in the panel's worker.
    Replay replay(const std::string &script, const std::string &extra, bool probe) {
        const json job = {{"job", "replay"},
                          {"loaded", streamJson(setup.block)},
                          {"script", script},
                          {"extra", extra},
                          {"probe", probe}};
        std::string error;
        const std::optional<json> answer = panelWorker.call(job, error, kPanelSeconds);
        std::optional<Replay> r;
        if (answer && answer->contains("error"))
            error = answer->value("error", std::string());
        else if (answer && !(r = replayFromJson(*answer)))
            error = "the module's worker sent a replay that is not one";
        if (r)
            return std::move(*r);
        Replay failed;
        failed.errors.push_back(error);
        return failed;
    }

    // ---- render -------------------------------------------------------------------------
    struct Job {
        uint64_t version = 0;
        json request; // the frame job, less whether it is the full frame
    };

    // Under `lock`: the blocks of every object and the view, for the render's worker.
    Job makeJob() {
        Job job;
        job.version = edits;
        const standin::MemoryStream &block = compare ? model->loaded() : model->stored();
        json blocks = json::array();
        for (size_t i = 0; i < setup.scene.objects.size(); ++i) {
            if (setup.edited < 0)
                blocks.push_back({{"stream", streamJson(block)}, {"sizes", setup.scaleSizes}});
            else if (static_cast<int>(i) == setup.edited)
                blocks.push_back({{"stream", streamJson(block)}, {"sizes", 1.0}});
            else if (i < setup.others.size() && setup.others[i])
                blocks.push_back({{"stream", streamJson(*setup.others[i])}, {"sizes", 1.0}});
            else
                blocks.push_back(nullptr);
        }
        job.request = {{"job", "frame"},
                       {"blocks", std::move(blocks)},
                       {"view", {{"turn", view.turn}, {"tilt", view.tilt}, {"zoom", view.zoom}, {"fov", view.fov}}}};
        return job;
    }

    // One frame of `job` from the render's worker; nullopt when a newer edit came first, or
    // with `error` when the module did not make it.
    std::optional<renderer::Image> renderFrame(const Job &job, bool full, double &seconds, std::string &error) {
        json request = job.request;
        request["full"] = full;
        const std::optional<json> answer = renderWorker.call(
            request, error, kFrameSeconds, [&] { return stopping.load() || wanted.load() != job.version; });
        if (answer && answer->value("cancelled", false))
            return std::nullopt;
        std::optional<renderer::Image> image = pictureOf(answer, error);
        if (image && answer->contains("seconds") && answer->at("seconds").is_number())
            seconds = answer->at("seconds").get<double>();
        return image;
    }

    void publish(uint64_t version, bool full, renderer::Image image, double seconds, std::string error = {}) {
        std::lock_guard<std::mutex> g(frameLock);
        latest.id += 1;
        latest.version = version;
        latest.full = full;
        latest.image = std::move(image);
        latest.seconds = seconds;
        latest.error = std::move(error);
        if (!latest.error.empty())
            lastFailed = latest;
        else if (full)
            lastFull = latest;
        frameDone.notify_all();
    }

    void work() {
        uint64_t done = ~uint64_t{0};
        for (;;) {
            {
                std::unique_lock<std::mutex> g(frameLock);
                frameWake.wait(g, [&] { return quitting || wanted.load() != done; });
                if (quitting)
                    return;
            }
            Job job;
            {
                std::lock_guard<std::mutex> g(lock);
                job = makeJob();
            }
            double seconds = 0;
            std::string error;
            // A frame the module did not make is shown as such, once: the next edit tries again.
            const auto failed = [&] {
                if (error.empty() || wanted.load() != job.version)
                    return false;
                publish(job.version, false, {}, 0, error);
                done = job.version;
                return true;
            };
            std::optional<renderer::Image> coarse = renderFrame(job, false, seconds, error);
            if (!coarse) {
                failed();
                continue;
            }
            publish(job.version, false, std::move(*coarse), seconds);
            {
                // Full samples once the user has stopped for a moment.
                std::unique_lock<std::mutex> g(frameLock);
                frameWake.wait_for(g, kSettle, [&] { return quitting || wanted.load() != job.version; });
                if (quitting)
                    return;
                if (wanted.load() != job.version)
                    continue;
            }
            std::optional<renderer::Image> full = renderFrame(job, true, seconds, error);
            if (!full) {
                failed();
                continue;
            }
            publish(job.version, true, std::move(*full), seconds);
            done = job.version;
        }
    }

    // Under `lock`: the render follows the edit.
    void edited() {
        ++edits;
        std::lock_guard<std::mutex> g(frameLock);
        wanted.store(edits);
        frameWake.notify_all();
    }

    // ---- state --------------------------------------------------------------------------
    json state() {
        const PanelView &panel = compare ? model->loadedView() : model->view();
        json j;
        j["version"] = edits;
        j["panel"] = panel.json();
        j["changes"] = model->changes();
        j["undoable"] = model->undoable();
        j["redoable"] = model->redoable();
        j["script"] = model->script();
        j["notes"] = model->notes();
        j["compare"] = compare;
        j["saveTo"] = setup.saveTo.empty() ? setup.objectFile : setup.saveTo;
        j["block"] = setup.blockName;
        j["surface"] = setup.surface;
        j["form"] = model->stored().isText() ? "text" : "binary";
        j["view"] = {{"turn", view.turn}, {"tilt", view.tilt}, {"zoom", view.zoom}, {"fov", view.fov}};
        std::string command = "halorim render" + setup.renderCommand;
        if (view.turn != 0)
            command += " --turn " + number(view.turn);
        command += " --tilt " + number(view.tilt) + " --zoom " + number(view.zoom) + " --fov " + number(view.fov);
        j["renderCommand"] = command;
        // Whether the files on disk give that line this frame (the edit saved, or no edit).
        j["renderCommandHolds"] = renderBlock && *renderBlock == standin::fileImage(compare ? model->loaded() : model->stored());
        j["renderSize"] = {setup.view.width, setup.view.height};
        return j;
    }

    static void reply(httplib::Response &res, int status, const json &body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }
    static void fail(httplib::Response &res, int status, const std::string &message) {
        reply(res, status, {{"error", message}});
    }

    // ---- actions ------------------------------------------------------------------------
    // A value of control `c` for a script, checked as the panel would take it.
    static std::optional<std::string> valueWords(const ControlView &c, const json &value, std::string &error) {
        auto whole = [&](const json &v, int64_t lo, int64_t hi) -> std::optional<std::string> {
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() != std::trunc(v.get<double>())) {
                error = "\"" + c.name + "\" takes a whole number";
                return std::nullopt;
            }
            const double d = v.get<double>();
            if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
                error =
                    "\"" + c.name + "\" takes " + std::to_string(lo) + ".." + std::to_string(hi) + ", not " + number(d);
                return std::nullopt;
            }
            return std::to_string(static_cast<int64_t>(d));
        };
        if (c.type == CONTROL_FVEC) {
            if (!value.is_array() || value.size() != 3) {
                error = "\"" + c.name + "\" takes three numbers";
                return std::nullopt;
            }
            std::string words;
            for (const json &v : value) {
                if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e9) {
                    error = "\"" + c.name + "\" takes three finite numbers";
                    return std::nullopt;
                }
                words += (words.empty() ? "" : " ") + number(v.get<double>());
            }
            return words;
        }
        if (c.kind == VALUE_RANGE)
            return whole(value, c.min, c.max);
        if (c.type == CONTROL_BOOL)
            return whole(value, 0, 1);
        if (c.kind == VALUE_CHOICE)
            return whole(value, 0, std::max<int64_t>(0, static_cast<int64_t>(c.items.size()) - 1));
        error = "\"" + c.name + "\" holds no value";
        return std::nullopt;
    }

    // The script of one page action on `panel` (a dialog's ticks on the sub-panel); nullopt
    // with `error` for anything the panel has no control for.
    static std::optional<std::string> setScript(const PanelView &panel, const json &a, std::string &error) {
        if (!a.is_object() || !a.contains("control") || !a["control"].is_string()) {
            error = "an action needs \"control\": the name of a control";
            return std::nullopt;
        }
        const ControlView *c = panel.find(a["control"].get<std::string>());
        if (!c) {
            error = "no control \"" + a["control"].get<std::string>() + "\" on \"" + panel.title + "\"";
            return std::nullopt;
        }
        const std::optional<std::string> word = scriptWord(c->name);
        if (!word) {
            error = "\"" + c->name + "\" cannot be named in a script";
            return std::nullopt;
        }
        const std::string op = a.value("op", std::string("set"));
        if (op == "press") {
            if (c->type != CONTROL_BOOL && c->type != CONTROL_BUTTON) {
                error = "\"" + c->name + "\" is not a button or a flag";
                return std::nullopt;
            }
            return "press " + *word;
        }
        if (op != "set") {
            error = "unknown action \"" + op + "\" in a dialog";
            return std::nullopt;
        }
        if (!a.contains("value")) {
            error = "\"set\" needs \"value\"";
            return std::nullopt;
        }
        // A flag set to what it shows is no change; to the other value it is a press.
        if (c->type == CONTROL_BOOL) {
            const std::optional<std::string> v = valueWords(*c, a["value"], error);
            if (!v)
                return std::nullopt;
            return (*v == "1") == (c->integer != 0) ? "" : "press " + *word;
        }
        const std::optional<std::string> v = valueWords(*c, a["value"], error);
        if (!v)
            return std::nullopt;
        return "set " + *word + " " + *v;
    }

    // Under `lock`.
    void action(const json &a, httplib::Response &res) {
        const std::string op = a.value("op", std::string());
        std::string error;
        const PanelView &panel = model->view();
        if (compare && op != "compare") {
            fail(res, 409, "release the compare key first: the loaded settings are shown");
            return;
        }
        if (op == "set" || op == "press") {
            std::optional<std::string> script = setScript(panel, a, error);
            if (!script) {
                fail(res, 400, error);
                return;
            }
            // As on the host's panel: a greyed control takes no input. (Only here, where the
            // panel is the one the action meets; in a dialog an earlier tick may ungrey it.)
            if (const ControlView *c = panel.find(a["control"].get<std::string>()); c->ghosted) {
                fail(res, 400, "\"" + c->name + "\" is greyed out and takes no input");
                return;
            }
            if (script->empty()) {
                reply(res, 200, state());
                return;
            }
            const ControlView *c = panel.find(a["control"].get<std::string>());
            if (c->type == CONTROL_BUTTON) {
                // A button may open a panel of its own: look first.
                std::optional<Opened> opened = model->probe(*script, error);
                if (!opened) {
                    fail(res, 400, error);
                    return;
                }
                if (opened->panel) {
                    json j = state();
                    j["dialog"] = opened->panel->json();
                    j["opener"] = c->name;
                    reply(res, 200, j);
                    return;
                }
            }
            std::string key;
            if (a.contains("gesture") && a["gesture"].is_string() && op == "set")
                key = c->name + "\n" + a["gesture"].get<std::string>();
            if (!model->change(*script, error, key)) {
                fail(res, 400, error);
                return;
            }
        } else if (op == "click") {
            // An area: the colour swatch opens the colour dialog, whose answer the page gives.
            if (!a.contains("control") || !a["control"].is_string()) {
                fail(res, 400, "\"click\" needs \"control\"");
                return;
            }
            const ControlView *c = panel.find(a["control"].get<std::string>());
            if (!c || c->type != CONTROL_AREA) {
                fail(res, 400, "no area \"" + a["control"].get<std::string>() + "\" on the panel");
                return;
            }
            if (c->ghosted) {
                fail(res, 400, "\"" + c->name + "\" is greyed out and takes no input");
                return;
            }
            const std::string word = *scriptWord(c->name);
            if (!a.contains("color")) {
                std::optional<Opened> opened = model->probe("click " + word, error);
                if (!opened) {
                    fail(res, 400, error);
                    return;
                }
                json j = state();
                if (opened->color) {
                    const uint32_t rgb = *opened->color;
                    j["colorDialog"] = {rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF};
                    j["opener"] = c->name;
                    reply(res, 200, j);
                    return;
                }
                if (opened->panel) {
                    j["dialog"] = opened->panel->json();
                    j["opener"] = c->name;
                    reply(res, 200, j);
                    return;
                }
                if (!model->change("click " + word, error)) {
                    fail(res, 400, error);
                    return;
                }
            } else {
                const json &rgb = a["color"];
                std::string words;
                bool good = rgb.is_array() && rgb.size() == 3;
                for (size_t i = 0; good && i < 3; ++i) {
                    good = rgb[i].is_number_integer() && rgb[i].get<int64_t>() >= 0 && rgb[i].get<int64_t>() <= 255;
                    if (good)
                        words += " " + std::to_string(rgb[i].get<int64_t>());
                }
                if (!good) {
                    fail(res, 400, "\"color\" takes [R, G, B], each a whole number 0..255");
                    return;
                }
                if (!model->change("click " + word + "; color" + words, error)) {
                    fail(res, 400, error);
                    return;
                }
            }
        } else if (op == "dialog") {
            // A sub-panel's answer: the button that opened it, the changes made in it, OK.
            if (!a.contains("opener") || !a["opener"].is_string() || !a.contains("actions") ||
                !a["actions"].is_array() || a["actions"].size() > 64) {
                fail(res, 400, "\"dialog\" needs \"opener\" and \"actions\" (at most 64)");
                return;
            }
            const ControlView *opener = panel.find(a["opener"].get<std::string>());
            if (!opener || (opener->type != CONTROL_BUTTON && opener->type != CONTROL_AREA)) {
                fail(res, 400, "no button \"" + a["opener"].get<std::string>() + "\" on the panel");
                return;
            }
            const std::string open = (opener->type == CONTROL_AREA ? "click " : "press ") + *scriptWord(opener->name);
            std::optional<Opened> opened = model->probe(open, error);
            if (!opened || !opened->panel) {
                fail(res, 400, opened ? "\"" + opener->name + "\" opens no panel" : error);
                return;
            }
            std::string script = open;
            for (const json &step : a["actions"]) {
                std::optional<std::string> s = setScript(*opened->panel, step, error);
                if (!s) {
                    fail(res, 400, error);
                    return;
                }
                if (!s->empty())
                    script += "; " + *s;
            }
            script += a.value("ok", true) ? "; ok" : "; cancel";
            if (!model->change(script, error)) {
                fail(res, 400, error);
                return;
            }
        } else if (op == "undo" || op == "redo") {
            if (!(op == "undo" ? model->undo() : model->redo())) {
                fail(res, 409, "nothing to " + op);
                return;
            }
        } else if (op == "revert") {
            model->revert();
        } else if (op == "compare") {
            const bool on = a.value("on", false);
            if (on == compare) {
                reply(res, 200, state());
                return;
            }
            compare = on;
        } else if (op == "view") {
            renderer::ViewOptions v = view;
            auto take = [&](const char *name, double &field, double lo, double hi) {
                if (!a.contains(name))
                    return true;
                if (!a[name].is_number() || !(a[name].get<double>() >= lo && a[name].get<double>() <= hi)) {
                    error = std::string("\"") + name + "\" takes " + number(lo) + ".." + number(hi);
                    return false;
                }
                field = a[name].get<double>();
                return true;
            };
            if (!take("turn", v.turn, -3600, 3600) || !take("tilt", v.tilt, -89, 89) ||
                !take("zoom", v.zoom, 0.05, 20) || !take("fov", v.fov, 5, 120)) {
                fail(res, 400, error);
                return;
            }
            view = v;
        } else if (op == "save") {
            if (!save(error)) {
                fail(res, 409, error);
                return;
            }
            json j = state();
            j["saved"] = setup.saveTo.empty() ? setup.objectFile : setup.saveTo;
            reply(res, 200, j);
            return;
        } else {
            fail(res, 400, op.empty() ? "an action needs \"op\"" : "unknown action \"" + op + "\"");
            return;
        }
        edited();
        reply(res, 200, state());
    }

    // The block file as the studio last read or wrote it; a file that differs at Save time was
    // changed by another program.
    std::optional<std::vector<uint8_t>> onDisk;
    std::optional<std::vector<uint8_t>> conflict; // what a refused Save found there
    // The block the files on disk give the render line (halorim render reads them): the frame
    // is that line's while the edit equals it.
    std::optional<std::vector<uint8_t>> renderBlock;

    static std::optional<std::vector<uint8_t>> fileBytes(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A block file's numbers as its bytes in the studio's own form, so that only a change of
    // value (not of spacing) counts.
    static std::vector<uint8_t> normalBlock(const std::vector<uint8_t> &file) {
        return standin::fileImage(standin::fromFileImage(file));
    }

    bool saveBlock(std::string &error) {
        const std::vector<uint8_t> image = standin::fileImage(model->stored());
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(setup.saveTo, ec))) {
            // Gone since it was read: written anew.
            if (!standin::writeBlockFile(setup.saveTo, model->stored(), error))
                return false;
            onDisk = image;
            conflict.reset();
            return true;
        }
        std::optional<sysio::FileEdit> edit =
            sysio::FileEdit::open(setup.saveTo, standin::kBlockFileLimit, "settings block", error);
        if (!edit)
            return false;
        // Another program's change is not lost without a word: the first Save says so, and a
        // second one over the same change replaces it.
        if (edit->bytes() != onDisk && edit->bytes() != conflict) {
            conflict = edit->bytes();
            error = setup.saveTo +
                    " was changed by another program since the studio read it; Save again to replace that change";
            return false;
        }
        if (!edit->commit(image, error))
            return false;
        onDisk = image;
        conflict.reset();
        return true;
    }

    bool save(std::string &error) {
        if (!setup.saveTo.empty()) {
            if (!saveBlock(error))
                return false;
            renderBlock = standin::fileImage(model->stored());
            return true;
        }
        if (setup.objectFile.empty()) {
            error = "nothing to save to: start the studio with --settings FILE or an object file";
            return false;
        }
        // The object as it is on disk now, locked as object set locks it, with only this
        // surface's block rewritten.
        try {
            sysio::FileEdit edit = editObjectFile(setup.objectFile);
            const std::vector<uint8_t> &bytes = edit.bytes();
            std::optional<objectfile::ObjectFile> file = objectfile::parse(bytes, error);
            if (!file) {
                error = setup.objectFile + ": " + error;
                return false;
            }
            size_t index = file->surfaces.size();
            for (size_t i = 0; i < file->surfaces.size(); ++i)
                if (file->surfaces[i].name == setup.surface)
                    index = i;
            if (index == file->surfaces.size()) {
                error = setup.objectFile + ": no surface \"" + setup.surface + "\" any more";
                return false;
            }
            const std::vector<uint8_t> data = standin::fileImage(model->stored());
            std::optional<std::vector<uint8_t>> edited =
                objectfile::setShader(bytes, index, {hostkit::kServerName, data, true}, error);
            if (!edited) {
                error = setup.objectFile + ": " + error;
                return false;
            }
            if (!edit.commit(*edited, error))
                return false;
            renderBlock = data;
            return true;
        } catch (const Failure &f) {
            error = f.message;
            return false;
        }
    }

    // ---- pictures -----------------------------------------------------------------------
    void plot(httplib::Response &res) {
        json job;
        {
            std::lock_guard<std::mutex> g(lock);
            job = {{"job", "plot"}, {"block", streamJson(compare ? model->loaded() : model->stored())}};
        }
        std::string error;
        const std::optional<renderer::Image> chart = pictureOf(panelWorker.call(job, error, kPanelSeconds), error);
        if (!chart) {
            fail(res, 500, error);
            return;
        }
        res.set_content(rgbBody(chart->width, chart->height, chart->rgb), "application/octet-stream");
    }

    // The full frame of the latest edit as halorim render writes it.
    void renderPng(httplib::Response &res) {
        uint64_t version;
        {
            std::lock_guard<std::mutex> g(lock);
            version = edits;
        }
        std::unique_lock<std::mutex> g(frameLock);
        const auto failed = [&] { return lastFailed && lastFailed->version >= version; };
        if (!frameDone.wait_for(g, std::chrono::seconds(120),
                                [&] { return quitting || failed() || (lastFull && lastFull->version >= version); }) ||
            quitting) {
            fail(res, 503, "the full frame is not ready");
            return;
        }
        if (failed()) {
            fail(res, 500, lastFailed->error);
            return;
        }
        const renderer::Image image = lastFull->image;
        g.unlock();
        char dir[] = "/tmp/halorim-studio-XXXXXX";
        if (!mkdtemp(dir)) {
            fail(res, 500, "no temporary folder for the PNG");
            return;
        }
        const std::string path = std::string(dir) + "/frame.png";
        std::string error;
        if (!renderer::writePng(path, image, error)) {
            std::filesystem::remove_all(dir);
            fail(res, 500, error);
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(dir);
        res.set_content(png, "image/png");
    }

    void frame(const httplib::Request &req, httplib::Response &res) {
        uint64_t after = 0;
        if (req.has_param("after")) {
            const std::string s = req.get_param_value("after");
            if (s.empty() || s.size() > 19 ||
                !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                fail(res, 400, "\"after\" takes a frame number");
                return;
            }
            after = std::stoull(s);
        }
        std::unique_lock<std::mutex> g(frameLock);
        frameDone.wait_for(g, std::chrono::seconds(10), [&] { return quitting || latest.id > after; });
        if (latest.id <= after) {
            res.status = 204;
            return;
        }
        res.set_header("X-Frame", std::to_string(latest.id));
        res.set_header("X-Edit", std::to_string(latest.version));
        if (!latest.error.empty()) {
            fail(res, 500, latest.error);
            return;
        }
        res.set_header("X-Full", latest.full ? "1" : "0");
        res.set_header("X-Seconds", number(latest.seconds));
        res.set_content(rgbBody(latest.image.width, latest.image.height, latest.image.rgb), "application/octet-stream");
    }

    // ---- the server ---------------------------------------------------------------------
    bool allowedHost(const std::string &host) const {
        const std::string p = ":" + std::to_string(port);
        for (const char *name : {"127.0.0.1", "localhost"})
            if (host == name || host == std::string(name) + p)
                return true;
        return false;
    }

    void routes() {
        http.set_payload_max_length(kBodyLimit);
        // httplib's default adds SO_REUSEPORT, with which a second studio on the same port binds
        // too and the kernel shares the connections between them.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Each open page holds a thread in a frame's long poll; enough for many pages and their
        // other requests at once.
        http.new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
        http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Referrer-Policy", "no-referrer");
            if (!allowedHost(req.get_header_value("Host"))) {
                fail(res, 403, "this server answers only to 127.0.0.1 and localhost");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!equalTokens(req.get_param_value("token"), token)) {
                fail(res, 403, "open the address with its token, as halorim studio printed it");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.Get("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_header(
                "Content-Security-Policy",
                "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                "img-src 'self' blob: data:");
            res.set_content(kStudioPage, "text/html; charset=utf-8");
        });
        http.Get("/api/state", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> g(lock);
            reply(res, 200, state());
        });
        http.Get("/api/panel", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> g(lock);
            const PanelView &panel = compare ? model->loadedView() : model->view();
            res.set_header("X-Edit", std::to_string(edits));
            res.set_content(rgbBody(panel.raster.width(), panel.raster.height(), panel.raster.pixels()),
                            "application/octet-stream");
        });
        http.Get("/api/block", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> g(lock);
            const std::vector<uint8_t> bytes = standin::fileImage(model->stored());
            res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
        });
        http.Get("/api/plot", [this](const httplib::Request &, httplib::Response &res) { plot(res); });
        http.Get("/api/frame", [this](const httplib::Request &req, httplib::Response &res) { frame(req, res); });
        http.Get("/api/render.png", [this](const httplib::Request &, httplib::Response &res) { renderPng(res); });
        http.Post("/api/action", [this](const httplib::Request &req, httplib::Response &res) {
            json a = json::parse(req.body, nullptr, false);
            if (a.is_discarded() || !a.is_object()) {
                fail(res, 400, "the body is not a JSON object");
                return;
            }
            try {
                std::lock_guard<std::mutex> g(lock);
                action(a, res);
            } catch (const json::exception &e) {
                fail(res, 400, std::string("a field of the wrong kind: ") + e.what());
            }
        });
        http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = e.what();
            } catch (const Failure &f) {
                what = f.message;
            } catch (...) {
            }
            fail(res, 500, what);
        });
        http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
            if (res.body.empty())
                fail(res, res.status,
                     res.status == 413   ? "the request body is too large"
                     : res.status == 404 ? "no such page"
                                         : "refused (" + std::to_string(res.status) + ")");
        });
    }
};

StudioServer::StudioServer(StudioSetup setup, std::string token)
    : impl_(std::make_unique<Impl>(std::move(setup), std::move(token))) {
    impl_->routes();
}

StudioServer::~StudioServer() {
    stop();
    impl_->stopping = true;
    {
        std::lock_guard<std::mutex> g(impl_->frameLock);
        impl_->quitting = true;
        impl_->frameWake.notify_all();
        impl_->frameDone.notify_all();
    }
    if (impl_->worker.joinable())
        impl_->worker.join();
}

bool StudioServer::bind(int port, std::string &error) {
    const int bound = port == 0                                     ? impl_->http.bind_to_any_port("127.0.0.1")
                      : impl_->http.bind_to_port("127.0.0.1", port) ? port
                                                                    : -1;
    if (bound <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + (port ? " (in use?)" : "");
        return false;
    }
    impl_->port = bound;
    impl_->worker = std::thread([this] { impl_->work(); });
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->edited(); // the first frame
    return true;
}

int StudioServer::port() const { return impl_->port; }
const std::string &StudioServer::token() const { return impl_->token; }
std::string StudioServer::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}
void StudioServer::run() { impl_->http.listen_after_bind(); }
void StudioServer::stop() {
    impl_->stopping = true;
    impl_->http.stop();
    std::lock_guard<std::mutex> g(impl_->frameLock);
    impl_->quitting = true;
    impl_->frameWake.notify_all();
    impl_->frameDone.notify_all();
}

} // namespace tool
