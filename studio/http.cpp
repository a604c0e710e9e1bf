#include "studio/http.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <microhttpd.h>

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

// Event-loop threads: each serves its share of the connections, and no handler blocks one.
constexpr unsigned kLoopThreads = 4;
// The most of a too large body that is read (and dropped) before the answer.
constexpr size_t kDropLimit = 4u << 20;

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::string HttpRequest::header(const std::string &lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::param(const std::string &name) const {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

// One request on its way: its body as it arrives, then its answer.
struct Answer::Pending {
    HttpServer::Impl *server = nullptr;
    MHD_Connection *connection = nullptr;
    std::mutex lock;
    bool dispatched = false, suspended = false, answered = false, finished = false;
    bool tooLarge = false;
    std::string body;
    HttpResponse response;
};

namespace {

// What a handler holds: the first answer given wins; one never given is a 500.
struct Slot {
    std::shared_ptr<Answer::Pending> pending;
    ~Slot();
};

} // namespace

struct HttpServer::Impl {
    HttpHandler route;
    size_t bodyLimit;
    MHD_Daemon *daemon = nullptr;
    int port = 0;

    // The watchdog's view of each connection: its socket, and since when it has been waiting
    // for a request to arrive whole (a request being answered is not timed).
    struct Watched {
        int fd = -1;
        Clock::time_point since;
        bool busy = false, ended = false;
    };
    std::mutex watchLock;
    std::unordered_map<MHD_Connection *, Watched> watched;
    std::set<std::shared_ptr<Answer::Pending>> suspended; // under watchLock
    std::condition_variable watchWake;
    bool stopping = false; // under watchLock
    std::thread watchdog;

    void give(const std::shared_ptr<Answer::Pending> &p, HttpResponse response) {
        std::lock_guard<std::mutex> g(p->lock);
        if (p->answered)
            return;
        p->answered = true;
        p->response = std::move(response);
        if (p->suspended && !p->finished) {
            p->suspended = false;
            {
                std::lock_guard<std::mutex> w(watchLock);
                suspended.erase(p);
            }
            MHD_resume_connection(p->connection);
        }
    }

    static MHD_Result queue(MHD_Connection *connection, const HttpResponse &r) {
        MHD_Response *response =
            MHD_create_response_from_buffer(r.body.size(), const_cast<char *>(r.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, "Cache-Control", "no-store");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Cross-Origin-Resource-Policy", "same-origin");
        MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
        if (!r.type.empty())
            MHD_add_response_header(response, "Content-Type", r.type.c_str());
        for (const auto &[name, value] : r.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result collect(void *into, MHD_ValueKind, const char *key, const char *value) {
        if (key)
            static_cast<std::map<std::string, std::string> *>(into)->emplace(key, value ? value : "");
        return MHD_YES;
    }
    static MHD_Result collectHeader(void *into, MHD_ValueKind, const char *key, const char *value) {
        if (key)
            static_cast<std::map<std::string, std::string> *>(into)->emplace(lower(key), value ? value : "");
        return MHD_YES;
    }

    MHD_Result access(MHD_Connection *connection, const char *url, const char *method, const char *data,
                      size_t *size, void **context) {
        auto *holder = static_cast<std::shared_ptr<Answer::Pending> *>(*context);
        if (!holder) {
            auto p = std::make_shared<Answer::Pending>();
            p->server = this;
            p->connection = connection;
            *context = new std::shared_ptr<Answer::Pending>(p);
            const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            // A body a little too large is read and dropped, so that the client reads the answer;
            // one far too large is answered at once, and the connection closed.
            if (length && std::strtoull(length, nullptr, 10) > std::max<size_t>(bodyLimit, kDropLimit)) {
                p->answered = true;
                HttpResponse r{413, "application/json", "{\"error\":\"the request body is too large\"}", {}};
                return queue(connection, r);
            }
            return MHD_YES;
        }
        const std::shared_ptr<Answer::Pending> p = *holder;
        if (*size > 0) {
            if (p->body.size() + *size > bodyLimit)
                p->tooLarge = true; // the rest is read and dropped, within the request's deadline
            else
                p->body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        std::unique_lock<std::mutex> g(p->lock);
        if (!p->dispatched) {
            p->dispatched = true;
            {
                std::lock_guard<std::mutex> w(watchLock);
                if (auto it = watched.find(connection); it != watched.end())
                    it->second.busy = true;
            }
            if (p->tooLarge) {
                p->answered = true;
                p->response = {413, "application/json", "{\"error\":\"the request body is too large\"}", {}};
            } else {
                HttpRequest request;
                request.method = method;
                request.path = url;
                request.body = std::move(p->body);
                MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);
                MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
                MHD_get_connection_values(connection, MHD_COOKIE_KIND, collect, &request.cookies);
                g.unlock();
                {
                    // The handler's Answer shares the slot and points at the request; the slot
                    // goes (answering 500 if nothing did) with the last copy, before `g` is taken.
                    auto slot = std::make_shared<Slot>();
                    slot->pending = p;
                    try {
                        route(request, Answer(std::shared_ptr<Answer::Pending>(std::move(slot), p.get())));
                    } catch (...) {
                        // A handler that throws has its Answer dropped, which answers 500: the
                        // exception must not cross libmicrohttpd's C frames and end the server.
                    }
                }
                g.lock();
            }
        }
        if (p->answered)
            return queue(connection, p->response);
        p->suspended = true;
        {
            std::lock_guard<std::mutex> w(watchLock);
            suspended.insert(p);
        }
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    void completed(void **context) {
        auto *holder = static_cast<std::shared_ptr<Answer::Pending> *>(*context);
        if (!holder)
            return;
        {
            std::lock_guard<std::mutex> g((*holder)->lock);
            (*holder)->finished = true;
            std::lock_guard<std::mutex> w(watchLock);
            if (auto it = watched.find((*holder)->connection); it != watched.end()) {
                it->second.busy = false;
                it->second.since = Clock::now(); // waiting for the next request on it
            }
        }
        delete holder;
        *context = nullptr;
    }

    void connectionEvent(MHD_Connection *connection, MHD_ConnectionNotificationCode code) {
        std::lock_guard<std::mutex> w(watchLock);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            watched.erase(connection); // before MHD closes the socket, so its number is not reused here
            return;
        }
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        watched[connection] = {info ? info->connect_fd : -1, Clock::now(), false, false};
    }

    // Ends every connection whose request has not arrived whole in time: shut down, it reads as
    // closed by the client, and MHD lets it go.
    void watch() {
        std::unique_lock<std::mutex> w(watchLock);
        while (!stopping) {
            watchWake.wait_for(w, std::chrono::milliseconds(250));
            const Clock::time_point now = Clock::now();
            for (auto &[connection, c] : watched)
                if (!c.busy && !c.ended && c.fd >= 0 && now - c.since > std::chrono::seconds(kRequestSeconds)) {
                    shutdown(c.fd, SHUT_RDWR);
                    c.ended = true;
                }
        }
    }
};

Slot::~Slot() {
    if (pending && pending->server)
        pending->server->give(pending, {500, "application/json", "{\"error\":\"the request was not answered\"}", {}});
}

void Answer::operator()(HttpResponse response) const {
    if (pending_ && pending_->server)
        pending_->server->give(std::shared_ptr<Answer::Pending>(pending_), std::move(response));
}

HttpServer::HttpServer(HttpHandler route, size_t bodyLimit) : impl_(std::make_unique<Impl>()) {
    impl_->route = std::move(route);
    impl_->bodyLimit = bodyLimit;
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::listen(int port, std::string &error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto access = [](void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                     const char *data, size_t *size, void **context) {
        return static_cast<Impl *>(cls)->access(connection, url, method, data, size, context);
    };
    auto completed = [](void *cls, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
        static_cast<Impl *>(cls)->completed(context);
    };
    auto connectionEvent = [](void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code) {
        static_cast<Impl *>(cls)->connectionEvent(connection, code);
    };
    MHD_AccessHandlerCallback accessFn = access;
    MHD_RequestCompletedCallback completedFn = completed;
    MHD_NotifyConnectionCallback connectionFn = connectionEvent;
    impl_->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, static_cast<uint16_t>(port),
        nullptr, nullptr, accessFn, impl_.get(), MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_THREAD_POOL_SIZE,
        kLoopThreads, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_LIMIT,
        kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kRequestSeconds),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 256u, MHD_OPTION_NOTIFY_COMPLETED, completedFn, impl_.get(),
        MHD_OPTION_NOTIFY_CONNECTION, connectionFn, impl_.get(), MHD_OPTION_END);
    if (!impl_->daemon) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + (port ? " (in use?)" : "");
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    impl_->port = info ? info->port : port;
    impl_->watchdog = std::thread([this] { impl_->watch(); });
    return true;
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::stop() {
    if (!impl_->daemon)
        return;
    std::set<std::shared_ptr<Answer::Pending>> owed;
    {
        std::lock_guard<std::mutex> w(impl_->watchLock);
        impl_->stopping = true;
        owed = impl_->suspended;
    }
    impl_->watchWake.notify_all();
    // A suspended connection must be resumed before the daemon stops.
    for (const auto &p : owed)
        impl_->give(p, {503, "application/json", "{\"error\":\"the studio is stopping\"}", {}});
    if (impl_->watchdog.joinable())
        impl_->watchdog.join();
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
}

} // namespace tool
