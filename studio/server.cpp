#include "studio/server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "hostkit/block_numbers.h"
#include "hostkit/presets.h"
#include "hostkit/settings_names.h"
#include "standin/block_file.h"
#include "studio/access.h"
#include "studio/actions.h"
#include "studio/answers.h"
#include "studio/frame.h"
#include "studio/http.h"
#include "studio/live_render.h"
#include "studio/model.h"
#include "studio/reload.h"
#include "studio/session.h"
#include "studio/sessions.h"
#include "studio/turntable.h"
#include "studio/worker.h"

extern const char kStudioPage[];
extern const char kStudioScript[];
extern const char kStudioStyle[];

namespace tool {

namespace {

using nlohmann::json;

// Larger than any action the page sends (a dialog's handful of ticks), far below anything that
// could tire the server.
constexpr size_t kBodyLimit = 16 * 1024;

} // namespace

struct StudioServer::Impl {
    StudioSetup setup;
    std::string token;
    // Destroyed last: answers still held elsewhere reach it until then.
    std::unique_ptr<HttpServer> http;

    // Made once the setup is there (open()).
    std::unique_ptr<Worker> panelWorker, renderWorker;
    double panelSeconds = 60.0;

    // One session, or one per surface of an object or material of a mesh; the page shows the
    // chosen one. Made once, in open().
    std::unique_ptr<Sessions> sessions;
    Session &chosen() const { return sessions->chosen(); }
    Sessions::Shown shown() const { return sessions->shown(); }
    // The sessions' models and every worker call on them run on the edit thread, one job at a
    // time, with no lock held: a hung worker delays the edits queued behind it, never a reader.
    std::mutex jobsLock;
    std::condition_variable jobsWake;
    std::deque<std::function<void()>> jobs;
    std::atomic<bool> stopping{false};
    std::thread editor;

    // The render worker's frames of what is shown, and the requests waiting for them; its two
    // loops run on `worker` and `timer`.
    std::unique_ptr<LiveRender> live;
    std::thread worker, timer;
    std::unique_ptr<Turntable> turntable; // made as the model opens
    std::unique_ptr<ModelWatch> watch; // a mesh or object file's, made as the model opens

    // run() returns once `quitting`.
    std::mutex quitLock;
    std::condition_variable quitWake;
    bool quitting = false;

    // Until open() the model is loading: the page and the state, which says how far, are served,
    // every other route is 503. `modelOpen` is set once `setup` and the edit are there.
    std::atomic<bool> modelOpen{false};
    std::mutex loadingLock;
    std::string loadingPhase; // under `loadingLock`
    double loadingFraction = 0.0;

    explicit Impl(std::string t) : token(std::move(t)) {
        if (token.empty())
            token = randomToken();
        http = std::make_unique<HttpServer>([this](const HttpRequest &req, const Answer &answer) { route(req, answer); },
                                            kBodyLimit);
        live = std::make_unique<LiveRender>([this] { return makeJob(shown()); });
    }

