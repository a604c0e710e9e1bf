// Case for the names a user types (panel labels, field names, script verbs, file extensions):
// only A-Z and a-z are paired, whatever the locale and whatever a byte's sign, so a name's
// match never depends on the machine (std::tolower of a negative char is undefined).
#pragma once

#include <string>
#include <string_view>

namespace sysio {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z lowered.
std::string asciiLower(std::string text);

// Whether `a` and `b` are the same but for the case of A-Z.
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The extension of `path`'s file name ("x.PNG" -> ".png"), lowered; "" when it has none.
std::string lowerExtension(const std::string &path);

} // namespace sysio
