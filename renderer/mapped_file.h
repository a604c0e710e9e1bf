// A regular file mapped read-only, for the readers that parse a mesh straight from its bytes.
#pragma once

#include <cstddef>
#include <string>

namespace renderer {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();
    // False with one line in `error` when the file cannot be opened or mapped. An empty file maps
    // to no bytes.
    bool open(const std::string &path, std::string &error);
    const char *data() const { return data_; }
    size_t size() const { return size_; }

private:
    const char *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace renderer
