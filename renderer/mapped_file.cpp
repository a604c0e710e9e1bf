/*
 * Checks that a path names a regular file and maps all its bytes read-only; the descriptor is
 * closed straight away because a mapping outlives it, and the destructor unmaps the bytes.
 */
#include "renderer/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace renderer {

MappedFile::~MappedFile() {
    if (data_)
        munmap(const_cast<char *>(data_), size_);
}

bool MappedFile::open(const std::string &path, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open the mesh file (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file, not a mesh file";
        return false;
    }
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file succeeds with data_ still null, and the
    // destructor then has nothing to unmap.
    if (size_ > 0) {
        void *p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            size_ = 0;
            error = path + ": cannot map the mesh file (" + std::strerror(errno) + ")";
            return false;
        }
        data_ = static_cast<const char *>(p);
    }
    ::close(fd);
    return true;
}

} // namespace renderer
