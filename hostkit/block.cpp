/*
 * Turns a settings block, held in a memory stream as one chunk per number, into doubles and back,
 * and reports in words what is wrong with a block. Text chunks are parsed leniently and binary
 * chunks are taken as big-endian floats, so decoding gives a number even for a damaged chunk. The
 * first number decides the layout, and with it how many numbers the block should hold. The two
 * name tables are indexed by a number's position in the block, and serve both lookup by name and
 * the wording of problems.
 */
#include "hostkit/block.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace hostkit {

using standin::Chunk;
using standin::MemoryStream;

const std::array<const char *, kBlockNumbers> kBlockFieldNames = {
    "version",      "edgeColor.r",   "edgeColor.g", "edgeColor.b", "start",       "width",
    "falloff",      "dissolve",      "lineRoughness", "lineSize.x", "lineSize.y", "lineSize.z",
    "lineContrast", "lineLevel",     "fallRoughness", "gradiate",   "fallSize.x", "fallSize.y",
    "fallSize.z",   "fallContrast",  "fallLevel",   "channels.Color", "channels.Diffuse",
    "channels.Luminosity", "channels.Specularity", "channels.Roughness", "channels.Reflectivity",
    "channels.Transparency"};

// Runs parallel to kBlockFieldNames, so an entry must keep the same index in both. An empty string
// marks a number that has no panel name here.
const std::array<const char *, kBlockNumbers> kBlockPanelNames = {
    "",         "",          "",         "",          "Start",    "Width",
    "Falloff",  "Dissolve",  "Line Roughness", "",    "",         "",
    "Line Contrast", "Line Level", "Falloff Roughness", "Gradiate Roughness", "", "",
    "",         "Falloff Contrast", "Falloff Level", "Color", "Diffuse", "Luminosity",
    "Specularity", "Roughness", "Reflectivity", "Transparency"};

Layout layoutOf(double first) {
    if (first == 220.0)
        return Layout::Current;
    // Truncating to hundredths accepts a first number that is not exact: 1.2 stored as a float is
    // about 1.20000005, which gives 120. A NaN equals none of these values and ends as
    // Unrecognised.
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

// The number a text's leading part reads as, as the module reads it (a leading '+' skipped, a
// comma taken for the point when there is none); nullopt when no leading part is a number.
std::optional<double> leadingNumber(const Chunk &c) {
    std::string s(c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
    size_t i = s.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos)
        return std::nullopt;
    s.erase(0, i);
    // std::from_chars does not accept a leading '+', so it has to go first.
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    // "0,5" reads as 0.5, but "1,234.5" already has a point, so its comma stays and parsing stops
    // there with 1.
    if (s.find('.') == std::string::npos)
        std::replace(s.begin(), s.end(), ',', '.');
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ptr == s.data())
        return std::nullopt;
    return r.ec == std::errc() ? v : 0.0; // beyond a double: 0
}

double parseText(const Chunk &c) { return leadingNumber(c).value_or(0.0); }

double parseBinary(const Chunk &c) {
    // Bytes missing from a short chunk stay 0: 43 5C alone still reads as 220. Bytes after the
    // fourth are ignored.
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
            // Both calls leave the last byte of the buffer free for the NUL. 0.5 becomes "
            // 0.500000".
            auto r = std::to_chars(buf + 1, buf + sizeof buf - 1, v, std::chars_format::fixed, 6);
            // The limit counts the leading space. 1e40 takes 49 characters and stays fixed, while
            // 1e41 would take 50 and is written in the shortest form instead.
            if (r.ec != std::errc() || r.ptr - buf > 49)
                r = std::to_chars(buf + 1, buf + sizeof buf - 1, v);
            *r.ptr = '\0';
            s.chunks.emplace_back(buf, r.ptr + 1);
        }
    }
    return s;
}

bool hasNumber(const MemoryStream &stream) {
    // A binary stream counts as having numbers even when it has no chunks; a text stream needs at
    // least one chunk that starts with a number.
    return !stream.isText() || std::any_of(stream.chunks.begin(), stream.chunks.end(),
                                           [](const Chunk &c) { return leadingNumber(c).has_value(); });
}

int fieldIndex(const std::string &name) {
    auto same = [](const std::string &a, const char *b) {
        return a.size() == std::strlen(b) &&
               std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (int i = 0; i < kBlockNumbers; ++i)
        if (same(name, kBlockFieldNames[i]) || (*kBlockPanelNames[i] && same(name, kBlockPanelNames[i])))
            return i;
    return -1;
}

std::vector<std::string> blockProblems(const MemoryStream &stream) {
    std::vector<std::string> out;
    const std::vector<double> numbers = decodeNumbers(stream);
    if (numbers.empty())
        return out;
    auto nameOf = [](size_t i) {
        return "number " + std::to_string(i + 1) + (i < kBlockFieldNames.size() ? std::string(" (") + kBlockFieldNames[i] + ")" : "");
    };
    // decodeNumbers yields one number per chunk, so numbers[i] belongs to chunks[i].
    for (size_t i = 0; i < stream.chunks.size(); ++i) {
        const Chunk &c = stream.chunks[i];
        if (!stream.isText()) {
            if (c.size() < 4)
                out.push_back(nameOf(i) + " is cut short: " + std::to_string(c.size()) + " of its 4 bytes");
        } else {
            std::string word(c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
            // For a word of spaces only, the search returns npos; the min clamps it so that the
            // whole word is erased.
            word.erase(0, std::min(word.find_first_not_of(' '), word.size()));
            std::string number = !word.empty() && word[0] == '+' ? word.substr(1) : word;
            if (number.find('.') == std::string::npos)
                std::replace(number.begin(), number.end(), ',', '.');
            double v = 0.0;
            const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
            char loaded[32];
            std::snprintf(loaded, sizeof loaded, "%.9g", numbers[i]);
            // Stricter than decoding, since the whole word must be a number: "0.5x" loads as 0.5
            // but is still reported.
            if (r.ec != std::errc() || r.ptr != number.data() + number.size())
                out.push_back(nameOf(i) + ": \"" + word + "\" is not a number; the module reads it as " + loaded);
        }
        if (!std::isfinite(numbers[i]))
            out.push_back(nameOf(i) + " is not a finite number");
    }
    const Layout layout = layoutOf(numbers.front());
    // An unrecognised layout gives 0, which turns off both length checks below.
    const size_t want = layout == Layout::Current ? kBlockNumbers : layout == Layout::Old ? kOldBlockNumbers : 0;
    // A current block of 26 numbers is reported as lacking number 27 to number 28; when just one
    // is missing, the "to" part is left out.
    if (want && numbers.size() < want)
        out.push_back("the block ends after " + std::to_string(numbers.size()) + " of its " + std::to_string(want) +
                      " numbers: " + nameOf(numbers.size()) + (want - numbers.size() > 1 ? " to " + nameOf(want - 1) : "") +
                      " are missing and load as 0");
    else if (want && numbers.size() > want)
        out.push_back(std::to_string(numbers.size() - want) + " number(s) after the last of its " + std::to_string(want) +
                      " are ignored");
    return out;
}

} // namespace hostkit
