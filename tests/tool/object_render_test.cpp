// halorim render --mesh on LWO objects whose surfaces hold Halorim blocks: the importer reads
// every rewritten object, each surface is shaded with its own block, and a block on one surface
// changes the pixels of that surface only; --material gives a mesh file's materials blocks of
// their own in the same way.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/picture_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models/LWO";

#define SKIP_WITHOUT_MODELS()                                                                                          \
    if (!fs::exists(kModels / "LWO2/hierarchy.lwo"))                                                                   \
    GTEST_SKIP() << "the test-model package (assimp-testmodels) is not installed"

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string &args) {
    ToolRun r;
    if (FILE *p = popen(("'" HALORIM_TOOL "' " + args + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            r.output.append(buf, n);
        const int raw = pclose(p);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return r;
}

// Which pixels differ between two pictures of one size.
std::vector<bool> differing(const tooltest::DecodedImage &a, const tooltest::DecodedImage &b) {
    std::vector<bool> out(a.rgb.size() / 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = !std::equal(a.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i),
                             a.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i + 3),
                             b.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
    return out;
}

class ObjectRender : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halorim_objrender_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string &name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Every LWO2 object of the package takes a block on each surface, and the importer still reads
// it as it read the original: the same triangles, every surface shaded with its own block.
TEST_F(ObjectRender, EveryLwo2ObjectTakesABlockAndRenders) {
    SKIP_WITHOUT_MODELS();
    std::vector<fs::path> objects;
    for (const auto &e : fs::recursive_directory_iterator(kModels / "LWO2"))
        if (e.is_regular_file() && (e.path().extension() == ".lwo" || e.path().filename() == "formatDetection"))
            objects.push_back(e.path());
    std::sort(objects.begin(), objects.end());
    EXPECT_GE(objects.size(), 30u);
    const std::string out = at("set.lwo"), png = at("r.png");
    const std::string small = " --width 48 --height 32 --spp 1 --out '" + png + "'";
    for (const fs::path &object : objects) {
        SCOPED_TRACE(object.string());
        ToolRun r = runTool("object set '" + object.string() + "' --all --set width=0.4 -o '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t surfaces = static_cast<size_t>(std::count(r.output.begin(), r.output.end(), '\n')) - 1;

        const ToolRun before = runTool("render --mesh '" + object.string() + "'" + small);
        ASSERT_EQ(before.status, 0) << before.output;
        r = runTool("render --mesh '" + out + "'" + small);
        ASSERT_EQ(r.status, 0) << r.output;
        // The first line: how many triangles, how big.
        EXPECT_EQ(r.output.substr(r.output.find(':'), r.output.find('\n') - r.output.find(':')),
                  before.output.substr(before.output.find(':'), before.output.find('\n') - before.output.find(':')));
        size_t own = 0, pos = 0;
        while ((pos = r.output.find("\": its own Halorim block (112 bytes, current layout (220))\n", pos)) !=
               std::string::npos)
            ++own, ++pos;
        EXPECT_EQ(own, surfaces) << r.output;
        EXPECT_EQ(r.output.find("without the shader"), std::string::npos) << r.output;
    }
}

// The summary says which settings shaded each surface: its own block when it is on, otherwise
// the settings given, otherwise none.
TEST_F(ObjectRender, SummarySaysWhichSettingsEachSurfaceUsed) {
    SKIP_WITHOUT_MODELS();
    const std::string object = at("summary.lwo"), block = at("given.blk"), png = at("s.png");
    ASSERT_EQ(runTool("object set '" + (kModels / "LWO2/hierarchy.lwo").string() +
                      "' --surface Default --set width=0.3 -o '" + object + "'")
                  .status,
              0);
    ASSERT_EQ(runTool("object set '" + object + "' --surface RedBox --set width=0.3 --disable").status, 0);
    ASSERT_EQ(runTool("block new '" + block + "'").status, 0);
    const std::string small = " --width 32 --height 20 --spp 1 --out '" + png + "'";
    const struct {
        std::string args, boxOnLayer3, redBox;
    } cases[] = {
        {"", "without the shader (it has no Halorim block)", "without the shader (its Halorim block is off)"},
        {" --set width=0.2", "the settings given by --set (it has no Halorim block)",
         "the settings given by --set (its Halorim block is off)"},
        {" --settings '" + block + "'", block + " (it has no Halorim block)", block + " (its Halorim block is off)"},
    };
    for (const auto &c : cases) {
        const ToolRun r = runTool("render --mesh '" + object + "'" + small + c.args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("surface \"BoxOnLayer3\": " + c.boxOnLayer3 + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("surface \"Default\": its own Halorim block (112 bytes, current layout (220))\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("surface \"RedBox\": " + c.redBox + "\n"), std::string::npos) << r.output;
    }
    // A damaged object is refused before any rendering.
    std::string damaged;
    {
        std::ifstream in(object, std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    damaged.resize(damaged.size() - 10);
    std::ofstream(at("cut.lwo"), std::ios::binary) << damaged;
    const ToolRun r = runTool("render --mesh '" + at("cut.lwo") + "'" + small);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.find("halorim: " + at("cut.lwo") +
                            ": not a readable LWO2/LWOB object file: offset 0x4: the FORM size"),
              0u)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

// Rendered three ways (no blocks; a block on one surface; a block on that surface that paints
// all of it), the block changes the picture where that surface is and nowhere else.
TEST_F(ObjectRender, ABlockOnOneSurfaceShowsOnThatSurfaceOnly) {
    SKIP_WITHOUT_MODELS();
    const std::string original = (kModels / "LWO2/hierarchy.lwo").string();
    // Smooth normals everywhere: the object's boxes are flat-shaded, and the outline shows on curves.
    const std::string size = " --width 240 --height 150 --spp 2 --smooth-normals";
    ASSERT_EQ(runTool("render --mesh '" + original + "'" + size + " --out '" + at("plain.png") + "'").status, 0);
    const tooltest::DecodedImage plain = tooltest::decodePng(at("plain.png"));
    ASSERT_EQ(plain.width, 240u);

    const char *outline =
        "edgeColor.r=235,edgeColor.g=70,edgeColor.b=0,start=0,width=0.5,falloff=0.3,channels.Luminosity=1";
    const char *everywhere =
        "edgeColor.r=255,edgeColor.g=0,edgeColor.b=255,start=0,width=1,falloff=0,channels.Luminosity=1";
    for (const char *surface : {"RedBox", "Default"}) {
        SCOPED_TRACE(surface);
        tooltest::DecodedImage pictures[2];
        for (int k = 0; k < 2; ++k) {
            const std::string object = at("one.lwo"), png = at("one.png");
            ToolRun r = runTool("object set '" + original + "' --surface " + surface + " --set " +
                                (k ? everywhere : outline) + " -o '" + object + "'");
            ASSERT_EQ(r.status, 0) << r.output;
            r = runTool("render --mesh '" + object + "'" + size + " --out '" + png + "'");
            ASSERT_EQ(r.status, 0) << r.output;
            EXPECT_NE(r.output.find(std::string("surface \"") + surface + "\": its own Halorim block"),
                      std::string::npos)
                << r.output;
            // mesh, view, 3 surfaces, wrote, figures, times: no warning
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 8) << r.output;
            pictures[k] = tooltest::decodePng(png);
            ASSERT_EQ(pictures[k].rgb.size(), plain.rgb.size());
        }
        const std::vector<bool> changed = differing(pictures[0], plain), where = differing(pictures[1], plain);
        const size_t changedCount = static_cast<size_t>(std::count(changed.begin(), changed.end(), true));
        const size_t whereCount = static_cast<size_t>(std::count(where.begin(), where.end(), true));
        size_t outside = 0;
        for (size_t i = 0; i < changed.size(); ++i)
            outside += changed[i] && !where[i];
        EXPECT_GT(changedCount, 100u); // the outline shows
        EXPECT_LT(changedCount, whereCount); // and is not the whole surface
        EXPECT_EQ(outside, 0u); // nothing changes off the surface
        EXPECT_LT(whereCount, changed.size() / 2); // the surface is not the whole picture
    }
}

// Every surface with a block of its own: --set reaches none of them, which the tool says in one
// line naming them, and --override applies it anyway; sweep follows the same rule.
TEST_F(ObjectRender, SettingsGivenForAnObjectWhoseSurfacesAllHaveBlocks) {
    SKIP_WITHOUT_MODELS();
    const std::string object = at("all.lwo");
    ASSERT_EQ(runTool("object set '" + (kModels / "LWO2/hierarchy.lwo").string() + "' --all --set " +
                      "start=0,width=0.3,falloff=0,lineRoughness=0,fallRoughness=0,channels.Luminosity=1 -o '" +
                      object + "'")
                  .status,
              0);
    const std::string size = " --width 96 --height 64 --spp 1";
    auto render = [&](const std::string &name, const std::string &args, std::string *output) {
        const ToolRun r = runTool("render --mesh '" + object + "'" + size + args + " --out '" + at(name) + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        *output = r.output;
        return tooltest::decodePng(at(name));
    };
    std::string plainOut, setOut, overrideOut;
    const tooltest::DecodedImage plain = render("plain.png", "", &plainOut);
    const tooltest::DecodedImage set = render("set.png", " --set Width=90", &setOut);
    const tooltest::DecodedImage overridden = render("override.png", " --set Width=90 --override", &overrideOut);
    ASSERT_TRUE(plain.ok && set.ok && overridden.ok);
    EXPECT_EQ(plainOut.find("warning"), std::string::npos) << plainOut;
    EXPECT_NE(setOut.find("warning: the settings given by --set applied to no surface: \"BoxOnLayer3\", \"Default\", "
                          "\"RedBox\" kept the file's own Halorim blocks; add --override"),
              std::string::npos)
        << setOut;
    EXPECT_EQ(set.rgb, plain.rgb) << "--set changed nothing, as the line says";
    EXPECT_EQ(overrideOut.find("warning"), std::string::npos) << overrideOut;
    EXPECT_NE(overrideOut.find("(--override: in place of its own Halorim block)"), std::string::npos) << overrideOut;
    EXPECT_NE(overridden.rgb, plain.rgb) << "--override shades with the settings given";

    // sweep: the file's blocks stay unless --override, so without it every tile is the same.
    for (const bool override : {false, true}) {
        SCOPED_TRACE(override ? "--override" : "own blocks");
        const std::string sheet = at(override ? "sweep_override.png" : "sweep.png");
        const ToolRun r =
            runTool("sweep Width=10..90:2 --mesh '" + object + "' --tile-width 64 --tile-height 40 --spp 1" +
                    (override ? " --override" : "") + " --out '" + sheet + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("applied to no surface") != std::string::npos, !override) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), override ? 6 : 7)
            << "one line each, once: " << r.output;
        const tooltest::DecodedImage im = tooltest::decodePng(sheet);
        ASSERT_TRUE(im.ok);
        // The two tiles side by side (6 px apart), compared row by row.
        bool same = true;
        for (uint32_t y = 6; y < 46; ++y)
            same = same && std::equal(im.rgb.begin() + (y * im.width + 6) * 3, im.rgb.begin() + (y * im.width + 70) * 3,
                                      im.rgb.begin() + (y * im.width + 76) * 3);
        EXPECT_EQ(same, !override);
    }
}

// --material: a mesh file's material drawn with its own block changes that material's pixels
// only, two of them the union of both; a material given the block the rest has draws the frame
// of the mesh as one object; the names are the file's, and what is not one is a usage error.
TEST_F(ObjectRender, AMaterialOfAMeshFileTakesABlockOfItsOwn) {
    const fs::path mesh = "/usr/share/assimp/models/OBJ/cube_usemtl.obj"; // materials mtl, mtl2, mtl3
    if (!fs::exists(mesh))
        GTEST_SKIP() << "the test-model package (assimp-testmodels) is not installed";
    const std::string model = " --mesh '" + mesh.string() + "' --width 160 --height 100 --spp 2 --turn 30 --tilt 30";
    // A block that shades the whole of its surface, and the showcase as render scales it to the cube.
    const std::string everywhere = at("everywhere.blk"), showcase = at("showcase.blk");
    ASSERT_EQ(runTool("block new --set edgeColor.r=255,edgeColor.g=0,edgeColor.b=255,start=0,width=1,falloff=0,"
                      "channels.Luminosity=1 '" + everywhere + "'")
                  .status,
              0);
    const ToolRun plainRun = runTool("render" + model + " --out '" + at("plain.png") + "'");
    ASSERT_EQ(plainRun.status, 0) << plainRun.output;
    const size_t factorAt = plainRun.output.find("--scale-sizes ");
    ASSERT_NE(factorAt, std::string::npos) << plainRun.output;
    const std::string factor = plainRun.output.substr(factorAt + 14, plainRun.output.find(' ', factorAt + 14) - factorAt - 14);
    ASSERT_EQ(runTool("block new --showcase --scale-sizes " + factor + " '" + showcase + "'").status, 0);
    const tooltest::DecodedImage plain = tooltest::decodePng(at("plain.png"));
    ASSERT_TRUE(plain.ok);

    auto render = [&](const std::string &name, const std::string &args) {
        const ToolRun r = runTool("render" + model + args + " --out '" + at(name) + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        return std::make_pair(tooltest::decodePng(at(name)), r.output);
    };
    const auto [two, twoOut] = render("two.png", " --material mtl2='" + everywhere + "'");
    const auto [three, threeOut] = render("three.png", " --material 'mtl3=" + everywhere + "'");
    const auto [both, bothOut] =
        render("both.png", " --material mtl2='" + everywhere + "' --material mtl3='" + everywhere + "'");
    ASSERT_TRUE(two.ok && three.ok && both.ok);
    EXPECT_NE(twoOut.find("material \"mtl\": the showcase settings\nmaterial \"mtl2\": " + everywhere +
                          "\nmaterial \"mtl3\": the showcase settings\n"),
              std::string::npos)
        << twoOut;
    const std::vector<bool> inTwo = differing(two, plain), inThree = differing(three, plain),
                            inBoth = differing(both, plain);
    size_t twoCount = 0, threeCount = 0, unionMismatch = 0;
    for (size_t i = 0; i < inTwo.size(); ++i) {
        twoCount += inTwo[i];
        threeCount += inThree[i];
        unionMismatch += inBoth[i] != (inTwo[i] || inThree[i]);
    }
    EXPECT_GT(twoCount, 500u); // a face of the cube at 160x100
    EXPECT_GT(threeCount, 500u);
    EXPECT_LT(twoCount + threeCount, inTwo.size() / 2);
    EXPECT_EQ(unionMismatch, 0u);

    // The rest's block given to a material: the frame of the mesh as one object, bit for bit.
    struct Same {
        const char *label;
        std::string args, single;
    };
    const Same same[] = {
        {"showcase", " --material mtl='" + showcase + "'", ""},
        {"--settings", " --settings '" + everywhere + "' --material mtl2='" + everywhere + "'",
         " --settings '" + everywhere + "'"},
    };
    for (const Same &c : same) {
        SCOPED_TRACE(c.label);
        const auto [split, splitOut] = render("split.png", c.args);
        const auto [whole, wholeOut] = render("whole.png", c.single);
        ASSERT_TRUE(split.ok && whole.ok);
        EXPECT_EQ(split.rgb, whole.rgb);
    }

    struct Refused {
        std::string args;
        int status;
        const char *says;
    };
    const std::string lwo = (kModels / "LWO2/hierarchy.lwo").string();
    const Refused refused[] = {
        {" --material nope='" + everywhere + "'", 2,
         "--material nope: the mesh has no material of that name (its materials: mtl, mtl2, mtl3)"},
        {" --material MTL2='" + everywhere + "'", 2, "no material of that name"}, // names are the file's, case and all
        {" --material mtl2='" + everywhere + "' --material mtl2='" + showcase + "'", 2, "--material mtl2 is given twice"},
        {" --material '=" + everywhere + "'", 2, "give the material and its block as NAME=BLOCK.blk"},
        {" --material mtl2=", 2, "give the material and its block as NAME=BLOCK.blk"},
        {" --material mtl2", 2, "give the material and its block as NAME=BLOCK.blk"},
        {" --material mtl2='" + at("missing.blk") + "'", 1, "missing.blk: no such file"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.args);
        const ToolRun r = runTool("render" + model + c.args + " --out '" + at("refused.png") + "'");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(at("refused.png")));
    }
    // A material whose name is no UTF-8 (a Danish house in Latin-1) is named as the tool prints it.
    const fs::path house = "/usr/share/assimp/models/OBJ/regr01.obj";
    if (fs::exists(house)) {
        const ToolRun r = runTool("render --mesh '" + house.string() + "' --width 64 --height 40 --spp 1 --material "
                                  "'Terraind\\xE6k=" + everywhere + "' --out '" + at("house.png") + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("material \"Terraind\\xE6k\": " + everywhere + "\n"), std::string::npos) << r.output;
    }
    const ToolRun noMesh = runTool("render --material mtl2='" + everywhere + "' --out '" + at("refused.png") + "'");
    EXPECT_EQ(noMesh.status, 2) << noMesh.output;
    EXPECT_NE(noMesh.output.find("give --mesh"), std::string::npos) << noMesh.output;
    if (fs::exists(lwo)) {
        const ToolRun object = runTool("render --mesh '" + lwo + "' --material Default='" + everywhere + "' --out '" +
                                       at("refused.png") + "'");
        EXPECT_EQ(object.status, 2) << object.output;
        EXPECT_NE(object.output.find("an LWO object's surfaces keep their blocks in the file"), std::string::npos)
            << object.output;
    }
}

} // namespace
