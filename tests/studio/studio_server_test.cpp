// halorim studio's HTTP interface, through cpp-httplib's client, against the tool as a user
// starts it: refusals, every panel action, save/revert/undo, the final frame against halorim
// render, and bad input.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/studio/studio_process.h"
#include "tests/tool/run_tool.h"
#include <tuple>

namespace {

using nlohmann::json;
using studiotest::Studio;
using tooltest::runTool;
using tooltest::temp;

// Binary mode keeps the bytes exact, since callers compare whole blocks, objects and PNG files. A
// file that cannot be opened reads as an empty string rather than an error.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the first control with that name, or null when there is none. The pointer points into
// the state passed in, so with a temporary such as studio->state() it may be used only within the
// same statement; anything kept longer has to be copied out as a json value.
const json *control(const json &state, const std::string &name) {
    for (const json &c : state["panel"]["controls"])
        if (c["name"] == name)
            return &c;
    return nullptr;
}

// Each test gets two copies of one showcase block. The studio edits and saves one, while the other
// stays as it was, so that halorim panel can replay the session's script from the same starting
// point.
class StudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = temp("studio_loaded.blk");
        edited = temp("studio_edited.blk");
        ASSERT_EQ(runTool("block new --showcase " + loaded).status, 0);
        // Without overwrite_existing, copy_file fails when an earlier run left a file at this
        // path.
        std::filesystem::copy_file(loaded, edited, std::filesystem::copy_options::overwrite_existing);
        // The block has to exist before the studio starts, because it is named on the studio's
        // command line.
        studio = std::make_unique<Studio>(std::vector<std::string>{"--settings", edited});
        ASSERT_TRUE(studio->up()) << studio->output();
    }
    // The studio goes first, so its block is not removed under it. This also runs when SetUp
    // stopped early: resetting an empty pointer and removing an absent file are both harmless.
    void TearDown() override {
        studio.reset();
        std::filesystem::remove(loaded);
        std::filesystem::remove(edited);
    }
    // What halorim panel saves for the session's script from the loaded block.
    std::string panelSaves(const std::string &script, bool text = false) {
        const std::string out = temp("studio_expected.blk");
        // The run starts from the loaded copy, not from the edited one, so a save by the studio
        // cannot leak into the expected bytes. The final ok is added here because the studio's
        // script does not hold it; an empty script gives a panel that is only confirmed.
        const auto run = runTool("panel --settings " + loaded + " --out " + temp("studio_panel.png") + " --save " +
                                 out + (text ? " --text" : "") + " --do \"" + script + "; ok\"");
        // A fatal ASSERT needs a void function, so a failed run is only recorded here and the
        // caller goes on to compare whatever was read.
        EXPECT_EQ(run.status, 0) << run.output;
        std::string bytes = readFile(out);
        std::filesystem::remove(out);
        return bytes;
    }
    std::string loaded, edited;
    std::unique_ptr<Studio> studio;
};

TEST_F(StudioTest, RefusesWithoutTokenOrWithAForeignHost) {
    struct Case {
        const char *what, *path, *host;
        bool token;
        int status;
    } cases[] = {
        {"the page without the token", "/", nullptr, false, 403},
        {"the state without the token", "/api/state", nullptr, false, 403},
        {"a frame without the token", "/api/frame", nullptr, false, 403},
        {"the page from a rebound name", "/", "attacker.example", true, 403},
        {"the page from a rebound name and port", "/", "attacker.example:80", true, 403},
        {"127.0.0.1 on another port", "/", "127.0.0.1:1", true, 403},
        {"the page", "/", nullptr, true, 200},
        {"the page as localhost", "/", "localhost", true, 200},
        {"an unknown page", "/nothing", nullptr, true, 404},
    };
    for (const Case &c : cases) {
        httplib::Client client = studio->client();
        httplib::Headers headers;
        if (c.host)
            headers.emplace("Host", c.host);
        std::string path = c.path;
        if (c.token)
            path = studio->q(path);
        auto r = client.Get(path.c_str(), headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << c.what;
    }
    // A wrong token of the right length is refused too.
    std::string wrong = studio->token();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    auto r = studio->client().Get(("/api/state?token=" + wrong).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // The page holds no list of controls; it gets the token back as an HttpOnly, same-site
    // cookie, which alone lets its later requests in, as an Authorization header does.
    auto page = studio->client().Get(studio->q("/").c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("Line Roughness"), std::string::npos);
    const std::string cookie = page->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    const std::string pair = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(pair, "halorim-studio-" + std::to_string(studio->port()) + "=" + studio->token());
    for (const httplib::Headers &h :
         {httplib::Headers{{"Cookie", pair}}, httplib::Headers{{"Authorization", "Bearer " + studio->token()}}}) {
        auto state = studio->client().Get("/api/state", h);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, 200) << h.begin()->first;
    }
    // Every answer says what it is and that other sites may not embed it; the page allows only
    // its own script and style.
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self';"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("unsafe-inline"), std::string::npos);
}

TEST_F(StudioTest, PanelActionsGoThroughTheModulesHooks) {
    json s = studio->state();
    ASSERT_TRUE(control(s, "Width"));
    ASSERT_TRUE(control(s, "Size#1"));
    // The starting value is read, not assumed. If the flag is on, Size#1 starts enabled and the
    // press ghosts it; if it is off, the reverse. After one press, ghosted therefore equals the
    // old roughOn.
    const bool roughOn = (*control(s, "Line Roughness"))["value"] == 1;
    EXPECT_EQ((*control(s, "Size#1"))["ghosted"], !roughOn);

    // A flag's hook ghosts or enables its group.
    auto [status, flag] = studio->act({{"op", "press"}, {"control", "Line Roughness"}});
    ASSERT_EQ(status, 200) << flag.dump();
    EXPECT_EQ((*control(flag, "Size#1"))["ghosted"], roughOn);
    // A second press puts the flag back for the steps that follow.
    studio->act({{"op", "press"}, {"control", "Line Roughness"}});

    // Copy, a change, Paste: the module's Paste brings back what its Copy took.
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 61}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "press"}, {"control", "Copy"}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 20}}).first, 200);
    // This shows that 20 really replaced 61, so the 61 seen after Paste can only have come from
    // what Copy took.
    EXPECT_EQ((*control(studio->state(), "Width"))["value"], 20);
    auto [pasted, afterPaste] = studio->act({{"op", "press"}, {"control", "Paste"}});
    ASSERT_EQ(pasted, 200);
    EXPECT_EQ((*control(afterPaste, "Width"))["value"], 61);

    // A vector, with the module's own check of zero sizes.
    auto [vs, vec] = studio->act({{"op", "set"}, {"control", "Size#2"}, {"value", {0.5, 0, 2}}});
    // A zero size is corrected, not refused: the answer is 200 and the middle 0 comes back as 1,
    // while 0.5 and 2 stay.
    ASSERT_EQ(vs, 200) << vec.dump();
    EXPECT_EQ((*control(vec, "Size#2"))["value"], json({0.5, 1.0, 2.0}));

    // Channels opens the module's sub-panel: nothing changes until its OK.
    const std::string before = studio->block();
    auto [cs, channels] = studio->act({{"op", "press"}, {"control", "Channels"}});
    ASSERT_EQ(cs, 200);
    // The answer to the press describes the sub-panel's controls. The block is read again below to
    // show that opening it stored nothing.
    ASSERT_TRUE(channels.contains("dialog")) << channels.dump();
    EXPECT_EQ(channels["dialog"]["controls"].size(), 7u);
    EXPECT_EQ(studio->block(), before);
    // The second control is flipped from whatever it holds, 1 to 0 or otherwise to 1, so the block
    // has to differ afterwards.
    const json diffuse = channels["dialog"]["controls"][1];
    // A visit to the sub-panel is one request: the button that opens it and the list of actions
    // made inside it. The earlier press left nothing open that this depends on.
    auto [ds, ticked] = studio->act(
        {{"op", "dialog"},
         {"opener", "Channels"},
         {"actions", {{{"op", "set"}, {"control", diffuse["name"]}, {"value", diffuse["value"] == 1 ? 0 : 1}}}}});
    ASSERT_EQ(ds, 200) << ticked.dump();
    EXPECT_NE(studio->block(), before);

    // The swatch opens the colour dialog on the current colour; the picker's answer is its answer.
    auto [ks, dialog] = studio->act({{"op", "click"}, {"control", "#1"}});
    ASSERT_EQ(ks, 200);
    ASSERT_TRUE(dialog.contains("colorDialog")) << dialog.dump();
    // The same click with a colour answers the dialog at once. The click after it, again without a
    // colour, has to report 10, 200, 30 as the current colour.
    ASSERT_EQ(studio->act({{"op", "click"}, {"control", "#1"}, {"color", {10, 200, 30}}}).first, 200);
    auto [again, reopened] = studio->act({{"op", "click"}, {"control", "#1"}});
    EXPECT_EQ(reopened["colorDialog"], json({10, 200, 30}));

    // What the studio holds is what halorim panel stores for the same actions.
    const std::string script = studio->state()["script"];
    // The script covers the whole session, sub-panel and colour included, so an action that was
    // recorded wrongly or left out shows up as different bytes.
    EXPECT_EQ(studio->block(), panelSaves(script));
}

