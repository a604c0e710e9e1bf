// halorim panel as a user runs it: the PNG it writes, the block it saves, and its refusals.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "hostkit/block_numbers.h"
#include "standin/block_file.h"
#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

// Width and height from a PNG's header, or 0, 0.
std::pair<uint32_t, uint32_t> pngSize(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // In a PNG, 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then the width at 16 and the height at 20.
    std::array<unsigned char, 24> h{};
    in.read(reinterpret_cast<char *>(h.data()), h.size());
    // A missing file or one shorter than 24 bytes fails the read, so it comes back as 0, 0 and the
    // caller's size comparison fails.
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G')
        return {0, 0};
    // PNG stores numbers high byte first: the bytes 0, 0, 1, 84 give 1 * 256 + 84 = 340. The bytes
    // are widened to uint32_t before the shift, since one promoted to int and shifted by 24 could
    // run into the sign bit.
    auto be = [&](size_t i) {
        return uint32_t{h[i]} << 24 | uint32_t{h[i + 1]} << 16 | uint32_t{h[i + 2]} << 8 | h[i + 3];
    };
    return {be(16), be(20)};
}

// The only ok in this script closes the Channels sub-panel, not the main panel, so the run still
// ends in Cancel, with status 0. The two sizes show which panel each picture holds.
TEST(PanelTool, WritesThePanelAndTheSubPanelSnapshot) {
    const std::string png = temp("panel_tool.png"), sub = temp("panel_tool_sub.png");
    const ToolRun r = runTool("panel --out " + png + " --do \"press Channels; snapshot " + sub + "; ok\"");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("closed with Cancel"), std::string::npos) << r.output;
    EXPECT_EQ(pngSize(png), (std::pair<uint32_t, uint32_t>{340, 550}));
    EXPECT_EQ(pngSize(sub), (std::pair<uint32_t, uint32_t>{200, 260}));
}

TEST(PanelTool, SavesTheSettingsTheScriptLeaves) {
    const std::string in = temp("panel_tool_in.blk"), out = temp("panel_tool_out.blk"), script = temp("panel_tool.txt");
    ASSERT_EQ(runTool("block new --text " + in).status, 0);
    // Actions are separated by newlines as well as by ';'. The file has no ok of its own: the --do
    // actions must run after it in the same session, or the ok there would close the panel before
    // these changes were made.
    std::ofstream(script) << "# widen the band\nset Width 50\npress Falloff Roughness; set Falloff Level 40\n";
    // The block is text on both sides because a binary one carries singles: 0.05 would come back
    // as the nearest float and fail the exact comparison below.
    const ToolRun r = runTool("panel --settings " + in + " --script " + script + " --do \"set Start 5; ok\" --out " +
                              temp("panel_tool2.png") + " --save " + out + " --text");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string error;
    const auto block = standin::readBlockFile(out, error);
    // ASSERT leaves the test here, before an empty result could be dereferenced.
    ASSERT_TRUE(block) << error;
    const std::vector<double> n = hostkit::decodeNumbers(*block);
    ASSERT_EQ(n.size(), 28u);
    // The scale from panel units to stored numbers depends on the control: Width 50 is 0.5 and
    // Start 5 is 0.05, a hundredth, but Falloff Level 40 is 0.2, a two-hundredth.
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("width"))], 0.5);
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("start"))], 0.05);
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("fallRoughness"))], 1);
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("fallLevel"))], 0.2);
}

// Binary mode keeps each byte as stored, which the byte-for-byte checks rely on. A file that
// cannot be opened reads as an empty string.
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A script that never presses OK ends in Cancel: nothing was changed, and the block saved is the
// file opened byte for byte, in either form, even one the module would write differently.
TEST(PanelTool, CancelSavesTheInputUnchangedAndSaysSo) {
    const std::string binary = temp("panel_cancel.blk"), text = temp("panel_cancel.txt"),
                      loose = temp("panel_loose.txt");
    ASSERT_EQ(runTool("block new " + binary + " --set start=0.1").status, 0);
    ASSERT_EQ(runTool("block new --text " + text + " --set width=0.6").status, 0);
    std::ofstream(loose) << "220   0 0 0 0.2 0.4\n"; // short and loosely spaced: the module's save would differ
    for (const std::string &in : {binary, text, loose}) {
        SCOPED_TRACE(in);
        // The three passes share this output name, but their inputs differ, so from the second
        // pass on a run that saved nothing would leave the previous block here and fail the
        // comparison.
        const std::string out = temp("panel_cancel_out");
        const ToolRun r = runTool("panel --settings " + in + " --do \"set Start 40; set Width 10\" --out " +
                                  temp("panel_cancel.png") + " --save " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("closed with Cancel: nothing was changed"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("the panel was cancelled, so it is " + in + " byte for byte"), std::string::npos)
            << r.output;
        EXPECT_EQ(fileBytes(out), fileBytes(in));
    }
    // OK after the same changes saves them, in the form of the block opened.
    const std::string ok = temp("panel_ok_out");
    // No --text is given, so the text form checked below can only come from the block that was
    // opened.
    const ToolRun r = runTool("panel --settings " + text + " --do \"set Start 40; ok\" --out " + temp("panel_ok.png") +
                              " --save " + ok);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("closed with OK"), std::string::npos) << r.output;
    std::string error;
    const auto block = standin::readBlockFile(ok, error);
    ASSERT_TRUE(block) << error;
    EXPECT_TRUE(block->isText());
    EXPECT_EQ(hostkit::decodeNumbers(*block)[static_cast<size_t>(hostkit::fieldIndex("start"))], 0.4);
}

