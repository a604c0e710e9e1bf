// halorim: the command-line face of the stand-in host.
#include <cstdio>

#include "tool/commands.h"

int main(int argc, char **argv) {
    CLI::App app{"Halorim: outline shader module tools (stand-in host)"};
    app.require_subcommand(1);
    tool::Context context;
    app.add_option("--module", context.modulePath, "Module file to load (default: Halorim.p beside this tool)");
    tool::addBlockCommands(app, context);
    tool::addPanelCommand(app, context);
    tool::addRenderCommand(app, context);
    tool::addPlotCommand(app, context);
    tool::addSweepCommand(app, context);
    tool::addObjectCommands(app, context);
    tool::addValidateCommand(app, context);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    } catch (const tool::Failure &f) {
        std::fprintf(stderr, "halorim: %s\n", f.message.c_str());
        return f.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "halorim: %s\n", e.what());
        return 1;
    }
    return 0;
}
