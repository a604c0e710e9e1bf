#include "studio/answers.h"

#include <cstdio>

namespace tool {

HttpResponse reply(int status, const nlohmann::json &body) {
    return {status, "application/json", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

HttpResponse fail(int status, const std::string &message) { return reply(status, {{"error", message}}); }

std::string rgbBody(int width, int height, const std::vector<uint8_t> &rgb) {
    std::string body(8, '\0');
    for (int i = 0; i < 4; ++i) {
        body[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(width) >> (8 * i)) & 0xFF);
        body[static_cast<size_t>(4 + i)] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
    }
    body.append(reinterpret_cast<const char *>(rgb.data()), rgb.size());
    return body;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

} // namespace tool
