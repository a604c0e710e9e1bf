// A host settings stream in memory, for tests: every write is kept as one chunk, and every read
// hands back exactly the next chunk, cut to the length asked for, as a host does. Once the
// chunks run out a read delivers nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/shader.h"

namespace halorim::test {

using Chunk = std::vector<unsigned char>;

class ChunkStream {
public:
    explicit ChunkStream(StreamMode mode) : mode_(mode) {}

    SettingsStream writer() { return {mode_, this, &write}; }
    // Reads start again at the first chunk.
    SettingsStream reader() {
        next_ = 0;
        readLengths.clear();
        return {mode_, this, &read};
    }

    // A text chunk as a writer of the text form hands it: the characters and the NUL.
    void addText(const std::string &text) {
        Chunk chunk(text.begin(), text.end());
        chunk.push_back('\0');
        chunks.push_back(chunk);
    }
    std::string text(std::size_t i) const { return {chunks.at(i).begin(), chunks.at(i).end()}; }

    std::vector<Chunk> chunks;
    std::vector<int32_t> readLengths; // the length of every read asked for since reader()

private:
    static int32_t HALORIM_ABI write(void *data, void *buffer, int32_t length) {
        const auto *bytes = static_cast<const unsigned char *>(buffer);
        static_cast<ChunkStream *>(data)->chunks.emplace_back(bytes, bytes + length);
        return length;
    }

    static int32_t HALORIM_ABI read(void *data, void *buffer, int32_t length) {
        auto &self = *static_cast<ChunkStream *>(data);
        self.readLengths.push_back(length);
        if (self.next_ >= self.chunks.size())
            return 0;
        const Chunk &chunk = self.chunks[self.next_++];
        const std::size_t count = std::min(chunk.size(), static_cast<std::size_t>(std::max(length, 0)));
        if (count > 0) // memcpy of an empty vector's null data is undefined
            std::memcpy(buffer, chunk.data(), count);
        return static_cast<int32_t>(count);
    }

    StreamMode mode_;
    std::size_t next_ = 0;
};

inline constexpr StreamMode kText = STREAM_TEXT;

} // namespace halorim::test
