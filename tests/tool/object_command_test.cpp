// halorim object list | show | set | remove as a user runs them on the test-model package's
// objects: what they print, the bytes they write, and one line with status 1 for a file that is
// not a sound object.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;
using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

// These paths are built at run time, in the order they are defined, so kShaderTest, which is
// derived from this one, has to stay below it.
const fs::path kModels = "/usr/share/assimp/models/LWO";
const fs::path kShaderTest = kModels / "LWO2/shader_test";

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper, and the test would go on to read files that are not
// there. It therefore has to come before the first read of a model.
#define SKIP_WITHOUT_MODELS()                                                                                          \
    if (!fs::exists(kShaderTest))                                                                                      \
    GTEST_SKIP() << "the test-model package (assimp-testmodels) is not installed"

using tooltest::bytes;

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement, before the tool is run on the path. Binary mode and the string's own length keep
// NUL bytes and line ends as given.
void write(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Counts newline characters, so a last line without one is not counted. The cast makes the signed
// result of std::count comparable with unsigned constants.
size_t lineCount(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Quotes a path for the shell without escaping anything, so the path must not hold a single quote
// itself.
std::string q(const std::string &path) { return "'" + path + "'"; }

struct ShaderTestObject {
    // Relative to kShaderTest, and reused to name the working copy in the temporary directory.
    const char *file;
    // Held without its indent of four spaces and its newline, which the tests add. The ordinal is
    // the printed escape, a backslash and three characters, not the raw byte.
    const char *line; // how list shows its one shader block
};

// The first entry covers a block that is off and has no data; the other three are on, with data of
// different sizes.
const ShaderTestObject kShaderTestObjects[] = {
    {"CellShader.lwo", "1. \"AH_CelShader\", off, ordinal \"\\x80\", 0 bytes (another server's data, kept as it is)"},
    {"SuperCellShader.lwo",
     "1. \"LW_SuperCelShader\", on, ordinal \"\\x80\", 116 bytes (another server's data, kept as it is)"},
    {"fastFresnel.lwo",
     "1. \"LW_FastFresnel\", on, ordinal \"\\x80\", 56 bytes (another server's data, kept as it is)"},
    {"realFresnel.lwo",
     "1. \"LW_RealFresnel\", on, ordinal \"\\x80\", 12 bytes (another server's data, kept as it is)"},
};

// An LWO2 object of bare surfaces (a name and an empty source each), in the order given.
std::string bareSurfaces(const std::vector<std::string> &names) {
    // IFF data keeps to even lengths: "surface2" with its NUL is 9 bytes and gets one more, while
    // "surface10" with its NUL is 10 and stays as it is.
    auto even = [](std::string t) { return t.size() % 2 ? t + '\0' : t; };
    // Big-endian, as IFF sizes are: 64 becomes 00 00 00 40. The explicit char conversions are
    // needed because a braced list refuses narrowing.
    auto be32 = [](size_t n) {
        return std::string{char(n >> 24 & 0xff), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)};
    };
    std::string body = "LWO2";
    for (const std::string &name : names) {
        // The two NULs are the empty source name and its pad byte. They are built by count because
        // a literal "\0\0" would end at its first NUL.
        const std::string data = even(name + '\0') + std::string(2, '\0');
        body += "SURF" + be32(data.size()) + data;
    }
    // The FORM size counts the type "LWO2" and the chunks but not the 8 bytes of its own header.
    // Three surfaces of 12 data bytes each give 4 + 3 * 20 = 64, in a file of 72 bytes.
    return "FORM" + be32(body.size()) + body;
}

// Every list of surfaces reads in natural order (surface2 before surface10), whatever the file's.
TEST(ObjectCommand, ListsSurfacesInNaturalOrder) {
    const std::string path = temp("obj_natural.lwo");
    // Both this file order and a plain byte-wise sort put surface10 before surface2, so only a
    // comparison that reads the digits as a number gives the expected lists.
    write(path, bareSurfaces({"surface10", "surface2", "Surface1"}));
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"object list %", "surface \"Surface1\": 0 shader blocks\n  surface \"surface2\": 0 shader blocks\n"
                          "  surface \"surface10\": 0 shader blocks\n"},
        {"object set % --all --set width=0.5 -o " + temp("obj_natural_out.lwo"),
         "surface \"Surface1\": Halorim block added"},
        {"object set % --surface nosuch --set width=0.5",
         "(its surfaces: \"Surface1\", \"surface2\", \"surface10\")"},
    };
    for (const Case &c : cases) {
        std::string args = c.args;
        // The percent sign stands for the quoted path. Each entry must hold one, since replace
        // throws when find returns npos.
        args.replace(args.find('%'), 1, q(path));
        const ToolRun r = runTool(args);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << args << "\n" << r.output;
    }
    // The matching case above checks only the first surface's line; this run checks the order of
    // all three.
    const ToolRun set = runTool("object set " + q(path) + " --all --set width=0.5 -o " + temp("obj_natural_out.lwo"));
    const size_t one = set.output.find("\"Surface1\""), two = set.output.find("\"surface2\""),
                 ten = set.output.find("\"surface10\"");
    // Asserting the last position is enough. A missing name gives npos, the largest size_t, so a
    // missing surface10 would let the comparison with it pass, while a missing Surface1 or
    // surface2 makes one of the comparisons below fail.
    ASSERT_NE(ten, std::string::npos) << set.output;
    EXPECT_LT(one, two);
    EXPECT_LT(two, ten);
    const ToolRun show = runTool("object show " + temp("obj_natural_out.lwo"));
    EXPECT_LT(show.output.find("\"surface2\""), show.output.find("\"surface10\"")) << show.output;
}

