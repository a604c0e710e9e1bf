// halorim studio's snapshot slots and split frame through its HTTP interface, against the tool as
// a user starts it: take, name, flip to, apply and drop a snapshot, the bound on the slots, bad
// input (one error, nothing changed), the split frame's two halves against the frames of each
// side's settings, and the settings as loaded against halorim render of the files as read.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/studio/studio_process.h"
#include "tests/tool/picture_files.h"
#include "tests/tool/run_tool.h"

namespace {

using nlohmann::json;
using studiotest::Studio;
using tooltest::runTool;
using tooltest::temp;

json valueOf(const json &state, const std::string &name) {
    for (const json &c : state["panel"]["controls"])
        if (c["name"] == name)
            return c["value"];
    return json();
}

// A frame as the page gets it: its headers and the raw pictures after them.
struct Got {
    int status = 0;
    uint64_t id = 0, edit = 0;
    bool full = false;
    std::string split, body;
};

// The full frame of `studio`'s session as it is now (bounded: a minute at most).
Got fullFrameOf(const Studio &studio) {
    const uint64_t version = studio.state()["version"];
    Got got;
    for (int i = 0; i < 60; ++i) {
        auto r = studio.client().Get(studio.q("/api/frame").append("&after=").append(std::to_string(got.id)).c_str());
        if (!r)
            break;
        if (r->status == 204)
            continue;
        got.status = r->status;
        got.id = std::stoull(r->get_header_value("X-Frame"));
        got.edit = std::stoull(r->get_header_value("X-Edit"));
        got.full = r->get_header_value("X-Full") == "1";
        got.split = r->get_header_value("X-Split");
        got.body = r->body;
        if (r->status != 200 || (got.full && got.edit >= version))
            return got;
    }
    return {};
}

// A PNG that halorim render wrote, as a frame carries a picture: width and height as
// little-endian words, then RGB; empty when it cannot be read.
std::string pictureOfPng(const std::string &path) {
    const tooltest::DecodedImage image = tooltest::decodePng(path);
    if (!image.ok)
        return {};
    std::string body(8, '\0');
    for (int i = 0; i < 4; ++i) {
        body[static_cast<size_t>(i)] = static_cast<char>((image.width >> (8 * i)) & 0xFF);
        body[static_cast<size_t>(4 + i)] = static_cast<char>((image.height >> (8 * i)) & 0xFF);
    }
    return body.append(image.rgb.begin(), image.rgb.end());
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        block = temp("studio_snapshot.blk");
        ASSERT_EQ(runTool("block new --showcase " + block).status, 0);
        studio = std::make_unique<Studio>(
            std::vector<std::string>{"--settings", block, "--width", "96", "--height", "64", "--spp", "1"});
        ASSERT_TRUE(studio->up()) << studio->output();
    }
    void TearDown() override {
        studio.reset();
        std::filesystem::remove(block);
    }
    int set(const std::string &control, int value) {
        return studio->act({{"op", "set"}, {"control", control}, {"value", value}}).first;
    }
    Got fullFrame() { return fullFrameOf(*studio); }
    std::string block;
    std::unique_ptr<Studio> studio;
};

