// halorim render as a user runs it: the default preview, the turntable, settings from a block
// file, and a single clear line with exit status 1 for every kind of bad input.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the tool in `dir` with `args`; stdout and stderr are captured apart.
ToolRun runTool(const fs::path &dir, const std::string &args) {
    const fs::path errFile = dir / "stderr.txt";
    const std::string command =
        "cd '" + dir.string() + "' && '" HALORIM_TOOL "' " + args + " 2>'" + errFile.string() + "'";
    ToolRun r;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            r.out.append(buf, n);
        const int raw = pclose(p);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

// Width and height from a PNG's header, or 0 x 0.
std::pair<uint32_t, uint32_t> pngSize(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char *>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return {0, 0};
    auto be = [&](int i) {
        return uint32_t{h[i]} << 24 | uint32_t{h[i + 1]} << 16 | uint32_t{h[i + 2]} << 8 | h[i + 3];
    };
    return {be(16), be(20)};
}

using tooltest::bytes;

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / ("halorim_render_" + std::to_string(getpid()) + "_" +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(RenderCommand, NoArgumentsWritesThePreviewAndSaysWhere) {
    const ToolRun r = runTool(dir_, "render");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote preview.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("640x400"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("shader calls"), std::string::npos) << r.out;
    EXPECT_EQ(pngSize(dir_ / "preview.png"), (std::pair<uint32_t, uint32_t>{640, 400}));
}

TEST_F(RenderCommand, TurntableWritesEveryFrameAndTheObjectsTurn) {
    const ToolRun r = runTool(dir_, "render --turntable 3 --out-dir frames --width 64 --height 40 --spp 1");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *f : {"frame_0000.png", "frame_0001.png", "frame_0002.png"})
        EXPECT_EQ(pngSize(dir_ / "frames" / f), (std::pair<uint32_t, uint32_t>{64, 40})) << f;
    EXPECT_NE(bytes(dir_ / "frames/frame_0000.png"), bytes(dir_ / "frames/frame_0001.png"));
}

TEST_F(RenderCommand, SettingsFileAndSetChangeTheImage) {
    ASSERT_EQ(runTool(dir_, "block new --text plain.txt").status, 0);
    const ToolRun a = runTool(dir_, "render --settings plain.txt --width 64 --height 40 --out a.png");
    const ToolRun b = runTool(
        dir_, "render --settings plain.txt --set 'edgeColor.g=255,Width=60' --width 64 --height 40 --out b.png");
    const ToolRun c = runTool(dir_, "render --width 64 --height 40 --out c.png");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(bytes(dir_ / "a.png"), bytes(dir_ / "b.png"));
    EXPECT_NE(bytes(dir_ / "a.png"), bytes(dir_ / "c.png"))
        << "the default settings file should differ from the showcase";
}

TEST_F(RenderCommand, BadInputIsOneLineAndExitStatusOne) {
    std::ofstream(dir_ / "garbage.txt") << "12 13 14\n";
    std::ofstream(dir_ / "not_a_module.p") << "not a module\n";
    struct Case {
        const char *args;
        const char *says;
    };
    const Case cases[] = {
        {"render --mesh missing.obj", "missing.obj"},
        {"render --mesh /usr/share/assimp/models/invalid/empty.obj", "empty.obj"},
        {"render --settings missing.blk", "missing.blk"},
        {"render --settings garbage.txt", "garbage.txt"},
        {"--module not_a_module.p render", "not_a_module.p"},
        {"--module nowhere.p render", "nowhere.p"},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(dir_, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "preview.png")) << c.args;
    }
}

