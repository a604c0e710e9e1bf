// The halorim tool end to end: each case runs the tool and checks its exit status and output.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

using tooltest::runTool;
using tooltest::temp;
using tooltest::ToolRun;

// Reads the file in binary so that the bytes compare exactly. A file that cannot be opened gives
// an empty string rather than an error, so two unreadable files would compare equal.
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts newlines, not pieces of text: a message without its final newline counts as 0. A test
// that expects 1 therefore also demands that the message ends its line.
size_t lineCount(const std::string &s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// Status 1 is the tool's answer to a file it cannot use, as against 2 for a mistake in the
// arguments. runTool joins standard error to standard output, so the one-line check covers both
// streams.
TEST(Tool, RefusesWhatIsNotAModuleOrABlockWithOneLine) {
    const std::string junk = temp("tool_junk.bin");
    {
        // The inner scope closes the stream, so the bytes are on disk before the tool opens the
        // file.
        std::ofstream out(junk, std::ios::binary);
        // The bytes run 0, 131, 6, 137 and so on. As 131 is odd, 256 different values pass before
        // the pattern repeats, and the start is not the signature of an ELF file.
        for (int i = 0; i < 1000; ++i)
            out.put(static_cast<char>((i * 131) & 0xff));
    }
    const std::string empty = temp("tool_empty.blk");
    // Opening for writing creates the file or empties an old one, and closing at once leaves it
    // with zero bytes.
    std::ofstream(empty).close();
    struct Case {
        std::string args;
        std::string says;
    };
    // /bin/ls is a real program, so being loadable machine code is not enough to pass as a module.
    // /dev/zero has no end, so both commands must refuse it without reading it through. /dev/full
    // can be opened but fails its writes with "No space left on device", which tests the write
    // path rather than the open.
    const Case cases[] = {
        {"--module /bin/ls block new " + temp("x.blk"), "not a module file"},
        {"--module " + junk + " block new " + temp("x.blk"), "not a module file"},
        {"--module /nonexistent/Halorim.p block new " + temp("x.blk"), "no such module file"},
        {"--module /tmp block new " + temp("x.blk"), "/tmp: is a directory, not a module file"},
        {"--module /dev/zero block new " + temp("x.blk"), "/dev/zero: not a regular file, not a module file"},
        {"block show /nonexistent.blk", "/nonexistent.blk: no such file"},
        {"block show /tmp", "/tmp: is a directory"},
        {"block show /dev/zero", "too large for a settings block"},
        {"block new /dev/full", "cannot write /dev/full (No space left on device)"},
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
    // A module that could not be read gives an empty string and stops the test here. The limit
    // also makes the cuts at 40 and 1000 bytes below real cuts, and keeps size() - 1 from wrapping
    // round.
    ASSERT_GT(module.size(), 4096u);
    // The zeros are added through the count constructor because a plain literal would end at its
    // first zero byte. The result is 302 bytes: the two-letter signature of a DOS or Windows
    // program and nothing usable behind it.
    const std::string windows = "MZ" + std::string(300, '\0');
    struct Case {
        std::string bytes;
        std::string says;
    };
    // The cuts fall at different depths: 40 bytes is shorter than an ELF header, 1000 is past it,
    // a third is well into the contents, and the last lacks a single byte. That last one shows
    // that a readable start does not suffice; the end must be there too.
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
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool runs. Truncation matters because the cases share one path and
        // the later ones can be shorter.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const ToolRun r = runTool("--module " + path + " block new " + temp("x.blk"));
        // The message gives the size of the case's contents, since the bytes themselves are binary
        // and would be unreadable in a test log.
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
    // Reading one word skips blanks before the first number, so the check does not depend on how
    // the text form indents it.
    std::string first;
    in >> first;
    EXPECT_EQ(first, "220.000000");
    // The command line does not say which form the file has: show must find that out from the
    // contents, here text and above binary.
    const ToolRun again = runTool("block show " + text);
    EXPECT_NE(again.output.find("text form, 28 numbers, current layout"), std::string::npos) << again.output;
}

// The shipped presets are found beside the tool: each gives back its block (the file is the
// module's own text save), --set changes it, and a name that is none lists the known ones.
TEST(Tool, BlockNewStartsFromAPreset) {
    // The runs below share this one output path, so each block new must replace what the previous
    // one left there.
    const std::string out = temp("tool_preset.blk");
    for (const char *name : {"ink", "rim", "xray", "sketch", "glow"}) {
        SCOPED_TRACE(name);
        const ToolRun r = runTool(std::string("block new --text --preset ") + name + " " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("the preset ") + name), std::string::npos) << r.output;
        // The comparison is byte for byte, so number formatting and spacing must match as well as
        // the values. This is why the command above asks for --text.
        EXPECT_EQ(fileBytes(out), fileBytes(std::string(HALORIM_PRESETS) + "/" + name + ".blk"));
    }
    // --scale-sizes multiplies a preset's sizes (sketch's Line Size is 0.08) before --set.
    ASSERT_EQ(runTool("block new --preset sketch --scale-sizes 10 --set fallSize.z=3 " + out).status, 0);
    const ToolRun sketch = runTool("block show " + out);
    EXPECT_NE(sketch.output.find("Line Size x          0.8 (object units)"), std::string::npos) << sketch.output;
    // The order of the two options shows here: the size set to 3 stays 3. If scaling came after
    // --set, it would be 30.
    EXPECT_NE(sketch.output.find("Falloff Size z       3 (object units)"), std::string::npos) << sketch.output;
    // Without --text the result is binary, although the preset file is text. Width comes from
    // --set, while the green checked below is not named there and so shows what the block started
    // with.
    ASSERT_EQ(runTool("block new --preset glow --set Width=20 " + out).status, 0);
    const ToolRun shown = runTool("block show " + out);
    EXPECT_NE(shown.output.find("binary form"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Width                20 %"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Swatch green         255 of 255"), std::string::npos) << shown.output;

    struct Case {
        std::string args, says;
    };
    // A preset name must match a listed name exactly. The path form would lead back to a real
    // preset file if it were simply joined to the folder, and "Ink" differs from a known name in
    // case alone.
    const Case refused[] = {
        {"--preset nosuch", "no preset called \"nosuch\" (the presets: glow, ink, rim, sketch, xray)"},
        {"--preset ../presets/ink", "no preset called \"../presets/ink\""},
        {"--preset Ink", "no preset called \"Ink\""},
        {"--preset ''", "no preset called \"\""}, // it wrote the defaults
        {"--preset ink --showcase", "--showcase and --preset both name the starting settings"},
        // The preset's own file beside the tool is never the output.
        {"--preset ink " + std::string(HALORIM_TOOL).substr(0, std::string(HALORIM_TOOL).rfind('/')) +
             "/presets/ink.blk",
         "OUT is the preset ink itself"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.args);
        // A case that contains ".blk" already names its output file, as the last one does. The
        // others get a temporary path, so that a missing OUT is not the reason for the refusal.
        const bool named = c.args.find(".blk") != std::string::npos;
        const ToolRun r = runTool("block new " + c.args + (named ? "" : " " + temp("tool_preset_refused.blk")));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << r.output;
    }
}

TEST(Tool, ConvertRefusesABlockTheModuleWouldNotLoad) {
    // Both words are valid numbers, so the refusal is about the layout and not the reading.
    // Compare the next test, where a block cut to its first 7 numbers is still accepted with a
    // warning.
    const std::string odd = temp("tool_odd.txt");
    std::ofstream(odd) << " 2.200000 1.000000\n";
    const ToolRun r = runTool("block convert --to binary " + odd + " " + temp("tool_out.blk"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("unrecognised layout"), std::string::npos) << r.output;
}

// Blocks the module still loads, though not as written: the tool says so on standard error,
// naming the number and the problem, and shows or converts them as the module loads them.
TEST(Tool, WarnsAboutTruncatedAndGarbageBlocks) {
    const std::string whole = temp("tool_whole.txt"), binary = temp("tool_whole.blk");
    ASSERT_EQ(runTool("block new --text " + whole).status, 0);
    ASSERT_EQ(runTool("block new " + binary).status, 0);
    std::ifstream in(whole);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // The helper below indexes this list up to 27, and the expected messages speak of 28 numbers,
    // so any other count must stop the test here.
    ASSERT_EQ(words.size(), 28u);
    // Writes the first `count` default numbers, with the one at index `bad` replaced by `word`,
    // and returns the path. The index starts at 0 while the tool's messages count from 1, so index
    // 5 appears as number 6. An index beyond the count, such as 99, replaces nothing and gives a
    // plain cut. The stream closes when the helper returns, before the tool reads the file.
    auto textBlock = [&](const std::string &name, size_t count, size_t bad, const std::string &word) {
        std::ofstream out(temp(name));
        for (size_t i = 0; i < count; ++i)
            out << " " << (i == bad ? word : words[i]);
        out << "\n";
        return temp(name);
    };
    std::string cutBinary = temp("tool_cut.blk");
    {
        std::ifstream b(binary, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        // The binary numbers take 4 bytes each: 50 bytes hold 12 whole ones (48 bytes) and 2 bytes
        // of number 13.
        std::ofstream(cutBinary, std::ios::binary) << bytes.substr(0, 50);
    }
    struct Case {
        std::string file, says;
    };
    // A word that starts with a number keeps that part, so "0.2x" counts as 0.2, while "abc" has
    // no such part and counts as 0. With 7 numbers present, the first one missing is number 8.
    const Case cases[] = {
        {textBlock("tool_cut.txt", 7, 99, ""), "ends after 7 of its 28 numbers: number 8 (dissolve) to number 28"},
        {textBlock("tool_abc.txt", 28, 5, "abc"),
         "number 6 (width): \"abc\" is not a number; the module reads it as 0"},
        {textBlock("tool_half.txt", 28, 4, "0.2x"),
         "number 5 (start): \"0.2x\" is not a number; the module reads it as 0.2"},
        {cutBinary, "number 13 (lineContrast) is cut short: 2 of its 4 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun shown = runTool("block show " + c.file);
        // A warning does not change the exit status: the command still did its work, so scripts
        // see success here and for the conversion below.
        EXPECT_EQ(shown.status, 0) << shown.output;
        EXPECT_NE(shown.output.find("warning: " + c.file + ": "), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find(c.says), std::string::npos) << shown.output;
        const ToolRun converted = runTool("block convert --to binary " + c.file + " " + temp("tool_converted.blk"));
        EXPECT_EQ(converted.status, 0) << converted.output;
        EXPECT_NE(converted.output.find(c.says), std::string::npos) << converted.output;
    }
    // A whole block says nothing more than its fields.
    const ToolRun clean = runTool("block show " + whole);
    EXPECT_EQ(clean.output.find("warning"), std::string::npos) << clean.output;
}

TEST(Tool, ExitStatusTwoForUsageErrorsAndVersion) {
    // The arguments are judged before files are opened: the bad form "sideways" gives status 2,
    // not the 1 of a missing file. A nan compares false with every limit, so a check such as "less
    // than 0" alone would let it through. The last seed is 2 to the power 64, one more than 64
    // bits can hold.
    for (const char *args : {"", "block", "block show", "block convert --to sideways a b", "no-such-command", "--bogus",
                             "validate --check-seconds nan", "validate --check-seconds -1",
                             // taken as 18446744073709551611 and as the largest seed:
                             "validate --seed -5", "validate --seed 18446744073709551616"}) {
        SCOPED_TRACE(args);
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << r.output;
    }
    const std::string blk = temp("tool_same.blk");
    ASSERT_EQ(runTool("block new " + blk).status, 0);
    // The block itself is good, so status 2 can only come from naming one file as both input and
    // output.
    const ToolRun same = runTool("block convert --to text " + blk + " " + blk);
    EXPECT_EQ(same.status, 2) << same.output;
    const ToolRun v = runTool("--version");
    EXPECT_EQ(v.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // it accepts any minor version of 2.
    EXPECT_EQ(v.output.rfind("halorim 2.", 0), 0u) << v.output;
}

// Output that standard output cannot take is a failed command, in one line, whether it is the
// command's result (show, help) or only its status line (new, with the block in a file).
TEST(Tool, StandardOutputThatCannotBeWrittenIsAFailure) {
    const std::string blk = temp("tool_full.blk");
    ASSERT_EQ(runTool("block new " + blk).status, 0);
    // The bare options are wrapped in std::string because the elements of the braced list must
    // share one type for the loop to deduce it.
    for (const std::string &args : {"block show " + blk, std::string("--help"), std::string("--version"),
                                   "block new --text " + temp("tool_full_new.blk")}) {
        SCOPED_TRACE(args);
        // The order of the redirections matters: standard error is first joined to the pipe, then
        // standard output alone goes to /dev/full. The other way round, the error line would be
        // lost there too. runTool puts its own 2>&1 last, so it cannot be used here.
        const ToolRun r = tooltest::runShell(std::string(HALORIM_TOOL) + " " + args + " 2>&1 >/dev/full");
        EXPECT_EQ(r.status, 1) << r.output;
        // The reason is known when this process saw the failing write (help's own flush hides it).
        EXPECT_EQ(r.output.rfind("halorim: cannot write standard output", 0), 0u) << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << r.output;
    }
    const ToolRun shown = tooltest::runShell(std::string(HALORIM_TOOL) + " block show " + blk + " 2>&1 >/dev/full");
    // For show the whole message is compared, reason included; the loop above checks just its
    // beginning because the reason is not known in each case.
    EXPECT_EQ(shown.output, "halorim: cannot write standard output (No space left on device)\n");
}

// block show's row of a field: its number, field name, stored and loaded values, then the panel's
// label and what the panel shows, in the panel's units.
TEST(Tool, BlockShowGivesEachFieldItsPanelLabelAndPanelValue) {
    const std::string blk = temp("tool_panel_units.blk");
    const ToolRun made =
        runTool("block new " + blk + " --set 'Width=50,Line Level=90,edgeColor.g=70,fallSize.y=2,Diffuse=1'");
    // One --set carries five settings separated by commas, mixing panel labels and field names.
    // The single quotes keep the shell from splitting at the blank in "Line Level".
    ASSERT_EQ(made.status, 0) << made.output;
    const ToolRun shown = runTool("block show " + blk);
    ASSERT_EQ(shown.status, 0) << shown.output;
    struct Case {
        const char *field, *label, *value;
    };
    // The panel's 90 for Line Level is stored as 0.45, so its scale is 200 to 1, unlike Width,
    // where 50 % is 0.5. Start and Specularity were not set above and show their defaults.
    const Case cases[] = {
        {"width", "Width", "50 %"},
        {"start", "Start", "0 %"},
        {"lineLevel", "Line Level", "90 of 100 (a level of 0.45)"},
        {"edgeColor.g", "Swatch green", "70 of 255"},
        {"fallSize.y", "Falloff Size y", "2 (object units)"},
        {"channels.Diffuse", "Diffuse", "on"},
        {"channels.Specularity", "Specularity", "off"},
    };
    for (const Case &c : cases) {
        // The row "  N   field   stored   loaded   label   value": after the four leading words,
        // the label, then blanks, then the value to the end of the line.
        std::istringstream lines(shown.output);
        bool found = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string number, field, stored, loaded;
            // A line with fewer words leaves the later strings empty, so headings and blank lines
            // simply fail the field comparison and are passed over.
            words >> number >> field >> stored >> loaded;
            if (field != c.field)
                continue;
            found = true;
            std::string rest;
            // The label may contain blanks, as "Falloff Size y" does, so the remainder is taken as
            // a whole line instead of word by word.
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            // The two blanks after the label mark its end, so a longer label that merely begins
            // the same way does not pass.
            EXPECT_TRUE(rest.starts_with(std::string(c.label) + "  ")) << line;
            rest.erase(0, std::strlen(c.label));
            rest.erase(0, rest.find_first_not_of(' '));
            EXPECT_EQ(rest, c.value) << line;
        }
        // The checks inside the loop run only for a matching row; without this one, a field absent
        // from the listing would pass unnoticed.
        EXPECT_TRUE(found) << c.field << "\n" << shown.output;
    }
}

// block set rewrites the file in its own form and changes only what --set names: the result is
// what block new writes with the same --set.
// The showcase settings are the host side's, so every build writes them, one without the
// preview renderer too.
TEST(Tool, BlockNewShowcaseWritesTheShowcaseSettingsInEveryBuild) {
    const std::string showcase = temp("tool_showcase.txt"), expected = temp("tool_showcase_expected.txt");
    const ToolRun r = runTool("block new --text --showcase " + showcase);
    ASSERT_EQ(r.status, 0) << r.output;
    // The comma separates both the numbers of one setting, as in 235,70,0, and one setting from
    // the next, and the two --set options add up. Fields not named here keep their defaults, so
    // the comparison also shows that the showcase leaves those alone.
    ASSERT_EQ(runTool("block new --text " + expected +
                      " --set edgeColor=235,70,0,start=0,width=0.3,falloff=0.3,dissolve=0,lineRoughness=1"
                      " --set lineSize=0.25,lineContrast=0.9,lineLevel=0.45,fallRoughness=1,gradiate=1"
                      " --set fallSize=0.3,fallContrast=0.7,fallLevel=0.35,channels.Color=1,channels.Luminosity=1")
                  .status,
              0);
    EXPECT_EQ(fileBytes(showcase), fileBytes(expected));
}

TEST(Tool, BlockSetKeepsTheFormAndChangesOnlyWhatIsNamed) {
    // The text option carries its own trailing blank, so it can be put straight before the path;
    // the empty string gives the default, binary form.
    for (const std::string form : {"", "--text "}) {
        SCOPED_TRACE(form);
        const std::string edited = temp("tool_edit.blk"), expected = temp("tool_expected.blk");
        ASSERT_EQ(runTool("block new " + form + edited).status, 0);
        // The edit names the sizes by panel label as one triple, while the expected file names x,
        // y and z separately by field, so equal bytes also prove that the two spellings agree.
        const ToolRun r = runTool("block set " + edited + " --set start=0.25 --set 'Line Size=2,3,4'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(form.empty() ? "(binary form" : "(text form"), std::string::npos) << r.output;
        ASSERT_EQ(
            runTool("block new " + form + expected + " --set start=0.25,lineSize.x=2,lineSize.y=3,lineSize.z=4").status,
            0);
        EXPECT_EQ(fileBytes(edited), fileBytes(expected));
        // Guards the comparison above, which would also succeed if both files were missing or
        // empty.
        EXPECT_NE(fileBytes(edited), "");

        // A refused change leaves the file as it was.
        const std::string before = fileBytes(edited);
        const ToolRun bad = runTool("block set " + edited + " --set start=5");
        EXPECT_EQ(bad.status, 2) << bad.output;
        EXPECT_NE(bad.output.find("--set start=5: 5 is out of range"), std::string::npos) << bad.output;
        EXPECT_EQ(fileBytes(edited), before);
    }
    // The file exists from the loop above, so status 2 comes from the missing --set. The next run
    // has the --set but no file, and that gives 1.
    const ToolRun none = runTool("block set " + temp("tool_edit.blk"));
    EXPECT_EQ(none.status, 2) << none.output;
    const ToolRun missing = runTool("block set /nonexistent.blk --set start=0.1");
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("/nonexistent.blk: no such file"), std::string::npos) << missing.output;
}

// A percent label given a value below 1 is probably the block value: a factor of 100 unseen.
TEST(Tool, WarnsWhenAPercentLabelGetsAValueBelowOne) {
    struct Case {
        const char *set;
        const char *warning; // empty: none
    };
    // The warning is for a panel label with a value above 0 and below 1. Zero means the same in
    // both units, 1 lies just outside the range, and the field name width already takes the block
    // value. WIDTH shows that a label matches in other letter cases, where only the exact field
    // name counts as the field.
    const Case cases[] = {
        {"Width=0.5", "warning: Width=0.5 is 0.5 % in panel units; for the block value write width=0.5\n"},
        {"WIDTH=0.5", "warning: WIDTH=0.5 is 0.5 % in panel units; for the block value write width=0.5\n"},
        {"Line Level=0.25",
         "warning: Line Level=0.25 is 0.25 of 100 in panel units; for the block value write lineLevel=0.25\n"},
        {"width=0.5", ""},
        {"Width=50", ""},
        {"Width=0", ""},
        {"Width=1", ""},
        {"Line Roughness=1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const ToolRun r = runTool("block new " + temp("tool_warn.blk") + " --set '" + c.set + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        // Tests the first character: an empty expected text means that the word "warning" must not
        // appear at all.
        if (*c.warning)
            EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output;
        else
            EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
}

TEST(Tool, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
    struct Case {
        const char *args, *says;
    };
    // With --module in front, the tool must step over the option and its value to find the command
    // word. The expected complaint is about the command and not about the module file x.p.
    const Case cases[] = {
        {"frob", "halorim: unknown command frob; the commands are: block, panel, render, plot, sweep, object, "
                 "validate, studio\n"},
        {"--module x.p frob", "unknown command frob; the commands are: block,"},
        {"block frob x", "halorim: unknown command block frob; the block commands are: show, convert, new, set\n"},
        {"", "halorim: give a command: block, panel, render, plot, sweep, object, validate, studio\n"},
        {"block", "halorim: block: give a command: show, convert, new, set\n"},
        {"--module x.p object", "halorim: object: give a command: list, show, set, remove\n"},
    };
    for (const Case &c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(lineCount(r.output), 1u) << c.args << "\n" << r.output;
    }
    // A command's own words are not commands.
    EXPECT_EQ(runTool("block show frob").output.find("unknown command"), std::string::npos);
}

// The README's synopsis of each command names every option its --help lists, by its long or
// short name.
TEST(Tool, TheReadmeSynopsesListEveryOptionOfTheHelp) {
    std::ifstream in(HALORIM_README);
    ASSERT_TRUE(in) << HALORIM_README;
    // The synopsis block, the first under "## The tool": an entry starts at "halorim COMMAND" and
    // runs on over indented lines.
    std::map<std::string, std::string> synopsis;
    std::string line, current;
    // The empty loop skips to the heading. If the heading is absent, the file is used up, the map
    // stays empty and the first command below fails for want of a synopsis.
    while (std::getline(in, line) && line != "## The tool") {
    }
    bool inBlock = false, seen = false;
    // Ends once the first block has been opened and closed again, so that later examples in the
    // README cannot supply an option missing from the synopsis.
    while (std::getline(in, line) && !(seen && !inBlock)) {
        if (line.starts_with("```")) {
            // A fence opens the block only if it is marked sh and none was opened before; the next
            // fence finds inBlock true and turns it off. Fences of other kinds before it leave
            // both flags false.
            inBlock = !inBlock && !seen && line == "```sh";
            seen = seen || inBlock;
            continue;
        }
        if (!inBlock)
            continue;
        std::istringstream words(line);
        std::string first, command, sub;
        words >> first >> command;
        // A second word that starts with a bracket is an option, not a command, so such a line
        // opens no new entry and is added to the current one.
        if (first == "halorim" && !command.starts_with("[")) {
            if (command == "block" || command == "object")
                words >> sub, command += " " + sub;
            current = command;
        }
        // The added blanks let an option at the very start or end of a line match the searches
        // below, which expect a character on both sides of the name.
        synopsis[current] += " " + line + " ";
    }
    const char *commands[] = {"render",     "panel",         "plot",          "sweep",       "block new",
                              "block set",  "block show",    "block convert", "object list", "object show",
                              "object set", "object remove", "validate"};
    for (const std::string command : commands) {
        SCOPED_TRACE(command);
        // Checked with count because the [] used further down would quietly create an empty entry
        // for a command that has none.
        ASSERT_TRUE(synopsis.count(command)) << "no synopsis of " << command;
        const ToolRun help = runTool(command + " --help");
        ASSERT_EQ(help.status, 0) << help.output;
        std::istringstream lines(help.output);
        for (std::string l; std::getline(lines, l);) {
            // An option row is indented and its first visible character is a dash. The npos test
            // must come first, since a blank line has no character to look at.
            const size_t at = l.find_first_not_of(' ');
            if (at == std::string::npos || at == 0 || l[at] != '-')
                continue;
            // Takes the text up to the next blank and splits it at commas, so "-o,--out" gives two
            // names. If no blank follows, the rest of the line is taken.
            std::istringstream names(l.substr(at, l.find(' ', at) - at));
            bool listed = false, isHelp = false;
            std::string all;
            for (std::string name; std::getline(names, name, ',');) {
                isHelp = isHelp || name == "--help";
                all += name + " ";
                // The name must be followed by one of these endings, so that "--tile" is not found
                // inside "--tile-width". One matching name is enough for the row, be it the short
                // or the long one.
                for (const std::string end : {" ", "]", "=", "|", ")"})
                    listed = listed || synopsis[command].find(" [" + name + end) != std::string::npos ||
                             synopsis[command].find(" " + name + end) != std::string::npos ||
                             synopsis[command].find("|" + name + end) != std::string::npos ||
                             synopsis[command].find("(" + name + end) != std::string::npos;
            }
            // The help option itself is exempt, so a synopsis need not mention it.
            EXPECT_TRUE(listed || isHelp) << all << "is in the help of " << command << " but not in the README";
        }
    }
}

} // namespace
