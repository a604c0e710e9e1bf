/*
 * Gives the checks their common tools: random and damaged settings blocks made from a seed, ways
 * to save, load and judge a block, and a way to run this program again as a child. A seed goes
 * through mixSeed into an Rng, which feeds validBlock and hostileBlock; their numbers reach the
 * module through loadInto, and what saveOf brings back can be decoded and put to outOfRange. For
 * child runs, runChildren gives each child a seed and a time limit, runSelf starts it and collects
 * its output through LineFeed, and the lines it printed become entries in the caller's Report.
 * Report and TimeLimit belong to the caller and are changed in place.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "validate/checks.h"
#include "hostkit/session.h"
#include "sysio/program_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that a child gets
// the same environment as this process.
extern char **environ;
#endif

namespace validate {

// Keeps the first 20 texts but counts every call, so a check that fails thousands of times still
// ends with a short report and a true total.
void Report::fault(std::string what) {
    status = Failed;
    ++faultCount;
    if (faults.size() < 20)
        faults.push_back(std::move(what));
}

// Shifts by the distance from level 5: 100 becomes 400 at level 7 and 25 at level 3. The direction
// is chosen first because shifting by a negative amount is undefined. A result that halves away to
// 0, such as 3 at level 3, is raised to 1 so that some work is left.
long Context::scaled(long atLevel5) const {
    const int shift = options.level - 5;
    const long n = shift >= 0 ? atLevel5 << shift : atLevel5 >> -shift;
    return n > 0 ? n : 1;
}

// Relies on unsigned arithmetic wrapping round. The added constant is odd, so the state passes
// through all 2^64 values before it repeats, whatever seed it began with.
uint64_t Rng::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Dropping 11 bits leaves 53, as many as a double holds exactly, so the largest result is (2^53 -
// 1) / 2^53. Converting all 64 bits could round up and give 1.0, which callers must not see.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// For n of 1 or less the answer is 0 and nothing is drawn, so the generator's state stays where it
// was; this also keeps the remainder from dividing by 0.
long Rng::below(long n) { return n <= 1 ? 0 : static_cast<long>(next() % static_cast<uint64_t>(n)); }

// The copy through memcpy takes the bits as they are; a cast would convert the value, and reading
// through a pointer of another type is undefined.
double Rng::anyBits() {
    const uint64_t bits = next();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double Rng::hostile() {
    static const double kHostile[] = {std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(),
                                      -std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<float>::denorm_min(),
                                      1e-310,
                                      1e40,
                                      -1e40,
                                      3.4e38,
                                      -3.4e38,
                                      1e300,
                                      0.0,
                                      -0.0,
                                      -1.0,
                                      2.0,
                                      1.0 + 1e-15,
                                      -1e-300,
                                      2147483648.0,
                                      -2147483649.0,
                                      4294967296.0,
                                      255.9,
                                      256.0,
                                      -0.5};
    // Draws 2 and 3 both reach the default, so half the results come from the list and a quarter
    // each from raw bits and from the plain range.
    switch (below(4)) {
    case 0: return anyBits();
    case 1: return range(-3.0, 3.0);
    default: return kHostile[below(static_cast<long>(std::size(kHostile)))];
    }
}

uint64_t mixSeed(uint64_t seed, const std::string &name) {
    uint64_t h = seed ^ 0xCBF29CE484222325ull;
    // Reading bytes as unsigned char keeps the result the same whether or not plain char is signed
    // on the platform.
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001B3ull;
    // One step of the generator spreads the hash over all 64 bits, so names that differ only in
    // their last character, such as the child numbers "0" and "1" in runChildren, still give
    // unrelated seeds.
    Rng r(h);
    return r.next();
}

// Call this before Loaded::table() or host(), which use the session without testing it. On false
// the reason is already in the report and the caller has only to return.
bool needModule(const Loaded &loaded, Report &report) {
    if (loaded.ok())
        return true;
    report.fault("cannot run: " + loaded.error);
    return false;
}

Numbers validBlock(Rng &rng) {
    Numbers n(kNumbers, 0.0);
    n[field::Layout] = halorim::kCurrentLayout;
    // Counts on the green row lying between red and blue in the settings rows.
    for (int i = field::Red; i <= field::Blue; ++i)
        n[i] = static_cast<double>(rng.below(256));
    // One time in five the value is a whole number of hundredths, which is also the only way to
    // get exactly 1.0 here (100 / 100), since unit() stays below 1.
    for (int i :
         {field::Start, field::Width, field::Falloff, field::Dissolve, field::LineContrast, field::FallContrast})
        n[i] = rng.chance(0.2) ? static_cast<double>(rng.below(101)) / 100.0 : rng.unit();
    // The loop above gives exactly 0 only about once in 500 draws, so falloff and dissolve get an
    // extra chance of it: 30% and 50%.
    n[field::Falloff] = rng.chance(0.3) ? 0.0 : n[field::Falloff];
    n[field::Dissolve] = rng.chance(0.5) ? 0.0 : n[field::Dissolve];
    for (int i : {field::LineLevel, field::FallLevel})
        n[i] = rng.chance(0.5) ? 0.0 : rng.range(0.0, 0.5);
    for (int i : {field::LineRoughness, field::FallRoughness})
        n[i] = static_cast<double>(rng.below(2));
    n[field::Gradiate] = static_cast<double>(rng.below(3));
    for (int i = 0; i < 3; ++i) {
        // The magnitude is at least 0.01, which keeps a size from being 0; about one in ten is
        // negative, which still counts as valid.
        n[field::LineSize + i] = rng.range(0.01, 10.0) * (rng.chance(0.1) ? -1.0 : 1.0);
        n[field::FallSize + i] = rng.range(0.01, 10.0) * (rng.chance(0.1) ? -1.0 : 1.0);
    }
    // Values run from 0 to 3. Half are forced to 0 and a quarter of the rest are 0 anyway, so
    // about five in eight channels end up 0.
    for (int i = 0; i < 7; ++i)
        n[field::Channels + i] = static_cast<double>(rng.below(4)) * (rng.chance(0.5) ? 0.0 : 1.0);
    return n;
}

// Starts from a valid block so that the damage sits among plausible numbers, as it would in a real
// scene, instead of every field being nonsense at once.
Numbers hostileBlock(Rng &rng) {
    Numbers n = validBlock(rng);
    // One to eight hits; the same index may be hit twice, so fewer fields may end up changed.
    const long damaged = 1 + rng.below(8);
    for (long k = 0; k < damaged; ++k) {
        // Runs from 1 to kNumbers - 1, so this loop leaves the number at index 0 at its valid
        // value.
        const long i = 1 + rng.below(kNumbers - 1);
        n[static_cast<size_t>(i)] = rng.hostile();
    }
    // Sizes of 0, negative or not a number are what a scene can bring and the panel cannot.
    if (rng.chance(0.3))
        n[static_cast<size_t>(field::LineSize + rng.below(3))] = rng.chance(0.5) ? 0.0 : rng.hostile();
    if (rng.chance(0.3))
        n[static_cast<size_t>(field::FallSize + rng.below(3))] = rng.chance(0.5) ? 0.0 : rng.hostile();
    return n;
}

// Encoding and decoding gives the expected numbers the rounding of the form itself: 0.1 held as a
// single comes back as about 0.100000001. A comparison with the unrounded input would report a
// difference that is no fault.
Numbers throughForm(const Numbers &numbers, StreamMode mode) {
    return hostkit::decodeNumbers(hostkit::encodeNumbers(numbers, mode));
}

// The SettingsStream is obtained from the local stream, so it is used only while that stream is
// alive; what the module wrote leaves in the returned stream.
standin::MemoryStream saveOf(const HandlerTable &table, ShaderInstance instance, StreamMode mode) {
    standin::MemoryStream stream(mode);
    SettingsStream s = stream.saveStream();
    table.save(instance, &s);
    return stream;
}

void loadInto(const HandlerTable &table, ShaderInstance instance, const Numbers &numbers, StreamMode mode) {
    standin::MemoryStream stream = hostkit::encodeNumbers(numbers, mode);
    SettingsStream s = stream.loadStream();
    table.load(instance, &s);
}

bool sameChunks(const standin::MemoryStream &a, const standin::MemoryStream &b) { return a.chunks == b.chunks; }

// Nine significant digits tell any two floats apart but not any two doubles: 1.0 + 1e-15 prints as
// 1, so a reported value can look in range when it is just outside.
std::string fmt(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string describe(const Numbers &numbers) {
    std::string s;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i)
            s += ' ';
        s += fmt(numbers[i]);
    }
    return "[" + s + "]";
}

// The size is tested first because everything after it indexes by row. Only the first fault is
// named, in row order after the layout number.
std::string outOfRange(const Numbers &n) {
    if (n.size() != static_cast<size_t>(kNumbers))
        return "the block holds " + std::to_string(n.size()) + " numbers, not " + std::to_string(kNumbers);
    auto name = [](int i) { return std::string(hostkit::blockRow(i).name); };
    if (n[field::Layout] != halorim::kCurrentLayout)
        return "layout number " + fmt(n[field::Layout]);
    // Each row's kind says what a saved number of it may be.
    for (int i = 0; i < kNumbers; ++i) {
        const halorim::SettingRow &row = hostkit::blockRow(i);
        const double v = n[static_cast<size_t>(i)];
        bool ok = true;
        // Each test is written as what must hold, so a NaN, for which every comparison is false,
        // fails all three. A Byte must also be whole: 255.9 is refused even if it lies between the
        // limits. Rows of other kinds pass with any value.
        switch (row.kind) {
        case halorim::SettingKind::Byte: ok = v >= row.low && v <= row.high && v == std::floor(v); break;
        case halorim::SettingKind::Fraction: ok = v >= row.low && v <= row.high; break;
        case halorim::SettingKind::Flag: ok = v == row.low || v == row.high; break;
        default: break;
        }
        if (!ok)
            return name(i) + " = " + fmt(v);
    }
    return {};
}

// ---- child processes -------------------------------------------------------------------------

namespace {

std::string selfPath() {
    const std::string path = sysio::programPath();
    return path.empty() ? std::string("halorim") : path;
}

} // namespace

namespace {

// Splits what a child prints into lines as it arrives.
class LineFeed {
public:
    // Both arguments are kept as references, so the run and the callback must outlive the feed.
    LineFeed(ChildRun &run, const std::function<void(const std::string &)> &onLine) : run_(run), onLine_(onLine) {}
    // The output gets every byte unchanged; splitting is done only for a callback. A read may stop
    // in mid-line, so the rest waits in pending_: "cou" and then "nts 1\nfa" emits "counts 1" and
    // keeps "fa".
    void add(const char *data, size_t n) {
        run_.output.append(data, n);
        if (!onLine_)
            return;
        pending_.append(data, n);
        size_t at = 0, end;
        while ((end = pending_.find('\n', at)) != std::string::npos) {
            emit(pending_.substr(at, end - at));
            at = end + 1;
        }
        pending_.erase(0, at);
    }
    // Hands on a last line that had no newline, as when a child dies while printing. Call it after
    // the last add().
    void finish() {
        if (onLine_ && !pending_.empty())
            emit(pending_);
        pending_.clear();
    }

private:
    // Drops the carriage return that text output on Windows puts before each newline.
    void emit(std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        onLine_(line);
    }
    ChildRun &run_;
    const std::function<void(const std::string &)> &onLine_;
    std::string pending_;
};

} // namespace

std::string endingOf(const ChildRun &run) {
    if (run.signal != 0) {
        static const struct {
            int number;
            const char *name;
        } kSignals[] = {{4, "SIGILL"},  {5, "SIGTRAP"},  {6, "SIGABRT"},  {7, "SIGBUS"},   {8, "SIGFPE"},
                        {9, "SIGKILL"}, {11, "SIGSEGV"}, {13, "SIGPIPE"}, {15, "SIGTERM"}, {31, "SIGSYS"}};
        std::string name;
        for (const auto &s : kSignals)
            if (s.number == run.signal)
                name = std::string(" (") + s.name + ")";
        return "signal " + std::to_string(run.signal) + name;
    }
    // A Windows exception code does not fit a positive int, so runSelf stores it as a negative
    // status; the cast back to unsigned restores 0xC0000005 and its like.
    const auto code = static_cast<uint32_t>(run.status);
    if (code >= 0xC0000000u) { // a Windows exception code as the exit status
        static const struct {
            uint32_t code;
            const char *name;
        } kExceptions[] = {{0xC0000005u, "access violation"},         {0xC000001Du, "illegal instruction"},
                           {0xC0000094u, "integer division by zero"}, {0xC00000FDu, "stack overflow"},
                           {0xC0000096u, "privileged instruction"},   {0xC0000409u, "stack buffer overrun"},
                           {0xC0000374u, "heap corruption"},          {0xC0000135u, "a library was not found"}};
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", code);
        std::string name;
        for (const auto &e : kExceptions)
            if (e.code == code)
                name = std::string(" (") + e.name + ")";
        return std::string("exception ") + hex + name;
    }
    return "status " + std::to_string(run.status);
}

int TimeLimit::msLeft() const {
    if (seconds <= 0)
        return -1;
    const double left = seconds - elapsed();
    // Rounds up, so 0 is returned only once the time is really gone; 0.4 ms left gives 1. The cap
    // of an hour keeps the product within an int, so a caller that waited this long must ask again
    // before it takes the limit as reached.
    return left <= 0 ? 0 : left >= 3600.0 ? 3600 * 1000 : static_cast<int>(std::ceil(left * 1000.0));
}

std::string secondsText(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", seconds);
    return buf;
}

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
// Clang answers through __has_feature, while GCC defines the macros tested above.
constexpr bool kSanitizedBuild = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif
} // namespace

double defaultLoadSeconds() { return kSanitizedBuild ? 90.0 : 30.0; }

double defaultCheckSeconds(int level) {
    // The slowest check of the real module takes about 2 s at level 5 natively, and each level
    // doubles it; under a sanitizer up to ten times as long, under Wine (concurrency and panel,
    // which start processes and paint) about 10 s.
    constexpr bool kSanitized = kSanitizedBuild;
#if defined(_WIN32)
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    constexpr double kSlower = kSanitized ? 10 : kWindows ? 4 : 1;
    // Levels up to 5 share the base time and each level above doubles it: natively 120 s at level
    // 5 and 480 s at level 7. A sanitized build uses its factor of 10 on Windows too.
    return 120.0 * kSlower * static_cast<double>(1L << (level > 5 ? level - 5 : 0));
}

// Blocks until the child has ended. Both of its streams go into one pipe, which keeps their order
// of arrival. `onLine` is called on this thread between reads, so it can restart the limit without
// locking, and a slow callback delays the reading.
ChildRun runSelf(const std::vector<std::string> &args, const std::function<void(const std::string &)> &onLine,
                 TimeLimit *limit) {
    ChildRun r;
    LineFeed feed(r, onLine);
    const std::string self = selfPath();
#if defined(_WIN32)
    std::string line = "\"" + self + "\"";
    for (const std::string &a : args)
        line += " \"" + a + "\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        r.output = "cannot make a pipe";
        return r;
    }
    // Only the write end is meant for the child; the pipe was made with both ends inheritable.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes the command line as a non-const pointer, so it gets a buffer of its own
    // with a closing zero.
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back('\0');
    const BOOL started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // While this process held a write end too, the pipe would never count as closed by every
    // writer.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        r.output = "cannot start " + self + " (error " + std::to_string(GetLastError()) + ")";
        return r;
    }
    r.started = true;
    if (limit)
        limit->restart();
    // The end of the pipe does not say the child has ended: a process Wine (or Windows) starts
    // for it may inherit the pipe and hold it open for its own life. Read what is there until
    // the child has ended, then what it left.
    char buf[4096];
    for (bool ended = false;;) {
        DWORD available = 0, got = 0;
        // Peeking does not block; a plain ReadFile on an empty pipe would, and neither the child's
        // end nor the limit would be noticed.
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr))
            break; // every writer has closed it
        if (available > 0) {
            if (!ReadFile(readEnd, buf, available < sizeof buf ? available : DWORD(sizeof buf), &got, nullptr))
                break;
            feed.add(buf, got);
            continue;
        }
        if (ended)
            break;
        // The wait of 10 ms also paces the loop. Once it sets `ended`, the loop goes round again
        // and leaves only when the pipe is empty, so output written just before the end is not
        // lost.
        ended = WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0;
        if (!ended && limit && limit->msLeft() == 0) {
            // What it printed before it was stopped is still read, as after any other end.
            TerminateProcess(pi.hProcess, 1);
            // TerminateProcess returns before the process is gone, so give it up to 10 s to end
            // before its last output is read.
            WaitForSingleObject(pi.hProcess, 10000);
            r.timedOut = ended = true;
        }
    }
    feed.finish();
    CloseHandle(readEnd);
    // The loop can also leave because the pipe was closed while the child still ran; its exit code
    // is final only after it has ended.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    r.status = static_cast<int>(code);
#else
    int fds[2];
    if (pipe(fds) != 0) {
        r.output = "cannot make a pipe";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{self};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until posix_spawn
    // has returned.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, read() would never report the end of the output, even after the
    // child had gone.
    close(fds[1]);
    if (err != 0) {
        close(fds[0]);
        r.output = "cannot start " + self + ": " + std::strerror(err);
        return r;
    }
    r.started = true;
    if (limit)
        limit->restart();
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, limit ? limit->msLeft() : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // poll returns 0 only when it was given a timeout, so `limit` is not null here. The time
        // is asked for again because msLeft() caps a single wait at an hour.
        if (ready == 0) {
            if (limit->msLeft() != 0)
                continue;
            kill(pid, SIGKILL);
            r.timedOut = true;
            // What it printed before it was stopped, without waiting for the end of the pipe: a
            // process it started may still hold it open.
            while (poll(&p, 1, 100) > 0) {
                const ssize_t got = read(fds[0], buf, sizeof buf);
                if (got <= 0)
                    break;
                feed.add(buf, static_cast<size_t>(got));
            }
            break;
        }
        // A failed poll is treated like a failed read: an interrupted one is tried again, any
        // other ends the loop.
        const ssize_t got = ready < 0 ? -1 : read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        feed.add(buf, static_cast<size_t>(got));
    }
    feed.finish();
    close(fds[0]);
    int raw = 0;
    // Collects the child's status, which also keeps it from staying behind as a zombie; a signal
    // arriving here only means waiting again.
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    // Follows the shells' habit: a child ended by signal 11 gets status 139.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    return r;
}

void runChildren(const Context &context, long times, Report &report, const std::string &unit) {
    for (long i = 0; i < times; ++i) {
        // Derived from the check's seed and the child's number, so a single child can be run again
        // by itself with the same seed.
        const uint64_t seed = mixSeed(context.seed, std::to_string(i));
        // A check limit of 120 s gives each child 60 s; 0 stays 0, which means no limit.
        TimeLimit limit{context.options.checkSeconds > 0 ? context.options.checkSeconds / 2 : 0};
        const ChildRun run = runSelf({"validate", "--child", context.name, "--seed", std::to_string(seed), "--level",
                                      std::to_string(context.options.level), "--", context.options.module},
                                     {}, &limit);
        if (run.timedOut) {
            // The next child would meet the same hang.
            report.fault(unit + " " + std::to_string(i + 1) + " did not finish within " + secondsText(limit.seconds) +
                         " (it was stopped)");
            return;
        }
        // Set once the child has reported a fault itself; a nonzero status is then expected and
        // adds no second entry.
        bool said = false;
        size_t at = 0;
        while (at < run.output.size()) {
            size_t end = run.output.find('\n', at);
            if (end == std::string::npos)
                end = run.output.size();
            std::string line = run.output.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // rfind from position 0 tests whether the line begins with the word. Lines that begin
            // with neither word add nothing to the report.
            if (line.rfind("fault ", 0) == 0) {
                report.fault(unit + " " + std::to_string(i + 1) + ": " + line.substr(6));
                said = true;
            } else if (line.rfind("skip ", 0) == 0) {
                report.skip(line.substr(5));
                return;
            }
        }
        if (run.status != 0 && !said) {
            // A sanitizer's report says what happened on its ERROR line (AddressSanitizer) or its
            // SUMMARY line (ThreadSanitizer ends its reports with a rule); otherwise the last line.
            std::string last = run.output;
            for (const char *mark : {"ERROR: ", "SUMMARY: "})
                if (const size_t e = last.find(mark); e != std::string::npos) {
                    // If no newline follows the mark, find gives npos and the length is larger
                    // than what remains, so substr takes everything to the end.
                    last = last.substr(e, last.find('\n', e) - e);
                    break;
                }
            // Closing newlines must go first, or the last line would come out empty: "a\nb\n" has
            // to give "b".
            while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
                last.pop_back();
            const size_t nl = last.rfind('\n');
            if (nl != std::string::npos)
                last = last.substr(nl + 1);
            report.fault(unit + " " + std::to_string(i + 1) + " ended with " + endingOf(run) +
                         (last.empty() ? "" : ": " + last));
        }
    }
}

} // namespace validate