size_t lines(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Files left in `dir` whose name has ".tmp" in it: a write that failed half way.
std::vector<std::string> leftovers(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

void writeText(const fs::path &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }

// Mesh files that stop, crash or exhaust an importer: each ends in one line, status 1, no image.
TEST_F(RenderCommand, MeshFilesThatBreakTheImporterEndInOneLine) {
    // A vertex count the file cannot hold: assimp would reserve 800 million vertices; the PLY
    // reader refuses it before taking any memory.
    writeText(dir_ / "huge_count.ply", "ply\nformat ascii 1.0\nelement vertex 800000000\nproperty float x\n"
                                       "property float y\nproperty float z\nend_header\n0 0 0\n");
    // A PLY header cut off in its face element: assimp read it for ever.
    writeText(dir_ / "cut_header.ply", "ply\nformat ascii 1.0\nelement vertex 8\nproperty float32 x\n"
                                       "property float32 y\nproperty float32 z\nelement face 6\n");
    // One polygon of 300000 corners: its ear clipping takes far longer than the limit.
    std::string polygon, corners = "f";
    for (int i = 0; i < 300000; ++i) {
        const double a = 2 * 3.14159265358979 * static_cast<double>(i) / 300000;
        polygon += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
        corners += " " + std::to_string(i + 1);
    }
    writeText(dir_ / "big_polygon.obj", polygon + corners + "\n");
    // Five million faces in 20 MB: the mesh they make needs more than 300 MiB.
    const float corner[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string corners3(reinterpret_cast<const char *>(corner), sizeof corner);
    std::string faces;
    for (int i = 0; i < 5000000; ++i)
        faces += std::string("\x03\x00\x01\x02", 4);
    writeText(dir_ / "many_faces.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                                       "property float y\nproperty float z\nelement face 5000000\n"
                                       "property list uchar uchar vertex_indices\nend_header\n" +
                                           corners3 + faces);
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeText(dir_ / "noise.obj", "v 0 0 0\nf 1 2 3 4 5\n" + noise);
    fs::create_directories(dir_ / "folder.obj");
    struct Case {
        std::string mesh, says, extra;
    };
    std::vector<Case> cases = {
        {"huge_count.ply", "claims 800000000 vertex records, more than the file holds", ""},
        {"cut_header.ply", "the PLY header has no end_header line", "--import-seconds 2"},
        {"big_polygon.obj", "longer than its limit of 2 s", "--import-seconds 2"},
        {"many_faces.ply", "more memory than the import limit", "--import-memory 300"},
        {"noise.obj", "noise.obj: ", ""},
        {"/dev/zero", "/dev/zero: not a regular file", ""},
        {"folder.obj", "folder.obj: is a directory", ""},
    };
    // Files of the test-model package that crash the importer in-process.
    for (const char *crasher :
         {"/usr/share/assimp/models/RAW/WithColor.raw", "/usr/share/assimp/models/OpenGEX/camera.ogex"})
        if (fs::exists(crasher))
            cases.push_back({crasher, "the importer crashed on this file", ""});
    for (const Case &c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        if (c.mesh == "many_faces.ply")
            continue; // no memory limit under the address sanitizer
#endif
        SCOPED_TRACE(c.mesh);
        const ToolRun r = runTool(dir_, "render --mesh '" + c.mesh + "' --width 32 --height 20 " + c.extra);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "preview.png"));
    }
}

// A write that fails says what failed, exits 1, and leaves no part of a picture; an existing
// picture is never half overwritten.
TEST_F(RenderCommand, FailingWritesLeaveTheOldFileWhole) {
    const ToolRun full = runTool(dir_, "render --width 32 --height 20 --out /dev/full");
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_EQ(lines(full.err), 1u) << full.err;
    EXPECT_NE(full.err.find("cannot write /dev/full"), std::string::npos) << full.err;
    EXPECT_EQ(full.out.find("wrote"), std::string::npos) << full.out;

    // A file size limit of a few KiB: the write of a larger picture fails part way, as on a full disk.
    writeText(dir_ / "old.png", "the picture from before");
    const std::string command = "cd '" + dir_.string() +
                                "' && (trap '' XFSZ; ulimit -f 4; '" HALORIM_TOOL
                                "' render --width 200 --height 120 --spp 1 --out old.png) 2>err.txt >/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = bytes(dir_ / "err.txt");
    EXPECT_EQ(lines(err), 1u) << err;
    EXPECT_NE(err.find("cannot write old.png"), std::string::npos) << err;
    EXPECT_EQ(bytes(dir_ / "old.png"), "the picture from before");
    EXPECT_TRUE(leftovers(dir_).empty()) << leftovers(dir_).front();

    // One picture's outputs go together: when a later one cannot be written, the earlier ones
    // keep what they held.
    writeText(dir_ / "read-only.png", "kept");
    fs::permissions(dir_ / "read-only.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        std::string args, says;
    };
    for (const Case &c :
         {Case{"--out old.png --mask /dev/full", "cannot write /dev/full"},
          Case{"--out old.png --out16 old16.png --mask read-only.png", "read-only.png: is read-only"}}) {
        SCOPED_TRACE(c.args);
        writeText(dir_ / "old16.png", "the 16-bit picture from before");
        const ToolRun r = runTool(dir_, "render --width 32 --height 20 --spp 1 " + c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_EQ(bytes(dir_ / "old.png"), "the picture from before");
        EXPECT_EQ(bytes(dir_ / "old16.png"), "the 16-bit picture from before");
        EXPECT_EQ(bytes(dir_ / "read-only.png"), "kept");
        EXPECT_TRUE(leftovers(dir_).empty()) << leftovers(dir_).front();
    }
}

TEST_F(RenderCommand, AnOutputThatIsAnInputIsRefused) {
    writeText(dir_ / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(runTool(dir_, "block new plain.blk").status, 0);
    for (const std::string args :
         {"--mesh tri.obj --out tri.obj", "--mesh tri.obj --out ./tri.obj", "--settings plain.blk --out plain.blk"}) {
        SCOPED_TRACE(args);
        const std::string before = bytes(dir_ / "tri.obj") + bytes(dir_ / "plain.blk");
        const ToolRun r = runTool(dir_, "render --width 16 --height 10 " + args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("would overwrite the"), std::string::npos) << r.err;
        EXPECT_EQ(bytes(dir_ / "tri.obj") + bytes(dir_ / "plain.blk"), before);
    }
}

// Options that cannot go together, or that the parser refuses, are usage errors: status 2.
TEST_F(RenderCommand, UsageErrorsExitTwo) {
    for (const char *args :
         {"render --no-such-option", "render --width 0", "render --turntable 4",
          "render --turntable 2 --out-dir f --out x.png", "render --out-dir f", "", "render extra"}) {
        SCOPED_TRACE(args);
        const ToolRun r = runTool(dir_, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "preview.png"));
    }
    const ToolRun v = runTool(dir_, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("halorim ", 0), 0u) << v.out;
}

TEST_F(RenderCommand, ThreadsAboveTheHardwareAreClampedWithANote) {
    const ToolRun r = runTool(dir_, "render --threads 1024 --width 16 --height 10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: --threads 1024 is more than the"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("on 1024 threads"), std::string::npos) << r.out;
}

// Labels take what the panel shows, field names block values: the same setting both ways gives
// the same picture; a repeated --set adds to the ones before; a vector takes three numbers.
TEST_F(RenderCommand, SetTakesPanelUnitsForLabelsAndBlockValuesForFields) {
    struct Same {
        std::string a, b;
    };
    const Same pairs[] = {
        {"--set Start=20", "--set start=0.2"},
        {"--set 'Line Level=50'", "--set lineLevel=0.25"},
        {"--set 'Line Size=2,2,2'", "--set lineSize.x=2,lineSize.y=2,lineSize.z=2"},
        {"--set 'Line Size=0.5'", "--set lineSize=0.5,0.5,0.5"},
        {"--set Width=50 --set Start=10", "--set Width=50,Start=10"},
        {"--set Width=10 --set Width=50", "--set width=0.5"},
        {"--set edgeColor=0,255,0", "--set edgeColor.r=0,edgeColor.g=255,edgeColor.b=0"},
    };
    int n = 0;
    for (const Same &p : pairs) {
        SCOPED_TRACE(p.a + " vs " + p.b);
        const std::string a = "a" + std::to_string(n) + ".png", b = "b" + std::to_string(n++) + ".png";
        const ToolRun ra = runTool(dir_, "render --width 48 --height 30 --spp 1 " + p.a + " --out " + a);
        const ToolRun rb = runTool(dir_, "render --width 48 --height 30 --spp 1 " + p.b + " --out " + b);
        ASSERT_EQ(ra.status, 0) << ra.err;
        ASSERT_EQ(rb.status, 0) << rb.err;
        EXPECT_EQ(bytes(dir_ / a), bytes(dir_ / b));
    }
    // And the setting does change the picture (the pairs above are not all the default).
    ASSERT_EQ(runTool(dir_, "render --width 48 --height 30 --spp 1 --out plain.png").status, 0);
    EXPECT_NE(bytes(dir_ / "plain.png"), bytes(dir_ / "a0.png"));
}

// A --set the parser refuses is a usage error: status 2, one line, nothing rendered.
TEST_F(RenderCommand, SetRefusesValuesOutOfRangeWithOneLine) {
    struct Case {
        const char *set;
        const char *says;
    };
    const Case cases[] = {
        {"Width=NaN", "not a finite number"},
        {"width=inf", "not a finite number"},
        {"Width=-5", "Width takes 0..100"},
        {"Width=101", "Width takes 0..100"},
        {"width=20", "width takes 0..1"},
        {"Line Level=120", "Line Level takes 0..100"},
        {"edgeColor.r=300", "0..255"},
        {"edgeColor.g=2.5", "0..255"},
        {"gradiate=2", "0 (off) or 1 (on)"},
        {"Line Roughness=0.5", "0 (off) or 1 (on)"},
        {"lineSize.y=0", "not 0"},
        {"Line Size=1,2", "1 or 3 numbers"},
        {"version=3", "layout number"},
        {"Width", "not name=value"},
        {"Width=5,Nonsense=1", "Nonsense"},
        {"noSuchField=1", "no setting called \"noSuchField\""},
        {"width=wide", "\"wide\" is not a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const ToolRun r = runTool(dir_, std::string("render --width 16 --height 10 --set '") + c.set + "'");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "preview.png"));
    }
}

// A file in which no word is a number is no block for any command: each refuses it with the same
// line and status 1, and leaves it as it was.
TEST_F(RenderCommand, AFileWithNoNumberIsRefusedByEveryCommandAlike) {
    writeText(dir_ / "prose.txt", "root:x:0:0:root:/root:/bin/bash\nthis is no settings block\n");
    const std::string lwo = "/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo";
    std::vector<std::string> commands = {
        "block show prose.txt",
        "block convert --to binary prose.txt out.blk",
        "block set prose.txt --set start=0.1",
        "render --width 16 --height 10 --settings prose.txt",
        "plot --csv out.csv --settings prose.txt",
        "sweep width=0..1:2 --tile-width 16 --tile-height 16 --settings prose.txt",
        "panel --settings prose.txt --do ok --save out.blk",
    };
    if (fs::exists(lwo))
        commands.push_back("object set '" + lwo + "' --all --settings prose.txt -o out.lwo");
    for (const std::string &args : commands) {
        const ToolRun r = runTool(dir_, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "halorim: prose.txt: not a settings block (no word of it is a number)\n") << args;
        EXPECT_EQ(bytes(dir_ / "prose.txt"), "root:x:0:0:root:/root:/bin/bash\nthis is no settings block\n");
    }
}

// Each warning about the settings shows once, whether or not a mesh makes the tool work out the
// settings again for its size.
TEST_F(RenderCommand, WarningsAboutTheSettingsShowOnce) {
    writeText(dir_ / "cut.txt", " 220 abc 0 0 0 0.4\n");
    const std::string box = "/usr/share/assimp/models/OBJ/box.obj";
    std::vector<std::string> runs = {"render --width 24 --height 16 --settings cut.txt",
                                     "render --width 24 --height 16 --set Width=0.5"};
    if (fs::exists(box))
        runs.push_back("render --width 24 --height 16 --set Width=0.5 --mesh " + box);
    for (const std::string &args : runs) {
        const ToolRun r = runTool(dir_, args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        std::vector<std::string> seen;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("warning: ")) {
                EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 0) << args << ": twice: " << line;
                seen.push_back(line);
            }
        EXPECT_FALSE(seen.empty()) << args << ": " << r.err;
    }
}

} // namespace
