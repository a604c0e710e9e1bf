// halorim: the command-line face of the stand-in host.
// Exit status: 0 done, 1 the command failed (one line on standard error), 2 a usage error.
#include <cstdio>

#include "tool/commands.h"

int main(int argc, char **argv) {
    CLI::App app{"Halorim: outline shader module tools (stand-in host)"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "halorim " HALORIM_TOOL_VERSION);
    tool::Context context;
    app.add_option("--module", context.modulePath, "Module file to load (default: Halorim.p beside this tool)");
    tool::addBlockCommands(app, context);
    tool::addPanelCommand(app, context);
    tool::addRenderCommand(app, context);
    tool::addPlotCommand(app, context);
    tool::addSweepCommand(app, context);
    tool::addObjectCommands(app, context);
    tool::addValidateCommand(app, context);
    tool::addStudioCommand(app, context);
    try {
        tool::checkCommandWords(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "halorim: %s (run with --help for the options)\n", e.what());
        return tool::kUsageError;
    } catch (const tool::Failure &f) {
        std::fprintf(stderr, "halorim: %s\n", f.message.c_str());
        return f.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "halorim: %s\n", e.what());
        return 1;
    }
    return 0;
}
