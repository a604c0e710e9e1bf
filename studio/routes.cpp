#include "studio/routes.h"

namespace tool {

// The one list of routes: the server answers these (and 404 or 405 to anything else), and
// docs/studio-http.md describes each; a test holds the two together.
const std::vector<StudioRoute> &studioRoutes() {
    static const std::vector<StudioRoute> routes = {
        {"GET", "/"},          {"GET", "/studio.js"},  {"GET", "/studio.css"},      {"GET", "/api/state"},
        {"GET", "/api/panel"}, {"GET", "/api/block"},  {"GET", "/api/plot"},        {"GET", "/api/frame"},
        {"GET", "/api/render.png"}, {"GET", "/api/turntable"}, {"GET", "/api/turntable.webp"},
        {"POST", "/api/action"},
    };
    return routes;
}

} // namespace tool
