/*
 * Keeps settings blocks in memory through two callbacks, whose data pointer is the MemoryStream
 * itself, so that object must stay in place while its SettingsStream is in use.
 */
#include "standin/streams.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {

int32_t HALORIM_ABI writeChunk(void *data, void *buffer, int32_t length) {
    auto *s = static_cast<MemoryStream *>(data);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    s->chunks.emplace_back(bytes, bytes + std::max<int32_t>(length, 0));
    return length;
}

int32_t HALORIM_ABI readChunk(void *data, void *buffer, int32_t length) {
    auto *s = static_cast<MemoryStream *>(data);
    ++s->reads;
    s->readLengths.push_back(length);
    // Such a read is still counted above, but does not use up a chunk.
    if (s->nextRead >= s->chunks.size() || length <= 0)
        return 0;
    const Chunk &c = s->chunks[s->nextRead++];
    // The rest of a longer chunk is dropped: reading 4 of 10 bytes moves on to the next chunk.
    const size_t n = std::min(c.size(), static_cast<size_t>(length));
    if (n > 0)
        std::memcpy(buffer, c.data(), n);
    return static_cast<int32_t>(n);
}

} // namespace

SettingsStream MemoryStream::saveStream() { return SettingsStream{mode_, this, writeChunk}; }
SettingsStream MemoryStream::loadStream() { return SettingsStream{mode_, this, readChunk}; }

} // namespace standin
