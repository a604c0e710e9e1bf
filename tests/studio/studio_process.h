// halorim studio as a child process, and its HTTP interface through cpp-httplib's client.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace studiotest {

using nlohmann::json;

// One `halorim studio` child, started as a user starts it (the tool at `HALORIM_TOOL`) and
// stopped at the end; for the studio's tests and its benchmark.
class Studio {
public:
    // `waitForModel`: return once the model has loaded, not as soon as the address is printed.
    // `folder`: the folder it starts in (empty: the test's).
    explicit Studio(const std::vector<std::string> &args,
                    const std::vector<std::pair<std::string, std::string>> &env = {}, bool waitForModel = true,
                    const std::string &folder = {}) {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            for (const auto &[name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            if (!folder.empty() && chdir(folder.c_str()) != 0)
                _exit(127);
            std::vector<std::string> all{HALORIM_TOOL, "studio"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(HALORIM_TOOL, argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buf[256];
        // "open http://127.0.0.1:PORT/?token=HEX" and its line end.
        const std::string prefix = "open http://127.0.0.1:";
        ssize_t n;
        size_t at = std::string::npos;
        while ((n = read(out[0], buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
            at = text.find(prefix);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                break;
        }
        output_ = text;
        if (at != std::string::npos) {
            const std::string line = text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size());
            const size_t slash = line.find("/?token=");
            if (slash != std::string::npos && slash > 0) {
                port_ = std::stoi(line.substr(0, slash));
                token_ = line.substr(slash + 8);
            }
        }
        reader_ = out[0];
        // The address comes before the model has loaded: the tests start once it has (bounded).
        for (int i = 0; waitForModel && port_ > 0 && i < 6000; ++i) {
            const json j = state();
            if (!j.is_object() || !j.contains("loading"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Studio() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0)
            close(reader_);
    }
    bool up() const { return port_ > 0; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string &output() const { return output_; }
    std::string q(const std::string &path) const {
        return path + (path.find('?') == std::string::npos ? "?token=" : "&token=") + token_;
    }
    const std::string &token() const { return token_; }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(120, 0);
        return c;
    }
    json state() const {
        auto r = client().Get(q("/api/state").c_str());
        return r ? json::parse(r->body) : json();
    }
    // Posts an action; the answer's status and JSON.
    std::pair<int, json> act(const json &action) const {
        auto r = client().Post(q("/api/action").c_str(), action.dump(), "application/json");
        if (!r)
            return {-1, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    std::string block() const {
        auto r = client().Get(q("/api/block").c_str());
        return r ? r->body : "";
    }

private:
    pid_t pid_ = -1;
    int reader_ = -1;
    int port_ = 0;
    std::string token_, output_;
};

} // namespace studiotest
