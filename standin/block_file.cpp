#include "standin/block_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace standin {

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
    MemoryStream s(STREAM_TEXT);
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

} // namespace standin
