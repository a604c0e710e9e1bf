// The run: which checks, with which seeds, one line each, the totals and the JSON report.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>

#if defined(__linux__)
#include <csignal>
#include <sys/prctl.h>
#endif

#include "sysio/file_io.h"
#include "sysio/message_text.h"
#include "validate/checks.h"

namespace validate {

namespace {

// One row of the check table. Selection, the worker's loop and the verdicts all pass pointers to
// these rows, so a row is identified by its address and must outlive every Done that refers to it.
struct CheckInfo {
    // Doubles as the key for --only, as the text of the @begin record and as an input to the
    // check's seed. Renaming a check therefore changes the random values it gets from the same run
    // seed. Names are joined with commas for a worker's --only, so a name must not hold one.
    const char *name;
    const char *summary;
    void (*run)(const Context &, Report &);
    // Null for a check without a part that runs in a fresh process; runChild tests for this before
    // calling.
    int (*child)(const Context &);
};

// Table order is the order of --list and of a run without --only. The entry named "file" has to
// stay, since run() hangs the verdict on an unloadable module on it and dereferences the result of
// the lookup.
const CheckInfo kChecks[] = {
    {"file",
     "the file's structure before it is mapped; magic, system version, both server rows, the null row, "
     "start-up 4",
     checkFile, nullptr},
    {"activation",
     "refused versions leave the table and the kept values untouched; version 1 stops at flags; a "
     "missing \"Info Messages\" gives 2; a second activation replaces the kept values",
     checkActivation, nullptr},
    {"lifecycle", "random create/copy/load/save/destroy on a pool of instances, copy onto itself, destroy of null",
     checkLifecycle, nullptr},
    {"leaks", "live allocations after every instance is destroyed (where the module's allocations can be counted)",
     checkLeaks, nullptr},
    {"output",
     "random settings x random samples between guard bytes: changed fields finite, in 0..1 and reported "
     "by flags; nothing else changes",
     checkOutput, nullptr},
    {"state", "saves in both forms loaded into fresh instances, field by field; the second save identical", checkState,
     nullptr},
    {"hostile-state",
     "short reads, texts without NUL, nan/inf/1e40, garbage, megabytes of random bytes, damaged "
     "blocks of each layout: no crash, untouched or in range",
     checkHostileState, nullptr},
    {"concurrency",
     "fresh processes, 32 threads released together into evaluate with roughness on, compared bit "
     "for bit with one thread",
     checkConcurrency, childConcurrency},
    {"render-path", "no allocation in evaluate over many calls, the first included (where countable)", checkRenderPath,
     childRenderPath},
    {"panel",
     "open/OK/Cancel with random scripted actions on hostile settings: Cancel restores every bit, an "
     "unchanged OK keeps the block",
     checkPanel, nullptr},
};

// Compares the text, exact and case-sensitive, and returns a pointer into kChecks, or null for an
// unknown name. Callers may keep the pointer, as the table lives as long as the program.
const CheckInfo *findCheck(const std::string &name) {
    for (const CheckInfo &c : kChecks)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string jsonText(const std::string &s) {
    std::string out = "\"";
    // Read as unsigned: where char is signed, a byte such as 0xC3 would be negative and fall into
    // the control-byte branch below.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // The escape takes six characters and the closing NUL, seven of the eight bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The outcome of one check in one round. With repeats the same check appears once per round, told
// apart by the run seed.
struct Done {
    const CheckInfo *check;
    // The seed of the whole run, not the one mixed for this check: it is the value to give to
    // --seed for a replay, because runCheck mixes in the name again.
    uint64_t runSeed;
    Report report;
    double seconds;
};

const char *statusName(Report::Status s) {
    return s == Report::Passed ? "passed" : s == Report::Failed ? "failed" : "skipped";
}

bool writeJson(const std::string &path, const Options &o, const std::vector<Done> &done,
               const std::vector<std::string> &notRun, int passed, int failed, int skipped, std::string &error) {
    std::string j = "{\n  \"module\": " + jsonText(o.module) + ",\n  \"level\": " + std::to_string(o.level) +
                    ",\n  \"seed\": " + std::to_string(o.seed) + ",\n  \"checks\": [";
    for (size_t i = 0; i < done.size(); ++i) {
        const Done &d = done[i];
        j += std::string(i ? "," : "") + "\n    {\"name\": " + jsonText(d.check->name) + ", \"status\": \"" +
             statusName(d.report.status) + "\", \"seed\": " + std::to_string(d.runSeed) +
             ", \"seconds\": " + std::to_string(d.seconds) + ", \"counts\": " + jsonText(d.report.counts) +
             ", \"skipped\": " + jsonText(d.report.skipped) +
             ", \"faultCount\": " + std::to_string(d.report.faultCount) + ", \"faults\": [";
        for (size_t k = 0; k < d.report.faults.size(); ++k)
            j += (k ? ", " : "") + jsonText(d.report.faults[k]);
        j += "]}";
    }
    j += "\n  ],\n  \"notRun\": [";
    for (size_t k = 0; k < notRun.size(); ++k)
        j += (k ? ", " : "") + jsonText(notRun[k]);
    j += "],\n  \"passed\": " + std::to_string(passed) + ",\n  \"failed\": " + std::to_string(failed) +
         ",\n  \"skipped\": " + std::to_string(skipped) + "\n}\n";
    std::string why;
    if (!sysio::writeFileSafely(path, j.data(), j.size(), why)) {
        error = why;
        return false;
    }
    return true;
}

} // namespace

namespace {

// What a worker prints for the runner: one record a line, starting with '@', its text with
// control bytes and backslashes as \xHH so that a fault can hold any bytes and stay one line.
std::string recordText(const std::string &s) {
    // The backslash is escaped too, which keeps the coding reversible: a text that literally holds
    // \x41 is sent as \x5Cx41 and comes back as \x41, not as the letter A.
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes recordText. A backslash that is not followed by x and two hex digits is copied as it
// stands, so a malformed or cut escape loses nothing.
std::string fromRecordText(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Value of the hex digit at k, or -1 for anything else, including a position past the end.
        // Only upper-case digits count, matching the %02X of recordText.
        const auto digit = [&](size_t k) {
            const char c = k < s.size() ? s[k] : 0;
            return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'x' && digit(i + 2) >= 0 && digit(i + 3) >= 0) {
            // For \x0A the digits are 0 and 10, giving 0 * 16 + 10 = 10, a newline.
            out += static_cast<char>(digit(i + 2) * 16 + digit(i + 3));
            // Skips x and the two digits; the loop's own increment steps over the backslash, four
            // characters in all.
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Writes one line such as "@begin output", or just "@load-ok" when there is no text. The kind must
// not contain a space, because the reader cuts the line at the first one.
void record(const char *kind, const std::string &text = {}) {
    std::printf("@%s%s%s\n", kind, text.empty() ? "" : " ", recordText(text).c_str());
    // A crash discards whatever is still buffered, so each record is flushed at once. Otherwise
    // the parent could miss the @begin of the very check that killed the worker.
    std::fflush(stdout);
}

// A worker or child whose parent is gone (stopped for a time limit, killed, interrupted) would
// report to no one, and one stuck in the module would stay for ever: it goes with its parent.
void dieWithParent() {
#if defined(__linux__)
    // The kernel sends this signal when the parent dies. SIGKILL cannot be caught or ignored, so
    // it also ends a process stuck in the module's code. On other systems the function does
    // nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// One check in this process.
Report runCheck(const CheckInfo &c, uint64_t runSeed, const Options &o, double &seconds) {
    Context context;
    context.options = o;
    context.name = c.name;
    // The check's seed depends only on the run seed and its name, not on its position or on the
    // checks before it. That is why running it alone with --only and the same --seed replays it.
    context.seed = mixSeed(runSeed, c.name);
    Report report;
    const auto start = std::chrono::steady_clock::now();
    // An exception derived from std::exception becomes a fault of this check, added to what the
    // report already holds, and the next check can still run. A crash is not caught here; the
    // worker process is there for that.
    try {
        c.run(context, report);
    } catch (const std::exception &e) {
        report.fault(std::string("the check stopped: ") + e.what());
    }
    // Steady clock, so a change of the system time during a check cannot distort the duration. It
    // is set after an exception as well.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

// A line of a report that comes from the module or the file: its control bytes shown, not sent
// to the terminal.
std::string shown(const std::string &s) { return sysio::messageText(s); }

// Prints the verdict line of one check and raises exactly one of the three totals. Each result
// must pass through here once, or the totals drift from the list in the JSON report.
void printDone(const Done &d, int level, int &passed, int &failed, int &skipped) {
    const Report &report = d.report;
    // The options that repeat this check alone. The level belongs to them because it scales the
    // iteration counts.
    const std::string replay = std::string("--only ") + d.check->name + " --seed " + std::to_string(d.runSeed) +
                               " --level " + std::to_string(level);
    if (report.status == Report::Passed) {
        ++passed;
        std::printf("PASS %s: %s [%.1f s; %s]\n", d.check->name, shown(report.counts).c_str(), d.seconds,
                    replay.c_str());
    } else if (report.status == Report::Skipped) {
        ++skipped;
        std::printf("SKIP %s: %s [%s]\n", d.check->name, shown(report.skipped).c_str(), replay.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s: %ld fault(s), first: %s; %s [%.1f s; replay with %s]\n", d.check->name, report.faultCount,
                    report.faults.empty() ? "?" : shown(report.faults.front()).c_str(),
                    report.counts.empty() ? "stopped" : shown(report.counts).c_str(), d.seconds, replay.c_str());
    }
    std::fflush(stdout);
}

// The checks of one run, each in a worker process of this program: a module that crashes kills
// the worker, not the report. The check it was in fails with the signal; a new worker takes the
// ones after it. A module that cannot be loaded at all, or crashes while loading, is one verdict.
struct Workers {
    // These references point at the locals of run(), so results and totals add up over all repeats
    // and a Workers object must not outlive that call.
    const Options &options;
    uint64_t runSeed;
    std::vector<Done> &done;
    int &passed, &failed, &skipped;
    std::string unloadable; // set when the module does not load: why

    // Takes its list by value because it eats it up from the front, while run() needs the full
    // selection again for the next repeat. Each pass either leaves the loop or removes at least
    // one check, so a module that crashes every time still comes to an end.
    void run(std::vector<const CheckInfo *> pending) {
        while (!pending.empty() && unloadable.empty()) {
            std::string names;
            for (const CheckInfo *c : pending)
                names += names.empty() ? c->name : std::string(",") + c->name;
            // Follow the load records. Begun but not finished when the process has ended means
            // that it died or hung while loading.
            bool loading = false, loaded = false;
            std::string loadError;
            // Set from @begin to @end. If it is still set once the worker is gone, that check was
            // interrupted, and now holds what it had reported so far.
            const CheckInfo *current = nullptr;
            Done now{};
            std::string lastOther; // the last line not a record: a sanitizer's or the C runtime's word
            // Checks this worker brought to an @end. It counts positions instead of names, so a
            // check listed twice in --only is handled correctly.
            size_t finished = 0;
            // Each check has its own time, and so has the loading before the first.
            TimeLimit limit{options.checkSeconds > 0 ? options.checkSeconds : 0};
            // Called with the lines of the worker's output. It rebuilds the worker's Report record
            // by record; a line that is neither a known record nor a sanitizer message is dropped.
            auto onLine = [&](const std::string &line) {
                const size_t space = line.find(' ');
                const std::string kind = line.substr(0, space);
                // Everything after the first space is the text, so spaces inside it survive.
                const std::string text = space == std::string::npos ? "" : fromRecordText(line.substr(space + 1));
                if (kind == "@load-begin") {
                    loading = true;
                } else if (kind == "@load-ok") {
                    loaded = true;
                } else if (kind == "@load-failed") {
                    loadError = text;
                } else if (kind == "@begin") {
                    // Gives the check its full time, whatever loading or the checks before it used
                    // up.
                    limit.restart();
                    current = findCheck(text);
                    // Starts from an empty report, since the previous one was moved into done.
                    now = Done{current, runSeed, Report{}, 0.0};
                    lastOther.clear();
                } else if (current && kind == "@counts") {
                    now.report.counts = text;
                } else if (current && kind == "@skip") {
                    // The status itself is not sent. It has to come from replaying skip() and
                    // fault() on this side.
                    now.report.skip(text);
                } else if (current && kind == "@fault") {
                    now.report.fault(text);
                } else if (current && kind == "@fault-count") {
                    // Replaces the count that the replayed @fault lines built up with the worker's
                    // own total, so this record has to come after them.
                    now.report.faultCount = std::atol(text.c_str());
                } else if (current && kind == "@end") {
                    now.seconds = std::atof(text.c_str());
                    printDone(now, options.level, passed, failed, skipped);
                    done.push_back(std::move(now));
                    current = nullptr;
                    ++finished;
                } else if ((line.find("Sanitizer") != std::string::npos ||
                            line.find("runtime error: ") != std::string::npos) &&
                           lastOther.empty()) {
                    // A sanitizer's report says what happened on its first line; other lines
                    // (a debugger's banner, say) say less than the signal.
                    lastOther = line;
                }
            };
            std::vector<std::string> args = {"validate",
                                             "--worker",
                                             "--seed",
                                             std::to_string(runSeed),
                                             "--level",
                                             std::to_string(options.level),
                                             "--check-seconds",
                                             fmt(options.checkSeconds),
                                             "--only",
                                             names,
                                             "--",
                                             options.module};
            // Runs the worker to its end, feeding its output to onLine. After this call the
            // variables above tell how far it got.
            const ChildRun child = runSelf(args, onLine, &limit);
            // In this fallback the time limit does not apply either: a check that hangs holds up
            // the whole run.
            if (!child.started) {
                // No worker here: the checks run in this process, without the shield.
                for (const CheckInfo *c : pending) {
                    Done d{c, runSeed, {}, 0.0};
                    d.report = runCheck(*c, runSeed, options, d.seconds);
                    printDone(d, options.level, passed, failed, skipped);
                    done.push_back(std::move(d));
                }
                return;
            }
            const std::string stopped =
                "within " + secondsText(limit.seconds) + " (it was stopped; --check-seconds sets the limit)";
            // Tested before anything else, because no check can have begun without a finished
            // load. An explicit @load-failed text wins over the guesses from a time-out or crash.
            // The module may also fail here on a later pass, when a new worker loads it after a
            // crash; finished results stay in done.
            if (!loadError.empty() || (loading && !loaded)) {
                unloadable = !loadError.empty() ? loadError
                             : child.timedOut
                                 ? options.module + ": the module did not finish loading " + stopped
                                 : options.module + ": the module crashed while loading: " + endingOf(child) +
                                       (lastOther.empty() ? "" : "; " + lastOther);
                return;
            }
            // The worker takes the checks in the order given, so the finished ones are at the
            // front. With file, activation and lifecycle pending and a crash in activation, one is
            // finished: file goes here, activation is then the front and is removed with its fault
            // below, and lifecycle goes to the next worker.
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(finished));
            if (current && child.timedOut) {
                // It hung inside this check: the ones after it get a new worker, as after a crash.
                now.report.fault("the check did not finish " + stopped);
                // No @end came with a duration, so the time since @begin stands in for it.
                now.seconds = limit.elapsed();
                printDone(now, options.level, passed, failed, skipped);
                done.push_back(std::move(now));
                pending.erase(pending.begin());
            } else if (current) {
                // The worker died inside this check.
                now.report.fault(std::string("the module crashed in this check: ") + endingOf(child) +
                                 (lastOther.empty() ? "" : "; " + lastOther));
                printDone(now, options.level, passed, failed, skipped);
                done.push_back(std::move(now));
                pending.erase(pending.begin());
            } else if (!pending.empty()) {
                // It ended between checks, or before the first: the rest cannot be trusted to run.
                for (const CheckInfo *c : pending) {
                    Done d{c, runSeed, {}, 0.0};
                    d.report.fault(child.timedOut ? "the check did not run: its process did not begin it " + stopped
                                                  : std::string("the check did not run: its process ended with ") +
                                                        endingOf(child) + (lastOther.empty() ? "" : "; " + lastOther));
                    printDone(d, options.level, passed, failed, skipped);
                    done.push_back(std::move(d));
                }
                return;
            }
        }
    }
};

} // namespace

int run(const Options &given) {
    Options o = given;
    if (o.list) {
        for (const CheckInfo &c : kChecks)
            std::printf("%-14s %s\n", c.name, c.summary);
        return 0;
    }
    if (o.level < 1 || o.level > 10) {
        std::fprintf(stderr, "halorim: --level must be 1..10\n");
        return 2;
    }
    std::vector<const CheckInfo *> selected;
    for (const std::string &name : o.only) {
        const CheckInfo *c = findCheck(name);
        if (!c) {
            std::fprintf(stderr, "halorim: no check named \"%s\" (halorim validate --list shows them)\n",
                         shown(name).c_str());
            return 2;
        }
        selected.push_back(c);
    }
    if (selected.empty())
        for (const CheckInfo &c : kChecks)
            selected.push_back(&c);
    if (o.checkSeconds < 0)
        o.checkSeconds = defaultCheckSeconds(o.level);
    if (!o.seedGiven) {
        std::random_device device;
        o.seed = (static_cast<uint64_t>(device()) << 32 ^ device()) % 1000000000000ull;
    }

    std::printf("validating %s at level %d, seed %llu\n", shown(o.module).c_str(), o.level,
                static_cast<unsigned long long>(o.seed));
    std::fflush(stdout);
    std::vector<Done> done;
    int passed = 0, failed = 0, skipped = 0;
    // A file that is no module, or a cut one, is refused before anything maps it: one verdict.
    std::string unloadable = standin::checkModuleFile(o.module);
    // Loaded once in a child first: a module whose load ends its process, hangs, prints or
    // starts processes is one verdict, and leaves nothing running that would hold the workers'
    // pipes.
    if (unloadable.empty())
        unloadable = probeLoad(o.module, o.checkSeconds > 0 ? std::min(o.checkSeconds, o.loadSeconds) : o.loadSeconds);
    for (int r = 0; r < o.repeat && unloadable.empty(); ++r) {
        Workers workers{o, o.seed + static_cast<uint64_t>(r), done, passed, failed, skipped, {}};
        workers.run(selected);
        unloadable = workers.unloadable;
    }
    std::vector<std::string> notRun;
    if (!unloadable.empty()) {
        // Every check needs the module loaded; one line says why none could, and what was left.
        // It is the file's verdict, unless the file check has had its own (a module that loaded
        // for the first checks and then no more): then it is that of the check it stopped.
        const auto isDone = [&](const CheckInfo *c) {
            return std::any_of(done.begin(), done.end(), [&](const Done &d) { return d.check == c; });
        };
        const CheckInfo *stoppedAt = findCheck("file");
        if (isDone(stoppedAt))
            for (const CheckInfo *c : selected)
                if (!isDone(c)) {
                    stoppedAt = c;
                    break;
                }
        for (const CheckInfo *c : selected)
            if (c != stoppedAt && !isDone(c))
                notRun.push_back(c->name);
        Done verdict{stoppedAt, o.seed, {}, 0.0};
        verdict.report.fault(unloadable);
        verdict.report.counts = "the module did not load";
        ++failed;
        std::printf("FAIL %s: %s\n", stoppedAt->name, shown(unloadable).c_str());
        if (!notRun.empty())
            std::printf("not run: %s%zu check(s), as nothing can be checked in a module that does not load\n",
                        notRun.size() < selected.size() ? "the other " : "", notRun.size());
        done.push_back(std::move(verdict));
    }
    bool reported = true;
    if (!o.json.empty()) {
        std::string error;
        reported = writeJson(o.json, o, done, notRun, passed, failed, skipped, error);
        if (!reported)
            std::fprintf(stderr, "halorim: %s\n", shown(error).c_str());
    }
    if (skipped)
        std::printf("%d skipped (not passed): what this build cannot see is said on its line\n", skipped);
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed || !reported ? 1 : 0;
}

// The worker's side of the record protocol: load-begin, then load-ok or load-failed, then for each
// check begin, its results and end. Workers::run draws its conclusions from which of these is
// missing, so their order must not change.
int runWorker(const Options &o) {
    dieWithParent();
    // Loaded once and let go before the checks, so that a module that dies while the loader maps
    // it or in its start-up is told from one that dies in a check.
    standin::ModuleFile::setCrashNotice(false); // the parent reports it, with the signal
    record("load-begin");
    {
        std::string error;
        auto module = standin::ModuleFile::load(o.module, error);
        if (!module) {
            record("load-failed", error);
            // The parent takes the reason from the record, not from this status.
            return 1;
        }
    }
    record("load-ok");
    for (const std::string &name : o.only) {
        const CheckInfo *c = findCheck(name);
        if (!c)
            continue;
        // Sent before the check runs: it restarts the parent's time limit and names the check to
        // blame if the process dies.
        record("begin", name);
        double seconds = 0;
        const Report report = runCheck(*c, o.seed, o, seconds);
        if (!report.counts.empty())
            record("counts", report.counts);
        if (report.status == Report::Skipped)
            record("skip", report.skipped);
        for (const std::string &f : report.faults)
            record("fault", f);
        if (report.status == Report::Failed)
            record("fault-count", std::to_string(report.faultCount));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", seconds);
        // Closes the check: on this record the parent prints the verdict and counts it as
        // finished, so it must be the last one. The time goes as text with three decimals, for
        // instance 1.235.
        record("end", buf);
    }
    return 0;
}

// Runs the child part of one check and returns its status. An unknown name and a check without
// such a part get the same answer, a fault line and status 2.
int runChild(const std::string &name, const Options &options) {
    dieWithParent();
    const CheckInfo *c = findCheck(name);
    if (!c || !c->child) {
        std::printf("fault no child part named \"%s\"\n", name.c_str());
        return 2;
    }
    Context context;
    context.options = options;
    context.name = name;
    // Taken as given, without mixing in the name as runCheck does; the process that starts the
    // child decides the exact seed.
    context.seed = options.seed;
    const int status = c->child(context);
    std::fflush(stdout);
    return status;
}

} // namespace validate