TEST_F(SnapshotTest, TakeNameFlipApplyDrop) {
    ASSERT_EQ(set("Width", 45), 200);
    const std::string wide = studio->block();
    auto [took, state] = studio->act({{"op", "snapshot"}, {"name", "  wide  "}});
    ASSERT_EQ(took, 200) << state.dump();
    EXPECT_EQ(state["snapshots"], json::parse(R"([{"slot": 1, "name": "wide"}])"));
    EXPECT_EQ(state["snapshotSlots"], 8);
    EXPECT_EQ(state["changes"], 1) << "a snapshot is no change of the settings";
    ASSERT_EQ(set("Width", 20), 200);

    // Flipped to: the snapshot's panel is shown, nothing is edited meanwhile.
    auto [shown, flipped] = studio->act({{"op", "compare"}, {"on", true}, {"slot", 1}});
    ASSERT_EQ(shown, 200) << flipped.dump();
    EXPECT_EQ(valueOf(flipped, "Width"), 45);
    EXPECT_EQ(flipped["compareSlot"], 1);
    EXPECT_EQ(set("Width", 5), 409);
    EXPECT_EQ(studio->act({{"op", "view"}, {"turn", 10}}).first, 409);
    // From the snapshot straight to the settings as loaded (a slot of null is none), then back to
    // the current ones.
    auto [asLoaded, loadedState] = studio->act({{"op", "compare"}, {"on", true}, {"slot", nullptr}});
    ASSERT_EQ(asLoaded, 200);
    EXPECT_EQ(valueOf(loadedState, "Width"), 30);
    EXPECT_TRUE(loadedState["compareSlot"].is_null());
    auto [back, current] = studio->act({{"op", "compare"}, {"on", false}});
    ASSERT_EQ(back, 200);
    EXPECT_EQ(valueOf(current, "Width"), 20);
    EXPECT_EQ(current["changes"], 2);

    // Renamed; a second one without a name gets one.
    ASSERT_EQ(studio->act({{"op", "rename"}, {"slot", 1}, {"name", "wide look"}}).first, 200);
    auto [second, two] = studio->act({{"op", "snapshot"}});
    ASSERT_EQ(second, 200);
    EXPECT_EQ(two["snapshots"], json::parse(R"([{"slot": 1, "name": "wide look"}, {"slot": 2, "name": "snapshot 2"}])"));

    // Applied: one undoable change to the snapshot's settings, the block it held.
    auto [applied, after] = studio->act({{"op", "apply"}, {"slot", 1}});
    ASSERT_EQ(applied, 200) << after.dump();
    EXPECT_EQ(after["changes"], 3);
    EXPECT_EQ(studio->block(), wide);
    EXPECT_EQ(studio->act({{"op", "apply"}, {"slot", 1}}).first, 409) << "the settings are the snapshot's already";
    ASSERT_EQ(studio->act({{"op", "undo"}}).first, 200);
    EXPECT_EQ(valueOf(studio->state(), "Width"), 20);

    // A snapshot shown, then dropped: the current settings are shown again.
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", true}, {"slot", 2}}).first, 200);
    auto [dropped, left] = studio->act({{"op", "drop"}, {"slot", 2}});
    ASSERT_EQ(dropped, 200);
    EXPECT_FALSE(left["compare"].get<bool>());
    EXPECT_EQ(left["snapshots"].size(), 1u);
    EXPECT_EQ(studio->act({{"op", "compare"}, {"on", true}, {"slot", 2}}).first, 400) << "a dropped number names nothing";

    // The snapshots are the server's: a page that reloads finds them.
    httplib::Client again("127.0.0.1", studio->port());
    auto r = again.Get(studio->q("/api/state").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["snapshots"], left["snapshots"]);
}

TEST_F(SnapshotTest, SlotsAreBoundedAndBadInputChangesNothing) {
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(studio->act({{"op", "snapshot"}, {"name", "look " + std::to_string(i)}}).first, 200) << i;
    auto [full, why] = studio->act({{"op", "snapshot"}});
    EXPECT_EQ(full, 409);
    EXPECT_EQ(why.value("error", ""), "all 8 snapshot slots are taken: drop one first");
    ASSERT_EQ(studio->act({{"op", "split"}, {"on", true}, {"slot", 3}}).first, 200);

    const json before = studio->state();
    const std::string bytes = studio->block();
    struct Case {
        const char *what;
        json action;
        int status;
    } cases[] = {
        {"a slot not there", {{"op", "compare"}, {"on", true}, {"slot", 99}}, 400},
        {"slot 0", {{"op", "compare"}, {"on", true}, {"slot", 0}}, 400},
        {"a negative slot", {{"op", "split"}, {"on", true}, {"slot", -1}}, 400},
        {"a slot as text", {{"op", "drop"}, {"slot", "1"}}, 400},
        {"a fraction of a slot", {{"op", "apply"}, {"slot", 1.5}}, 400},
        {"a drop of no slot", {{"op", "drop"}}, 400},
        {"a drop of a slot not there", {{"op", "drop"}, {"slot", 42}}, 400},
        {"an apply of a slot not there", {{"op", "apply"}, {"slot", 42}}, 400},
        {"a split of a slot not there", {{"op", "split"}, {"on", true}, {"slot", 42}}, 400},
        {"on as text", {{"op", "split"}, {"on", "yes"}}, 400},
        {"a rename without a name", {{"op", "rename"}, {"slot", 1}}, 400},
        {"an empty name", {{"op", "rename"}, {"slot", 1}, {"name", "   "}}, 400},
        {"a name of 41 characters", {{"op", "rename"}, {"slot", 1}, {"name", std::string(41, 'x')}}, 400},
        {"a name with a line break", {{"op", "rename"}, {"slot", 1}, {"name", "a\nb"}}, 400},
        {"a name that is a number", {{"op", "rename"}, {"slot", 1}, {"name", 5}}, 400},
        {"a rename of a slot not there", {{"op", "rename"}, {"slot", 42}, {"name", "x"}}, 400},
        {"a ninth snapshot", {{"op", "snapshot"}, {"name", "nine"}}, 409},
        {"a ninth snapshot with a bad name", {{"op", "snapshot"}, {"name", ""}}, 400},
    };
    for (const Case &c : cases) {
        auto [status, answer] = studio->act(c.action);
        EXPECT_EQ(status, c.status) << c.what << ": " << answer.dump();
        EXPECT_TRUE(answer.contains("error") && answer["error"].is_string()) << c.what;
        const json now = studio->state();
        for (const char *key : {"version", "snapshots", "compare", "compareSlot", "split", "changes"})
            EXPECT_EQ(now[key], before[key]) << c.what << ": " << key;
        EXPECT_EQ(studio->block(), bytes) << c.what;
    }
    // Forty characters of any script are a name.
    const std::string forty = std::string(38, 'y') + "\xc3\xa9\xe2\x82\xac"; // ...é€
    auto [renamed, state] = studio->act({{"op", "rename"}, {"slot", 1}, {"name", forty}});
    EXPECT_EQ(renamed, 200) << state.dump();
    EXPECT_EQ(state["snapshots"][0]["name"], forty);
}