TEST(ObjectCommand, ListsTheShaderTestObjects) {
    SKIP_WITHOUT_MODELS();
    for (const ShaderTestObject &c : kShaderTestObjects) {
        const std::string path = (kShaderTest / c.file).string();
        const ToolRun r = runTool("object list " + q(path));
        EXPECT_EQ(r.status, 0) << r.output;
        // The whole output is compared, so an additional line or a changed indent fails too. The
        // path is printed without the quotes that were there for the shell.
        EXPECT_EQ(r.output,
                  path + ": LWO2 object, 1 surface\n  surface \"Default\": 1 shader block\n    " + c.line + "\n");
    }
}

// set → list → show → remove on each shader_test object gives its bytes back, and leaves the
// other maker's block as it was.
TEST(ObjectCommand, SetListShowRemoveGivesBackTheOriginalBytes) {
    SKIP_WITHOUT_MODELS();
    for (const ShaderTestObject &c : kShaderTestObjects) {
        SCOPED_TRACE(c.file);
        const std::string original = bytes(kShaderTest / c.file);
        const std::string path = temp(std::string("obj_") + c.file);
        // Without -o, set and remove rewrite the file they are given, so the test works on a copy
        // of the package's object.
        write(path, original);

        ToolRun r = runTool("object set " + q(path) + " --surface Default --set start=0.5,width=0.25");
        // The steps below need the block in the file, so a failure here ends the test instead of
        // bringing a row of follow-up errors.
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "surface \"Default\": Halorim block added (on, 112 bytes): start=0.5 width=0.25\nwrote " +
                                path + "\n");
        // BLOK 6 + SHDR (6 + ordinal "\x80\x80" padded to 4 + ENAB 8) + FUNC (6 + "Halorim" 8 + 112).
        EXPECT_EQ(bytes(path).size(), original.size() + 6 + 18 + 126);

        r = runTool("object list " + q(path));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("    ") + c.line + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  surface \"Default\": 2 shader blocks\n"), std::string::npos) << r.output;
        // The new ordinal is the existing one with a further \x80, which sorts after it, so the
        // other block stays first. On a surface without blocks the ordinal is a single \x80, as
        // the hierarchy test below shows.
        EXPECT_NE(r.output.find("    2. \"Halorim\", on, ordinal \"\\x80\\x80\", 112 bytes: current layout (220); "
                                "start=0.5 width=0.25\n"),
                  std::string::npos)
            << r.output;

        r = runTool("object show " + q(path) + " --surface Default");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(
            r.output.find(path +
                          ": surface \"Default\", Halorim block (on, 112 bytes, binary form): current layout (220)\n"),
            std::string::npos)
            << r.output;
        EXPECT_NE(
            r.output.find("  5   start                             0.5            0.5   Start                50 %\n"),
            std::string::npos)
            << r.output;
        EXPECT_NE(
            r.output.find("  6   width                            0.25           0.25   Width                25 %\n"),
            std::string::npos)
            << r.output;
        // One row for each of the 28 numbers in a block, which at 112 bytes are four bytes each,
        // and two lines above them.
        EXPECT_EQ(lineCount(r.output), 2u + 28u) << r.output;

        r = runTool("object remove " + q(path) + " --surface Default");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "surface \"Default\": Halorim block removed\nwrote " + path + "\n");
        // Compared inside EXPECT_TRUE so that a failure prints the message and not two binary
        // files.
        EXPECT_TRUE(bytes(path) == original) << "the original bytes did not come back";
    }
}