TEST_F(StudioTest, SaveRevertUndoRedo) {
    const std::string original = readFile(edited);
    // Copied out of the temporary state, because it is needed again for the compare step much
    // later.
    const json loadedWidth = (*control(studio->state(), "Width"))["value"];
    // The blocks after the first and second change are kept as one and two, so undo and redo can
    // be checked against exact bytes instead of a single control.
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Start"}, {"value", 10}}).first, 200);
    const std::string one = studio->block();
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Falloff"}, {"value", 44}}).first, 200);
    const std::string two = studio->block();
    EXPECT_NE(one, two);
    EXPECT_EQ(readFile(edited), original) << "nothing is written before Save";

    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200);
    EXPECT_EQ(studio->block(), one);
    ASSERT_EQ(studio->act({{"op", "redo"}}).first, 200);
    EXPECT_EQ(studio->block(), two);
    // With nothing left to redo the answer is 409, a conflict with the session's state, not the
    // 400 given for malformed input.
    EXPECT_EQ(studio->act({{"op", "redo"}}).first, 409);

    // A drag is one step: the values of one gesture replace each other.
    for (int v : {50, 55, 60, 65})
        ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", v}, {"gesture", "g1"}}).first, 200);
    // Start, Falloff and the whole drag make 3. Counting each of the four drag values would give
    // 6.
    EXPECT_EQ(studio->state()["changes"], 3);
    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200);
    // One undo goes back to before the drag, not to 60, its last value but one.
    EXPECT_EQ(studio->block(), two);
    // The drag is redone so that Save, and the checks after it, work with a Width of 65.
    ASSERT_EQ(studio->act({{"op", "redo"}}).first, 200);

    auto [ss, saved] = studio->act({{"op", "save"}});
    ASSERT_EQ(ss, 200) << saved.dump();
    EXPECT_EQ(readFile(edited), studio->block());
    // The file must match both what the studio holds and an independent replay from the loaded
    // block, so an error shared by the studio's memory and its save is caught too.
    EXPECT_EQ(readFile(edited), panelSaves(studio->state()["script"]));

    // Compare shows the loaded settings without changing the edit.
    auto [cs, comparing] = studio->act({{"op", "compare"}, {"on", true}});
    ASSERT_EQ(cs, 200);
    EXPECT_EQ((*control(comparing, "Width"))["value"], loadedWidth);
    // If the loaded Width happened to be 65, the check above would pass even with compare showing
    // the edit.
    EXPECT_NE(loadedWidth, 65);
    // While compare is on a change is refused with 409, and the Width of 65 is still there once it
    // is off.
    EXPECT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 5}}).first, 409);
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", false}}).first, 200);
    EXPECT_EQ((*control(studio->state(), "Width"))["value"], 65);

    ASSERT_EQ(studio->act({{"op", "revert"}}).first, 200);
    EXPECT_EQ(studio->state()["changes"], 0);
    // Revert goes back to the settings loaded at the start, not to the last save, which held a
    // Width of 65. The expected bytes come from a panel that is only confirmed, not from the
    // loaded file itself.
    EXPECT_EQ(studio->block(), panelSaves(""));
    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200) << "revert is undoable";
    EXPECT_EQ((*control(studio->state(), "Width"))["value"], 65);
}

// Save does not lose a change another program made to the block meanwhile: it says so, and a
// second Save replaces it. The render line holds (gives this frame) only while the file holds
// the edit.
TEST_F(StudioTest, SaveOverAnotherProgramsChangeAsksFirst) {
    // At the start the file and the edit agree. The flag turns false with the first unsaved
    // change, stays false through the refused save, and is true again once the file holds the
    // edit.
    EXPECT_TRUE(studio->state()["renderCommandHolds"]);
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 40}}).first, 200);
    EXPECT_FALSE(studio->state()["renderCommandHolds"]);
    // The tool itself plays the other program, writing a different setting to the same file while
    // the studio has an unsaved Width.
    ASSERT_EQ(runTool("block set " + edited + " --set dissolve=0.5").status, 0);
    const std::string theirs = readFile(edited);

    auto [first, refused] = studio->act({{"op", "save"}});
    EXPECT_EQ(first, 409);
    EXPECT_EQ(refused.value("error", ""),
              edited + " was changed by another program since the studio read it; Save again to replace that change");
    // The refused save must leave the other program's bytes exactly as they were.
    EXPECT_EQ(readFile(edited), theirs);
    EXPECT_FALSE(studio->state()["renderCommandHolds"]);

    auto [second, saved] = studio->act({{"op", "save"}});
    ASSERT_EQ(second, 200) << saved.dump();
    // The second save writes the studio's whole block. The two changes are not merged, so the
    // other program's dissolve is replaced.
    EXPECT_EQ(readFile(edited), studio->block());
    EXPECT_TRUE(studio->state()["renderCommandHolds"]);

    // Its own last Save is no other program's change.
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 45}}).first, 200);
    // The studio has to remember the bytes it wrote last. If it compared the file with what it
    // read at the start, its own earlier save would bring a 409 here.
    EXPECT_EQ(studio->act({{"op", "save"}}).first, 200);
}

// httplib's default SO_REUSEPORT let a second studio bind the same port and take half of the
// first one's requests.
TEST(StudioCommand, ASecondStudioOnTheSamePortIsRefused) {
    Studio first({});
    ASSERT_TRUE(first.up()) << first.output();
    // The port is read after up() succeeded, when the first studio is known to be serving on it.
    const std::string port = std::to_string(first.port());
    // (Held to 30 s: a second studio that binds would serve for ever.)
    const auto run = tooltest::runShell("timeout 30 " + std::string(HALORIM_TOOL) + " studio --port " + port + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot listen on 127.0.0.1:" + port + " (in use?)"), std::string::npos) << run.output;
    // The first studio still answers for itself, with its session untouched.
    EXPECT_EQ(first.state()["changes"], 0);
}

TEST_F(StudioTest, FinalFrameIsWhatRenderWrites) {
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 70}}).first, 200);
    // The size the page's render element asks for, as the render line then gives it.
    ASSERT_EQ(studio->act({{"op", "view"}, {"turn", 30}, {"tilt", 20}, {"zoom", 1.25}, {"width", 300}, {"height", 170}})
                  .first,
              200);
    // The key light and background set on the page.
    ASSERT_EQ(studio->act({{"op", "view"}, {"light", {0.3, -0.5, 0.8}}, {"background", {200, 210, 220}}}).first, 200);
    EXPECT_EQ(studio->state()["renderSize"], json::array({300, 170}));
    ASSERT_EQ(studio->act({{"op", "save"}}).first, 200);
    auto frame = studio->client().Get(studio->q("/api/render.png").c_str());
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->status, 200);
    const std::string command = studio->state()["renderCommand"];
    ASSERT_EQ(command.rfind("halorim render ", 0), 0u);
    const std::string ref = temp("studio_render.png");
    EXPECT_NE(command.find("--width 300 --height 170"), std::string::npos) << command;
    EXPECT_NE(command.find("--background 200,210,220 --light 0.3,-0.5,0.8"), std::string::npos) << command;
    const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(frame->body == readFile(ref)) << "the studio's full frame differs from " << command;
    std::filesystem::remove(ref);
}