// The split frame carries both halves' pictures: the left the snapshot's full frame (or the
// settings as loaded), the right the current settings', each as that side alone renders it.
TEST_F(SnapshotTest, TheSplitFrameIsBothSidesFrames) {
    ASSERT_EQ(set("Width", 80), 200);
    ASSERT_EQ(studio->act({{"op", "snapshot"}, {"name", "wide"}}).first, 200);
    ASSERT_EQ(set("Width", 10), 200);
    const Got current = fullFrame();
    ASSERT_EQ(current.status, 200);
    EXPECT_EQ(current.split, "");
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", true}, {"slot", 1}}).first, 200);
    const Got snapshot = fullFrame();
    ASSERT_EQ(snapshot.status, 200);
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", true}}).first, 200);
    const Got loaded = fullFrame();
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", false}}).first, 200);
    ASSERT_NE(snapshot.body, current.body) << "the two settings must render apart for the test to say anything";
    ASSERT_NE(loaded.body, current.body);

    auto [on, state] = studio->act({{"op", "split"}, {"on", true}, {"slot", 1}});
    ASSERT_EQ(on, 200) << state.dump();
    EXPECT_EQ(state["split"], json::parse(R"({"slot": 1})"));
    Got split = fullFrame();
    ASSERT_EQ(split.status, 200);
    EXPECT_EQ(split.split, "1");
    EXPECT_EQ(split.body, current.body + snapshot.body) << "the current frame, then the snapshot's";
    // The final frame stays the current settings' alone, as halorim render gives it.
    auto png = studio->client().Get(studio->q("/api/render.png").c_str());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);

    ASSERT_EQ(studio->act({{"op", "split"}, {"on", true}}).first, 200);
    split = fullFrame();
    EXPECT_EQ(split.split, "loaded");
    EXPECT_EQ(split.body, current.body + loaded.body);
    // Holding the compare key shows one whole frame.
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", true}}).first, 200);
    EXPECT_EQ(fullFrame().body, loaded.body);
    ASSERT_EQ(studio->act({{"op", "compare"}, {"on", false}}).first, 200);
    // Dropping the slot a split shows ends the split.
    ASSERT_EQ(studio->act({{"op", "split"}, {"on", true}, {"slot", 1}}).first, 200);
    auto [dropped, after] = studio->act({{"op", "drop"}, {"slot", 1}});
    ASSERT_EQ(dropped, 200);
    EXPECT_TRUE(after["split"].is_null());
    EXPECT_EQ(fullFrame().body, current.body);
}

