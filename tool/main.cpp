// halorim: the command-line face of the stand-in host.
// Exit status: 0 done, 1 the command failed (one line on standard error), 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "sysio/file_io.h"
#include "sysio/message_text.h"
#include "tool/commands.h"
#include "tool/files.h"

namespace {
int gOutputErrno = 0; // why standard output last failed to flush, 0 when it has not
} // namespace

namespace tool {

void sayLine(const char *prefix, const std::string &text) {
    std::fprintf(stderr, "%s%s\n", prefix, sysio::messageText(text).c_str());
}

void sayDone(const std::string &line) {
    std::FILE *to = sysio::wroteIntoStandardOutput() ? stderr : stdout;
    std::fprintf(to, "%s\n", sysio::messageText(line).c_str());
    errno = 0;
    if (std::fflush(to) != 0 && to == stdout && gOutputErrno == 0)
        gOutputErrno = errno;
}

} // namespace tool

namespace {

// What a command printed is part of its result: when standard output could not take it
// ("> /dev/full"), the command failed, whatever it returned.
int checkedOutput(int status) {
    // std::cout writes through stdout's buffer, so either flush may be the one that fails.
    errno = 0;
    std::cout.flush();
    if (!std::cout && gOutputErrno == 0)
        gOutputErrno = errno;
    errno = 0;
    if (std::fflush(stdout) != 0 && gOutputErrno == 0)
        gOutputErrno = errno;
    if (!std::ferror(stdout) && std::cout)
        return status;
    tool::sayLine("halorim: ", std::string("cannot write standard output") +
                                   (gOutputErrno != 0 ? std::string(" (") + std::strerror(gOutputErrno) + ")" : ""));
    return status == 0 ? 1 : status;
}

int run(int argc, char **argv) {
    CLI::App app{"Halorim: outline shader module tools (stand-in host)"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "halorim " HALORIM_TOOL_VERSION);
    tool::Context context;
    context.commandLine.assign(argv + 1, argv + argc);
    app.add_option("--module", context.modulePath, "Module file to load (default: Halorim.p beside this tool)");
    tool::inputFile(&app, "--module", [&context] {
        return std::vector<std::string>{context.modulePath.empty() ? hostkit::defaultModulePath() : context.modulePath};
    });
    app.add_option("--load-seconds", context.loadSeconds,
                   "Time limit of the module's first load, made in a child process before any command uses it")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    bool force = false;
    app.add_flag("--force", force, "Replace read-only files among the outputs")->each([](const std::string &) {
        sysio::setReplaceReadOnly(true);
    });
    tool::addBlockCommands(app, context);
    tool::addPanelCommand(app, context);
    tool::addRenderCommand(app, context);
    tool::addPlotCommand(app, context);
    tool::addSweepCommand(app, context);
    tool::addObjectCommands(app, context);
    tool::addValidateCommand(app, context);
    tool::addStudioCommand(app, context);
    // Before any command runs: an output that is an input or another output is refused.
    app.parse_complete_callback([&app] { tool::checkDeclaredFiles(app); });
    try {
        // For the tests: every command's file options, one a line.
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == "--declared-files") {
                std::fputs(tool::declaredFilesTable(app).c_str(), stdout);
                return 0;
            }
        tool::checkCommandWords(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        tool::sayLine("halorim: ", std::string(e.what()) + " (run with --help for the options)");
        return tool::kUsageError;
    } catch (const tool::Failure &f) {
        tool::sayLine("halorim: ", f.message);
        return f.status;
    } catch (const std::exception &e) {
        tool::sayLine("halorim: ", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) { return checkedOutput(run(argc, argv)); }