// The turntable's frames and its WebP are render --turntable's for the settings and view shown,
// at the turntable's size; a change brings the frames of the new settings.
TEST_F(StudioTest, TurntableIsWhatRenderTurntableWrites) {
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 70}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "view"}, {"turn", 30}, {"tilt", 20}, {"width", 300}, {"height", 170}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "save"}}).first, 200);
    const auto get = [&](const std::string &path) { return studio->client().Get(studio->q(path).c_str()); };
    const json s = studio->state();
    EXPECT_EQ(s["turntable"]["size"], json::array({300, 170}));
    const std::string command = s["turntable"]["command"];
    ASSERT_EQ(command.rfind("halorim render ", 0), 0u);
    const std::string folder = temp("studio_turntable"), webp = temp("studio_turntable.webp");
    std::filesystem::remove_all(folder);
    const auto run = runTool(command.substr(std::string("halorim ").size()) + " --turntable 6 --out-dir " + folder +
                             " --animation " + webp);
    ASSERT_EQ(run.status, 0) << run.output;
    for (int frame : {0, 2, 5}) {
        auto r = get("/api/turntable?frames=6&frame=" + std::to_string(frame));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body.substr(0, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(r->get_header_value("X-Edit"), std::to_string(s["version"].get<uint64_t>()));
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", frame);
        EXPECT_TRUE(r->body == readFile(folder + name)) << "turntable frame " << frame << " differs from " << command;
    }
    auto animation = get("/api/turntable.webp?frames=6");
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->status, 200) << animation->body.substr(0, 200);
    EXPECT_EQ(animation->get_header_value("Content-Type"), "image/webp");
    EXPECT_NE(animation->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    EXPECT_TRUE(animation->body == readFile(webp)) << "the studio's WebP differs from " << command << " --animation";

    // A change of the settings: the same frame comes of the new settings.
    const std::string before = get("/api/turntable?frames=6&frame=2")->body;
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 20}}).first, 200);
    auto changed = get("/api/turntable?frames=6&frame=2");
    ASSERT_TRUE(changed && changed->status == 200);
    EXPECT_EQ(changed->get_header_value("X-Edit"), std::to_string(studio->state()["version"].get<uint64_t>()));
    EXPECT_NE(changed->body, before);

    // A view as large as the page may ask for: the turntable keeps its shape at a bounded size.
    ASSERT_EQ(studio->act({{"op", "view"}, {"width", 3840}, {"height", 2160}}).first, 200);
    const json big = studio->state()["turntable"]["size"];
    const int w = big[0], h = big[1];
    EXPECT_LE(w * h, 640 * 480);
    EXPECT_NEAR(static_cast<double>(w) / h, 3840.0 / 2160.0, 0.02);
    EXPECT_NE(studio->state()["turntable"]["command"].get<std::string>().find("--width " + std::to_string(w) + " --height " +
                                                                           std::to_string(h)),
              std::string::npos);

    struct Case {
        const char *path;
        int status;
    } cases[] = {
        {"/api/turntable?frames=3&frame=0", 400},   {"/api/turntable?frames=49&frame=0", 400},
        {"/api/turntable?frames=six&frame=0", 400}, {"/api/turntable?frames=6&frame=6", 400},
        {"/api/turntable?frames=6&frame=-1", 400},  {"/api/turntable?frames=&frame=0", 400},
        {"/api/turntable?frame=24", 400},           {"/api/turntable.webp?frames=1000000", 400},
    };
    for (const Case &c : cases) {
        auto r = get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
        EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << c.path;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(webp);
}

// The look options are render's own, and the render line the studio prints carries them.
TEST(StudioCommand, FinalFrameWithLookOptionsIsWhatRenderWrites) {
    const std::string ref = temp("studio_look.png");
    // No settings file is given and no control is changed, so unlike the test above this one needs
    // no save before the frames are compared.
    Studio studio({"--background", "#102030", "--color", "200,180,40", "--light", "0.5,0.5,0.7", "--spp", "2",
                   "--width", "320", "--height", "240", "--scale-sizes", "2", "--mesh",
                   "/usr/share/assimp/models/OBJ/box.obj"});
    ASSERT_TRUE(studio.up()) << studio.output();
    // The tilt is left out, so the view action also has to accept only some of its values.
    ASSERT_EQ(studio.act({{"op", "view"}, {"turn", -40}, {"zoom", 0.8}}).first, 200);
    auto frame = studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_TRUE(frame && frame->status == 200);
    const std::string command = studio.state()["renderCommand"];
    const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(frame->body == readFile(ref)) << "the studio's full frame differs from " << command;
    std::filesystem::remove(ref);
}

// Smooth normals asked for on the page (the fix of a warning on flat faces seen face-on) are
// made in the render worker from the server's import: the frame is what halorim render
// --smooth-normals writes, for files with normals of their own (with vertex colours, with
// materials) and without; turned off, the frame is the first one again.
TEST(StudioCommand, SmoothNormalsFromThePageAreRendersOwn) {
    const std::string flat = temp("studio_flat_box.obj"), ref = temp("studio_smooth.png");
    {
        std::ofstream out(flat);
        out << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";
    }
    const auto png = [](const Studio &studio) {
        auto r = studio.client().Get(studio.q("/api/render.png").c_str());
        return r && r->status == 200 ? r->body : std::string();
    };
    for (const std::string &mesh : {flat, std::string("/usr/share/assimp/models/OBJ/cube_with_vertexcolors.obj"),
                                   std::string("/usr/share/assimp/models/OBJ/spider.obj"),
                                   std::string("/usr/share/assimp/models/PLY/cube.ply"),
                                   std::string("/usr/share/assimp/models/STL/Spider_binary.stl")}) {
        Studio studio({"--spp", "1", "--width", "160", "--height", "120", "--tilt", "0", "--turn", "20", "--mesh", mesh});
        ASSERT_TRUE(studio.up()) << studio.output();
        const std::string before = png(studio);
        ASSERT_FALSE(before.empty()) << mesh;
        auto [status, state] = studio.act({{"op", "view"}, {"smoothNormals", true}});
        ASSERT_EQ(status, 200) << mesh << ": " << state.dump();
        const std::string command = state["renderCommand"];
        EXPECT_TRUE(state["look"]["smoothNormals"].get<bool>()) << mesh;
        EXPECT_NE(command.find(" --smooth-normals"), std::string::npos) << command;
        const std::string smooth = png(studio);
        const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(!smooth.empty() && smooth == readFile(ref)) << mesh << ": the frame differs from " << command;
        if (mesh == flat) {
            EXPECT_NE(smooth, before) << "the box's flat faces shade apart from its smooth ones";
        }
        auto [off, plain] = studio.act({{"op", "view"}, {"smoothNormals", false}});
        ASSERT_EQ(off, 200);
        EXPECT_EQ(plain["renderCommand"].get<std::string>().find("--smooth-normals"), std::string::npos);
        EXPECT_TRUE(png(studio) == before) << mesh << ": turned off, the first frame again";
    }
    Studio started({"--spp", "1", "--width", "160", "--height", "120", "--smooth-normals", "--mesh", flat});
    ASSERT_TRUE(started.up()) << started.output();
    EXPECT_EQ(started.act({{"op", "view"}, {"smoothNormals", false}}).first, 400) << "no other normals to show";
    EXPECT_EQ(started.act({{"op", "view"}, {"smoothNormals", true}}).first, 200);
    Studio builtIn({"--spp", "1", "--width", "160", "--height", "120"});
    ASSERT_TRUE(builtIn.up()) << builtIn.output();
    EXPECT_EQ(builtIn.act({{"op", "view"}, {"smoothNormals", true}}).first, 400);
    EXPECT_EQ(builtIn.act({{"op", "view"}, {"smoothNormals", "yes"}}).first, 400);
    std::filesystem::remove(flat);
    std::filesystem::remove(ref);
}

