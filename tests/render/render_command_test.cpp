// halorim render as a user runs it: the default preview, the turntable, settings from a block
// file, and a single clear line with exit status 1 for every kind of bad input.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The status stays -1 when popen fails or the shell does not exit normally, so neither can pass
// for the 0 or 1 the tests expect.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the tool in `dir` with `args`; stdout and stderr are captured apart.
ToolRun runTool(const fs::path &dir, const std::string &args) {
    // popen gives one pipe, which carries stdout, so stderr goes through a file. Each run in the
    // same directory overwrites it.
    const fs::path errFile = dir / "stderr.txt";
    // The cd makes relative paths in `args` land in `dir`. `args` itself is not quoted: the shell
    // splits it into words, and a caller quotes what must stay together. HALORIM_TOOL has to be a
    // string literal, since it is joined to its neighbours at compile time.
    const std::string command = "cd '" + dir.string() + "' && '" HALORIM_TOOL "' " + args + " 2>'" + errFile.string() + "'";
    ToolRun r;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        // Reading to the end before pclose keeps a tool with much output from blocking on a full
        // pipe.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            r.out.append(buf, n);
        const int raw = pclose(p);
        // pclose returns a wait status, not the exit code, and WEXITSTATUS means something only
        // after WIFEXITED.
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
    // A missing file, or one shorter than 24 bytes, fails the read and also ends here.
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return {0, 0};
    // PNG stores these numbers with the high byte first: 640 is 00 00 02 80, so 2 << 8 | 128.
    // Widening each byte before the shift keeps a high byte of 128 or more from overflowing an
    // int.
    auto be = [&](int i) { return uint32_t{h[i]} << 24 | uint32_t{h[i + 1]} << 16 | uint32_t{h[i + 2]} << 8 | h[i + 3]; };
    return {be(16), be(20)};
}

// A file that cannot be opened gives an empty string, so two missing images compare equal and fail
// an EXPECT_NE.
std::string bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time apart; SetUp still
        // clears the directory, as an id can come round again.
        dir_ = fs::temp_directory_path() /
               ("halorim_render_" + std::to_string(getpid()) + "_" +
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
    // The test does not create `frames`, so the tool has to.
    const ToolRun r = runTool(dir_, "render --turntable 3 --out-dir frames --width 64 --height 40 --spp 1");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *f : {"frame_0000.png", "frame_0001.png", "frame_0002.png"})
        EXPECT_EQ(pngSize(dir_ / "frames" / f), (std::pair<uint32_t, uint32_t>{64, 40})) << f;
    EXPECT_NE(bytes(dir_ / "frames/frame_0000.png"), bytes(dir_ / "frames/frame_0001.png"));
}

TEST_F(RenderCommand, SettingsFileAndSetChangeTheImage) {
    // This writes plain.txt, which runs a and b read, so it must come first. Run b differs from a
    // only in the two assignments, and c takes no settings file.
    ASSERT_EQ(runTool(dir_, "block new --text plain.txt").status, 0);
    const ToolRun a = runTool(dir_, "render --settings plain.txt --width 64 --height 40 --out a.png");
    const ToolRun b = runTool(dir_, "render --settings plain.txt --set 'edgeColor.g=255,Width=0.6' --width 64 --height 40 --out b.png");
    const ToolRun c = runTool(dir_, "render --width 64 --height 40 --out c.png");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(bytes(dir_ / "a.png"), bytes(dir_ / "b.png"));
    EXPECT_NE(bytes(dir_ / "a.png"), bytes(dir_ / "c.png")) << "the default settings file should differ from the showcase";
}

TEST_F(RenderCommand, BadInputIsOneLineAndExitStatusOne) {
    // Each stream is a temporary, closed at the end of its statement, so the content is on disk
    // before the tool starts.
    std::ofstream(dir_ / "garbage.txt") << "12 13 14\n";
    std::ofstream(dir_ / "not_a_module.p") << "not a module\n";
    struct Case {
        const char *args;
        const char *says;
    };
    // `says` is the part of the input the message must name: the file, field or value at fault, or
    // the option that is lacking.
    const Case cases[] = {
        {"render --mesh missing.obj", "missing.obj"},
        {"render --mesh /usr/share/assimp/models/invalid/empty.obj", "empty.obj"},
        {"render --settings missing.blk", "missing.blk"},
        {"render --settings garbage.txt", "garbage.txt"},
        {"--module not_a_module.p render", "not_a_module.p"},
        {"--module nowhere.p render", "nowhere.p"},
        {"render --set noSuchField=1", "noSuchField"},
        {"render --set width=wide", "wide"},
        {"render --turntable 4", "--out-dir"},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(dir_, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        // All cases share one directory, so an image left by one case fails the later ones too.
        EXPECT_FALSE(fs::exists(dir_ / "preview.png")) << c.args;
    }
}

} // namespace
