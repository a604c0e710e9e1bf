// halorim studio's snapshot slots and split frame through its HTTP interface, against the tool as
// a user starts it: take, name, flip to, apply and drop a snapshot, the bound on the slots, bad
// input (one error, nothing changed), and the split frame's two halves against the frames of
// each side's settings.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/studio/studio_process.h"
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
    // The full frame of the session as it is now (bounded: a minute at most).
    Got fullFrame() {
        const uint64_t version = studio->state()["version"];
        Got got;
        for (int i = 0; i < 60; ++i) {
            auto r = studio->client().Get(studio->q("/api/frame").append("&after=").append(std::to_string(got.id)).c_str());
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

} // namespace
