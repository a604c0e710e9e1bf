#include "studio/access.h"

#include <cstdint>
#include <random>

namespace tool {

namespace {

// Every byte compared whatever the first difference, so that how long a wrong token takes tells
// nothing of the right one.
bool equalTokens(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::string randomToken() {
    std::random_device device; // /dev/urandom on Linux
    static const char *hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t r = device();
        for (int d = 0; d < 8; ++d, r >>= 4)
            token += hex[r & 15];
    }
    return token;
}

std::string studioCookie(int port) { return "halorim-studio-" + std::to_string(port); }

std::optional<std::string> refusal(const HttpRequest &req, const std::string &token, int port) {
    const std::string p = ":" + std::to_string(port);
    const std::string host = req.header("host");
    bool ownHost = false, ownOrigin = !req.headers.count("origin");
    for (const std::string name : {"127.0.0.1", "localhost"}) {
        ownHost = ownHost || host == name || host == name + p;
        ownOrigin = ownOrigin || req.header("origin") == "http://" + name + p;
    }
    if (!ownHost)
        return "this server answers only to 127.0.0.1 and localhost";
    const std::string site = req.header("sec-fetch-site");
    if (!ownOrigin || (!site.empty() && site != "same-origin" && site != "none"))
        return "this server answers only to its own page";
    const std::string bearer = "Bearer ";
    const std::string authorization = req.header("authorization");
    const auto cookie = req.cookies.find(studioCookie(port));
    if (!equalTokens(req.param("token"), token) &&
        !(authorization.compare(0, bearer.size(), bearer) == 0 && equalTokens(authorization.substr(bearer.size()), token)) &&
        !(cookie != req.cookies.end() && equalTokens(cookie->second, token)))
        return "open the address with its token, as halorim studio printed it";
    if (req.method == "POST") {
        const std::string type = req.header("content-type");
        if (type != "application/json" && type.rfind("application/json;", 0) != 0)
            return "a change is sent as application/json";
    }
    return std::nullopt;
}

} // namespace tool