// A script that does not parse is a usage error, wherever it comes from; what the panel lacks,
// or a file that cannot be read, is a failure.
TEST(PanelTool, RefusesWithOneLine) {
    const std::string unclosed = temp("panel_unclosed.txt");
    // The quote opened before "a b.png" has no partner, so the script is refused although its
    // first line is a valid action.
    std::ofstream(unclosed) << "set Start 20\nsnapshot 'a b.png\nok\n";
    struct Case {
        std::string args, says;
        int status;
    };
    // Status 2 is for a script wrong in form or with a value outside its control's range; status 1
    // is for a name that fits no control or more than one, and for a path that cannot be read or
    // written.
    for (const Case &c : {Case{"--do \"jump\"", "unknown action", 2}, Case{"--do \"set Start\"", "expected set", 2},
                          Case{"--script " + unclosed, "does not close", 2},
                          Case{"--do \"snapshot ''; ok\"", "expected snapshot FILE", 2},
                          Case{"--do \"set Size 1 2 3\"", "ambiguous", 1}, Case{"--do \"set Diffuse 1\"", "no control", 1},
                          // As the studio page refuses it: the range in the panel's units.
                          Case{"--do \"set Start 200; ok\"", "\"Start\" takes 0..100, not 200", 2},
                          Case{"--do \"set Dissolve -1; ok\"", "\"Dissolve\" takes 0..100, not -1", 2},
                          Case{"--settings /nonexistent.blk", "/nonexistent.blk", 1},
                          Case{"--script /nonexistent.txt", "/nonexistent.txt", 1},
                          Case{"--out /nonexistent-dir/p.png", "/nonexistent-dir/p.png", 1}}) {
        SCOPED_TRACE(c.args);
        // A default --out is added only when the case has none, so the case that tests a bad
        // output path is not given two.
        const std::string out = c.args.find("--out") == std::string::npos ? " --out " + temp("refused.png") : "";
        const ToolRun r = runTool("panel" + out + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// A block the module would not load is refused, and --save never overwrites it with defaults.
TEST(PanelTool, RefusesAnUnreadableBlockAndLeavesItAlone) {
    const std::string bad = temp("panel_bad.blk");
    std::ofstream(bad) << "abc\n";
    // --save names the same file as --settings, so falling back to defaults would show up as
    // changed bytes in the last check.
    const ToolRun r = runTool("panel --settings " + bad + " --do ok --save " + bad + " --out " + temp("panel_bad.png"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(bad + ": not a settings block"), std::string::npos) << r.output;
    EXPECT_EQ(fileBytes(bad), "abc\n");
}

TEST(PanelTool, RefusesOptionsThatWouldBeIgnoredOrOverwriteAnInput) {
    const std::string script = temp("panel_in_script.txt");
    // The script itself is valid, so the refusals that use it come from the options and not from
    // parsing.
    std::ofstream(script) << "ok\n";
    struct Case {
        std::string args, says;
        int status;
    };
    // /dev/zero never ends, so reading a script needs a size limit to return at all. /dev/full
    // opens normally and fails only when data is written, so the tool has to check the write and
    // not just the open.
    const Case cases[] = {
        {"--text --out " + temp("p.png"), "give --save FILE too", 2},
        {"--script " + script + " --out " + script, "would overwrite the --script input", 2},
        {"--script " + script + " --save " + script + " --out " + temp("p.png"), "would overwrite the --script input",
         2},
        {"--script /dev/zero --out " + temp("p.png"), "too large for a script", 1},
        {"--script /tmp --out " + temp("p.png"), "/tmp: is a directory", 1},
        {"--do ok --out /dev/full", "cannot write /dev/full", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = runTool("panel " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    // Two cases aimed --out and --save at this script, so its contents show that they were refused
    // before anything was written.
    EXPECT_EQ(fileBytes(script), "ok\n");
}

// A script as editors save it: a byte-order mark, comments that end at ';', quoted file names.
TEST(PanelTool, ScriptsWithAMarkCommentsAndQuotes) {
    const std::string script = temp("panel_marked.txt"), saved = temp("panel_marked.blk");
    // The spaces in this name make the quotes in the script necessary.
    const std::string snapshot = temp("panel snap shot.png");
    // A hex escape takes in every hex digit that follows it. "\xBFset" works because s is not one;
    // an action starting with a to f would need the literal split after the mark.
    std::ofstream(script, std::ios::binary) << "\xEF\xBB\xBFset Width 50 # wider; set Start 10\n"
                                            << "snapshot '" << snapshot << "'\nok\n";
    const ToolRun r =
        runTool("panel --script " + script + " --out " + temp("panel_marked.png") + " --save " + saved + " --text");
    ASSERT_EQ(r.status, 0) << r.output;
    // The snapshot is taken with no sub-panel open, so it has the main panel's size.
    EXPECT_EQ(pngSize(snapshot), (std::pair<uint32_t, uint32_t>{340, 550}));
    std::string error;
    const auto block = standin::readBlockFile(saved, error);
    ASSERT_TRUE(block) << error;
    const std::vector<double> n = hostkit::decodeNumbers(*block);
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("width"))], 0.5);
    EXPECT_EQ(n[static_cast<size_t>(hostkit::fieldIndex("start"))], 0.1) << "the comment ended at ';'";
}

} // namespace
