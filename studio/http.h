// halorim studio's HTTP layer: libmicrohttpd on 127.0.0.1, with every connection bounded.
//
// - A request's headers live in a per-connection pool of kConnectionMemory bytes: more headers
//   than that are refused (431) without growing the server; a body is held to a limit given.
// - A request's headers and body must arrive within kRequestSeconds of its first byte (a
//   watchdog ends the connection otherwise), and an idle keep-alive connection is closed as well.
// - Connections are served by a few event-loop threads, none of them held by a slow client; past
//   kMaxConnections a new connection is closed as it is accepted.
// - A handler answers at once or later: an Answer kept past the handler's return suspends the
//   connection (long polls and worker calls hold no event-loop thread) until it is given.
//
// Every answer carries the headers every page of the studio needs (no caching, no sniffing,
// same-origin resources only, no referrer); a handler adds its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tool {

inline constexpr size_t kConnectionMemory = 32 * 1024;
inline constexpr int kRequestSeconds = 10;
inline constexpr unsigned kMaxConnections = 512;

struct HttpRequest {
    std::string method, path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers; // names in lower case
    std::map<std::string, std::string> cookies;
    std::string body;
    std::string header(const std::string &lowerName) const;
    std::string param(const std::string &name) const;
};

struct HttpResponse {
    int status = 200;
    std::string type; // Content-Type; empty: none
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpResponse &set(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// Gives a request its answer, from any thread, once; an Answer dropped unanswered answers 500.
class Answer {
public:
    struct Pending;
    explicit Answer(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
    void operator()(HttpResponse response) const;

private:
    std::shared_ptr<Pending> pending_;
};

using HttpHandler = std::function<void(const HttpRequest &, const Answer &)>;

class HttpServer {
public:
    // `route(request, answer)` gets every request whose headers and body arrived whole and
    // within their limits; `bodyLimit` bounds a body.
    HttpServer(HttpHandler route, size_t bodyLimit);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on 127.0.0.1:port (0: a free one) and serves at once; false with `error`.
    bool listen(int port, std::string &error);
    int port() const;
    // Stops serving: no new connection is taken, answers still owed are given 503.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tool
