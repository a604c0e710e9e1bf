// Every command's first load of a module happens in a child held to a time limit: a module whose
// constructor ends the process, spins, sleeps, starts a process or prints is refused in one line
// with status 1, soon, and nothing it started is left running.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

// Whether `pid` is still a running process (a zombie waiting for its parent is not).
bool running(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

TEST(ModuleLoad, MisbehavingLoadsEndInOneLine) {
    struct Case {
        const char *fixture, *says;
        const char *seconds; // --load-seconds: short for the ones that hang, ample for the others
    };
    const Case cases[] = {
        {"validate_loadexit.p", "the module ended the program while loading (status 0)", "60"},
        {"validate_loadloop.p", "the module did not finish loading within 2 s", "2"},
        {"validate_loadsleep.p", "the module did not finish loading within 2 s", "2"},
        {"validate_loadfork.p", "the module started a process of its own while loading", "60"},
        {"validate_loadprint.p", "the module wrote 14 byte(s) to the program's output while loading", "60"},
        {"validate_start.p", "the module crashed while loading: ", "60"},
    };
    const std::string dir = tooltest::temp("load");
    fs::create_directories(dir);
    const std::string pids = dir + "/pids";
    const std::vector<std::string> commands = {"block new " + dir + "/x.blk", "plot --csv " + dir + "/x.csv",
                                               "block convert --to text " + dir + "/none.blk " + dir + "/y.blk",
                                               "validate --only file"};
    for (const Case &c : cases)
        for (const std::string &command : commands) {
            SCOPED_TRACE(std::string(c.fixture) + ": " + command);
            std::ofstream(dir + "/none.blk") << " 220 0 0 0 0 0.5 0 0 0 1 1 1 0.5 0 0 1 1 1 1 0.5 0 0 1 0 0 0 0 0\n";
            fs::remove(pids);
            const std::string module = std::string(HALORIM_FIXTURES) + "/" + c.fixture;
            const auto start = std::chrono::steady_clock::now();
            const tooltest::ToolRun r = tooltest::runShell("HALORIM_FIXTURE_PIDS='" + pids + "' timeout 60 '" +
                                                           HALORIM_TOOL "' --module '" + module +
                                                           "' --load-seconds " + c.seconds + " " + command + " 2>&1");
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            EXPECT_LT(seconds, 50.0);
            if (command.rfind("validate", 0) != 0) {
                EXPECT_EQ(r.output.rfind("halorim: " + module + ": ", 0), 0u) << r.output;
                EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
            }
            // The output shows no byte the module printed.
            EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(dir + "/x.blk") || fs::exists(dir + "/y.blk"));
            // Whatever it started is gone with the command.
            std::ifstream list(pids);
            for (long pid; list >> pid;) {
                for (int i = 0; i < 100 && running(pid); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the command";
                if (running(pid))
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    fs::remove_all(dir);
}

// The sound module loads through the same child, so every command still works with it.
TEST(ModuleLoad, ASoundModuleLoads) {
    const std::string dir = tooltest::temp("load_sound");
    fs::create_directories(dir);
    const tooltest::ToolRun r = tooltest::runTool("--module '" + std::string(HALORIM_FIXTURES) +
                                                  "/validate_sound.p' block new " + dir + "/x.blk");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir + "/x.blk"));
    fs::remove_all(dir);
}

} // namespace