// A module that crashes or hangs in its render, its band curve or its panel's replay ends one
// of the server's workers, not the server: the request is told how, and the next one is answered
// by a new worker.
TEST(StudioCommand, AModuleThatCrashesOrHangsLeavesTheServerAnswering) {
    const std::string block = temp("studio_crash.blk"), trap = temp("studio_crash.words");
    ASSERT_EQ(runTool("block new --showcase " + block).status, 0);
    const auto faultIn = [&](const std::string &words) {
        std::ofstream(trap, std::ios::binary | std::ios::trunc) << words;
    };
    faultIn("");
    Studio studio({"--settings", block}, {{"HALORIM_MODULE", CRASHING_MODULE}, {"HALORIM_CRASH_FILE", trap}});
    ASSERT_TRUE(studio.up()) << studio.output();
    const auto get = [&](const char *path) {
        auto r = studio.client().Get(studio.q(path).c_str());
        return r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
    };
    const auto crashed = [](const std::string &body) {
        const json j = json::parse(body, nullptr, false);
        const std::string error = j.is_object() && j.contains("error") ? j["error"].get<std::string>() : body;
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer takes the fault and ends the worker with its own status.
        return error.rfind("the module", 0) == 0 && error.find("worker ended") != std::string::npos;
#else
        return error == "the module crashed: signal 11 (SIGSEGV)";
#endif
    };
    ASSERT_EQ(get("/api/render.png").first, 200);

    // In evaluate: the frame and the band plot of the next change say so; the change itself holds.
    faultIn("evaluate");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 60}}).first, 200);
    auto frame = get("/api/render.png");
    EXPECT_EQ(frame.first, 500);
    EXPECT_TRUE(crashed(frame.second)) << frame.second.substr(0, 200);
    auto plot = get("/api/plot");
    EXPECT_EQ(plot.first, 500);
    EXPECT_TRUE(crashed(plot.second)) << plot.second.substr(0, 200);
    for (const char *path : {"/api/turntable?frames=4&frame=1", "/api/turntable.webp?frames=4"}) {
        auto turntable = get(path);
        EXPECT_EQ(turntable.first, 500) << path;
        EXPECT_TRUE(crashed(turntable.second)) << path << ": " << turntable.second.substr(0, 200);
    }
    ASSERT_TRUE(studio.alive());
    EXPECT_EQ((*control(studio.state(), "Width"))["value"], 60);

    // In the panel's replay (the module's load): the change is refused, nothing else moves.
    faultIn("load");
    const std::string before = studio.block();
    auto [status, answer] = studio.act({{"op", "set"}, {"control", "Width"}, {"value", 30}});
    EXPECT_EQ(status, 400);
    EXPECT_TRUE(crashed(answer.dump())) << answer.dump();
    ASSERT_TRUE(studio.alive());
    EXPECT_EQ((*control(studio.state(), "Width"))["value"], 60);
    EXPECT_EQ(studio.block(), before);

    // The module well again: the next change renders in a new worker.
    faultIn("");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 30}}).first, 200);
    EXPECT_EQ(get("/api/render.png").first, 200);
    EXPECT_EQ(get("/api/plot").first, 200);

    // A render that never returns: a newer change ends that worker, and its frame comes.
    faultIn("hang");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 40}}).first, 200);
    for (int i = 0; i < 600 && !std::filesystem::exists(trap + ".hung"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(trap + ".hung"));
    faultIn("");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 45}}).first, 200);
    EXPECT_EQ(get("/api/render.png").first, 200);
    EXPECT_TRUE(studio.alive());
    std::filesystem::remove(block);
    std::filesystem::remove(trap);
    std::filesystem::remove(trap + ".hung");
}

// The render worker takes the server's import of the mesh, not the file: a worker started again
// after the file was damaged on disk still renders the model the studio opened.
TEST(StudioCommand, TheRenderWorkerTakesTheServersImport) {
    const std::string mesh = temp("studio_shared.obj");
    std::filesystem::copy_file("/usr/share/assimp/models/OBJ/box.obj", mesh,
                               std::filesystem::copy_options::overwrite_existing);
    Studio studio({"--mesh", mesh, "--width", "160", "--height", "100", "--spp", "1"});
    ASSERT_TRUE(studio.up()) << studio.output();
    auto first = studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_TRUE(first && first->status == 200);
    std::ofstream(mesh, std::ios::binary | std::ios::trunc) << "v 1 2\nf 1 9 9\n";
    // End the render worker: the server starts another for the next frame.
    pid_t render = -1;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(studio.pid()) + "/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;)
            if (readFile("/proc/" + std::to_string(child) + "/cmdline").find(std::string("render\0", 7)) !=
                std::string::npos)
                render = child;
    }
    ASSERT_GT(render, 0);
    ASSERT_EQ(kill(render, SIGKILL), 0);
    // The frame of the next change finds the worker gone (and says so); the one after is a new worker's.
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 60}}).first, 200);
    studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 65}}).first, 200);
    auto next = studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << next->body.substr(0, 200);
    EXPECT_EQ(next->body.substr(1, 3), "PNG");
    EXPECT_TRUE(studio.alive());
    std::filesystem::remove(mesh);
}

// A model file that changes on disk is imported again and the render follows it (the frame is
// what render makes of the file now); a file damaged since keeps the model shown, and says why.
TEST(StudioCommand, AModelThatChangesOnDiskIsLoadedAgain) {
    const std::string mesh = temp("studio_reload.obj"), block = temp("studio_reload.blk"), ref = temp("studio_reload.png");
    std::filesystem::copy_file("/usr/share/assimp/models/OBJ/box.obj", mesh,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(runTool("block new --showcase " + block).status, 0);
    Studio studio({"--mesh", mesh, "--settings", block, "--width", "160", "--height", "100", "--spp", "1"});
    ASSERT_TRUE(studio.up()) << studio.output();
    const auto png = [&] {
        auto r = studio.client().Get(studio.q("/api/render.png").c_str());
        return r && r->status == 200 ? r->body : std::string();
    };
    // The state once `done` says so of it (bounded: a minute; a studio gone is no state).
    const auto until = [&](const std::function<bool(const json &)> &done) {
        json s = studio.state();
        for (int i = 0; i < 1200 && !(s.is_object() && s.contains("model") && done(s)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            s = studio.state();
        }
        return s;
    };
    const std::string box = png();
    ASSERT_FALSE(box.empty());
    json s = studio.state();
    EXPECT_EQ(s["model"]["file"], mesh);
    EXPECT_EQ(s["model"]["reloads"], 0);
    const uint64_t before = s["version"];

    // Another model in the file's place, as an editor saves it: written beside it, renamed over it.
    std::filesystem::copy_file("/usr/share/assimp/models/OBJ/spider.obj", mesh + ".new",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(mesh + ".new", mesh);
    s = until([&](const json &j) { return j["model"]["reloads"] == 1 && j["version"].get<uint64_t>() > before; });
    ASSERT_EQ(s["model"]["reloads"], 1) << s["model"].dump();
    EXPECT_FALSE(s["model"]["failed"].get<bool>());
    EXPECT_NE(s["model"]["note"].get<std::string>().find("reloaded " + mesh), std::string::npos) << s["model"].dump();
    const std::string spider = png();
    EXPECT_NE(spider, box);
    const std::string command = s["renderCommand"];
    const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(spider == readFile(ref)) << "the frame after the reload differs from " << command;

    // Damaged: the spider stays, the state says why, and edits still render.
    std::ofstream(mesh, std::ios::binary | std::ios::trunc) << "v 1 2\nf 1 9 9\n";
    s = until([](const json &j) { return j["model"]["failed"] == true; });
    ASSERT_TRUE(s["model"]["failed"].get<bool>()) << s["model"].dump();
    const std::string note = s["model"]["note"];
    EXPECT_NE(note.find("not taken"), std::string::npos) << note;
    EXPECT_NE(note.find("line 1"), std::string::npos) << note;
    EXPECT_EQ(s["model"]["reloads"], 1);
    EXPECT_EQ(png(), spider);
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 60}}).first, 200);
    const std::string edited = png();
    EXPECT_FALSE(edited.empty());
    EXPECT_NE(edited, spider);

    // Damaged with bytes that are no text, which the importer's message quotes: shown escaped,
    // and the state is still JSON.
    std::ofstream(mesh, std::ios::binary | std::ios::trunc) << "v 1 2 3\nf 1 \xa6\xff 3\n";
    s = until([](const json &j) { return j["model"]["note"].get<std::string>().find("vertex index") != std::string::npos; });
    ASSERT_TRUE(s.is_object() && studio.alive()) << s.dump();
    EXPECT_NE(s["model"]["note"].get<std::string>().find("line 2: '\\xA6\\xFF' is not a vertex index"),
              std::string::npos)
        << s["model"].dump();

    // Gone, then put back: the file as it is then is taken.
    std::filesystem::remove(mesh);
    s = until([](const json &j) { return j["model"]["note"].get<std::string>().find("is not there") != std::string::npos; });
    EXPECT_TRUE(s["model"]["failed"].get<bool>()) << s["model"].dump();
    std::filesystem::copy_file("/usr/share/assimp/models/OBJ/box.obj", mesh);
    s = until([](const json &j) { return j["model"]["reloads"] == 2; });
    EXPECT_EQ(s["model"]["reloads"], 2) << s["model"].dump();
    EXPECT_TRUE(studio.alive());
    for (const std::string &f : {mesh, block, ref})
        std::filesystem::remove(f);
}

