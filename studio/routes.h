// The routes halorim studio's server answers, as docs/studio-http.md lists them.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct StudioRoute {
    std::string method, path;
};
const std::vector<StudioRoute> &studioRoutes();

} // namespace tool
