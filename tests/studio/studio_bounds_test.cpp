// halorim studio against clients that misbehave, through a small socket client: a flood of
// headers, a crowd of slow connections, a stopped worker, other sites' requests; and its HTTP
// table (docs/studio-http.md) against the routes it serves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "studio/routes.h"
#include "tests/studio/studio_process.h"
#include "tests/tool/run_tool.h"

namespace {

using nlohmann::json;
using studiotest::Studio;
using Clock = std::chrono::steady_clock;

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool sendAll(int fd, const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Whether the server has closed `fd` (or sent something), without waiting.
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class StudioBounds : public ::testing::Test {
protected:
    void SetUp() override {
        block = tooltest::temp("studio_bounds.blk");
        ASSERT_EQ(tooltest::runTool("block new --showcase " + block).status, 0);
    }
    void TearDown() override { std::filesystem::remove(block); }
    std::string block;
};

// Headers without end, from no one with the token: each connection is cut off at the
// connection's memory bound, and the server does not grow with what was sent.
TEST_F(StudioBounds, AHeaderFloodDoesNotGrowTheServer) {
    Studio studio({"--settings", block});
    ASSERT_TRUE(studio.up()) << studio.output();
    ASSERT_EQ(studio.state()["changes"], 0);
    const long before = residentKiB(studio.pid());
    const std::string line = "X-Flood: " + std::string(8000, 'a') + "\r\n";
    constexpr size_t kFlood = 200u << 20;
    std::atomic<size_t> sent{0};
    std::vector<std::thread> flooders;
    const auto until = Clock::now() + std::chrono::seconds(120);
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&] {
            while (sent.load() < kFlood && Clock::now() < until) {
                const int fd = connectTo(studio.port());
                if (fd < 0)
                    continue;
                if (sendAll(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                    while (sent.load() < kFlood && sendAll(fd, line))
                        sent += line.size();
                close(fd);
            }
        });
    for (std::thread &t : flooders)
        t.join();
    const long after = residentKiB(studio.pid());
    std::printf("header flood: %zu MB sent, server VmRSS %ld -> %ld KiB\n", sent.load() >> 20, before, after);
    EXPECT_GE(sent.load(), kFlood);
    EXPECT_LT(after - before, 100 * 1024);
    EXPECT_EQ(studio.state()["changes"], 0) << "and the server still answers";
}

// 120 connections sending a header line now and then hold no thread: the page's requests are
// answered meanwhile, and each slow one is ended once its request's deadline has passed.
TEST_F(StudioBounds, SlowConnectionsStarveNoRequest) {
    Studio studio({"--settings", block});
    ASSERT_TRUE(studio.up()) << studio.output();
    std::vector<int> slow;
    for (int i = 0; i < 120; ++i) {
        const int fd = connectTo(studio.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        slow.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int i = 0; i < 40 && !done; ++i) {
            for (int fd : slow)
                sendAll(fd, "X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    // A change, then its first frame, as the page asks for them.
    const auto start = Clock::now();
    const auto [status, state] = studio.act({{"op", "set"}, {"control", "Width"}, {"value", 45}});
    EXPECT_EQ(status, 200) << state.dump();
    httplib::Client client = studio.client();
    client.set_read_timeout(30, 0);
    auto frame = client.Get(studio.q("/api/frame").c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 200);
    std::printf("with %zu slow connections open: a change and its first frame in %.2f s\n", slow.size(), seconds);
    // Every slow one is closed by the server before the trickle would end (20 s).
    size_t closed = 0;
    for (int i = 0; i < 200 && closed < slow.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = 0;
        for (int fd : slow)
            closed += closedByServer(fd) ? 1 : 0;
    }
    done = true;
    trickle.join();
    EXPECT_EQ(closed, slow.size()) << "a connection whose request never ends is ended";
    for (int fd : slow)
        close(fd);
}

// A stopped panel worker: the change waiting on it fails with the worker's reason while the
// state and frames are answered; undo and revert then fail the same way and change nothing.
TEST_F(StudioBounds, AStoppedWorkerFailsOnlyTheRequestsThatNeedIt) {
    Studio studio({"--settings", block, "--panel-seconds", "3"});
    ASSERT_TRUE(studio.up()) << studio.output();
    ASSERT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 40}}).first, 200);
    // The studio's child with "--worker panel" (started by whichever of its threads).
    auto panelWorker = [&] {
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(studio.pid()) + "/task")) {
            std::ifstream in(task.path() / "children");
            pid_t child;
            while (in >> child) {
                std::ifstream cmd("/proc/" + std::to_string(child) + "/cmdline");
                const std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
                if (line.find(std::string("--worker\0panel", 14)) != std::string::npos)
                    return child;
            }
        }
        return pid_t{-1};
    };
    struct Case {
        const char *what;
        json action;
    } cases[] = {
        {"a change", {{"op", "set"}, {"control", "Width"}, {"value", 50}}},
        {"an undo", {{"op", "undo"}}},
        {"a revert", {{"op", "revert"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The band plot runs in the panel's worker: started again after the last case ended it.
        auto plot = studio.client().Get(studio.q("/api/plot").c_str());
        ASSERT_TRUE(plot);
        ASSERT_EQ(plot->status, 200);
        const pid_t worker = panelWorker();
        ASSERT_GT(worker, 0);
        ASSERT_EQ(kill(worker, SIGSTOP), 0);
        std::future<std::pair<int, json>> change = std::async(std::launch::async, [&] { return studio.act(c.action); });
        // While it waits: the state and a frame come.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const json s = studio.state();
        EXPECT_EQ(s["changes"], 1);
        EXPECT_EQ(s["script"], "set Width 40");
        auto frame = studio.client().Get(studio.q("/api/frame").c_str());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->status, 200);
        EXPECT_EQ(change.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "answered before the worker's time was up";
        const auto [status, answer] = change.get();
        EXPECT_GE(status, 400);
        EXPECT_EQ(answer.value("error", ""), "the module gave no answer within 3 s");
        kill(worker, SIGCONT);
        EXPECT_EQ(studio.state()["script"], "set Width 40");
    }
    // And a new worker takes the next change.
    EXPECT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 55}}).first, 200);
}

