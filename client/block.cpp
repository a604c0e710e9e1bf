/*
 * Converts settings blocks between a stream of chunks, one number per chunk, and a flat vector of
 * doubles, and finds a number's row by name. The stream's mode picks the text or the binary
 * parser, and encodeNumbers writes the same two forms. Malformed chunks decode to a number instead
 * of reporting an error, so layoutOf judges a block by its first number alone.
 */
#include "client/block.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace client {

using standin::Chunk;
using standin::MemoryStream;

// The position is the row in the block, so width is row 5; this table and the panel names must
// keep the same order.
const std::array<const char *, kBlockNumbers> kBlockFieldNames = {
    "version",      "edgeColor.r",   "edgeColor.g", "edgeColor.b", "start",       "width",
    "falloff",      "dissolve",      "lineRoughness", "lineSize.x", "lineSize.y", "lineSize.z",
    "lineContrast", "lineLevel",     "fallRoughness", "gradiate",   "fallSize.x", "fallSize.y",
    "fallSize.z",   "fallContrast",  "fallLevel",   "channels.Color", "channels.Diffuse",
    "channels.Luminosity", "channels.Specularity", "channels.Roughness", "channels.Reflectivity",
    "channels.Transparency"};

const std::array<const char *, kBlockNumbers> kBlockPanelNames = {
    "",         "",          "",         "",          "Start",    "Width",
    "Falloff",  "Dissolve",  "Line Roughness", "",    "",         "",
    "Line Contrast", "Line Level", "Falloff Roughness", "Gradiate Roughness", "", "",
    "",         "Falloff Contrast", "Falloff Level", "Color", "Diffuse", "Luminosity",
    "Specularity", "Roughness", "Reflectivity", "Transparency"};

Layout layoutOf(double first) {
    if (first == 220.0)
        return Layout::Current;
    // Truncation ignores digits past the second decimal: 1.205 gives 120.5, then 120, an old
    // layout.
    const double t = std::trunc(first * 100.0);
    if (t == 120.0 || t == 129.0 || t == 131.0)
        return Layout::Old;
    return Layout::Unrecognised;
}

const char *layoutName(Layout layout) {
    switch (layout) {
    case Layout::Current: return "current layout (220)";
    case Layout::Old: return "old layout (21 numbers, no channel flags)";
    default: return "unrecognised layout (the module loads nothing from it)";
    }
}

namespace {

// Reads up to the first zero byte or the chunk's end. Text after the number is ignored, and text
// that doesn't parse gives 0.
double parseText(const Chunk &c) {
    std::string s(c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
    size_t i = s.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos)
        return 0.0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first.
    s.erase(0, i);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    // A comma counts as the decimal point only when there is no dot: "1,5" reads as 1.5.
    if (s.find('.') == std::string::npos)
        std::replace(s.begin(), s.end(), ',', '.');
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The bytes are a big-endian float. A short chunk is filled with zeros at the low end, so 3F 80
// alone still reads as 1.0; bytes past the fourth are ignored.
double parseBinary(const Chunk &c) {
    uint8_t b[4] = {0, 0, 0, 0};
    std::memcpy(b, c.data(), std::min<size_t>(c.size(), 4));
    const uint32_t bits = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return static_cast<double>(std::bit_cast<float>(bits));
}

} // namespace

std::vector<double> decodeNumbers(const MemoryStream &stream) {
    std::vector<double> out;
    for (const Chunk &c : stream.chunks)
        out.push_back(stream.isText() ? parseText(c) : parseBinary(c));
    return out;
}

MemoryStream encodeNumbers(const std::vector<double> &numbers, StreamMode mode) {
    MemoryStream s(mode);
    for (double v : numbers) {
        if (mode == STREAM_BINARY) {
            const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(v));
            s.chunks.push_back({static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                                static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
        } else {
            char buf[400];
            buf[0] = ' ';
            auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, v, std::chars_format::fixed, 6);
            // The length includes the leading space. A value such as 1e50 is too long with six
            // decimals and is written in the shortest form instead.
            if (r.ec != std::errc() || r.ptr - buf > 49)
                r = std::to_chars(buf + 1, buf + sizeof buf - 1, v);
            *r.ptr = '\0';
            // The end pointer is one past the zero byte, so the terminator is stored too: 0.3
            // becomes ten bytes.
            s.chunks.emplace_back(buf, r.ptr + 1);
        }
    }
    return s;
}

int fieldIndex(const std::string &name) {
    auto same = [](const std::string &a, const char *b) {
        return a.size() == std::strlen(b) &&
               std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    // Case is ignored and the lowest matching row wins; "channels.Color" and "color" both give 21.
    for (int i = 0; i < kBlockNumbers; ++i)
        if (same(name, kBlockFieldNames[i]) || (*kBlockPanelNames[i] && same(name, kBlockPanelNames[i])))
            return i;
    return -1;
}

} // namespace client