    void open(StudioSetup st) {
        setup = std::move(st);
        panelSeconds = setup.panelSeconds;
        panelWorker = std::make_unique<Worker>(workerCommand(setup.workerCommand, "panel"));
        renderWorker = std::make_unique<Worker>(renderCommand(setup), setup.sharedMesh);
        live->start(*renderWorker);
        Look look;
        look.view.turn = setup.view.turn;
        look.view.tilt = setup.view.tilt;
        look.view.zoom = setup.view.zoom;
        look.view.fov = setup.view.fov;
        look.view.orbit = true;
        look.width = setup.view.width;
        look.height = setup.view.height;
        look.light = setup.view.light;
        look.background = setup.view.background;
        sessions = std::make_unique<Sessions>(
            setup, look,
            [this](const standin::MemoryStream &block, const std::string &script, const std::string &extra, bool probe) {
                return replay(block, script, extra, probe);
            },
            [this](uint64_t version) { changed(version); });
        turntable = std::make_unique<Turntable>(
            Turntable::Hooks{[this] { return live->settled(); },
                             [this] {
                                 Job job = makeJob(shown());
                                 return std::make_pair(job.version, std::move(job.request));
                             }},
            *renderWorker);
        if (!setup.renderLine.mesh.empty()) {
            // A new import of the file replaces the render worker's mesh; the session stays.
            std::vector<std::string> objects;
            for (const renderer::Object &o : setup.scene.objects)
                objects.push_back(o.name);
            std::vector<std::string> import = workerCommand(setup.workerCommand, "import");
            import.insert(import.end(), {"--shared-mesh", "3"});
            watch = std::make_unique<ModelWatch>(setup.renderLine.mesh, ModelWatch::Hooks{
                std::move(import), std::move(objects),
                [this](int fd, double radius) {
                    renderWorker->restart(fd);
                    if (setup.sharedMesh >= 0)
                        close(setup.sharedMesh);
                    setup.sharedMesh = fd; // (the watch's thread's only, until it has ended)
                    // A line without --settings gives the showcase scaled to the new model.
                    if (setup.impliedSettings) {
                        const std::vector<uint8_t> implied = standin::fileImage(setup.impliedSettings(radius));
                        for (size_t i = 0; i < sessions->size(); ++i)
                            (*sessions)[i].lineGives(implied);
                    }
                    chosen().touch();
                },
                [this] { chosen().touch(); }});
        }
        modelOpen = true;
        chosen().touch(); // the first frame
    }

