/*
 * Turns a stream of number chunks into the bytes of a file and back. The file carries no marker of
 * its form, so reading judges text or binary from the bytes alone and then cuts them into one
 * chunk per number. The disk functions at the end wrap these two conversions and leave size limits
 * and replacement of the target to sysio.
 */
#include "standin/block_file.h"
#include "sysio/file_io.h"

#include <algorithm>
#include <cctype>

namespace standin {

std::vector<uint8_t> fileImage(const MemoryStream &stream) {
    std::vector<uint8_t> out;
    for (const Chunk &c : stream.chunks) {
        // A text chunk counts only up to its first NUL, or whole if it has none. The space that
        // opens a chunk such as " 0.350000" is what keeps neighbouring numbers apart in the file.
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
    // An editor may put a UTF-8 byte-order mark before a text block: it is no part of the block.
    const size_t mark = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    // One byte outside the text range makes the whole file binary, and so does having no bytes at
    // all.
    const bool text = bytes.size() > mark &&
                      std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(mark), bytes.end(), [](uint8_t b) {
                          return (b >= 0x20 && b < 0x7f) || b == '\n' || b == '\r' || b == '\t';
                      });
    if (!text) {
        MemoryStream s(STREAM_BINARY);
        // A length that is no multiple of four leaves a short last chunk: 10 bytes give chunks of
        // 4, 4 and 2.
        for (size_t i = 0; i < bytes.size(); i += 4)
            s.chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, bytes.size())));
        return s;
    }
    MemoryStream s(STREAM_TEXT);
    size_t i = mark;
    while (i < bytes.size()) {
        while (i < bytes.size() && std::isspace(bytes[i]))
            ++i;
        size_t j = i;
        while (j < bytes.size() && !std::isspace(bytes[j]))
            ++j;
        if (j > i) {
            // Puts back the leading space and the NUL that the file form drops, so "0.35" becomes
            // " 0.35" plus its terminator.
            Chunk c{' '};
            c.insert(c.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(j));
            c.push_back(0);
            s.chunks.push_back(std::move(c));
        }
        i = j;
    }
    return s;
}

std::optional<MemoryStream> readBlockFile(const std::string &path, std::string &error) {
    std::optional<std::vector<uint8_t>> bytes = sysio::readFileLimited(path, kBlockFileLimit, "settings block", error);
    if (!bytes)
        return std::nullopt;
    if (bytes->empty()) {
        error = path + ": empty file, not a settings block";
        return std::nullopt;
    }
    MemoryStream s = fromFileImage(*bytes);
    // A file of nothing but white space passes as text yet yields no chunk.
    if (s.chunks.empty()) {
        error = path + ": not a settings block";
        return std::nullopt;
    }
    return s;
}

bool writeBlockFile(const std::string &path, const MemoryStream &stream, std::string &error) {
    return sysio::writeFileSafely(path, fileImage(stream), error);
}

} // namespace standin
