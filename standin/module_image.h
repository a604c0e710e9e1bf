// The structure of a module file, checked from its bytes before the system loader maps it.
// A loader trusts the headers: a segment that reaches past the end of a truncated file is mapped
// anyway and the first touch of it kills the process with a bus error. Checking that every
// header, segment and section lies inside the file turns that into a one-line refusal.
#pragma once

#include <cstddef>
#include <string>

namespace standin {

struct ModuleImage {
    enum Format { Unknown, Elf, Pe };
    Format format = Unknown;
    // The format and machine this build's loader maps (ELF on Linux, PE on Windows, and the
    // machine this tool was built for).
    bool native = false;
    // Empty when the structure is sound; otherwise what is wrong, as a phrase.
    std::string problem;
    // What was checked: program headers (ELF) and sections (both), when the headers that
    // count them were read.
    unsigned segments = 0, sections = 0;
};

// Inspects the bytes of a whole module file.
ModuleImage inspectModuleImage(const unsigned char *data, std::size_t size);

// Files larger than this are refused before they are read: no module comes near it.
constexpr std::size_t kMaxModuleFileSize = std::size_t(512) << 20;

} // namespace standin
