// The files each command reads and writes, declared next to the options that name them. Before
// any command runs, main() calls checkDeclaredFiles(): an output that is one of the command's
// inputs, or another of its outputs, is a usage error (exit 2, one line, nothing read or
// written). Names are compared as the writer reaches them: symbolic links followed (a dangling
// one to the name it points at), "./x" and "x" alike, and two names of one file (a hard link)
// are one file. A device or pipe (/dev/null, /dev/stdout) is never a conflict: writing it
// replaces nothing. Every output is then written by sysio::writeFileSafely.
//
// A new command gets the check by declaring its file options:
//     cmd->add_option("--out", args.out, "...");
//     tool::outputFile(cmd, "--out", [] { return args.out; });
// An option whose files follow from others (the frames of --out-dir, a script's snapshots)
// declares a function that lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tool {

// The files an option names at the time of the check (empty strings are skipped).
using FileList = std::function<std::vector<std::string>()>;

void inputFile(CLI::App *cmd, const std::string &option, FileList files);
// `mayReplace`: the option of an input this output may be (an in-place edit of that file).
void outputFile(CLI::App *cmd, const std::string &option, FileList files, const std::string &mayReplace = "");

// Shorthand for an option holding one name.
inline FileList fileOf(const std::string &value) {
    return [&value] { return std::vector<std::string>{value}; };
}

// Throws a Failure (usage error) when an output of the commands that were given on the command
// line is one of their inputs or another output.
void checkDeclaredFiles(const CLI::App &app);

// One line per declared option: "COMMAND PATH<TAB>OPTION<TAB>input|output[<TAB>may replace OPTION]"
// (for the test that tries every output against every other file of its command).
std::string declaredFilesTable(const CLI::App &app);

} // namespace tool
