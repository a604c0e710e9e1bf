// The halorim tool's subcommands. Each adds itself to the application; all of them reach the
// module the way a host does, by loading Halorim.p through the stand-in host.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "standin/host.h"
#include "standin/module_file.h"
#include "standin/shader.h"

namespace tool {

// A loaded module with its host and its activated "ShaderHandler".
struct Session {
    standin::Host host;
    std::unique_ptr<standin::ModuleFile> module;
    std::unique_ptr<standin::Shader> shader;
};

struct Context {
    std::string modulePath; // --module, or the default search
    // Loads the module and activates its shader; on failure prints one line and returns null.
    std::unique_ptr<Session> open(bool echoMessages = true) const;
};

// A command's failure: one line for the user, and the exit status.
struct Failure {
    std::string message;
    int status = 1;
};

void addBlockCommands(CLI::App &app, const Context &context);
void addPanelCommand(CLI::App &app, const Context &context);
void addRenderCommand(CLI::App &app, const Context &context);
void addPlotCommand(CLI::App &app, const Context &context);
void addSweepCommand(CLI::App &app, const Context &context);

} // namespace tool
