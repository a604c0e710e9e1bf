// halorim panel as a user runs it: the PNG it writes, the block it saves, and its refusals.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "client/block.h"
#include "standin/block_file.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

// Width and height from a PNG's header, or 0, 0.
std::pair<uint32_t, uint32_t> pngSize(const std::string &path) {
    // Only the first 24 bytes are needed: an 8-byte signature, the length and type of the IHDR
    // chunk, then width at offset 16 and height at offset 20. A missing or shorter file makes the
    // read fail and gives 0, 0.
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> h{};
    in.read(reinterpret_cast<char *>(h.data()), h.size());
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return {0, 0};
    // PNG numbers are big-endian: the bytes 0, 0, 1, 84 give 256 + 84 = 340. Each shifted byte is
    // widened to uint32_t first, because a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    auto be = [&](size_t i) { return uint32_t{h[i]} << 24 | uint32_t{h[i + 1]} << 16 | uint32_t{h[i + 2]} << 8 | h[i + 3]; };
    return {be(16), be(20)};
}

TEST(PanelTool, WritesThePanelAndTheSubPanelSnapshot) {
    const std::string png = temp("panel_tool.png"), sub = temp("panel_tool_sub.png");
    // The action list is quoted so that its spaces and semicolons reach the tool as one argument.
    const ToolRun r = runTool("panel --out " + png + " --do \"press Channels; snapshot " + sub + "; ok\"");
    ASSERT_EQ(r.status, 0) << r.output;
    // The only "ok" closes the sub-panel, so the main panel is still open when the actions run
    // out, and that counts as Cancel.
    EXPECT_NE(r.output.find("closed with Cancel"), std::string::npos) << r.output;
    EXPECT_EQ(pngSize(png), (std::pair<uint32_t, uint32_t>{340, 550}));
    EXPECT_EQ(pngSize(sub), (std::pair<uint32_t, uint32_t>{200, 260}));
}

TEST(PanelTool, SavesTheSettingsTheScriptLeaves) {
    const std::string in = temp("panel_tool_in.blk"), out = temp("panel_tool_out.blk"), script = temp("panel_tool.txt");
    ASSERT_EQ(runTool("block new --text " + in).status, 0);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool reads it. The text mixes a comment line, line breaks and a
    // semicolon to cover each way of separating actions.
    std::ofstream(script) << "# widen the band\nset Width 50\npress Falloff Roughness; set Falloff Level 40\n";
    // With both options given, the script file has to be played before the --do actions; the other
    // way round, the "ok" would close the panel before the band was widened.
    const ToolRun r = runTool("panel --settings " + in + " --script " + script + " --do \"set Start 5; ok\" --out " +
                              temp("panel_tool2.png") + " --save " + out + " --text");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string error;
    const auto block = standin::readBlockFile(out, error);
    ASSERT_TRUE(block) << error;
    const std::vector<double> n = client::decodeNumbers(*block);
    // Stops here on a wrong count, since the lookups below index into the list.
    ASSERT_EQ(n.size(), 28u);
    EXPECT_EQ(n[static_cast<size_t>(client::fieldIndex("width"))], 0.5);
    EXPECT_EQ(n[static_cast<size_t>(client::fieldIndex("start"))], 0.05);
    EXPECT_EQ(n[static_cast<size_t>(client::fieldIndex("fallRoughness"))], 1);
    EXPECT_EQ(n[static_cast<size_t>(client::fieldIndex("fallLevel"))], 0.2);
}

TEST(PanelTool, RefusesWithOneLineAndStatusOne) {
    struct Case { std::string args, says; };
    // "Size" is ambiguous because the line and fall-off groups each have one, and "Diffuse" is not
    // found because it exists only on the channels sub-panel, which has not been opened.
    for (const Case &c : {Case{"--do \"jump\"", "unknown action"}, Case{"--do \"set Size 1 2 3\"", "ambiguous"},
                          Case{"--do \"set Diffuse 1\"", "no control"}, Case{"--settings /nonexistent.blk", "/nonexistent.blk"},
                          Case{"--script /nonexistent.txt", "/nonexistent.txt"},
                          Case{"--out /nonexistent-dir/p.png", "/nonexistent-dir/p.png"}}) {
        SCOPED_TRACE(c.args);
        // A case that tests --out brings its own path, so the default is added only to the others
        // and the option is never given twice.
        const std::string out = c.args.find("--out") == std::string::npos ? " --out " + temp("refused.png") : "";
        const ToolRun r = runTool("panel" + out + " " + c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // Exactly one line break means exactly one line of output, with no usage text or second
        // error after it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

} // namespace
