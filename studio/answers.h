// How halorim studio's routes answer: JSON (an error as {"error": "one line"}), the raw pictures
// the page's canvases take, and numbers as its messages and headers write them. Apart from the
// server because the live render and the turntable answer requests of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/http.h"

namespace tool {

// (Text from outside, a file's bytes in an importer's message, may be no UTF-8: replaced, never thrown.)
HttpResponse reply(int status, const nlohmann::json &body);
HttpResponse fail(int status, const std::string &message);

// A picture for the page's canvases: width and height as 32-bit little-endian, then RGB rows.
std::string rgbBody(int width, int height, const std::vector<uint8_t> &rgb);

// At most 10 significant digits ("%.10g").
std::string number(double v);

} // namespace tool