// Without --settings the render line gives the showcase scaled to the model it names: after a
// reload of another size it no longer gives the frame shown (until Save), and one of the first
// size gives it again.
TEST(StudioCommand, AReloadOfAnotherSizeChangesWhatTheLineWithoutSettingsGives) {
    const std::string mesh = temp("studio_resized.obj"), ref = temp("studio_resized.png");
    const auto cube = [&](double side) {
        std::ofstream out(mesh + ".new", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 8; ++i)
            out << "v " << side * (i & 1) << ' ' << side * (i >> 1 & 1) << ' ' << side * (i >> 2 & 1) << '\n';
        out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
        out.close();
        std::filesystem::rename(mesh + ".new", mesh);
    };
    cube(1.0);
    Studio studio({"--mesh", mesh, "--width", "160", "--height", "100", "--spp", "1"});
    ASSERT_TRUE(studio.up()) << studio.output();
    // The state once it has taken `reloads` imports and says whether the line holds as `holds`
    // (the page is told of the import before the sessions compare with the new line's block).
    const auto until = [&](int reloads, bool holds) {
        json s = studio.state();
        for (int i = 0; i < 1200 && !(s.is_object() && s.contains("model") && s["model"]["reloads"] == reloads &&
                                      s["renderCommandHolds"] == holds);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            s = studio.state();
        }
        return s;
    };
    // Whether the line's render is the frame shown.
    const auto lineGivesFrame = [&](const json &s) {
        auto frame = studio.client().Get(studio.q("/api/render.png").c_str());
        const std::string command = s["renderCommand"];
        const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
        return frame && frame->status == 200 && run.status == 0 && frame->body == readFile(ref);
    };
    json s = studio.state();
    EXPECT_TRUE(s["renderCommandHolds"]);
    EXPECT_TRUE(lineGivesFrame(s));
    cube(40.0);
    s = until(1, false);
    ASSERT_EQ(s["model"]["reloads"], 1) << s["model"].dump();
    EXPECT_FALSE(s["renderCommandHolds"]) << s["renderCommand"];
    EXPECT_FALSE(lineGivesFrame(s));
    cube(1.0);
    s = until(2, true);
    ASSERT_EQ(s["model"]["reloads"], 2) << s["model"].dump();
    EXPECT_TRUE(s["renderCommandHolds"]) << s["renderCommand"];
    EXPECT_TRUE(lineGivesFrame(s));
    for (const std::string &f : {mesh, ref})
        std::filesystem::remove(f);
}

// The address comes before the model is loaded: meanwhile the state says only how far the loading
// is, and the routes that need the model wait for it (503); then the session and its frame come.
TEST(StudioCommand, TheAddressComesFirstAndTheStateSaysHowFarTheLoadingIs) {
    const std::string mesh = temp("studio_loading.obj");
    {
        // A grid of 1M triangles: its import takes far longer than the first request after the address.
        std::ofstream out(mesh, std::ios::binary | std::ios::trunc);
        const int n = 708;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                out << "v " << x << ' ' << y << ' ' << ((x * 7 + y * 3) % 5) * 0.1 << '\n';
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int a = y * (n + 1) + x + 1;
                out << "f " << a << ' ' << a + 1 << ' ' << a + n + 2 << ' ' << a + n + 1 << '\n';
            }
    }
    Studio studio({"--mesh", mesh, "--width", "160", "--height", "100", "--spp", "1"}, {}, false);
    ASSERT_TRUE(studio.up()) << studio.output();
    const json first = studio.state();
    ASSERT_TRUE(first.contains("loading")) << first.dump();
    EXPECT_FALSE(first.contains("panel"));
    EXPECT_TRUE(first["loading"]["phase"].is_string());
    EXPECT_GE(first["loading"]["fraction"].get<double>(), 0.0);
    EXPECT_LE(first["loading"]["fraction"].get<double>(), 1.0);
    auto panel = studio.client().Get(studio.q("/api/panel").c_str());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->status, 503);
    EXPECT_EQ(json::parse(panel->body, nullptr, false).value("error", ""), "the model is still loading");
    json state = first;
    for (int i = 0; i < 6000 && state.contains("loading"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = studio.state();
    }
    ASSERT_TRUE(state.contains("panel")) << state.dump().substr(0, 200);
    auto frame = studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 200) << frame->body.substr(0, 200);
    std::filesystem::remove(mesh);
}