TEST(ObjectCommand, SetReplacesTurnsOffAndWritesElsewhereWithOut) {
    SKIP_WITHOUT_MODELS();
    const std::string original = bytes(kModels / "LWO2/hierarchy.lwo");
    const std::string in = temp("obj_hier.lwo"), out = temp("obj_hier_out.lwo");
    write(in, original);
    // Clears what an earlier run may have left, so the bytes read from this path later come from
    // this run. Removing a missing file is no error.
    fs::remove(out);
    const std::string block = temp("obj_block.blk");
    ASSERT_EQ(runTool("block new " + q(block)).status, 0);

    // Two surfaces at once, to another file: the input stays as it was.
    ToolRun r = runTool("object set " + q(in) + " --surface RedBox --surface Default --settings " + q(block) +
                        " --set width=0.4 --set start=0.1 -o " + q(out));
    ASSERT_EQ(r.status, 0) << r.output;
    // The repeated --set options add up, and the settings print in the table's order, start before
    // width, although width was given first.
    EXPECT_EQ(r.output, "surface \"RedBox\": Halorim block added (on, 112 bytes): start=0.1 width=0.4\n"
                        "surface \"Default\": Halorim block added (on, 112 bytes): start=0.1 width=0.4\nwrote " +
                            out + "\n");
    EXPECT_TRUE(bytes(in) == original);

    // --set alone changes the surface's own block; --disable stores it off; the size stays.
    const size_t size = bytes(out).size();
    // No --settings and no -o here: start=0.1 and width=0.4 must come from the block already
    // stored on RedBox, and the file is rewritten in place.
    r = runTool("object set " + q(out) + " --surface RedBox --set falloff=0.2 --disable");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(
        r.output.find("surface \"RedBox\": Halorim block replaced (off, 112 bytes): start=0.1 width=0.4 falloff=0.2\n"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(bytes(out).size(), size);
    r = runTool("object list " + q(out));
    EXPECT_NE(
        r.output.find("1. \"Halorim\", off, ordinal \"\\x80\", 112 bytes: current layout (220); start=0.1 width=0.4 "
                      "falloff=0.2\n"),
        std::string::npos)
        << r.output;

    // Through a symbolic link the object it names is rewritten; the link stays. (--surface before
    // FILE takes one name, not FILE too.)
    const std::string link = temp("obj_link.lwo");
    // Removes the link itself and not the object it points to. create_symlink throws if the name
    // is already taken.
    fs::remove(link);
    fs::create_symlink(out, link);
    r = runTool("object set --surface BoxOnLayer3 " + q(link) + " --set width=0.2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(link));
    // Read through the real path and not the link, which shows that the change reached the object
    // behind it.
    EXPECT_NE(runTool("object list " + q(out)).output.find("  surface \"BoxOnLayer3\": 1 shader block\n"),
              std::string::npos);

    // --all takes out every block there is, and only the object's own bytes remain.
    r = runTool("object remove " + q(out) + " --all");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(bytes(out) == original);
}

TEST(ObjectCommand, ShowWithoutHalorimBlocksSaysSo) {
    SKIP_WITHOUT_MODELS();
    const std::string path = (kShaderTest / "realFresnel.lwo").string();
    // The object does hold another server's block, which does not count. With no surface named,
    // finding none is an answer with status 0; naming a surface that has none is an error with
    // status 1.
    ToolRun r = runTool("object show " + q(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, path + ": no surface has a Halorim shader block\n");
    r = runTool("object show " + q(path) + " --surface Default");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "halorim: " + path + ": surface \"Default\" has no Halorim shader block\n");
}

TEST(ObjectCommand, LwobObjectsTakeAndGiveBackABlock) {
    SKIP_WITHOUT_MODELS();
    const std::string original = bytes(kModels / "LWOB/sphere_with_mat_gloss_10pc.lwo");
    const std::string path = temp("obj_lwob.lwo");
    write(path, original);
    ToolRun r = runTool("object set " + q(path) + " --all --set width=0.3");
    ASSERT_EQ(r.status, 0) << r.output;
    r = runTool("object list " + q(path));
    // The line has no ordinal, unlike those for LWO2 objects.
    EXPECT_NE(r.output.find(
                  ": LWOB object, 1 surface\n  surface \"Default\": 1 shader block\n    1. \"Halorim\", on, 112 bytes: "
                  "current layout (220); width=0.3\n"),
              std::string::npos)
        << r.output;
    r = runTool("object set " + q(path) + " --all --set width=0.3 --disable");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("an LWOB object has no way to turn a shader off"), std::string::npos) << r.output;
    // This also checks the refusal above: remove succeeds only if the block is still there, and
    // the original bytes come back only if the failed set changed nothing else.
    r = runTool("object remove " + q(path) + " --surface Default");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(bytes(path) == original);
}

// Files that are not sound objects, and bad requests: one line each, the file left alone.
TEST(ObjectCommand, RefusesWithOneLine) {
    SKIP_WITHOUT_MODELS();
    const std::string original = bytes(kShaderTest / "fastFresnel.lwo");
    const std::string good = temp("obj_good.lwo");
    write(good, original);
    const std::string formSize = temp("obj_formsize.lwo");
    // Byte 7 is the low byte of the big-endian FORM size. The file has 864 bytes, so the right
    // size is 856, or 0x358; adding 2 turns 0x58 into 0x5A without a carry and gives the 858 in
    // the message.
    write(formSize, original.substr(0, 7) + char(original[7] + 2) + original.substr(8));
    const std::string subSize = temp("obj_subsize.lwo");
    std::string damaged = original;
    // The size follows the four-byte tag, so +5 is its low byte. It was 72: the padded name, 16,
    // and 56 bytes of data, from 0x26E to the BLOK's end at 0x2B6. With 127 the data would run to
    // 0x2ED.
    damaged[0x268 + 5] = char(0x7f); // FUNC's size, past its BLOK
    write(subSize, damaged);
    struct Case {
        std::string args;
        // 2 is for a command line that is wrong in itself, such as a missing option or an unknown
        // setting; 1 is for a request that fails on the files or on what they hold.
        int status;
        std::string says;
    };
    // Several cases share the same two files, which works because a refused command leaves its
    // input alone. The checks after the loop confirm that for all of them together.
    const Case cases[] = {
        {"object list " + (kModels / "LWO2/boxuv.png").string(), 1,
         "not a readable LWO2/LWOB object file: offset 0x0: not an IFF FORM"},
        {"object list " + (kModels / "LXOB_Modo/CrazyEngine.lxo").string(), 1,
         "offset 0x8: a FORM of type 'LXOB', not an LWO2 or LWOB object"},
        {"object list /dev/null", 1,
         "/dev/null: not a readable LWO2/LWOB object file: offset 0x0: too short for an IFF FORM header (0 bytes)"},
        {"object list /tmp", 1, "/tmp: is a directory, not an object file"},
        {"object list /nonexistent.lwo", 1, "/nonexistent.lwo: no such file"},
        {"object list " + formSize, 1,
         "offset 0x4: the FORM size 858 disagrees with the file's size 864 (it would be 856)"},
        {"object set " + subSize + " --all --set width=0.3", 1,
         "offset 0x268: sub-chunk 'FUNC' of size 127 overruns its BLOK (which ends at 0x2b6)"},
        {"object remove " + subSize + " --all", 1, "offset 0x268: sub-chunk 'FUNC'"},
        {"object set " + good + " --surface Nope --set width=0.3", 1,
         "no surface \"Nope\" (its surfaces: \"Default\")"},
        {"object set " + good + " --set width=0.3", 2, "give either --surface NAME (one or more) or --all"},
        {"object set " + good + " --all --surface Default --set width=0.3", 2, "give either --surface NAME"},
        {"object set " + good + " --all", 2, "give the settings: --settings BLOCK, --set name=value,..., or both"},
        {"object set " + good + " --all --set nosuch=1", 2, "--set nosuch=1: no setting called \"nosuch\""},
        {"object set " + good + " --all --settings /nonexistent.blk", 1, "/nonexistent.blk: no such file"},
        {"object set " + good + " --all --set width=0.3 -o /dev/full", 1,
         "cannot write /dev/full (No space left on device)"},
        {"object set " + good + " --all --set width=0.3 -o /nonexistent/x.lwo", 1, "cannot write /nonexistent/x.lwo"},
        {"object remove " + good + " --surface Default", 1, "surface \"Default\" has no Halorim shader block"},
        {"object remove " + good + " --all", 1, "no surface has a Halorim shader block"},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.args << "\n" << r.output;
    }
    EXPECT_TRUE(bytes(good) == original);
    EXPECT_TRUE(bytes(subSize) == damaged);
}

// A shader_test object cut short at many lengths: list and set refuse each copy with one line
// naming the offset, and set leaves the copy as it was.
TEST(ObjectCommand, TruncatedCopiesAreRefused) {
    SKIP_WITHOUT_MODELS();
    const std::string original = bytes(kShaderTest / "SuperCellShader.lwo");
    const std::string path = temp("obj_cut.lwo");
    // Starts with an empty file and stops short of the full length, which would be a sound object.
    // The odd step makes the cuts alternate between even and odd offsets.
    for (size_t length = 0; length < original.size(); length += 41) {
        const std::string cut = original.substr(0, length);
        write(path, cut);
        // Both commands run on the same copy, list first, so the comparison after this loop covers
        // the two of them.
        for (const char *command : {"object list %", "object set % --all --set width=0.3"}) {
            std::string args = command;
            args.replace(args.find('%'), 1, q(path));
            const ToolRun r = runTool(args);
            EXPECT_EQ(r.status, 1) << length << " " << r.output;
            // The offset's digits are left out because they depend on where the cut fell.
            EXPECT_NE(r.output.find(": not a readable LWO2/LWOB object file: offset 0x"), std::string::npos)
                << r.output;
            EXPECT_EQ(lineCount(r.output), 1u) << r.output;
        }
        EXPECT_TRUE(bytes(path) == cut);
    }
}

} // namespace
