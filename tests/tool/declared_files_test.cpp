// Every command's outputs against its other files, as the tool itself declares them (halorim
// --declared-files): each output given the name of each input and of each other output, by the
// same name, by "./name", through a symbolic link and through a hard link, is refused with
// status 2 and one line, and no file in the folder changes or appears; so is each file option
// given an empty name. A command or file option the table below does not know fails the test,
// so a new one cannot go unchecked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

using tooltest::runToolIn;
using tooltest::ToolRun;

using tooltest::bytes;

// Every entry of the folder (recursively) with its kind and contents.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
    std::map<std::string, std::string> all;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().lexically_relative(dir).string();
        if (e.is_symlink())
            all[name] = "link " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            all[name] = "file " + bytes(e.path());
        else
            all[name] = "other";
    }
    return all;
}

struct Declared {
    std::string option;
    bool output;
    std::string mayReplace;
};

// command -> its file options, from the tool.
std::map<std::string, std::vector<Declared>> declaredFiles() {
    const ToolRun r = runToolIn(fs::current_path(), "--declared-files");
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::vector<Declared>> all;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() < 3)
            continue;
        const std::string replaces = f.size() > 3 && f[3].rfind("may replace ", 0) == 0 ? f[3].substr(12) : "";
        all[f[0]].push_back({f[1], f[2] == "output", replaces});
    }
    return all;
}

// How a command is run in the walk: {OPTION} marks where each file option goes. `forms` says
// how an option is written when not as "OPTION FILE" (a positional: just the file).
struct Line {
    std::string command;
    std::string text;
};

const Line kLines[] = {
    {"block show", "block show {FILE}"},
    {"block convert", "block convert --to text {IN} {OUT}"},
    {"block new", "block new {OUT}"},
    {"block set", "block set {FILE} --set width=0.3"},
    {"panel", "panel {--settings} {--script} {--out} {--save} {snapshot}"},
    {"render", "render --width 8 --height 6 --spp 1 {--settings} {--mesh} {--material} {--out} {--out16} {--mask}"},
    {"render", "render --width 8 --height 6 --spp 1 --turntable 2 {--settings} {--mesh} {--out-dir} {--animation}"},
    {"plot", "plot --width 480 --height 320 --steps 4 {--settings} {--out} {--csv}"},
    {"sweep", "sweep width=0..1:2 --tile-width 16 --tile-height 16 --spp 1 {--settings} {--mesh} {--out}"},
    {"sweep", "sweep width=0..1:2 --tile-width 16 --tile-height 16 --spp 1 {--compare} {--out}"},
    {"object list", "object list {FILE}"},
    {"object show", "object show {FILE}"},
    {"object set", "object set {FILE} --all --set width=0.3 {--settings} {--out}"},
    {"object set", "object set {FILE} --all --set width=0.3 {--settings}"}, // rewritten in place
    {"object remove", "object remove {FILE} --all {--out}"},
    {"object remove", "object remove {FILE} --all"},
    {"validate", "validate --only file {MODULE} {--json}"},
};

const std::set<std::string> kPositional = {"FILE", "IN", "OUT", "MODULE"};

std::string form(const std::string &option, const std::string &file) {
    if (kPositional.count(option))
        return "'" + file + "'";
    if (option == "snapshot")
        return "--do \"snapshot '" + file + "'; ok\"";
    if (option == "--material")
        return "--material 'm=" + file + "'";
    return option + " '" + file + "'";
}

// A name each output accepts (the picture options take their format from it).
std::string extension(const std::string &command, const std::string &option) {
    if (option == "--out-dir")
        return "";
    if (option == "--animation")
        return ".webp";
    if (option == "--csv")
        return ".csv";
    if (option == "--json")
        return ".json";
    if (command.rfind("object", 0) == 0)
        return ".lwo";
    if (command.rfind("block", 0) == 0 || option == "--save")
        return ".blk";
    return ".png";
}

// The options a line names.
std::vector<std::string> placeholders(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1))
        out.push_back(text.substr(at + 1, text.find('}', at) - at - 1));
    return out;
}

std::string fill(const std::string &text, const std::map<std::string, std::string> &files) {
    std::string out = text;
    for (const auto &[option, file] : files) {
        const std::string mark = "{" + option + "}";
        for (size_t at; (at = out.find(mark)) != std::string::npos;)
            out.replace(at, mark.size(), form(option, file));
    }
    return out;
}

class DeclaredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("halorim_declared_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DeclaredFiles, EveryOutputAgainstEveryOtherFileOfItsCommand) {
    const auto declared = declaredFiles();
    ASSERT_FALSE(declared.empty());
    // Options of the application itself (--module) belong to every command.
    const std::vector<Declared> global = declared.count("-") ? declared.at("-") : std::vector<Declared>{};

    // Every declared command and option is walked by some line.
    std::map<std::string, std::set<std::string>> walked;
    for (const Line &line : kLines)
        for (const std::string &p : placeholders(line.text))
            walked[line.command].insert(p);
    for (const auto &[command, options] : declared) {
        if (command == "-")
            continue;
        for (const Declared &d : options)
            EXPECT_TRUE(walked[command].count(d.option)) << command << " " << d.option << " is not walked";
    }

    // A build without the renderer has no render, sweep or studio; its help says so.
    const std::string help = runToolIn(dir_, "--help").output;
    const auto absentFromBuild = [&help](const std::string &command) {
        const size_t at = help.find("\n  " + command + " ");
        return at != std::string::npos && help.find("(not in this build)", at) < help.find('\n', at + 1);
    };

    int variant = 0, refusals = 0, absent = 0;
    for (const Line &line : kLines) {
        SCOPED_TRACE(line.text);
        if (!declared.count(line.command) && absentFromBuild(line.command)) {
            ++absent;
            continue;
        }
        ASSERT_TRUE(declared.count(line.command)) << line.command;
        std::vector<Declared> files = declared.at(line.command);
        files.insert(files.end(), global.begin(), global.end());
        const std::string text = "{--module} " + line.text;
        const std::vector<std::string> named = placeholders(text);

        // Each input its own file (an option both read and written in place is an input here);
        // each output a name of its own in a folder of outputs.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        std::map<std::string, std::string> base;
        std::vector<const Declared *> inputs, outputs;
        for (const Declared &d : files) {
            if (std::find(named.begin(), named.end(), d.option) == named.end())
                continue;
            (d.output ? outputs : inputs).push_back(&d);
            if (!d.output) {
                base[d.option] = "in_" + std::to_string(inputs.size()) + ".dat";
                // The module and a script the panel can read; the rest need not be what they
                // claim to be, as the check runs before anything is read.
                if (d.option == "--module")
                    fs::copy_file(fs::path(HALORIM_TOOL).parent_path() / "Halorim.p", dir_ / base[d.option]);
                else
                    std::ofstream(dir_ / base[d.option])
                        << (d.option == "--script" ? "# nothing\n" : "input " + d.option + "\n");
            } else if (!base.count(d.option)) {
                base[d.option] = "out/" + std::to_string(outputs.size()) + extension(line.command, d.option);
            }
        }

        // The walk would prove nothing if the line were refused with every name distinct.
        {
            const ToolRun r = runToolIn(dir_, fill(text, base));
            EXPECT_NE(r.status, 2) << fill(text, base) << "\n" << r.output;
            fs::remove_all(dir_ / "out");
            fs::create_directories(dir_ / "out");
        }

        auto expectRefused = [&](const std::map<std::string, std::string> &given, const std::string &what) {
            const auto before = snapshot(dir_);
            const std::string args = fill(text, given);
            const ToolRun r = runToolIn(dir_, args);
            EXPECT_EQ(r.status, 2) << what << ": " << args << "\n" << r.output;
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << what << ": " << args << "\n"
                                                                             << r.output;
            EXPECT_TRUE(snapshot(dir_) == before) << what << ": " << args << " changed the folder\n" << r.output;
            ++refusals;
        };
        // The ways one file is named twice: as given, with ./, through a symbolic link, through a
        // hard link (the last two made beside it for the run).
        auto anotherName = [&](const std::string &file, bool exists) {
            switch (variant++ % (exists ? 4 : 3)) {
            case 0: return file;
            case 1: return "./" + file;
            case 2: {
                const std::string link = "link_" + std::to_string(variant);
                fs::create_symlink(fs::path(file).is_absolute() ? fs::path(file) : fs::absolute(dir_ / file),
                                   dir_ / link);
                return link;
            }
            default: {
                const std::string link = "hard_" + std::to_string(variant);
                fs::create_hard_link(dir_ / file, dir_ / link);
                return link;
            }
            }
        };

        // An empty name is refused, never taken as the option left out: "-o ''" rewrote the
        // object in place, "--settings ''" rendered the showcase.
        for (const std::string &option : named) {
            if (!base.count(option) || option == "snapshot" || option == "--material")
                continue; // a script's word and NAME=FILE hold no bare file name
            std::map<std::string, std::string> given = base;
            given[option] = "";
            expectRefused(given, option + " given an empty name");
        }

        // FILE rewritten in place is an output only when no --out names another file.
        auto inPlaceUnused = [&](const Declared *out) {
            return out->mayReplace == out->option &&
                   std::any_of(outputs.begin(), outputs.end(),
                               [&](const Declared *o) { return o != out && o->mayReplace == out->option; });
        };
        for (const Declared *out : outputs) {
            for (const Declared *in : inputs) {
                if (out->mayReplace == in->option || out->option == in->option)
                    continue; // an in-place edit of that very file
                if (out->option == "--out-dir")
                    continue; // a folder of frames cannot be a file; its frames are walked below
                if (inPlaceUnused(out))
                    continue;
                std::map<std::string, std::string> given = base;
                given[out->option] = anotherName(base[in->option], true);
                expectRefused(given, out->option + " as " + in->option);
            }
            for (const Declared *other : outputs) {
                if (other == out || other->mayReplace == out->option || out->mayReplace == other->option)
                    continue;
                if (out->option == other->option)
                    continue;
                std::map<std::string, std::string> given = base;
                if (out->option == "--out-dir") {
                    given[out->option] = "out/frames";
                    given[other->option] = "out/frames/frame_0001.png";
                } else if (other->option == "--out-dir") {
                    continue; // the pair is walked the other way round
                } else {
                    given[out->option] = "out/same.dat";
                    given[other->option] = anotherName("out/same.dat", false);
                }
                expectRefused(given, out->option + " as " + other->option);
            }
        }
    }
    EXPECT_GT(refusals, absent > 0 ? 25 : 50); // the walk walked
}

} // namespace

namespace {

// The check finds a script's snapshots before the panel runs; a script from a pipe is read by
// the panel alone (a second read would find it empty, and the panel would just cancel).
TEST_F(DeclaredFiles, AScriptFromAPipeIsReadOnce) {
    ASSERT_EQ(::mkfifo((dir_ / "script").c_str(), 0600), 0);
    const ToolRun r =
        runToolIn(dir_, "panel --script script --out panel.png", "(echo 'snapshot snap.png; ok' > script &) && ");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("closed with OK; wrote panel.png, snap.png"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "snap.png"));
}

} // namespace