TEST_F(StudioTest, BadInputGetsOneErrorAndChangesNothing) {
    const std::string before = studio->block();
    const std::string file = readFile(edited);
    struct Case {
        const char *what;
        std::string body;
        int status;
    } cases[] = {
        {"garbage", "{{{ not json", 400},
        {"not an object", "[1, 2, 3]", 400},
        {"no op", "{}", 400},
        {"an unknown action", R"({"op": "format-disk"})", 400},
        {"an unknown control", R"({"op": "set", "control": "Nope", "value": 1})", 400},
        {"a value out of range", R"({"op": "set", "control": "Width", "value": 1000})", 400},
        {"a fraction on a slider", R"({"op": "set", "control": "Width", "value": 2.5})", 400},
        {"a string value", R"({"op": "set", "control": "Width", "value": "ten"})", 400},
        {"a control of the wrong kind", R"({"op": "set", "control": 7, "value": 1})", 400},
        {"a vector of two", R"({"op": "set", "control": "Size#1", "value": [1, 2]})", 400},
        {"a button set", R"({"op": "set", "control": "Copy", "value": 1})", 400},
        {"a greyed control", R"({"op": "set", "control": "Bitmap", "value": 0})", 400},
        {"a colour out of range", R"({"op": "click", "control": "#1", "color": [0, 256, 0]})", 400},
        {"a dialog of an ordinary button", R"({"op": "dialog", "opener": "Copy", "actions": []})", 400},
        {"a dialog control that is not there",
         R"({"op": "dialog", "opener": "Channels", "actions": [{"control": "Width", "value": 1}]})", 400},
        {"undo with nothing done", R"({"op": "undo"})", 409},
        {"a view beyond its range", R"({"op": "view", "tilt": 95})", 400},
        {"a frame wider than a 4K screen", R"({"op": "view", "width": 100000, "height": 300})", 400},
        {"a frame of a fraction of a pixel", R"({"op": "view", "width": 300.5})", 400},
        {"a frame of no height", R"({"op": "view", "height": 0})", 400},
        {"a light from nowhere", R"({"op": "view", "light": [0, 0, 0]})", 400},
        {"a light of two numbers", R"({"op": "view", "light": [1, 0]})", 400},
        {"a background beyond 255", R"({"op": "view", "background": [1, 2, 300]})", 400},
        {"a background of fractions", R"({"op": "view", "background": [1.5, 2, 3]})", 400},
        {"a pick with no object file", R"({"op": "pick", "x": 0.5, "y": 0.5})", 400},
        {"a surface with no object file", R"({"op": "surface", "name": "Default"})", 400},
        {"a huge body", std::string(1 << 20, ' '), 413},
    };
    for (const Case &c : cases) {
        auto r = studio->client().Post(studio->q("/api/action").c_str(), c.body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        const json j = json::parse(r->body, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.contains("error") && j["error"].is_string()) << c.what << ": " << r->body;
        EXPECT_EQ(studio->block(), before) << c.what;
    }
    EXPECT_EQ(studio->state()["changes"], 0);

    // Hundreds of changes as fast as they come, from several clients at once.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 75; ++i)
                studio->act({{"op", "set"}, {"control", "Start"}, {"value", (i * 4 + t) % 100}});
        });
    for (std::thread &t : senders)
        t.join();
    EXPECT_TRUE(studio->alive());
    const json s = studio->state();
    EXPECT_EQ(s["changes"], 300);
    EXPECT_EQ(readFile(edited), file) << "nothing saved that the user did not ask for";
    EXPECT_EQ(studio->block(), panelSaves(s["script"]));
}

// A sub-pixel roughness warning's fix: every roughness size times the factor, as one undoable
// change of the panel; a factor render's --scale-sizes would refuse changes nothing.
TEST_F(StudioTest, ScaleSizesIsOneUndoableChange) {
    const json sizes = (*control(studio->state(), "Size#1"))["value"];
    const std::string before = studio->block();
    for (const char *factor : {"0", "-2", "1e9", "\"2\"", "null"}) {
        auto r = studio->client().Post(studio->q("/api/action").c_str(),
                                       std::string(R"({"op": "scale-sizes", "factor": )") + factor + "}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << factor << ": " << r->body;
        EXPECT_EQ(studio->block(), before) << factor;
    }
    auto [status, state] = studio->act({{"op", "scale-sizes"}, {"factor", 4}});
    ASSERT_EQ(status, 200) << state.dump();
    EXPECT_EQ(state["changes"], 1);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ((*control(state, "Size#1"))["value"][i].get<float>(), 4 * sizes[i].get<float>()) << i;
    EXPECT_EQ(studio->block(), panelSaves(state["script"]));
    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200);
    EXPECT_EQ(studio->block(), before);
}

TEST(StudioCommand, ObjectSurfaceSavesThroughTheObjectFile) {
    const std::string object = temp("studio_object.lwo");
    const std::string expected = temp("studio_expected.lwo");
    const std::string block = temp("studio_object.blk");
    std::filesystem::copy_file("/usr/share/assimp/models/LWO/LWO2/sphere_with_gradient.lwo", object,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(object, expected, std::filesystem::copy_options::overwrite_existing);
    std::string script;
    {
        Studio studio({object});
        ASSERT_TRUE(studio.up()) << studio.output();
        const json s = studio.state();
        const std::string surface = s["surface"];
        ASSERT_FALSE(surface.empty());
        ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 55}}).first, 200);
        ASSERT_EQ(studio.act({{"op", "save"}}).first, 200);
        script = studio.state()["script"];
        // The same edit by hand: the panel from the surface's (absent) block, then object set.
        ASSERT_EQ(runTool("block new " + block).status, 0);
        ASSERT_EQ(runTool("panel --settings " + block + " --out " + temp("studio_panel.png") + " --save " + block +
                          " --do \"" + script + "; ok\"")
                      .status,
                  0);
        const auto set = runTool("object set " + expected + " --surface '" + surface + "' --settings " + block);
        ASSERT_EQ(set.status, 0) << set.output;
        // The studio's own Save is no change on disk to import (a few of the watch's looks later).
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        EXPECT_EQ(studio.state()["model"]["reloads"], 0) << studio.state()["model"].dump();
        EXPECT_EQ(studio.state()["model"]["note"], "") << studio.state()["model"].dump();
    }
    EXPECT_TRUE(readFile(object) == readFile(expected)) << "the studio's object differs from object set's";
    std::filesystem::remove(object);
    std::filesystem::remove(expected);
    std::filesystem::remove(block);
}

// A block read in the text form is saved in the text form, as halorim panel --text writes it.
TEST(StudioCommand, SaveKeepsTheTextForm) {
    const std::string loaded = temp("studio_text_loaded.blk"), edited = temp("studio_text.blk");
    const std::string expected = temp("studio_text_expected.blk");
    ASSERT_EQ(runTool("block new --text " + loaded).status, 0);
    std::filesystem::copy_file(loaded, edited, std::filesystem::copy_options::overwrite_existing);
    {
        Studio studio({"--settings", edited});
        ASSERT_TRUE(studio.up()) << studio.output();
        // The studio finds out the form from the file, as no option names it. The save below
        // therefore has to remember it from loading.
        EXPECT_EQ(studio.state()["form"], "text");
        ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 70}}).first, 200);
        ASSERT_EQ(studio.act({{"op", "save"}}).first, 200);
    }
    // The expected file is made from the untouched copy, with --text asked for outright, while the
    // studio was never told.
    ASSERT_EQ(runTool("panel --settings " + loaded + " --out " + temp("studio_panel.png") + " --text --save " +
                      expected + " --do \"set Width 70; ok\"")
                  .status,
              0);
    EXPECT_EQ(readFile(edited), readFile(expected));
    for (const std::string &f : {loaded, edited, expected})
        std::filesystem::remove(f);
}

TEST(StudioCommand, UsageErrors) {
    struct Case {
        const char *args;
        int status;
    } cases[] = {
        // A file not there yet is one Save creates, but only in a folder that is there.
        {"studio --settings /nonexistent-dir/new.blk", 1},
        {"studio --surface Skin", 2},
        {"studio /usr/share/assimp/models/LWO/LWO2/sphere_with_gradient.lwo --settings x.blk", 2},
        {"studio /usr/share/assimp/models/LWO/LWO2/sphere_with_gradient.lwo --surface NoSuch", 2},
        {"studio --port 70000", 2},
        // A mesh of several materials saves each to its own file: a --settings they start from must be there.
        {"studio --mesh /usr/share/assimp/models/OBJ/cube_usemtl.obj --settings /tmp/halorim-no-such-base.blk", 2},
    };
    for (const Case &c : cases) {
        const auto run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find("halorim"), std::string::npos) << c.args;
    }
}

// An object of many surfaces opens them all, listed in natural order (the file keeps surface10
// second), on the first or on the one --surface names.
TEST(StudioCommand, AnObjectsSurfacesAreListedInNaturalOrder) {
    const std::string uv = "/usr/share/assimp/models/LWO/LWO2/uvtest.lwo";
    if (!std::filesystem::exists(uv))
        GTEST_SKIP() << uv << " is not installed";
    json names = json::array();
    for (int i = 1; i <= 16; ++i)
        names.push_back("surface" + std::to_string(i));
    for (const std::string opensOn : {"surface1", "surface10"}) {
        Studio studio(opensOn == "surface1" ? std::vector<std::string>{uv}
                                            : std::vector<std::string>{uv, "--surface", opensOn});
        ASSERT_TRUE(studio.up()) << studio.output();
        const json s = studio.state();
        json listed = json::array();
        for (const json &surface : s["surfaces"])
            listed.push_back(surface["name"]);
        EXPECT_EQ(listed, names);
        EXPECT_EQ(s["surface"], opensOn);
    }
}

