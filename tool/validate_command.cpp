// halorim validate: the module file checked as a host would load and drive it (validate/).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tool/commands.h"
#include "tool/files.h"
#include "validate/validate.h"

namespace tool {

namespace {

// --check-seconds: a finite number of seconds, 0 (no limit) up to about eleven days.
CLI::Validator checkSeconds() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            char *end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0')
                return text + " is not a number";
            if (!std::isfinite(v))
                return text + " is not a finite number";
            return v < 0 || v > 1e6 ? text + " is out of range: 0 to 1e+06" : "";
        },
        "SECONDS in [0 to 1e+06]");
}

} // namespace

void addValidateCommand(CLI::App &app, const Context &context) {
    static validate::Options o;
    static std::string child;
    CLI::App *cmd = app.add_subcommand("validate", "Check a module file the way a host loads and drives it");
    cmd->footer("Each check prints one line with its counts and the seed that replays it; the last line is\n"
                "\"N passed, N failed\". Exit status 1 when a check failed: when the module crashes in it, or\n"
                "hangs past --check-seconds. --list names the checks.");
    cmd->add_option("MODULE", o.module, "Module file (default: --module, or Halorim.p beside this tool)");
    cmd->add_option("--level", o.level, "Strictness 1..10: scales every count (5: about a minute at most)")
        ->check(wholeRange(1, 10))
        ->capture_default_str();
    // Checked as written: the conversion took -5 as 18446744073709551611 and any number past
    // the largest seed as the largest, and the run replayed neither.
    cmd->add_option("--seed", o.seed, "Seed of the run (each check's line says the one that replays it)")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                uint64_t seed = 0;
                const char *end = text.data() + text.size();
                const std::from_chars_result r = std::from_chars(text.data(), end, seed);
                if (text.empty() || r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
                    return text + " is not a whole number from 0";
                return r.ec == std::errc() ? "" : text + " is out of range: 0 to 18446744073709551615";
            },
            "UINT"))
        ->each([](const std::string &) { o.seedGiven = true; });
    cmd->add_option("--only", o.only, "Run only these checks (comma-separated)")
        ->delimiter(',')
        ->allow_extra_args(false);
    cmd->add_flag("--list", o.list, "List the checks and what each does");
    cmd->add_option("--repeat", o.repeat, "Run the selection N times, with seeds SEED, SEED+1, ...")
        ->check(wholeRange(1, 100000));
    cmd->add_option("--check-seconds", o.checkSeconds,
                    "Time limit of each check: one still running then is stopped and fails, and the next one runs "
                    "(default: 120 at level 5 and below, doubled for each level above; ten times that in a "
                    "sanitizer build, four times in the Windows one, which may run under Wine; 0: no limit)")
        ->check(checkSeconds());
    cmd->add_option("--json", o.json, "Also write the report as JSON to this file");
    inputFile(cmd, "MODULE", fileOf(o.module));
    outputFile(cmd, "--json", fileOf(o.json));
    // A check's part that needs a fresh process runs in a child of this tool.
    cmd->add_option("--child", child)->group("");
    // The checks themselves run in a child of this tool, so that a module that crashes is a
    // failed check and the report is still complete.
    cmd->add_flag("--worker", o.worker)->group("");
    // The first load of the module, in a child of this tool held to a time limit.
    cmd->add_flag("--load-probe", o.loadProbe)->group("");
    cmd->callback([&context] {
        if (o.module.empty())
            o.module = context.modulePath.empty() ? hostkit::defaultModulePath() : context.modulePath;
        o.loadSeconds = context.loadSeconds;
        const int status = o.loadProbe      ? validate::runLoadProbe(o.module)
                           : !child.empty() ? validate::runChild(child, o)
                           : o.worker       ? validate::runWorker(o)
                                            : validate::run(o);
        std::fflush(stdout);
        if (status != 0)
            std::exit(status);
    });
}

void probeModuleLoad(const std::string &path, double seconds) {
    static std::string checked;
    if (checked == path)
        return;
    const std::string why = validate::probeLoad(path, seconds);
    if (!why.empty())
        throw Failure{why};
    checked = path;
}

} // namespace tool
