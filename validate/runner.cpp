// The run: which checks, with which seeds, one line each, the totals and the JSON report.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>

#include "standin/file_io.h"
#include "validate/checks.h"

namespace validate {

namespace {

struct CheckInfo {
    const char *name;
    const char *summary;
    void (*run)(const Context &, Report &);
    int (*child)(const Context &);
};

const CheckInfo kChecks[] = {
    {"file", "the file's structure before it is mapped; magic, system version, both server rows, the null row, "
             "start-up 4", checkFile, nullptr},
    {"activation", "refused versions leave the table and the kept values untouched; version 1 stops at flags; a "
                   "missing \"Info Messages\" gives 2; a second activation replaces the kept values",
     checkActivation, nullptr},
    {"lifecycle", "random create/copy/load/save/destroy on a pool of instances, copy onto itself, destroy of null",
     checkLifecycle, nullptr},
    {"leaks", "live allocations after every instance is destroyed (where the module's allocations can be counted)",
     checkLeaks, nullptr},
    {"output", "random settings x random samples between guard bytes: changed fields finite, in 0..1 and reported "
               "by flags; nothing else changes", checkOutput, nullptr},
    {"state", "saves in both forms loaded into fresh instances, field by field; the second save identical",
     checkState, nullptr},
    {"hostile-state", "short reads, texts without NUL, nan/inf/1e40, garbage, megabytes of random bytes, damaged "
                      "blocks of each layout: no crash, untouched or in range", checkHostileState, nullptr},
    {"concurrency", "fresh processes, 32 threads released together into evaluate with roughness on, compared bit "
                    "for bit with one thread", checkConcurrency, childConcurrency},
    {"render-path", "no allocation in evaluate over many calls, the first included (where countable)",
     checkRenderPath, childRenderPath},
    {"panel", "open/OK/Cancel with random scripted actions on hostile settings: Cancel restores every bit, an "
              "unchanged OK keeps the block", checkPanel, nullptr},
};

const CheckInfo *findCheck(const std::string &name) {
    for (const CheckInfo &c : kChecks)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string jsonText(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct Done {
    const CheckInfo *check;
    uint64_t runSeed;
    Report report;
    double seconds;
};

const char *statusName(Report::Status s) {
    return s == Report::Passed ? "passed" : s == Report::Failed ? "failed" : "skipped";
}

bool writeJson(const std::string &path, const Options &o, const std::vector<Done> &done, int passed, int failed,
               int skipped, std::string &error) {
    std::string j = "{\n  \"module\": " + jsonText(o.module) + ",\n  \"level\": " + std::to_string(o.level) +
                    ",\n  \"seed\": " + std::to_string(o.seed) + ",\n  \"checks\": [";
    for (size_t i = 0; i < done.size(); ++i) {
        const Done &d = done[i];
        j += std::string(i ? "," : "") + "\n    {\"name\": " + jsonText(d.check->name) + ", \"status\": \"" +
             statusName(d.report.status) + "\", \"seed\": " + std::to_string(d.runSeed) +
             ", \"seconds\": " + std::to_string(d.seconds) + ", \"counts\": " + jsonText(d.report.counts) +
             ", \"skipped\": " + jsonText(d.report.skipped) + ", \"faultCount\": " +
             std::to_string(d.report.faultCount) + ", \"faults\": [";
        for (size_t k = 0; k < d.report.faults.size(); ++k)
            j += (k ? ", " : "") + jsonText(d.report.faults[k]);
        j += "]}";
    }
    j += "\n  ],\n  \"passed\": " + std::to_string(passed) + ",\n  \"failed\": " + std::to_string(failed) +
         ",\n  \"skipped\": " + std::to_string(skipped) + "\n}\n";
    std::string why;
    if (!standin::writeFileSafely(path, j.data(), j.size(), why)) {
        error = why;
        return false;
    }
    return true;
}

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
            std::fprintf(stderr, "halorim: no check named \"%s\" (halorim validate --list shows them)\n", name.c_str());
            return 2;
        }
        selected.push_back(c);
    }
    if (selected.empty())
        for (const CheckInfo &c : kChecks)
            selected.push_back(&c);
    if (!o.seedGiven) {
        std::random_device device;
        o.seed = (static_cast<uint64_t>(device()) << 32 ^ device()) % 1000000000000ull;
    }

    std::printf("validating %s at level %d, seed %llu\n", o.module.c_str(), o.level,
                static_cast<unsigned long long>(o.seed));
    std::fflush(stdout);
    std::vector<Done> done;
    int passed = 0, failed = 0, skipped = 0;
    for (int r = 0; r < o.repeat; ++r) {
        const uint64_t runSeed = o.seed + static_cast<uint64_t>(r);
        for (const CheckInfo *c : selected) {
            Context context;
            context.options = o;
            context.name = c->name;
            context.seed = mixSeed(runSeed, c->name);
            Report report;
            const auto start = std::chrono::steady_clock::now();
            try {
                c->run(context, report);
            } catch (const std::exception &e) {
                report.fault(std::string("the check stopped: ") + e.what());
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::string replay = "--only " + std::string(c->name) + " --seed " + std::to_string(runSeed) +
                                       " --level " + std::to_string(o.level);
            if (report.status == Report::Passed) {
                ++passed;
                std::printf("PASS %s: %s [%.1f s; %s]\n", c->name, report.counts.c_str(), seconds, replay.c_str());
            } else if (report.status == Report::Skipped) {
                ++skipped;
                std::printf("SKIP %s: %s [%s]\n", c->name, report.skipped.c_str(), replay.c_str());
            } else {
                ++failed;
                std::printf("FAIL %s: %ld fault(s), first: %s; %s [%.1f s; replay with %s]\n", c->name,
                            report.faultCount, report.faults.empty() ? "?" : report.faults.front().c_str(),
                            report.counts.empty() ? "stopped" : report.counts.c_str(), seconds, replay.c_str());
            }
            std::fflush(stdout);
            done.push_back({c, runSeed, std::move(report), seconds});
        }
    }
    bool reported = true;
    if (!o.json.empty()) {
        std::string error;
        reported = writeJson(o.json, o, done, passed, failed, skipped, error);
        if (!reported)
            std::fprintf(stderr, "halorim: %s\n", error.c_str());
    }
    if (skipped)
        std::printf("%d skipped (not passed): what this build cannot see is said on its line\n", skipped);
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed || !reported ? 1 : 0;
}

int runChild(const std::string &name, const Options &options) {
    const CheckInfo *c = findCheck(name);
    if (!c || !c->child) {
        std::printf("fault no child part named \"%s\"\n", name.c_str());
        return 2;
    }
    Context context;
    context.options = options;
    context.name = name;
    context.seed = options.seed;
    const int status = c->child(context);
    std::fflush(stdout);
    return status;
}

} // namespace validate
