// What the checks of halorim validate share: their report, their context, a seeded generator,
// the loaded module, and settings blocks as numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/shader.h"
#include "hostkit/block_numbers.h"
#include "hostkit/session.h"
#include "standin/host.h"
#include "standin/module_file.h"
#include "standin/shader.h"
#include "validate/validate.h"

namespace validate {

// One check's outcome: its counts, and the first faults it found (all of them are counted).
struct Report {
    enum Status { Passed, Failed, Skipped };
    Status status = Passed;
    std::string counts;
    std::string skipped; // why, when Skipped
    std::vector<std::string> faults;
    long faultCount = 0;

    void fault(std::string what);
    void skip(std::string why) {
        status = Skipped;
        skipped = std::move(why);
    }
};

struct Context {
    Options options;
    uint64_t seed = 0; // this check's own seed, derived from the run's seed and the check's name
    std::string name; // this check's name
    // A count given for level 5, scaled by the level: doubled per level above, halved below.
    long scaled(long atLevel5) const;
};

// splitmix64: small, fast, and the same sequence on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double unit(); // [0, 1)
    long below(long n); // 0 .. n-1
    bool chance(double p) { return unit() < p; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    double anyBits(); // any 64-bit pattern, NaNs and infinities included
    double hostile(); // NaN, ±inf, subnormals, 1e40, ±0, huge, tiny, or plain
private:
    uint64_t state_;
};

uint64_t mixSeed(uint64_t seed, const std::string &name);

// The module loaded and its "ShaderHandler" activated, with a host of its own.
struct Loaded {
    std::string error; // why not, when there is no session (declared first: open() writes it)
    std::unique_ptr<hostkit::Session> session;

    explicit Loaded(const std::string &path) : session(hostkit::Session::open(path, error)) {}
    bool ok() const { return session != nullptr; }
    const HandlerTable &table() const { return session->table(); }
    standin::Host &host() { return session->host(); }
};

// A check that cannot start because the module does not load fails with that reason.
bool needModule(const Loaded &loaded, Report &report);

// Positions of the settings block's numbers, from the settings rows.
namespace field {
using halorim::row;
inline constexpr int Layout = row("version"), Red = row("edgeColor.r"), Green = row("edgeColor.g"),
                     Blue = row("edgeColor.b"), Start = row("start"), Width = row("width"), Falloff = row("falloff"),
                     Dissolve = row("dissolve"), LineRoughness = row("lineRoughness"), LineSize = row("lineSize.x"),
                     LineContrast = row("lineContrast"), LineLevel = row("lineLevel"),
                     FallRoughness = row("fallRoughness"), Gradiate = row("gradiate"), FallSize = row("fallSize.x"),
                     FallContrast = row("fallContrast"), FallLevel = row("fallLevel"), Channels = row("channels.Color");
} // namespace field
constexpr int kNumbers = hostkit::kBlockNumbers;
using Numbers = std::vector<double>;

// Settings a user could make: every value in its range, sizes anywhere but 0.
Numbers validBlock(Rng &rng);
// Settings of a damaged or hand-edited scene: any field may hold a hostile value.
Numbers hostileBlock(Rng &rng);
// The numbers a block of this form holds after a round through it (singles for binary).
Numbers throughForm(const Numbers &numbers, StreamMode mode);

// The instance's block, saved in that form.
standin::MemoryStream saveOf(const HandlerTable &table, ShaderInstance instance, StreamMode mode);
void loadInto(const HandlerTable &table, ShaderInstance instance, const Numbers &numbers, StreamMode mode);
bool sameChunks(const standin::MemoryStream &a, const standin::MemoryStream &b);
// The first bounded field outside its range in a saved block ("" when all are in range).
std::string outOfRange(const Numbers &numbers);
std::string describe(const Numbers &numbers);
std::string fmt(double v);

// The checks. Each runs in this process; those that need a fresh one start children of this
// program and the child part runs in runChild.
void checkFile(const Context &, Report &);
void checkActivation(const Context &, Report &);
void checkLifecycle(const Context &, Report &);
void checkLeaks(const Context &, Report &);
void checkOutput(const Context &, Report &);
void checkState(const Context &, Report &);
void checkHostileState(const Context &, Report &);
void checkConcurrency(const Context &, Report &);
void checkRenderPath(const Context &, Report &);
void checkPanel(const Context &, Report &);

// Child parts: print "counts …", "fault …" or "skip …" lines on standard output.
int childConcurrency(const Context &);
int childRenderPath(const Context &);

// How long a child may run: `seconds` from its start, or from the last restart() (its caller's
// `onLine` restarts it when the child says it has begun a new part); 0: for ever.
struct TimeLimit {
    double seconds = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    void restart() { since = std::chrono::steady_clock::now(); }
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); }
    // Milliseconds until it runs out (0 once it has), or -1 without a limit.
    int msLeft() const;
};

// Runs this program again with `args`; returns its exit status (128 + signal when killed) and
// everything it printed on both streams. `onLine`, when given, sees each line as it comes. With
// a `limit`, a child still running when it runs out is killed (SIGKILL, TerminateProcess) and
// the run says `timedOut`.
struct ChildRun {
    int status = -1;
    int signal = 0; // the signal that ended it (POSIX), else 0
    bool started = false; // false: the program could not be started (`output` says why)
    bool timedOut = false; // killed when its limit ran out
    std::string output;
};
ChildRun runSelf(const std::vector<std::string> &args, const std::function<void(const std::string &)> &onLine = {},
                 TimeLimit *limit = nullptr);
// "120 s", "2.5 s": a limit as the reports give it.
std::string secondsText(double seconds);
// How a child ended, for a report: "signal 11 (SIGSEGV)", "exception 0xc0000005 (access
// violation)", "status 3".
std::string endingOf(const ChildRun &run);
// Runs the child part of `context`'s check `times` times, each with its own seed, and adds what
// the children report to `report`. Each child has half the check's time limit, so that a child
// that hangs is stopped (and reported) by the check before the check's own limit runs out; the
// children after one that hung are not started.
void runChildren(const Context &context, long times, Report &report, const std::string &unit);

// Allocation counts of this process, where the module's allocations reach this program's
// allocator (validate/alloc_count.cpp).
struct AllocationCounts {
    uint64_t allocations = 0; // calls that allocated
    int64_t live = 0; // allocations not yet freed
};
AllocationCounts allocationCounts();
// What the counters see: "operator new and malloc", "operator new" or "" (nothing).
const char *countedAllocators();
// Whether the module's own allocations reach the counters: create() must be seen to allocate.
// Otherwise `why` says why not.
bool moduleAllocationsVisible(const HandlerTable &table, std::string &why);

} // namespace validate