// Long polls wait for a frame newer than the one they name, however many others come meanwhile
// (hundreds of them held by no thread), and a change is answered while they wait.
TEST_F(StudioBounds, LongPollsWaitForTheirOwnFrame) {
    Studio studio({"--settings", block});
    ASSERT_TRUE(studio.up()) << studio.output();
    auto first = studio.client().Get(studio.q("/api/frame").c_str());
    ASSERT_TRUE(first);
    const uint64_t latest = std::stoull(first->get_header_value("X-Frame"));
    std::vector<std::future<int>> polls;
    for (int i = 0; i < 300; ++i)
        polls.push_back(std::async(std::launch::async, [&, i] {
            const uint64_t after = i % 2 ? latest + 1000 : latest; // half wait for a frame that never comes
            auto r = studio.client().Get(studio.q("/api/frame").append("&after=" + std::to_string(after)).c_str());
            return r ? r->status : -1;
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(studio.act({{"op", "set"}, {"control", "Width"}, {"value", 45}}).first, 200);
    int answered = 0, nothing = 0;
    for (auto &p : polls) {
        const int status = p.get();
        answered += status == 200;
        nothing += status == 204;
    }
    EXPECT_EQ(answered, 150);
    EXPECT_EQ(nothing, 150);
}

// A page of another site that knows the token: a no-cors text/plain POST, a form, a foreign
// Origin or fetch site are refused and change nothing; the studio's own page is served.
TEST_F(StudioBounds, OtherSitesAreRefused) {
    Studio studio({"--settings", block});
    ASSERT_TRUE(studio.up()) << studio.output();
    const std::string own = "http://127.0.0.1:" + std::to_string(studio.port());
    const std::string change = json{{"op", "set"}, {"control", "Width"}, {"value", 45}}.dump();
    struct Case {
        const char *what, *method, *path, *type, *origin, *site;
        int status;
    } cases[] = {
        {"a text/plain POST", "POST", "/api/action", "text/plain", nullptr, "cross-site", 403},
        {"a text/plain POST, no fetch headers", "POST", "/api/action", "text/plain", nullptr, nullptr, 403},
        {"a form", "POST", "/api/action", "application/x-www-form-urlencoded", "http://attacker.example", nullptr, 403},
        {"JSON from a foreign origin", "POST", "/api/action", "application/json", "http://attacker.example", nullptr, 403},
        {"JSON from a foreign port", "POST", "/api/action", "application/json", "http://127.0.0.1:1", nullptr, 403},
        {"JSON from the same site, another origin", "POST", "/api/action", "application/json", nullptr, "same-site", 403},
        {"the render as another site's image", "GET", "/api/render.png", nullptr, nullptr, "cross-site", 403},
        {"the state from a foreign origin", "GET", "/api/state", nullptr, "null", nullptr, 403},
        {"the state, typed in", "GET", "/api/state", nullptr, nullptr, "none", 200},
        {"the studio's own change", "POST", "/api/action", "application/json; charset=utf-8", own.c_str(), "same-origin", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers;
        if (c.origin)
            headers.emplace("Origin", c.origin);
        if (c.site)
            headers.emplace("Sec-Fetch-Site", c.site);
        const bool post = std::string(c.method) == "POST";
        const json before = studio.state();
        auto r = post ? studio.client().Post(studio.q(c.path).c_str(), headers, change, c.type)
                      : studio.client().Get(studio.q(c.path).c_str(), headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_EQ(r->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
        if (c.status == 403) {
            EXPECT_EQ(studio.state()["script"], before["script"]);
        }
    }
    EXPECT_EQ(studio.state()["script"], "set Width 45") << "only the studio's own change was taken";
}

// docs/studio-http.md's table and the server's routes are one list, and each row is served.
TEST(StudioHttpTable, EveryRouteIsDocumentedAndServed) {
    std::ifstream in(std::string(HALORIM_SOURCE_DIR) + "/docs/studio-http.md");
    ASSERT_TRUE(in);
    std::set<std::pair<std::string, std::string>> documented, served;
    // A row: | `/path` or `/path?query` | METHOD | ...
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `/", 0) != 0)
            continue;
        const size_t end = line.find('`', 3);
        const size_t bar = line.find(" | ", end);
        if (end == std::string::npos || bar == std::string::npos)
            continue;
        const std::string path = line.substr(3, std::min(end, line.find('?', 3)) - 3);
        const std::string method = line.substr(bar + 3, line.find(" |", bar + 3) - bar - 3);
        documented.insert({method, path});
    }
    for (const tool::StudioRoute &r : tool::studioRoutes())
        served.insert({r.method, r.path});
    EXPECT_EQ(documented, served);

    const std::string block = tooltest::temp("studio_table.blk");
    ASSERT_EQ(tooltest::runTool("block new --showcase " + block).status, 0);
    Studio studio({"--settings", block});
    ASSERT_TRUE(studio.up()) << studio.output();
    for (const auto &[method, path] : documented) {
        SCOPED_TRACE(method + " " + path);
        auto r = method == "GET" ? studio.client().Get(studio.q(path).c_str())
                                 : studio.client().Post(studio.q(path).c_str(), R"({"op":"view","turn":10})",
                                                        "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        // The other method is refused as such.
        auto other = method == "GET" ? studio.client().Post(studio.q(path).c_str(), "{}", "application/json")
                                     : studio.client().Get(studio.q(path).c_str());
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 405);
    }
    std::filesystem::remove(block);
}

} // namespace
