// Text from outside that reaches the terminal or the parser: control bytes in scripts, file
// names and blocks are shown as \xHH in every message line; a byte-order mark before a text
// block is skipped; a script longer than a panel session runs is refused before it starts.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;

// Quotes an argument for the shell runTool passes it through, whatever bytes it holds.
std::string shellWord(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(HostileText, MessageLinesShowControlBytes) {
    const std::string script = temp("hostile_script.txt");
    std::ofstream(script) << "set \x1b]0;owned\x07 1\n";
    const std::string missing = temp("no\x1b[2Jsuch.blk");
    struct Case {
        const char *what;
        std::string args, says;
    };
    const Case cases[] = {
        {"a script's action", "panel --script " + script, "\\x1B]0"},
        {"a --do action", "panel --do " + shellWord("set Start\x1b[2J 3"), "Start\\x1B[2J"},
        {"a file name", "block show " + shellWord(missing), "no\\x1B[2Jsuch.blk"},
        {"a newline in a name", "block show " + shellWord(temp("a\nhalorim: wrote b")), "a\\x0Ahalorim: wrote b"},
    };
    for (const Case &c : cases) {
        const auto r = runTool(c.args);
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.what << "\n" << r.output;
    }
}

#if HALORIM_WITH_RENDERER
// A render that works names its mesh and its block file in the lines it prints: escaped there
// too (the mesh's line and the warnings printed them raw).
TEST(HostileText, NamesInARendersLinesShowControlBytes) {
    const std::string mesh = temp("hostile\x1b]0;owned\x07\nmesh.obj"), block = temp("hostile\x1b[2J.blk");
    std::ofstream(mesh) << "v -1 -1 0\nv 1 -1 0\nv 0 1 0.5\nv 0 0 -1\nf 1 2 3\nf 1 3 4\nf 2 4 3\nf 1 4 2\n";
    ASSERT_EQ(runTool("block new --showcase " + shellWord(block)).status, 0);
    const std::string object = temp("hostile_object.lwo");
    ASSERT_EQ(runTool("object set /usr/share/assimp/models/LWO/LWO2/hierarchy.lwo --all --set width=0.2 -o " + object)
                  .status,
              0);
    struct Case {
        const char *what;
        std::string args, says;
    };
    const Case cases[] = {
        {"the mesh's line", "--mesh " + shellWord(mesh), "hostile\\x1B]0;owned\\x07\\x0Amesh.obj: 4 triangles"},
        {"a sub-pixel warning", "--settings " + shellWord(block), "warning: Line Size 0.25 of "},
        {"the kept blocks' warning", "--mesh " + object + " --settings " + shellWord(block), "applied to no surface"},
    };
    for (const Case &c : cases) {
        const auto r = runTool("render --width 16 --height 12 --spp 1 --out " + temp("hostile.png") + " " + c.args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << c.what << "\n" << r.output;
    }
}
#endif

TEST(HostileText, ATextBlockAfterAByteOrderMarkReadsAsWithout) {
    const std::string plain = temp("plain.txt"), marked = temp("marked.txt");
    ASSERT_EQ(runTool("block new --text " + plain).status, 0);
    {
        std::ifstream in(plain, std::ios::binary);
        std::ofstream out(marked, std::ios::binary);
        out << "\xEF\xBB\xBF" << in.rdbuf();
    }
    const auto a = runTool("block show " + plain), b = runTool("block show " + marked);
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_EQ(b.status, 0) << b.output;
    EXPECT_NE(b.output.find("text form, 28 numbers"), std::string::npos) << b.output;
    // The same table but for the file's name on the first line.
    EXPECT_EQ(a.output.substr(a.output.find('\n')), b.output.substr(b.output.find('\n')));

    // A mark before bytes that are no text leaves them binary, as they were.
    const std::string binary = temp("marked_binary.blk");
    std::ofstream(binary, std::ios::binary) << std::string("\xEF\xBB\xBF\x00\x43\x5C\x00\x00", 8);
    const auto c = runTool("block show " + binary);
    EXPECT_NE(c.output.find("binary form"), std::string::npos) << c.output;
}

TEST(HostileText, AScriptLongerThanAPanelSessionIsRefusedUnrun) {
    const std::string script = temp("long_script.txt");
    {
        std::ofstream out(script);
        for (int i = 0; i < 100001; ++i)
            out << "ok\n";
    }
    const auto r = runTool("panel --script " + script + " --out " + temp("long.png"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("100001 actions, more than the 100000"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

} // namespace
