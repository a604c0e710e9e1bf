/*
 * Builds string lowering, comparison and extension lookup on the header's per-character
 * asciiLower.
 */
#include "sysio/ascii_case.h"

#include <algorithm>
#include <filesystem>

namespace sysio {

std::string asciiLower(std::string text) {
    for (char &c : text)
        c = asciiLower(c);
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Passing both ends makes views of unequal length compare false instead of reading past the
    // shorter.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string lowerExtension(const std::string &path) {
    // Only the last suffix counts: "a.tar.GZ" gives ".gz", and ".profile" gives "".
    return asciiLower(std::filesystem::path(path).extension().string());
}

} // namespace sysio
