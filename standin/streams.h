// Settings streams as the host keeps them: a block is the list of what each write handed the
// host, and each read on a load stream returns exactly one of those, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/shader.h"

namespace standin {

using Chunk = std::vector<uint8_t>;

class MemoryStream {
public:
    explicit MemoryStream(StreamMode mode = STREAM_BINARY) : mode_(mode) {}

    StreamMode mode() const { return mode_; }
    bool isText() const { return mode_ != STREAM_BINARY; }

    // A stream whose transfer appends one chunk per write.
    SettingsStream saveStream();
    // A stream whose transfer returns the next chunk per read (nothing once they run out).
    SettingsStream loadStream();

    std::vector<Chunk> chunks;
    size_t nextRead = 0;
    int32_t reads = 0; // read calls made
    std::vector<int32_t> readLengths; // the length each read asked for

private:
    StreamMode mode_;
};

} // namespace standin
