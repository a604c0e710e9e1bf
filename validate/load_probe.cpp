// A module loaded first in a child process held to a time limit, before any command loads it in
// its own: a module whose load ends the process, crashes, hangs, prints or starts a process of
// its own is refused in one line, and nothing it started outlives the command.
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/session.h"
#include "standin/module_file.h"
#include "sysio/program_path.h"
#include "validate/checks.h"
#include "validate/validate.h"

#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

extern char **environ;

namespace validate {

// The channel the probe reports on: neither its standard output nor its error, which are the
// module's to misuse and are read apart.
constexpr int kReportChannel = 3;

int runLoadProbe(const std::string &module) {
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    standin::ModuleFile::setCrashNotice(false); // the parent says it, with the signal
    std::string error;
    std::string line;
    {
        const std::unique_ptr<hostkit::Session> session = hostkit::Session::open(module, error, false);
        line = session ? "ok\n" : "failed " + error + "\n";
    }
#if !defined(_WIN32)
    for (char &c : line)
        if (c == '\n' && &c != &line.back())
            c = ' ';
    (void)!::write(kReportChannel, line.data(), line.size());
    ::_exit(0); // nothing of the module's at exit: the load was the question
#else
    return 0;
#endif
}

std::string probeLoad(const std::string &module, double seconds) {
#if defined(_WIN32)
    // The Windows tool loads the module in its own process as before (validate's checks still run
    // in workers with their time limits).
    (void)module;
    (void)seconds;
    return {};
#else
    if (sysio::programPath().empty())
        return {}; // no probe possible: load as before
    int report[2], output[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {}; // no probe possible: load as before
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportChannel);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that whatever it starts is stopped with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string self = sysio::programPath();
    std::vector<std::string> args = {self, "validate", "--load-probe", "--", module};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(report[1]);
    ::close(output[1]);
    if (err != 0) {
        ::close(report[0]);
        ::close(output[0]);
        return {};
    }
    TimeLimit limit{seconds};
    std::string said, text; // the report; the start of what it printed
    size_t printed = 0;
    int raw = 0;
    bool ended = false, timedOut = false;
    auto drain = [&](int timeoutMs) {
        pollfd p[2] = {{report[0], POLLIN, 0}, {output[0], POLLIN, 0}};
        if (::poll(p, 2, timeoutMs) <= 0)
            return;
        char buf[4096];
        if (p[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(report[0], buf, sizeof buf);
            if (n > 0 && said.size() < 65536)
                said.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(output[0], buf, sizeof buf);
            if (n > 0) {
                printed += static_cast<size_t>(n);
                if (text.size() < 65536)
                    text.append(buf, static_cast<size_t>(n));
            }
        }
    };
    while (!ended) {
        drain(20);
        const pid_t w = ::waitpid(pid, &raw, WNOHANG);
        if (w == pid)
            ended = true;
        else if (w < 0 && errno != EINTR)
            break;
        else if (limit.msLeft() == 0) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            timedOut = ended = true;
        }
    }
    for (int i = 0; i < 8; ++i)
        drain(0); // what it left in the pipes, without waiting for their end
    // Anything still in its group was started by the module: stopped with the group.
    const bool leftProcesses = !timedOut && ::kill(-pid, 0) == 0;
    ::kill(-pid, SIGKILL);
    ::close(report[0]);
    ::close(output[0]);

    if (timedOut)
        return module + ": the module did not finish loading within " + secondsText(seconds) +
               " (it was stopped; --load-seconds sets the limit)";
    if (said.rfind("failed ", 0) == 0) {
        std::string why = said.substr(7);
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        return why;
    }
    ChildRun run;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // A sanitizer's report (it ends the process with a status, not the signal) says what happened.
    // AddressSanitizer's ERROR line, ThreadSanitizer's SUMMARY, the undefined behaviour check's
    // "runtime error" line (whole: its place comes first).
    std::string sanitizer;
    for (const char *mark : {"ERROR: ", "SUMMARY: ", "runtime error: "})
        if (size_t e = text.find(mark); e != std::string::npos && sanitizer.empty()) {
            if (std::string(mark) == "runtime error: ")
                e = text.rfind('\n', e) == std::string::npos ? 0 : text.rfind('\n', e) + 1;
            sanitizer = text.substr(e, text.find('\n', e) - e);
        }
    if (said.rfind("ok\n", 0) != 0 && !sanitizer.empty())
        return module + ": the module crashed while loading: " + endingOf(run) + "; " + sanitizer;
    if (said.rfind("ok\n", 0) != 0)
        return run.signal ? module + ": the module crashed while loading: " + endingOf(run)
                          : module + ": the module ended the program while loading (" + endingOf(run) +
                                "); a module must return to the host";
    if (leftProcesses)
        return module + ": the module started a process of its own while loading (stopped); a module must not";
    if (printed > 0)
        return module + ": the module wrote " + std::to_string(printed) +
               " byte(s) to the program's output while loading; a module must not";
    return {};
#endif
}

} // namespace validate
