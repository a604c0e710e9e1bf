// Who may ask halorim studio's server: its own pages on this machine only. A Host of 127.0.0.1
// or localhost (a rebound name is refused), no other site's Origin or fetch, the run's token (in
// the query, an `Authorization: Bearer` header or the cookie the page got), and changes only as
// JSON, which no cross-site form or no-cors request can send. Apart from the routes, so that
// these rules read in one place.
#pragma once

#include <optional>
#include <string>

#include "studio/http.h"

namespace tool {

// A random token of 32 hex digits from the system's random source.
std::string randomToken();

// The name of the cookie that carries the token for the studio on `port`.
std::string studioCookie(int port);

// Nullopt when `req` may be served by the studio on `port` whose token is `token`; else why not,
// in one line.
std::optional<std::string> refusal(const HttpRequest &req, const std::string &token, int port);

} // namespace tool
