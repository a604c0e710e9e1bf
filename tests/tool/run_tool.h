// Runs the halorim tool (HALORIM_TOOL) as a user would, for the tests of its commands.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace tooltest {

struct ToolRun {
    int status;
    std::string output; // standard output and standard error together
};

// A shell command's status (128 + the signal when one ended it) and its output.
inline ToolRun runShell(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, "popen failed"};
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), out};
}

inline ToolRun runTool(const std::string &args) { return runShell(std::string(HALORIM_TOOL) + " " + args + " 2>&1"); }

// The tool run in `dir`, after the shell words `before` (a umask, a ulimit, a pipe into it).
inline ToolRun runToolIn(const std::filesystem::path &dir, const std::string &args, const std::string &before = "") {
    return runShell("cd '" + dir.string() + "' && " + before + "'" HALORIM_TOOL "' " + args + " 2>&1");
}

// A file's bytes (empty when it cannot be read).
inline std::string bytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file in the temporary folder named for this process too: the machine's temporary folder is
// shared, and the same test may run at once from another build.
inline std::string temp(const std::string &name) {
    return ::testing::TempDir() + "halorim" + std::to_string(getpid()) + "_" + name;
}

} // namespace tooltest