// The settings as loaded, which the split frame's left half and the compare key show, are what
// halorim render draws of the files as the studio read them, also after a Save changed them: an
// object's surface with no block, or with its block off, without the shader, a mesh's material
// with the block the line gives it without --material, a block file's settings as read.
TEST(SettingsAsLoaded, AreWhatRenderDrawsOfTheFilesAsRead) {
    const std::filesystem::path models = "/usr/share/assimp/models";
    struct Case {
        const char *what;
        std::vector<std::filesystem::path> copied; // into the studio's folder
        std::vector<std::string> args;
        const char *surface; // the one chosen ("": the only session)
        const char *before = ""; // halorim's arguments, run in the folder first
    };
    const Case cases[] = {
        {"an object's surface with no block", {models / "LWO/LWO2/hierarchy.lwo"}, {"hierarchy.lwo"}, "Default"},
        {"an object's surface with its block off",
         {models / "LWO/LWO2/hierarchy.lwo"},
         {"hierarchy.lwo"},
         "Default",
         "object set hierarchy.lwo --surface Default --set Width=80 --disable"},
        {"a mesh's material",
         {models / "OBJ/cube_usemtl.obj", models / "OBJ/cube_usemtl.mtl"},
         {"--mesh", "cube_usemtl.obj", "--turn", "30", "--tilt", "30"},
         "mtl2"},
        {"a block file", {}, {"--settings", "edited.blk"}, ""},
    };
    for (const Case &c : cases)
        for (const std::filesystem::path &f : c.copied)
            if (!std::filesystem::exists(f))
                GTEST_SKIP() << f << " is not installed (assimp-testmodels)";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path dir = temp("studio_as_loaded");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const std::filesystem::path &f : c.copied)
            std::filesystem::copy_file(f, dir / f.filename());
        ASSERT_EQ(runTool("block new --showcase '" + (dir / "edited.blk").string() + "'").status, 0);
        if (*c.before) {
            const auto run = tooltest::runToolIn(dir, c.before);
            ASSERT_EQ(run.status, 0) << run.output;
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--width", "160", "--height", "100"});
        Studio studio(args, {}, true, dir.string());
        ASSERT_TRUE(studio.up()) << studio.output();
        if (*c.surface) {
            ASSERT_EQ(studio.act({{"op", "surface"}, {"name", c.surface}}).first, 200);
        }
        // What halorim render draws of the render line shown, in the studio's folder.
        const auto render = [&](const std::string &png) {
            const std::string line = studio.state()["renderCommand"];
            const auto run = tooltest::runToolIn(dir, line.substr(std::string("halorim ").size()) + " --out " + png);
            EXPECT_EQ(run.status, 0) << run.output;
            return pictureOfPng((dir / png).string());
        };
        EXPECT_TRUE(studio.state()["renderCommandHolds"]);
        const std::string loaded = render("loaded.png");
        ASSERT_FALSE(loaded.empty());

        // A change, then the split against the settings as loaded and the compare key.
        ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 62}}).first, 200);
        const auto checkLoaded = [&](const std::string &when) {
            ASSERT_EQ(studio.act({{"op", "split"}, {"on", true}}).first, 200);
            const Got split = fullFrameOf(studio);
            ASSERT_EQ(split.status, 200);
            EXPECT_EQ(split.split, "loaded");
            ASSERT_GT(split.body.size(), loaded.size());
            const std::string current = split.body.substr(0, split.body.size() - loaded.size());
            EXPECT_TRUE(split.body.substr(current.size()) == loaded)
                << when << ": the split frame's as-loaded half is not what halorim render draws of the files as read";
            EXPECT_FALSE(current == loaded) << when << ": the change does not show on the current half";
            ASSERT_EQ(studio.act({{"op", "split"}, {"on", false}}).first, 200);
            ASSERT_EQ(studio.act({{"op", "compare"}, {"on", true}}).first, 200);
            EXPECT_TRUE(fullFrameOf(studio).body == loaded)
                << when << ": the compare key's frame is not what halorim render draws of the files as read";
            ASSERT_EQ(studio.act({{"op", "compare"}, {"on", false}}).first, 200);
        };
        checkLoaded("before a Save");
        // Saved, the files give the line the current settings; the settings as loaded stay.
        const auto [saved, state] = studio.act({{"op", "save"}});
        ASSERT_EQ(saved, 200) << state.dump();
        EXPECT_TRUE(state["renderCommandHolds"]);
        checkLoaded("after a Save");
        auto png = studio.client().Get(studio.q("/api/render.png").c_str());
        ASSERT_TRUE(png && png->status == 200);
        EXPECT_FALSE(render("saved.png") == loaded);
        std::ifstream in(dir / "saved.png", std::ios::binary);
        EXPECT_TRUE(png->body == std::string(std::istreambuf_iterator<char>(in), {}))
            << "the final frame is not halorim render's PNG";
        std::filesystem::remove_all(dir);
    }
}

} // namespace