// A mesh of several materials: each material has a session of its own, like an object's
// surfaces; one Save writes every changed one to its own block file beside the mesh's stem
// (one there already only on a second Save), and the render line names them with --material.
TEST(StudioMaterials, OneSaveWritesEachChangedMaterialToItsOwnBlockFile) {
    const std::filesystem::path models = "/usr/share/assimp/models/OBJ";
    if (!std::filesystem::exists(models / "cube_usemtl.obj"))
        GTEST_SKIP() << "the test-model package (assimp-testmodels) is not installed";
    const std::filesystem::path dir = temp("studio_materials");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const char *f : {"cube_usemtl.obj", "cube_usemtl.mtl"})
        std::filesystem::copy_file(models / f, dir / f);
    const std::filesystem::path two = dir / "cube_usemtl.mtl2.blk", three = dir / "cube_usemtl.mtl3.blk";
    // Another program's file where mtl3's goes.
    ASSERT_EQ(runTool("block new --showcase '" + three.string() + "'").status, 0);
    const std::string theirs = readFile(three.string());
    // Three faces in view, at a slant: a change of any material shows.
    Studio studio({"--mesh", "cube_usemtl.obj", "--width", "320", "--height", "200", "--turn", "30", "--tilt", "30"}, {},
                  true, dir.string());
    ASSERT_TRUE(studio.up()) << studio.output();
    json s = studio.state();
    EXPECT_EQ(s["surfacesAre"], "materials");
    json names = json::array();
    for (const json &m : s["surfaces"])
        names.push_back(m["name"]);
    EXPECT_EQ(names, json({"mtl", "mtl2", "mtl3"}));
    EXPECT_EQ(s["saveNeedsName"], false);
    EXPECT_EQ(s["saveTo"], "cube_usemtl.mtl.blk");
    EXPECT_TRUE(s["renderCommandHolds"]);
    EXPECT_EQ(s["renderCommand"].get<std::string>().find("--material"), std::string::npos);
    // The frame before any change, and the block render gives every material without a
    // --material: the showcase fitted to the cube.
    const auto plain = tooltest::runToolIn(
        dir, s["renderCommand"].get<std::string>().substr(std::string("halorim ").size()) + " --out plain.png");
    ASSERT_EQ(plain.status, 0) << plain.output;
    const size_t factorAt = plain.output.find("--scale-sizes ") + 14;
    const std::string factor = plain.output.substr(factorAt, plain.output.find(' ', factorAt) - factorAt);
    EXPECT_EQ(studio.act({{"op", "save"}}).first, 409) << "nothing changed, nothing to save";

    const auto choose = [&](const std::string &name) {
        const auto [status, j] = studio.act({{"op", "surface"}, {"name", name}});
        EXPECT_EQ(status, 200) << j.dump();
        EXPECT_EQ(j["surface"], name);
    };
    choose("mtl2");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 62}}).first, 200);
    const std::string twoScript = studio.state()["script"];
    choose("mtl3");
    EXPECT_EQ(studio.state()["changes"], 0) << "mtl3 has a history of its own";
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Start"}, {"value", 0}}).first, 200);
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 100}}).first, 200);
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Falloff"}, {"value", 0}}).first, 200);
    const std::string threeScript = studio.state()["script"];
    EXPECT_EQ(studio.act({{"op", "save"}, {"file", "mine.blk"}}).first, 400) << "the files' names are the studio's";

    // The first Save writes mtl2's new file and stops at mtl3's, which is there already.
    auto [status, j] = studio.act({{"op", "save"}});
    EXPECT_EQ(status, 409) << j.dump();
    EXPECT_NE(j.value("error", std::string()).find("cube_usemtl.mtl3.blk exists; Save again to replace it"),
              std::string::npos)
        << j.dump();
    EXPECT_TRUE(std::filesystem::exists(two));
    EXPECT_TRUE(readFile(three.string()) == theirs) << "a file there already was replaced on the first Save";
    std::tie(status, j) = studio.act({{"op", "save"}});
    ASSERT_EQ(status, 200) << j.dump();
    for (const json &m : j["surfaces"])
        EXPECT_EQ(m["changed"], false) << m.dump();
    EXPECT_TRUE(j["renderCommandHolds"]);
    const std::string command = j["renderCommand"];
    EXPECT_NE(command.find("--mesh cube_usemtl.obj --material mtl2=cube_usemtl.mtl2.blk --material "
                           "mtl3=cube_usemtl.mtl3.blk "),
              std::string::npos)
        << command;

    // Each file is halorim panel's block for the same actions on the showcase fitted to the cube.
    for (const auto &[file, script] : {std::pair{two, twoScript}, std::pair{three, threeScript}}) {
        const std::string block = (dir / "expected.blk").string();
        ASSERT_EQ(runTool("block new --showcase --scale-sizes " + factor + " '" + block + "'").status, 0);
        const auto panel = runTool("panel --settings '" + block + "' --out '" + (dir / "panel.png").string() +
                                   "' --save '" + block + "' --do \"" + script + "; ok\"");
        ASSERT_EQ(panel.status, 0) << panel.output;
        EXPECT_TRUE(readFile(file.string()) == readFile(block)) << file << " differs from halorim panel's";
    }

    // The frame shades each material with its own block, as the render line gives it.
    auto frame = studio.client().Get(studio.q("/api/render.png").c_str());
    ASSERT_TRUE(frame && frame->status == 200);
    const auto run = tooltest::runToolIn(dir, command.substr(std::string("halorim ").size()) + " --out ref.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(frame->body == readFile((dir / "ref.png").string())) << "the studio's full frame differs from " << command;
    EXPECT_FALSE(frame->body == readFile((dir / "plain.png").string())) << "the changes show in the frame";

    // Saved once, a material's file is the studio's: the next Save asks nothing; another
    // program's change of it is kept from the first Save after it.
    choose("mtl2");
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 64}}).first, 200);
    ASSERT_EQ(runTool("block new '" + two.string() + "'").status, 0);
    const std::string changed = readFile(two.string());
    std::tie(status, j) = studio.act({{"op", "save"}});
    EXPECT_EQ(status, 409) << j.dump();
    EXPECT_NE(j.value("error", std::string()).find("changed by another program"), std::string::npos) << j.dump();
    EXPECT_TRUE(readFile(two.string()) == changed);
    EXPECT_EQ(studio.act({{"op", "save"}}).first, 200);
    EXPECT_FALSE(readFile(two.string()) == changed);
    std::filesystem::remove_all(dir);
}

// The whole object: each surface its own session; a frame shades every surface with its own
// block; one Save writes the changed surfaces, and nothing else, into the object file.
class StudioObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kHierarchy))
            GTEST_SKIP() << kHierarchy << " is not installed";
        object = temp("studio_hierarchy.lwo");
        std::filesystem::copy_file(kHierarchy, object, std::filesystem::copy_options::overwrite_existing);
        studio = std::make_unique<Studio>(std::vector<std::string>{object, "--width", "320", "--height", "200"});
        ASSERT_TRUE(studio->up()) << studio->output();
    }
    void TearDown() override {
        studio.reset();
        if (!object.empty())
            std::filesystem::remove(object);
    }
    json choose(const std::string &surface) {
        const auto [status, j] = studio->act({{"op", "surface"}, {"name", surface}});
        EXPECT_EQ(status, 200) << j.dump();
        EXPECT_EQ(j["surface"], surface);
        return j;
    }
    // The full frame of the session as it is now, as the page gets it (raw RGB).
    struct Picture {
        int width = 0, height = 0;
        std::string rgb;
        std::array<int, 3> at(int x, int y) const {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
            return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
        }
    };
    std::optional<Picture> fullFrame() {
        const uint64_t version = studio->state()["version"];
        std::string after = "0";
        for (int i = 0; i < 100; ++i) {
            auto r = studio->client().Get((studio->q("/api/frame") + "&after=" + after).c_str());
            if (!r || (r->status != 200 && r->status != 204))
                return std::nullopt;
            if (r->status == 204)
                continue;
            after = r->get_header_value("X-Frame");
            if (r->get_header_value("X-Full") != "1" || std::stoull(r->get_header_value("X-Edit")) < version ||
                r->body.size() < 8)
                continue;
            const auto word = [&](size_t at) {
                uint32_t v = 0;
                for (int b = 3; b >= 0; --b)
                    v = v << 8 | uint8_t(r->body[at + static_cast<size_t>(b)]);
                return static_cast<int>(v);
            };
            Picture p{word(0), word(4), r->body.substr(8)};
            if (p.rgb.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3)
                return std::nullopt;
            return p;
        }
        return std::nullopt;
    }
    static constexpr const char *kHierarchy = "/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo";
    std::string object;
    std::unique_ptr<Studio> studio;
};

