// The studio's edit history, with a stand-in for the module's panel: what it keeps and refuses.
#include <gtest/gtest.h>

#include "studio/model.h"

namespace {

// A panel that takes every script; `replays` counts the calls.
struct AgreeablePanel {
    int replays = 0;
    tool::Replay operator()(const std::string &, const std::string &, bool) {
        ++replays;
        return tool::Replay();
    }
};

std::string presses(size_t n) {
    std::string script;
    for (size_t i = 0; i < n; ++i)
        script += (i ? "; " : "") + std::string("press Copy");
    return script;
}

// Each change replays every earlier one: past the bound a change is refused without a replay,
// and undo (or a drag step that replaces the last one) makes room again.
TEST(StudioModel, SessionStopsAtItsActionBound) {
    AgreeablePanel panel;
    tool::StudioModel model(std::ref(panel), standin::MemoryStream());
    const size_t step = tool::kMaxSessionActions / 10;
    std::string error;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(model.change(presses(step), error)) << error;
    ASSERT_TRUE(model.change(presses(step), error, "drag"));
    EXPECT_EQ(model.actions(), tool::kMaxSessionActions);

    const int replays = panel.replays;
    EXPECT_FALSE(model.change("press Copy", error));
    EXPECT_EQ(error, "the session holds 10000 panel actions and takes at most 10000: save and start the studio "
                     "again, or undo or revert");
    EXPECT_EQ(panel.replays, replays);
    EXPECT_EQ(model.changes(), 10u);

    // The same drag goes on: its step takes the place of the last one.
    EXPECT_TRUE(model.change(presses(step), error, "drag")) << error;
    EXPECT_EQ(model.changes(), 10u);
    EXPECT_FALSE(model.change(presses(step + 1), error, "drag"));

    ASSERT_TRUE(model.undo(error)) << error;
    EXPECT_TRUE(model.change("press Copy", error)) << error;
    EXPECT_EQ(model.actions(), tool::kMaxSessionActions - step + 1);
}

// Undo and redo go back and forth through whole sessions: drags as one step, revert as one
// step, a new change after undo dropping what could be redone. Each row is the script after
// its operation.
TEST(StudioModel, UndoRedoAndRevertWalkTheSessions) {
    AgreeablePanel panel;
    tool::StudioModel model(std::ref(panel), standin::MemoryStream());
    struct Op {
        const char *what; // "set X", "drag X" (one drag), "undo", "redo", "revert"
        const char *script; // after it
        bool done = true;
    };
    const Op ops[] = {
        {"set A", "A"},
        {"drag W1", "A; W1"},
        {"drag W2", "A; W2"},
        {"drag W3", "A; W3"},
        {"set B", "A; W3; B"},
        {"undo", "A; W3"},
        {"undo", "A"},
        {"redo", "A; W3"},
        {"drag W4", "A; W3; W4"}, // a drag after undo is a change of its own
        {"undo", "A; W3"},
        {"revert", ""},
        {"set C", "C"},
        {"redo", "C", false}, // the new change dropped what could be redone
        {"undo", ""},
        {"undo", "A; W3"}, // back through the revert
        {"undo", "A"},
        {"undo", ""},
        {"undo", "", false},
        {"redo", "A"},
        {"redo", "A; W3"},
        {"redo", ""},
        {"redo", "C"},
        {"redo", "C", false},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.what);
        const std::string what = op.what;
        std::string error;
        bool done = false;
        if (what == "undo")
            done = model.undo(error);
        else if (what == "redo")
            done = model.redo(error);
        else if (what == "revert")
            done = model.revert(error);
        else
            done = model.change(what.substr(what.find(" ") + 1), error, what.rfind("drag", 0) == 0 ? "drag" : "");
        EXPECT_EQ(done, op.done) << error;
        EXPECT_EQ(model.script(), op.script);
    }
}

} // namespace

namespace {

// A worker that dies on cue: undo, redo and revert then fail with its reason and leave the
// session as it was, rather than answering as if nothing were there to take back.
TEST(StudioModel, AFailedReplayIsAFailureOfUndoRedoAndRevert) {
    bool dead = false;
    auto panel = [&](const std::string &, const std::string &, bool) {
        tool::Replay r;
        if (dead)
            r.errors.push_back("the module crashed: signal 11 (SIGSEGV)");
        return r;
    };
    tool::StudioModel model(panel, standin::MemoryStream());
    std::string error;
    ASSERT_TRUE(model.change("press Copy", error)) << error;
    ASSERT_TRUE(model.change("press Paste", error)) << error;
    ASSERT_TRUE(model.undo(error)) << error;
    dead = true;
    for (const char *op : {"undo", "redo", "revert"}) {
        SCOPED_TRACE(op);
        error.clear();
        const std::string what = op;
        const bool done = what == "undo" ? model.undo(error) : what == "redo" ? model.redo(error) : model.revert(error);
        EXPECT_FALSE(done);
        EXPECT_EQ(error, "the module crashed: signal 11 (SIGSEGV)");
        EXPECT_EQ(model.script(), "press Copy");
        EXPECT_EQ(model.undoable(), 1u);
        EXPECT_EQ(model.redoable(), 1u);
    }
}

} // namespace
