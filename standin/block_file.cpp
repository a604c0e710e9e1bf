#include "standin/block_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace standin {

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

double parseText(const Chunk &c) {
    std::string s(c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
    size_t i = s.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string::npos)
        return 0.0;
    s.erase(0, i);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.find('.') == std::string::npos)
        std::replace(s.begin(), s.end(), ',', '.');
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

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
            if (r.ec != std::errc() || r.ptr - buf > 49)
                r = std::to_chars(buf + 1, buf + sizeof buf - 1, v);
            *r.ptr = '\0';
            s.chunks.emplace_back(buf, r.ptr + 1);
        }
    }
    return s;
}

std::vector<uint8_t> fileImage(const MemoryStream &stream) {
    std::vector<uint8_t> out;
    for (const Chunk &c : stream.chunks) {
        if (stream.isText())
            out.insert(out.end(), c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
        else
            out.insert(out.end(), c.begin(), c.end());
    }
    if (stream.isText())
        out.push_back('\n');
    return out;
}

MemoryStream fromFileImage(const std::vector<uint8_t> &bytes) {
    // Text blocks are printable ASCII and white space; binary ones never are (220.0 starts 43 5C 00).
    const bool text = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) {
        return (b >= 0x20 && b < 0x7f) || b == '\n' || b == '\r' || b == '\t';
    });
    if (!text) {
        MemoryStream s(STREAM_BINARY);
        for (size_t i = 0; i < bytes.size(); i += 4)
            s.chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, bytes.size())));
        return s;
    }
    MemoryStream s(1);
    size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && std::isspace(bytes[i]))
            ++i;
        size_t j = i;
        while (j < bytes.size() && !std::isspace(bytes[j]))
            ++j;
        if (j > i) {
            Chunk c{' '};
            c.insert(c.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(j));
            c.push_back(0);
            s.chunks.push_back(std::move(c));
        }
        i = j;
    }
    return s;
}

std::optional<MemoryStream> readBlockFile(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open settings block file";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        error = path + ": empty file, not a settings block";
        return std::nullopt;
    }
    if (bytes.size() > 64 * 1024) {
        error = path + ": too large for a settings block";
        return std::nullopt;
    }
    MemoryStream s = fromFileImage(bytes);
    if (s.chunks.empty()) {
        error = path + ": not a settings block";
        return std::nullopt;
    }
    return s;
}

bool writeBlockFile(const std::string &path, const MemoryStream &stream, std::string &error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> bytes = fileImage(stream);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        error = path + ": cannot write settings block file";
        return false;
    }
    return true;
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

} // namespace standin
