/*
 * Keeps one process-wide list of the options that name files and, once the command line is parsed,
 * compares the files of the commands that were given. Registration stores a function rather than
 * names, so paths are worked out at the check, when the options hold their values. The check sorts
 * them into inputs and outputs, resolves each one, hands sysio the inputs that no output may
 * replace, then tests outputs against inputs and earlier outputs and throws at the first clash.
 * The list holds raw App pointers, so the App objects must outlive its use.
 */
#include "tool/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "sysio/file_io.h"
#include "tool/commands.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

struct Declaration {
    const CLI::App *command;
    std::string option;
    bool output;
    FileList files;
    // An option name, not a path. Empty matches no named option, so such an output may replace no
    // input.
    std::string mayReplace;
};

std::vector<Declaration> &declarations() {
    static std::vector<Declaration> all;
    return all;
}

// "object set": the command's names from below the application.
std::string commandPath(const CLI::App *cmd) {
    std::string path;
    // Stops at the application, which has no parent: for "set" the path grows from "set" to
    // "object set", and for the application itself it stays empty.
    for (; cmd && cmd->get_parent(); cmd = cmd->get_parent())
        path = cmd->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The commands given on the command line: the application and each chosen subcommand.
void givenCommands(const CLI::App *app, std::vector<const CLI::App *> &out) {
    out.push_back(app);
    // Called without a filter, get_subcommands() returns the subcommands parsed from this command
    // line, not all that are registered.
    for (const CLI::App *sub : app->get_subcommands())
        givenCommands(sub, out);
}

struct Named {
    const Declaration *declaration;
    std::string path;
    std::string reached; // sysio::fileWrittenAt
    bool exists = false, special = false;
    struct stat st {};
};

Named named(const Declaration &d, const std::string &path) {
    Named n{&d, path, sysio::fileWrittenAt(path)};
    // A failed stat counts as a file that is not there yet, which leaves oneFile() only the
    // resolved names to compare.
    n.exists = ::stat(n.reached.c_str(), &n.st) == 0;
    n.special = n.exists && (n.st.st_mode & S_IFMT) != S_IFREG && (n.st.st_mode & S_IFMT) != S_IFDIR;
    return n;
}

bool oneFile(const Named &a, const Named &b) {
    if (a.special || b.special)
        return false;
    // Comes before the existence tests because two outputs not yet written have no inode to
    // compare, yet may share a name.
    if (a.reached == b.reached)
        return true;
#ifndef _WIN32
    return a.exists && b.exists && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
#else
    std::error_code ec;
    return a.exists && b.exists && fs::equivalent(a.reached, b.reached, ec) && !ec;
#endif
}

} // namespace

void inputFile(CLI::App *cmd, const std::string &option, FileList files) {
    declarations().push_back({cmd, option, false, std::move(files), ""});
}

void outputFile(CLI::App *cmd, const std::string &option, FileList files, const std::string &mayReplace) {
    declarations().push_back({cmd, option, true, std::move(files), mayReplace});
}

void checkDeclaredFiles(const CLI::App &app) {
    std::vector<const CLI::App *> given;
    givenCommands(&app, given);
    std::vector<Named> inputs, outputs;
    for (const Declaration &d : declarations()) {
        // Declarations of commands that were not given are passed over, so their unused options
        // cannot cause a conflict.
        if (std::find(given.begin(), given.end(), d.command) == given.end())
            continue;
        // An empty name is no file. Taken as the option left out, "-o ''" rewrote the object in
        // place, "--settings ''" rendered the showcase and "--csv ''" wrote no CSV, all with status 0.
        if (const CLI::Option *option = d.command->get_option_no_throw(d.option))
            for (const std::string &name : option->results())
                if (name.empty())
                    throw Failure{d.option + ": the file name given is empty; name a file", kUsageError};
        for (const std::string &path : d.files())
            if (!path.empty())
                (d.output ? outputs : inputs).push_back(named(d, path));
    }
    // Checked again at every write: a link to an input put at an output's name while the
    // command runs is refused then too. An input an output may replace (an in-place edit) is
    // left to the edit's own check.
    std::vector<std::string> kept;
    for (const Named &in : inputs)
        if (std::none_of(outputs.begin(), outputs.end(),
                         [&](const Named &out) { return out.declaration->mayReplace == in.declaration->option; }))
            kept.push_back(in.reached);
    sysio::protectInputs(kept);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Named &out = outputs[i];
        // In "object set a.lwo --settings a.lwo -o a.lwo", --out may replace FILE, so that pair
        // passes, but the --settings pair is refused.
        for (const Named &in : inputs)
            if (oneFile(out, in) && out.declaration->mayReplace != in.declaration->option)
                throw Failure{out.path + ": " + out.declaration->option + " would overwrite the " +
                                  in.declaration->option + " input" +
                                  (in.path == out.path ? "" : " (" + in.path + ")") + "; choose another file",
                              kUsageError};
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        for (size_t k = 0; k < i; ++k)
            if (oneFile(out, outputs[k])) {
                const Named &first = outputs[k];
                const std::string both =
                    first.declaration->option == out.declaration->option
                        ? out.declaration->option + " would write it twice"
                        : "both " + first.declaration->option + " and " + out.declaration->option + " would write it";
                throw Failure{out.path + ": " + both + (first.path == out.path ? "" : " (as " + first.path + ")") +
                                  "; give each output its own file",
                              kUsageError};
            }
    }
}

std::string declaredFilesTable(const CLI::App &) {
    std::string table;
    for (const Declaration &d : declarations()) {
        const std::string command = commandPath(d.command);
        table += (command.empty() ? "-" : command) + "\t" + d.option + "\t" + (d.output ? "output" : "input");
        if (!d.mayReplace.empty())
            table += "\tmay replace " + d.mayReplace;
        table += "\n";
    }
    return table;
}

} // namespace tool
