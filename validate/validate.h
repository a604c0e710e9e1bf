// halorim validate: loads a module file as a host would and hammers it through its binary
// interface, check by check, at a chosen strictness and with a seed that replays each check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace validate {

// The time limit of a module's first load (probeLoad): 30 s, three times that in a sanitizer
// build. A sound module loads in milliseconds; the margin is for a machine under heavy load.
double defaultLoadSeconds();

struct Options {
    std::string module; // the module file to check
    int level = 5; // 1..10: scales every iteration count (5 is CI's)
    uint64_t seed = 0; // replays a run; chosen at random when not given
    bool seedGiven = false;
    std::vector<std::string> only; // check names; empty: all
    bool list = false; // print the checks and exit
    int repeat = 1; // runs of the whole selection, with seeds seed, seed + 1, …
    std::string json; // also write the report here
    bool worker = false; // run the checks of `only` for a parent run (runWorker)
    // Seconds a check may run before its process is stopped and the check fails; 0: no limit.
    // Below 0: defaultCheckSeconds(level), which `run` passes on to its workers.
    double checkSeconds = -1;
    double loadSeconds = defaultLoadSeconds(); // the limit of the first load, in a child (probeLoad)
    bool loadProbe = false; // load the module once and report (runLoadProbe)
};

// The time limit of a check at this level: ample for the slowest check of a sound module, in
// this build (sanitizer builds run several times slower) and under Wine.
double defaultCheckSeconds(int level);

// Runs the checks, prints one line per check and a last line "N passed, N failed"; returns
// the exit status: 0 when nothing failed, 1 otherwise, 2 for a bad option.
int run(const Options &options);

// The checks of `options.only` in order, with run seed `options.seed`, each reported as records
// on standard output for the `run` that started this process (halorim validate --worker).
int runWorker(const Options &options);

// The part of a check that needs a fresh process: run by `run` in a child process of this
// same program (halorim validate --child NAME). Prints one result line, returns its status.
int runChild(const std::string &name, const Options &options);

// Loads `module` first in a child process of this program held to `seconds`, in its own process
// group, its standard output and error read apart from its report: empty when the load returned
// and did nothing a module must not do, else one line saying what it did (ended the program,
// crashed, hung, printed, started a process). Whatever the module started is stopped. Every
// command that loads a module asks this first. (Not on Windows, where it returns empty.)
std::string probeLoad(const std::string &module, double seconds);

// The child's side: loads and activates the module, reports on descriptor 3, exits at once.
int runLoadProbe(const std::string &module);

} // namespace validate
