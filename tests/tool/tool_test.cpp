// The halorim tool end to end: each case runs the tool and checks its exit status and output.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

size_t lineCount(const std::string &s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(Tool, RefusesWhatIsNotAModuleOrABlockWithOneLine) {
    const std::string junk = temp("tool_junk.bin");
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 1000; ++i)
            out.put(static_cast<char>((i * 131) & 0xff));
    }
    const std::string empty = temp("tool_empty.blk");
    std::ofstream(empty).close();
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"--module /bin/ls block new " + temp("x.blk"), "not a module file"},
        {"--module " + junk + " block new " + temp("x.blk"), "not a module file"},
        {"--module /nonexistent/Halorim.p block new " + temp("x.blk"), "no such module file"},
        {"block show /nonexistent.blk", "cannot open"},
        {"block show " + empty, "not a settings block"},
        {"block new /nonexistent-dir/x.blk", "cannot write"},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.args << "\n" << r.output;
    }
}

// A damaged module file ends in one line and status 1, never in a crash of the loader.
TEST(Tool, RefusesATruncatedModuleOrAWindowsOneWithOneLine) {
    std::ifstream in(std::getenv("HALORIM_MODULE"), std::ios::binary);
    const std::string module((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(module.size(), 4096u);
    const std::string windows = "MZ" + std::string(300, '\0');
    struct Case {
        std::string bytes;
        std::string says;
    };
    const Case cases[] = {
        {module.substr(0, 40), "not a module file (truncated or damaged"},
        {module.substr(0, 1000), "not a module file (truncated or damaged"},
        {module.substr(0, module.size() / 3), "not a module file (truncated or damaged"},
        {module.substr(0, module.size() - 1), "not a module file (truncated or damaged"},
        {windows, "is a Windows module file (PE DLL) and this is the Linux build of the tool; run the Windows tool "
                  "on it under Wine"},
    };
    const std::string path = temp("tool_cut.p");
    for (const Case &c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const ToolRun r = runTool("--module " + path + " block new " + temp("x.blk"));
        EXPECT_EQ(r.status, 1) << c.bytes.size() << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << r.output;
    }
}

TEST(Tool, NewThenShowListsTheDefaultsAndConvertKeepsThem) {
    const std::string binary = temp("tool_defaults.blk"), text = temp("tool_defaults.txt");
    ASSERT_EQ(runTool("block new " + binary).status, 0);
    const ToolRun shown = runTool("block show " + binary);
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("binary form, 28 numbers, current layout"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("width"), std::string::npos);

    ASSERT_EQ(runTool("block convert --to text " + binary + " " + text).status, 0);
    std::ifstream in(text);
    std::string first;
    in >> first;
    EXPECT_EQ(first, "220.000000");
    const ToolRun again = runTool("block show " + text);
    EXPECT_NE(again.output.find("text form, 28 numbers, current layout"), std::string::npos) << again.output;
}

TEST(Tool, ConvertRefusesABlockTheModuleWouldNotLoad) {
    const std::string odd = temp("tool_odd.txt");
    std::ofstream(odd) << " 2.200000 1.000000\n";
    const ToolRun r = runTool("block convert --to binary " + odd + " " + temp("tool_out.blk"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("unrecognised layout"), std::string::npos) << r.output;
}

} // namespace
