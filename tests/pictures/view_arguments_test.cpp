// renderArguments against render's own options: the words it writes for a view, read back by
// the options addViewOptions gives `halorim render`, make the same view again, and every one of
// those options is one it writes when its value is not the default (an option added to the view
// but not to the render line fails here).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pictures/view_options.h"

namespace {

using pictures::RenderLine;
using pictures::ViewArgs;

struct Case {
    const char *name;
    RenderLine line;
};

RenderLine with(void (*change)(RenderLine &)) {
    RenderLine line;
    change(line);
    return line;
}

const std::vector<Case> &cases() {
    static const std::vector<Case> kCases = {
        {"defaults", {}},
        {"mesh_and_settings", with([](RenderLine &l) {
             l.mesh = "/models/a b.obj";
             l.settings = "it's.blk";
             l.smoothNormals = true;
         })},
        {"up", with([](RenderLine &l) { l.view.up = "z"; })},
        {"turn_tilt", with([](RenderLine &l) {
             l.view.turn = -37.25;
             l.view.tilt = 0.1 + 0.2; // a double %g would round
         })},
        {"fov_zoom_orbit", with([](RenderLine &l) {
             l.view.orbit = true;
             l.view.fov = 5;
             l.view.zoom = 19.999;
         })},
        {"look", with([](RenderLine &l) {
             l.view.background = "#102030";
             l.view.color = "200,180,40";
             l.view.light = "0.5,-0.5,0.7";
         })},
        {"samples_and_size", with([](RenderLine &l) {
             l.view.spp = 9;
             l.view.width = 17;
         })},
        {"scale_sizes", with([](RenderLine &l) { l.view.scaleSizes = 1.0 / 3.0; })},
    };
    return kCases;
}

// Render's view options with --mesh, --settings and --smooth-normals beside them, as
// render_command adds them.
struct RenderOptions {
    CLI::App app{"render"};
    RenderLine parsed;
    RenderOptions() {
        app.add_option("--mesh", parsed.mesh);
        app.add_option("--settings", parsed.settings);
        app.add_flag("--smooth-normals", parsed.smoothNormals);
        pictures::addViewOptions(app, parsed.view, pictures::kImageSizes);
    }
};

bool sameView(const ViewArgs &a, const ViewArgs &b) {
    return a.up == b.up && a.turn == b.turn && a.tilt == b.tilt && a.fov == b.fov && a.zoom == b.zoom &&
           a.background == b.background && a.color == b.color && a.light == b.light && a.scaleSizes == b.scaleSizes &&
           a.spp == b.spp && a.width == b.width && a.height == b.height && a.orbit == b.orbit;
}

TEST(RenderArguments, RenderReadsBackTheSameView) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        RenderOptions render;
        std::vector<std::string> words = pictures::renderArguments(c.line);
        std::vector<std::string> reversed(words.rbegin(), words.rend()); // CLI11 parses from the back
        ASSERT_NO_THROW(render.app.parse(reversed)) << pictures::shellLine(words);
        EXPECT_EQ(render.parsed.mesh, c.line.mesh);
        EXPECT_EQ(render.parsed.settings, c.line.settings);
        EXPECT_EQ(render.parsed.smoothNormals, c.line.smoothNormals);
        EXPECT_TRUE(sameView(render.parsed.view, c.line.view)) << pictures::shellLine(words);
    }
}

TEST(RenderArguments, EveryViewOptionOfRenderIsWritten) {
    std::set<std::string> written;
    for (const Case &c : cases())
        for (const std::string &word : pictures::renderArguments(c.line))
            if (word.starts_with("--"))
                written.insert(word);
    RenderOptions render;
    for (const CLI::Option *option : render.app.get_options())
        for (const std::string &name : option->get_lnames()) {
            if (name == "help")
                continue;
            EXPECT_TRUE(written.count("--" + name)) << "--" << name << " is a view option renderArguments never writes";
        }
}

TEST(RenderArguments, ShellLineQuotesWhatTheShellWouldActOn) {
    EXPECT_EQ(pictures::shellLine({"--mesh", "/m/box.obj", "--color", "1,2,3"}), "--mesh /m/box.obj --color 1,2,3");
    EXPECT_EQ(pictures::shellLine({"#102030", "a b", "it's", ""}), "'#102030' 'a b' 'it'\\''s' ''");
}

// The ranges the page and the server take: what checkView accepts at each end and refuses past it.
TEST(RenderArguments, CheckViewHoldsTheExportedRanges) {
    const pictures::ViewRanges &r = pictures::kViewRanges;
    struct Edge {
        void (*set)(ViewArgs &, double);
        double inside, outside;
    };
    const Edge kEdges[] = {
        {[](ViewArgs &v, double x) { v.turn = x; }, r.turn, r.turn * 1.001},
        {[](ViewArgs &v, double x) { v.turn = x; }, -r.turn, -r.turn * 1.001},
        {[](ViewArgs &v, double x) { v.tilt = x; }, r.tiltHi, r.tiltHi + 0.5},
        {[](ViewArgs &v, double x) { v.tilt = x; }, r.tiltLo, r.tiltLo - 0.5},
        {[](ViewArgs &v, double x) { v.fov = x; }, r.fovLo, r.fovLo - 0.5},
        {[](ViewArgs &v, double x) { v.fov = x; }, r.fovHi, r.fovHi + 0.5},
        {[](ViewArgs &v, double x) { v.zoom = x; }, r.zoomLo, r.zoomLo * 0.9},
        {[](ViewArgs &v, double x) { v.zoom = x; }, r.zoomHi, r.zoomHi * 1.1},
    };
    for (const Edge &e : kEdges) {
        ViewArgs in, out;
        e.set(in, e.inside);
        e.set(out, e.outside);
        std::string error;
        EXPECT_TRUE(pictures::checkView(in, pictures::kImageSizes, error)) << error;
        EXPECT_FALSE(pictures::checkView(out, pictures::kImageSizes, error)) << e.outside;
        EXPECT_NE(error.find("out of range"), std::string::npos) << error;
    }
}

} // namespace