    // One replay of the panel on the block `loaded` in the panel's worker.
    Replay replay(const standin::MemoryStream &loaded, const std::string &script, const std::string &extra, bool probe) {
        const json job = {{"job", "replay"},
                          {"loaded", streamJson(loaded)},
                          {"script", script},
                          {"extra", extra},
                          {"probe", probe}};
        std::string error;
        const std::optional<json> answer = panelWorker->call(job, error, panelSeconds);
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

    // ---- the edit thread ----------------------------------------------------------------
    void later(std::function<void()> job) {
        std::lock_guard<std::mutex> g(jobsLock);
        jobs.push_back(std::move(job));
        jobsWake.notify_one();
    }

    void edits() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> g(jobsLock);
                jobsWake.wait(g, [&] { return stopping.load() || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    // Under the session's lock: the render follows a change of what is shown.
    void changed(uint64_t version) { live->want(version); }

    // ---- render -------------------------------------------------------------------------
    using Job = LiveRender::Job;

    json viewJson(const Look &look) const {
        return {{"turn", look.view.turn},     {"tilt", look.view.tilt},   {"zoom", look.view.zoom},
                {"fov", look.view.fov},       {"width", look.width},      {"height", look.height},
                {"light", look.light},        {"background", look.background},
                {"smoothNormals", look.smoothNormals && !setup.renderLine.smoothNormals}};
    }

    // The blocks of every object and the view, for the render's worker: an object's surfaces
    // each with its own session's block.
    Job makeJob(const Sessions::Shown &shown) {
        Job job;
        job.version = shown.version;
        const Session::Snapshot &now = shown.now();
        job.request = {{"job", "frame"}, {"blocks", sessions->blocks(shown, now.rendered())}, {"view", viewJson(now.look)}};
        // A split frame: the left half's settings too, in the same view (the compare key shows
        // one whole frame).
        if (now.split && !now.compare) {
            job.request["left"] = sessions->blocks(shown, now.leftRendered());
            job.left = now.splitSlot ? std::to_string(*now.splitSlot) : "loaded";
        }
        return job;
    }

    // ---- state --------------------------------------------------------------------------
    json state(const Session::Snapshot &now) const {
        const Edit &edit = *now.edit;
        const Files &files = now.files;
        const Look &look = now.look;
        // The other sessions as they are now (an object's surfaces); `now` is one of them.
        const Sessions::Shown all = shown();
        const size_t mine = sessions->indexOf(now, all);
        const bool perSurface = sessions->perSurface();
        json j;
        j["version"] = std::max(now.version, all.version);
        j["panel"] = now.shownPanel().json();
        j["changes"] = edit.changes;
        j["undoable"] = edit.undoable;
        j["redoable"] = edit.redoable;
        j["script"] = edit.script;
        j["presets"] = hostkit::presetNames();
        j["notes"] = edit.notes;
        j["compare"] = now.compare;
        // The snapshot slots, the one the compare key shows and the split frame's left half.
        j["snapshots"] = json::array();
        for (const SnapshotSlot &slot : now.slots)
            j["snapshots"].push_back({{"slot", slot.id}, {"name", slot.name}});
        j["snapshotSlots"] = kSnapshotSlots;
        j["compareSlot"] = now.comparedSlot ? json(*now.comparedSlot) : json();
        j["split"] = now.split ? json{{"slot", now.splitSlot ? json(*now.splitSlot) : json()}} : json();
        j["saveTo"] = sessions->saveTo(mine, files);
        // Save first needs a block file's name from the page.
        j["saveNeedsName"] = files.saveTo.empty() && !perSurface;
        j["block"] = files.blockName;
        // (Names as printable text: a file's bytes need not be UTF-8.)
        j["surface"] = !perSurface ? std::string() : sessions->name(mine);
        // An object's surfaces, in natural order: whether each has a change Save would write, and
        // whether the file gives it a block the render line shades it with.
        j["surfaces"] = json::array();
        j["surfacesAre"] = setup.materials ? "materials" : "surfaces";
        bool holds = now.renderHolds();
        // Whether Save has something to write: the session's edit, or any surface's, that the
        // files do not hold (an object's or a mesh's materials' Save refuses when none has).
        bool unsaved = !perSurface && now.unsaved();
        pictures::RenderLine line = setup.renderLine;
        line.settings = files.renderSettings;
        for (size_t i = 0; perSurface && i < all.all.size(); ++i) {
            const Session::Snapshot &s = i == mine ? now : all.all[i];
            j["surfaces"].push_back(
                {{"name", sessions->name(i)}, {"changed", s.unsaved()}, {"block", s.files.renderBlock.has_value()}});
            holds = holds && s.renderHolds();
            unsaved = unsaved || s.unsaved();
            // A mesh's material saved to its own block file; the others as the line's --settings give them.
            if (setup.materials && !s.files.saveTo.empty())
                line.materials.emplace_back(sessions->name(i), s.files.saveTo);
        }
        if (setup.materials)
            line.settings = setup.renderLine.settings;
        j["form"] = edit.stored.isText() ? "text" : "binary";
        j["view"] = {{"turn", look.view.turn}, {"tilt", look.view.tilt}, {"zoom", look.view.zoom}, {"fov", look.view.fov}};
        // Where the view started, for the page's reset.
        // Smooth normals: given at the start, asked for on the page, or (the built-in scene) not to be had.
        j["look"] = {{"light", look.light},
                     {"background", look.background},
                     {"smoothNormals", setup.renderLine.smoothNormals || look.smoothNormals},
                     {"smoothNormalsChange", !setup.renderLine.mesh.empty() && !setup.renderLine.smoothNormals}};
        j["startView"] = {{"turn", setup.view.turn}, {"tilt", setup.view.tilt}, {"zoom", setup.view.zoom},
                          {"fov", setup.view.fov}};
        const pictures::ViewRanges &r = pictures::kViewRanges;
        j["viewRanges"] = {{"turn", {-r.turn, r.turn}},
                           {"tilt", {r.tiltLo, r.tiltHi}},
                           {"zoom", {r.zoomLo, r.zoomHi}},
                           {"fov", {r.fovLo, r.fovHi}},
                           {"width", {kFrameSideLo, kFrameWidthHi}},
                           {"height", {kFrameSideLo, kFrameHeightHi}}};
        line.view.turn = look.view.turn;
        line.view.tilt = look.view.tilt;
        line.view.zoom = look.view.zoom;
        line.view.fov = look.view.fov;
        line.view.width = look.width;
        line.view.height = look.height;
        line.view.light = look.light;
        line.view.background = look.background;
        line.smoothNormals = setup.renderLine.smoothNormals || look.smoothNormals;
        j["renderCommand"] = "halorim render " + pictures::shellLine(pictures::renderArguments(line));
        // The turntable's frames are render's at their own size: the line that gives them, less
        // its --turntable N and where it writes them.
        const auto [tw, th] = turntableSize(look.width, look.height);
        line.view.width = tw;
        line.view.height = th;
        j["turntable"] = {{"frames", {kTurntableFramesLo, kTurntableFramesHi}},
                          {"defaultFrames", kTurntableFrames},
                          {"size", {tw, th}},
                          {"fps", kTurntableFps},
                          {"command", "halorim render " + pictures::shellLine(pictures::renderArguments(line))}};
        // Whether the files on disk give that line this frame (the edit saved, or no edit).
        j["renderCommandHolds"] = holds;
        j["unsaved"] = unsaved;
        j["renderSize"] = {look.width, look.height};
        if (watch) {
            const ModelWatch::Status m = watch->status();
            j["model"] = {{"file", m.file}, {"reloads", m.reloads}, {"note", m.note}, {"failed", m.failed},
                          {"importing", m.importing}};
        } else {
            j["model"] = nullptr;
        }
        return j;
    }
    json lockedState() const { return state(chosen().snapshot()); }

    // On the edit thread: a change of the edit, its worker calls made with no lock held.
    HttpResponse action(const json &a) {
        const std::string op = a.value("op", std::string());
        std::string error;
        Session &session = chosen();
        StudioModel &model = session.model();
        const PanelCapture &panel = model.view();
        if (const Session::Snapshot now = session.snapshot(); now.compare)
            return fail(409, comparing(now));
        if (op == "surface" || op == "pick")
            return chooseAction(a);
        if (op == "set" || op == "press" || op == "click") {
            std::optional<PanelRequest> r = panelRequest(panel, a, error);
            if (!r)
                return fail(400, error);
            if (r->script.empty())
                return reply(200, lockedState());
            if (r->probeFirst) {
                // A button or area may open a panel (or the colour dialog) of its own: look first.
                std::optional<Opened> opened = model.probe(r->script, error);
                if (!opened)
                    return fail(400, error);
                json j = lockedState();
                j["opener"] = r->control;
                if (r->colourDialog && opened->color) {
                    const uint32_t rgb = *opened->color;
                    j["colorDialog"] = {rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF};
                    return reply(200, j);
                }
                if (opened->panel) {
                    j["dialog"] = opened->panel->json();
                    return reply(200, j);
                }
            }
            if (!model.change(r->script, error, r->mergeKey))
                return fail(400, error);
        } else if (op == "dialog") {
            // A sub-panel's answer: the button that opened it, the changes made in it, OK.
            std::optional<std::string> open = dialogOpener(panel, a, error);
            if (!open)
                return fail(400, error);
            std::optional<Opened> opened = model.probe(*open, error);
            if (!opened || !opened->panel)
                return fail(400, opened ? "\"" + a["opener"].get<std::string>() + "\" opens no panel" : error);
            std::optional<std::string> script = dialogScript(*open, *opened->panel, a, error);
            if (!script || !model.change(*script, error))
                return fail(400, error);
        } else if (op == "preset" || op == "apply" || op == "scale-sizes") {
            // Other settings as one change: the panel actions that take the panel there. A named
            // look, a snapshot's settings, or the roughness sizes scaled (a warning's fix).
            std::vector<double> target;
            std::string already;
            if (op == "preset") {
                if (!a.contains("name") || !a["name"].is_string())
                    return fail(400, "\"preset\" needs \"name\"");
                const std::optional<standin::MemoryStream> block = hostkit::readPreset(a["name"].get<std::string>(), error);
                if (!block)
                    return fail(400, error);
                target = hostkit::decodeNumbers(*block);
                already = "the preset " + a["name"].get<std::string>();
            } else if (op == "apply") {
                const std::optional<uint64_t> slot = snapshotNumber(a.value("slot", json()), error);
                if (!slot)
                    return fail(400, error);
                const Session::Snapshot now = session.snapshot();
                const auto found = std::find_if(now.slots.begin(), now.slots.end(),
                                                [&](const SnapshotSlot &s) { return s.id == *slot; });
                if (found == now.slots.end())
                    return fail(400, "there is no snapshot " + std::to_string(*slot));
                target = hostkit::decodeNumbers(found->edit->stored);
                already = "snapshot " + found->name;
            } else {
                const pictures::ViewRanges &r = pictures::kViewRanges;
                const json factor = a.value("factor", json());
                if (!factor.is_number() || !(factor.get<double>() >= r.scaleLo && factor.get<double>() <= r.scaleHi))
                    return fail(400, "\"factor\" takes " + number(r.scaleLo) + ".." + number(r.scaleHi));
                hostkit::SettingsNumbers sizes{hostkit::decodeNumbers(model.stored()), model.stored().mode()};
                hostkit::scaleSizes(sizes, factor.get<double>());
                target = sizes.numbers;
                already = "these sizes";
            }
            const std::string script = settingsScript(panel, hostkit::decodeNumbers(model.stored()), target);
            if (script.empty())
                return fail(409, "the settings are " + already + " already");
            if (!model.change(script, error))
                return fail(400, error);
        } else if (op == "undo" || op == "redo") {
            if ((op == "undo" ? model.undoable() : model.redoable()) == 0)
                return fail(409, "nothing to " + op);
            // A replay that failed (the worker gone) is a failure, not "nothing to undo".
            if (!(op == "undo" ? model.undo(error) : model.redo(error)))
                return fail(500, error);
        } else if (op == "revert") {
            if (!model.revert(error))
                return fail(500, error);
        } else if (op == "save") {
            if (a.contains("file") && !sessions->chooseFile(a["file"], error))
                return fail(400, error);
            if (!sessions->save(error))
                return fail(409, error);
            if (!setup.objectFile.empty() && watch)
                watch->wrote(); // (the object's own Save is no change to import)
            json j = lockedState();
            j["saved"] = j["saveTo"];
            return reply(200, j);
        } else {
            return fail(400, op.empty() ? "an action needs \"op\"" : "unknown action \"" + op + "\"");
        }
        return reply(200, state(session.publish()));
    }

    // A surface chosen from the page's list by name, or the one under a point of the render
    // (`x`, `y` from 0 to 1 across and down the frame); the render worker finds what the
    // renderer's ray through that point meets. A point on the background chooses nothing.
    HttpResponse chooseAction(const json &a) {
        if (!sessions->perSurface())
            return fail(400, "only an object file's studio or a mesh of several materials has surfaces to choose");
        std::string error;
        const std::string op = a.value("op", std::string());
        std::optional<size_t> which;
        if (op == "surface") {
            if (!a.contains("name") || !a["name"].is_string())
                return fail(400, "\"surface\" needs \"name\"");
            if (!(which = sessions->named(a["name"].get<std::string>())))
                return fail(400, "the object has no surface \"" + a["name"].get<std::string>() + "\"");
        } else {
            const auto unit = [&](const char *name) {
                return a.contains(name) && a[name].is_number() && a[name].get<double>() >= 0.0 &&
                       a[name].get<double>() <= 1.0;
            };
            if (!unit("x") || !unit("y"))
                return fail(400, "\"pick\" takes \"x\" and \"y\" from 0 to 1 across and down the frame");
            const json job = {{"job", "pick"},
                              {"view", viewJson(chosen().snapshot().look)},
                              {"x", a["x"].get<double>()},
                              {"y", a["y"].get<double>()}};
            const std::optional<json> answer = renderWorker->call(job, error, panelSeconds);
            if (!answer)
                return fail(500, error);
            if (answer->contains("error") || !answer->contains("object") || !answer->at("object").is_number_integer())
                return fail(500, answer->value("error", std::string("the render worker sent a pick that is not one")));
            const int64_t object = answer->at("object").get<int64_t>();
            which = sessions->ofObject(object);
        }
        if (which && !sessions->choose(*which, error))
            return fail(409, error);
        json j = lockedState();
        if (op == "pick")
            j["picked"] = which ? json(sessions->name(*which)) : json(nullptr);
        return reply(200, j);
    }

    // What needs no worker, answered at once under the session's lock: the compare key and the
    // view. Nullopt for an action of the edit thread.
    std::optional<HttpResponse> quickAction(const json &a) {
        const std::string op = a.value("op", std::string());
        int status = 400;
        std::string why;
        // The chosen session's, while no other is chosen.
        std::unique_lock<std::mutex> choosing = sessions->holdChoice();
        Session &session = chosen();
        if (std::optional<std::optional<Session::Snapshot>> now = compareAction(session, a, status, why)) {
            choosing.unlock();
            return *now ? reply(200, state(**now)) : fail(status, why);
        }
        if (op != "view")
            return std::nullopt;
        const auto changeView = [&](const Session::Snapshot &now, Look &look, std::string &error) {
            if (now.compare) {
                status = 409;
                error = comparing(now);
                return false;
            }
            renderer::ViewOptions v = look.view;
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
            const pictures::ViewRanges &r = pictures::kViewRanges;
            if (!take("turn", v.turn, -r.turn, r.turn) || !take("tilt", v.tilt, r.tiltLo, r.tiltHi) ||
                !take("zoom", v.zoom, r.zoomLo, r.zoomHi) || !take("fov", v.fov, r.fovLo, r.fovHi)) {
                return false;
            }
            // The frame's size in whole pixels, as the page's element has room for it.
            double w = look.width, h = look.height;
            if (!take("width", w, kFrameSideLo, kFrameWidthHi) || !take("height", h, kFrameSideLo, kFrameHeightHi))
                return false;
            if (w != std::floor(w) || h != std::floor(h)) {
                error = "\"width\" and \"height\" are whole pixels";
                return false;
            }
            // The key light and the background as render's --light and --background take them,
            // checked by the same rules.
            std::string light = look.light, background = look.background;
            auto three = [&](const char *name, std::string &text, bool whole) {
                if (!a.contains(name))
                    return true;
                const json &given = a[name];
                bool ok = given.is_array() && given.size() == 3;
                for (size_t i = 0; ok && i < 3; ++i)
                    ok = whole ? given[i].is_number_integer() : given[i].is_number();
                if (!ok) {
                    error = std::string("\"") + name + "\" takes three " + (whole ? "whole numbers" : "numbers");
                    return false;
                }
                text = number(given[0].get<double>()) + "," + number(given[1].get<double>()) + "," +
                       number(given[2].get<double>());
                return true;
            };
            if (!three("light", light, false) || !three("background", background, true))
                return false;
            // Smooth normals made in the render worker from the mapped mesh, as --smooth-normals makes them.
            bool smooth = look.smoothNormals;
            if (a.contains("smoothNormals")) {
                if (!a["smoothNormals"].is_boolean()) {
                    error = "\"smoothNormals\" takes true or false";
                    return false;
                }
                smooth = a["smoothNormals"].get<bool>();
                if (setup.renderLine.mesh.empty() && smooth) {
                    error = "the built-in scene's objects have smooth normals of their own";
                    return false;
                }
                if (setup.renderLine.smoothNormals && !smooth) {
                    error = "the studio was started with --smooth-normals: the model has no other normals here";
                    return false;
                }
            }
            pictures::ViewArgs args;
            args.light = light;
            args.background = background;
            if (!pictures::checkView(args, pictures::kImageSizes, error))
                return false;
            look.light = light;
            look.background = background;
            look.smoothNormals = smooth && !setup.renderLine.smoothNormals;
            look.view = v;
            look.width = static_cast<int>(w);
            look.height = static_cast<int>(h);
            return true;
        };
        const std::optional<Session::Snapshot> now = session.changeLook(changeView, why);
        choosing.unlock();
        return now ? reply(200, state(*now)) : fail(status, why);
    }


    // The compare key, the snapshot slots and the split frame: nullopt for another action; else
    // the session after it, or nullopt with `status` and `error`.
    std::optional<std::optional<Session::Snapshot>> compareAction(Session &session, const json &a, int &status,
                                                                  std::string &error) {
        const std::string op = a.value("op", std::string());
        if (op != "compare" && op != "snapshot" && op != "rename" && op != "drop" && op != "split")
            return std::nullopt;
        using Now = std::optional<Session::Snapshot>;
        std::optional<uint64_t> slot;
        if ((op == "rename" || op == "drop" || (a.contains("slot") && !a["slot"].is_null())) &&
            !(slot = snapshotNumber(a.value("slot", json()), error)))
            return Now();
        std::optional<std::string> name;
        if ((op == "rename" || a.contains("name")) && !(name = snapshotName(a.value("name", json()), error)))
            return Now();
        Now now;
        if (op == "compare" || op == "split") {
            if (a.contains("on") && !a["on"].is_boolean()) {
                error = "\"on\" takes true or false";
                return Now();
            }
            const bool on = a.value("on", false);
            now = op == "compare" ? session.setCompare(on, slot, error) : session.setSplit(on, slot, error);
        } else if (op == "snapshot") {
            now = session.takeSnapshot(name.value_or(""), error);
            status = 409; // (no slot free)
        } else if (op == "rename") {
            now = session.renameSnapshot(*slot, *name, error);
        } else {
            now = session.dropSnapshot(*slot, error);
        }
        return now;
    }

    // ---- requests -----------------------------------------------------------------------
    void plot(const Answer &answer) {
        json job = {{"job", "plot"}, {"block", streamJson(chosen().snapshot().shownBlock())}};
        later([this, job = std::move(job), answer] {
            std::string error;
            const std::optional<renderer::Image> chart = pictureOf(panelWorker->call(job, error, panelSeconds), error);
            answer(chart ? HttpResponse{200, "application/octet-stream", rgbBody(chart->width, chart->height, chart->rgb), {}}
                         : fail(500, error));
        });
    }

    void frame(const HttpRequest &req, const Answer &answer) {
        uint64_t after = 0;
        if (req.query.count("after")) {
            const std::string s = req.param("after");
            if (s.empty() || s.size() > 19 ||
                !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return answer(fail(400, "\"after\" takes a frame number"));
            after = std::stoull(s);
        }
        live->frame(after, answer);
    }

    void postAction(const HttpRequest &req, const Answer &answer) {
        json a = json::parse(req.body, nullptr, false);
        if (a.is_discarded() || !a.is_object())
            return answer(fail(400, "the body is not a JSON object"));
        auto guarded = [](auto &&run) -> std::optional<HttpResponse> {
            try {
                return run();
            } catch (const json::exception &e) {
                return fail(400, std::string("a field of the wrong kind: ") + e.what());
            } catch (const std::exception &e) {
                return fail(500, e.what());
            }
        };
        if (std::optional<HttpResponse> r = guarded([&] { return quickAction(a); }))
            return answer(std::move(*r));
        later([this, a = std::move(a), answer, guarded] { answer(*guarded([&] { return std::optional(action(a)); })); });
    }

    void route(const HttpRequest &req, const Answer &answer) {
        if (std::optional<std::string> why = refusal(req, token, http->port()))
            return answer(fail(403, *why));
        const auto &routes = studioRoutes();
        const bool known = std::any_of(routes.begin(), routes.end(), [&](const StudioRoute &r) { return r.path == req.path; });
        if (!known)
            return answer(fail(404, "no such page"));
        if (std::none_of(routes.begin(), routes.end(),
                         [&](const StudioRoute &r) { return r.path == req.path && r.method == req.method; }))
            return answer(fail(405, req.method + " is not taken here").set("Allow", req.path == "/api/action" ? "POST" : "GET"));
        const std::string &p = req.path;
        if (p == "/") {
            // Strict: the page runs only its own script and style, from this server.
            HttpResponse r{200, "text/html; charset=utf-8", kStudioPage, {}};
            r.set("Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; "
                                             "connect-src 'self'; img-src 'self' blob: data:; base-uri 'none'; "
                                             "form-action 'none'; frame-ancestors 'none'");
            // The page's later requests carry the token in this cookie, out of every address.
            r.set("Set-Cookie", studioCookie(http->port()) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            return answer(std::move(r));
        }
        if (p == "/studio.js")
            return answer({200, "text/javascript; charset=utf-8", kStudioScript, {}});
        if (p == "/studio.css")
            return answer({200, "text/css; charset=utf-8", kStudioStyle, {}});
        if (!modelOpen) {
            if (p != "/api/state")
                return answer(fail(503, "the model is still loading"));
            std::lock_guard<std::mutex> g(loadingLock);
            return answer(reply(200, {{"loading", {{"phase", loadingPhase}, {"fraction", loadingFraction}}}}));
        }
        if (p == "/api/state")
            return answer(reply(200, lockedState()));
        if (p == "/api/panel") {
            const Session::Snapshot now = chosen().snapshot();
            const PanelCapture &panel = now.shownPanel();
            HttpResponse r{200, "application/octet-stream",
                           rgbBody(panel.raster.width(), panel.raster.height(), panel.raster.pixels()), {}};
            r.set("X-Edit", std::to_string(now.version));
            return answer(std::move(r));
        }
        if (p == "/api/block") {
            const std::vector<uint8_t> bytes = standin::fileImage(chosen().snapshot().edit->stored);
            return answer({200, "application/octet-stream", std::string(bytes.begin(), bytes.end()), {}});
        }
        if (p == "/api/plot")
            return plot(answer);
        if (p == "/api/frame")
            return frame(req, answer);
        if (p == "/api/render.png")
            return live->png(shown().version, answer);
        if (p == "/api/turntable" || p == "/api/turntable.webp")
            return turntable->request(req, answer);
        postAction(req, answer);
    }

    void quit() {
        stopping = true;
        {
            std::lock_guard<std::mutex> g(jobsLock);
            jobsWake.notify_all();
        }
        live->stop();
        std::lock_guard<std::mutex> g(quitLock);
        quitting = true;
        quitWake.notify_all();
    }
};

StudioServer::StudioServer(StudioSetup setup, std::string token) : impl_(std::make_unique<Impl>(std::move(token))) {
    impl_->open(std::move(setup));
}

StudioServer::StudioServer(std::string token) : impl_(std::make_unique<Impl>(std::move(token))) {}

void StudioServer::loading(const std::string &phase, double fraction) {
    std::lock_guard<std::mutex> g(impl_->loadingLock);
    impl_->loadingPhase = phase;
    impl_->loadingFraction = fraction;
}

void StudioServer::open(StudioSetup setup) {
    if (impl_->modelOpen)
        throw std::logic_error("the studio's model is open already");
    impl_->open(std::move(setup));
}

StudioServer::~StudioServer() {
    impl_->quit();
    impl_->watch.reset(); // (it may restart the render worker)
    impl_->turntable.reset(); // (its thread asks the render worker, which the others end with)
    for (std::thread *t : {&impl_->worker, &impl_->timer, &impl_->editor})
        if (t->joinable())
            t->join();
    impl_->http->stop();
    if (impl_->setup.sharedMesh >= 0)
        close(impl_->setup.sharedMesh);
}

bool StudioServer::bind(int port, std::string &error) {
    if (!impl_->http->listen(port, error))
        return false;
    impl_->timer = std::thread([this] { impl_->live->expire(); });
    impl_->editor = std::thread([this] { impl_->edits(); });
    impl_->worker = std::thread([this] { impl_->live->run(); });
    return true;
}

int StudioServer::port() const { return impl_->http->port(); }
const std::string &StudioServer::token() const { return impl_->token; }
std::string StudioServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->token;
}
void StudioServer::run() {
    std::unique_lock<std::mutex> g(impl_->quitLock);
    impl_->quitWake.wait(g, [&] { return impl_->quitting; });
}
void StudioServer::stop() { impl_->quit(); }

} // namespace tool
