// The halorim tool's subcommands. Each adds itself to the application; all of them reach the
// module the way a host does, by loading Halorim.p in a hostkit::Session on the stand-in host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostkit/session.h"
#include "pictures/option_checks.h"
#include "validate/validate.h"

namespace tool {

inline constexpr int kUsageError = 2;

// Prints one message line on standard error: `prefix` (the program's own words), then `text`
// with every byte a terminal would act on shown as \xHH. Text in a message comes from scripts,
// files, arguments and the module; every message line goes through here.
void sayLine(const char *prefix, const std::string &text);

// Prints one line of what a command did ("wrote NAME ..."), escaped as message lines are: on
// standard output, or on standard error once standard output was one of the outputs written.
void sayDone(const std::string &line);

// A command's failure: one line for the user, and the exit status (1; kUsageError for options
// that cannot go together).
struct Failure {
    std::string message;
    int status = 1;
};

using pictures::finiteRange;
using pictures::wholeRange;

// The module at `path` loaded first in a child process held to `seconds` (validate::probeLoad):
// a Failure with its one line when the load misbehaves. Once per path and process.
void probeModuleLoad(const std::string &path, double seconds);

struct Context {
    std::string modulePath; // --module, or the default search
    double loadSeconds = validate::defaultLoadSeconds(); // --load-seconds
    std::vector<std::string> commandLine; // this run's arguments, the program's name left out
    // Loads the module and activates its shader. Never returns null: on failure it throws a
    // Failure whose one line says why, which main() prints with "halorim: " before it.
    // The first load in a child (probeModuleLoad), done by open(); a command that holds a lock
    // before it opens the session asks first, so that the child's time is not spent holding it.
    void probe() const { probeModuleLoad(modulePath.empty() ? hostkit::defaultModulePath() : modulePath, loadSeconds); }
    std::unique_ptr<hostkit::Session> open(bool echoMessages = true) const {
        std::string error;
        probe();
        std::unique_ptr<hostkit::Session> session = hostkit::Session::open(modulePath, error, echoMessages);
        if (!session)
            throw Failure{error};
        return session;
    }
};

// Prints every field of a stored block, as stored and as the module loads it (block show's table).
void printBlockFields(const HandlerTable &table, standin::MemoryStream stored);

// Reads a settings block file and warns on standard error about each problem the module would
// pass over in silence (hostkit::blockProblems). With `mustLoad`, a block whose layout number the
// module does not recognise is refused, as loading it would silently give the defaults.
standin::MemoryStream readSettingsBlock(const std::string &path, bool mustLoad = true);

// Refuses a command word that names no command ("halorim frob", "halorim block frob") with a
// usage Failure that lists the commands there are; CLI11 would only say one is required.
void checkCommandWords(const CLI::App &app, int argc, const char *const *argv);

void addBlockCommands(CLI::App &app, const Context &context);
void addPanelCommand(CLI::App &app, const Context &context);
void addRenderCommand(CLI::App &app, const Context &context);
void addPlotCommand(CLI::App &app, const Context &context);
void addSweepCommand(CLI::App &app, const Context &context);
void addObjectCommands(CLI::App &app, const Context &context);
void addValidateCommand(CLI::App &app, const Context &context);
void addStudioCommand(CLI::App &app, const Context &context);

} // namespace tool