TEST_F(StudioObjectTest, OneSaveWritesTheChangedSurfacesOnly) {
    const std::string original = readFile(object);
    json s = studio->state();
    ASSERT_EQ(s["surfaces"].size(), 3u);
    EXPECT_EQ(s["surface"], "BoxOnLayer3");
    EXPECT_TRUE(s["renderCommandHolds"]) << "no surface has a block: render shows them all without the shader";
    EXPECT_FALSE(s["unsaved"]);
    EXPECT_EQ(studio->act({{"op", "save"}}).first, 409) << "nothing changed, nothing to save";

    // Two surfaces changed, each in its own history; the view goes with the page.
    choose("RedBox");
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 62}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Start"}, {"value", 15}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "view"}, {"turn", 35}}).first, 200);
    s = choose("Default");
    EXPECT_EQ(s["changes"], 0) << "Default has a history of its own";
    EXPECT_TRUE(s["unsaved"]) << "Save writes RedBox's change while Default is shown";
    EXPECT_EQ(s["view"]["turn"], 35);
    EXPECT_EQ(studio->act({{"op", "undo"}}).first, 409) << "RedBox's change is not Default's to undo";
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Falloff"}, {"value", 40}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 20}}).first, 200);
    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200);
    const std::string defaultScript = studio->state()["script"];
    // The compare key is the chosen surface's, and holds the page on it.
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", true}}).first, 200);
    EXPECT_EQ(studio->act({{"op", "surface"}, {"name", "RedBox"}}).first, 409);
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", false}}).first, 200);
    s = choose("RedBox");
    EXPECT_EQ(s["changes"], 2);
    EXPECT_EQ(s["undoable"], 2);
    const std::string redScript = s["script"];
    std::map<std::string, bool> changed;
    for (const json &surface : s["surfaces"])
        changed[surface["name"]] = surface["changed"];
    EXPECT_EQ(changed, (std::map<std::string, bool>{{"BoxOnLayer3", false}, {"Default", true}, {"RedBox", true}}));
    EXPECT_FALSE(s["renderCommandHolds"]);
    EXPECT_NE(s["block"].get<std::string>().find("no Halorim block yet"), std::string::npos);

    const auto [status, saved] = studio->act({{"op", "save"}});
    ASSERT_EQ(status, 200) << saved.dump();
    EXPECT_EQ(saved["block"], object + ", surface RedBox") << "the header names the surface's block now";
    EXPECT_TRUE(saved["renderCommandHolds"]);
    EXPECT_FALSE(saved["unsaved"]);
    for (const json &surface : saved["surfaces"])
        EXPECT_EQ(surface["changed"], false) << surface.dump();

    // The same edits by hand: halorim panel from a new block, then object set, surface by surface.
    const std::string expected = temp("studio_hierarchy_expected.lwo"), block = temp("studio_hierarchy.blk");
    std::filesystem::copy_file(kHierarchy, expected, std::filesystem::copy_options::overwrite_existing);
    for (const auto &[surface, script] : {std::pair{std::string("Default"), defaultScript}, std::pair{std::string("RedBox"), redScript}}) {
        ASSERT_EQ(runTool("block new " + block).status, 0);
        const auto panel = runTool("panel --settings " + block + " --out " + temp("studio_panel.png") + " --save " +
                                   block + " --do \"" + script + "; ok\"");
        ASSERT_EQ(panel.status, 0) << panel.output;
        const auto set = runTool("object set " + expected + " --surface " + surface + " --settings " + block);
        ASSERT_EQ(set.status, 0) << set.output;
    }
    EXPECT_TRUE(readFile(object) == readFile(expected)) << "the studio's object differs from object set's";
    // Taking the two blocks out again gives the original back, byte for byte: nothing else moved.
    const auto removed = runTool("object remove " + object + " --surface Default --surface RedBox -o " + expected);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_TRUE(readFile(expected) == original) << "the save changed more than the two surfaces' blocks";

    // The frame shades each surface with its own block, as the render line now gives it.
    auto frame = studio->client().Get(studio->q("/api/render.png").c_str());
    ASSERT_TRUE(frame && frame->status == 200);
    const std::string command = studio->state()["renderCommand"];
    const std::string ref = temp("studio_hierarchy.png");
    const auto run = runTool(command.substr(std::string("halorim ").size()) + " --out " + ref);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(frame->body == readFile(ref)) << "the studio's full frame differs from " << command;
    for (const std::string &f : {expected, block, ref})
        std::filesystem::remove(f);
}

// Another program's change of the object file between the studio's load and its Save: a
// change of a surface the studio does not write is kept; one of a surface it writes is not
// replaced on the first Save, and is on the second.
TEST_F(StudioObjectTest, SaveOverAnotherProgramsChangeOfASurfaceAsksFirst) {
    choose("RedBox");
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 62}}).first, 200);
    const std::string script = studio->state()["script"];
    const std::string theirs = temp("studio_hierarchy_theirs.blk");
    ASSERT_EQ(runTool("block new --showcase " + theirs).status, 0);
    for (const char *surface : {"RedBox", "BoxOnLayer3"}) {
        const auto set = runTool("object set " + object + " --surface " + surface + " --settings " + theirs);
        ASSERT_EQ(set.status, 0) << set.output;
    }
    const std::string changed = readFile(object);
    const auto [status, refused] = studio->act({{"op", "save"}});
    EXPECT_EQ(status, 409) << refused.dump();
    EXPECT_NE(refused.value("error", std::string()).find("another program changed the Halorim block of surface RedBox"),
              std::string::npos)
        << refused.dump();
    EXPECT_TRUE(readFile(object) == changed) << "a refused Save wrote the object";
    ASSERT_EQ(studio->act({{"op", "save"}}).first, 200) << "a second Save replaces the other program's change";
    // What the other program left, with RedBox's block as halorim panel stores the studio's actions.
    const std::string expected = temp("studio_hierarchy_expected.lwo"), block = temp("studio_hierarchy.blk");
    std::ofstream(expected, std::ios::binary) << changed;
    ASSERT_EQ(runTool("block new " + block).status, 0);
    ASSERT_EQ(runTool("panel --settings " + block + " --out " + temp("studio_panel.png") + " --save " + block +
                      " --do \"" + script + "; ok\"")
                  .status,
              0);
    ASSERT_EQ(runTool("object set " + expected + " --surface RedBox --settings " + block).status, 0);
    EXPECT_TRUE(readFile(object) == readFile(expected)) << "BoxOnLayer3 lost the other program's block, or RedBox differs";
    // Saved once, the surface is the studio's again: the next Save asks nothing.
    ASSERT_EQ(studio->act({{"op", "set"}, {"control", "Width"}, {"value", 64}}).first, 200);
    EXPECT_EQ(studio->act({{"op", "save"}}).first, 200);
    for (const std::string &f : {theirs, expected, block})
        std::filesystem::remove(f);
}

// A click on the render picks the surface under it: where the pick says RedBox the frame is
// red, where it says nothing the frame is the background; and that surface is then the one shown.
TEST_F(StudioObjectTest, APickChoosesTheSurfaceUnderThePoint) {
    const std::optional<Picture> frame = fullFrame();
    ASSERT_TRUE(frame);
    const std::array<int, 3> background = frame->at(0, 0);
    // What the frame shows around a pixel: the background, the red box, another surface, or an
    // edge between them (mixed samples: nothing to check there).
    const auto kind = [&](int x, int y) -> std::string {
        std::set<std::string> seen;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::array<int, 3> c =
                    frame->at(std::clamp(x + dx, 0, frame->width - 1), std::clamp(y + dy, 0, frame->height - 1));
                seen.insert(c == background                 ? "background"
                            : c[0] > 2 * c[1] && c[0] > 2 * c[2] ? "RedBox"
                                                                 : "another");
            }
        return seen.size() == 1 ? *seen.begin() : "edge";
    };
    std::map<std::string, int> picked;
    std::string shown = studio->state()["surface"];
    for (int gy = 1; gy < 16; ++gy)
        for (int gx = 1; gx < 16; ++gx) {
            const int x = gx * frame->width / 16, y = gy * frame->height / 16;
            // The point at the pixel's centre, as the page sends it.
            const auto [status, j] = studio->act({{"op", "pick"},
                                                  {"x", (x + 0.5) / frame->width},
                                                  {"y", (y + 0.5) / frame->height}});
            ASSERT_EQ(status, 200) << j.dump();
            const std::string name = j["picked"].is_null() ? "" : j["picked"].get<std::string>();
            ++picked[name.empty() ? "background" : name];
            if (!name.empty())
                shown = name;
            EXPECT_EQ(j["surface"], shown) << "a pick chooses its surface; the background chooses none";
            const std::string there = kind(x, y);
            if (there == "edge")
                continue;
            const std::string expected = name.empty() ? "background" : name == "RedBox" ? "RedBox" : "another";
            EXPECT_EQ(there, expected) << "pick at pixel " << x << "," << y << " said " << (name.empty() ? "nothing" : name);
        }
    for (const char *surface : {"background", "BoxOnLayer3", "Default", "RedBox"})
        EXPECT_GT(picked[surface], 0) << surface << " was never under a point of the grid";
    // A point that is not one.
    for (const json &bad : {json{{"op", "pick"}, {"x", 1.5}, {"y", 0.5}}, json{{"op", "pick"}, {"x", 0.5}},
                            json{{"op", "surface"}, {"name", "NoSuch"}}, json{{"op", "surface"}}})
        EXPECT_EQ(studio->act(bad).first, 400) << bad.dump();
}

} // namespace
