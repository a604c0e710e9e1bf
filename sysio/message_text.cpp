#include "sysio/message_text.h"

#include <cstdint>

namespace sysio {

namespace {

void escape(std::string &out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t utf8At(std::string_view s, size_t at, uint32_t &code) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned char lead = b(0);
    size_t n;
    uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, code = lead & 0x1Fu, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, code = lead & 0x0Fu, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, code = lead & 0x07u, min = 0x10000;
    else
        return 0;
    if (s.size() - at < n)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (b(k) & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

bool drivesTerminal(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

std::string messageText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t n = c >= 0x80 ? utf8At(raw, i, code) : 0;
        if (n == 0 || drivesTerminal(code)) {
            // One byte at a time: a bad byte does not swallow the good text after it.
            const size_t bad = n == 0 ? 1 : n;
            for (size_t k = 0; k < bad; ++k)
                escape(out, static_cast<unsigned char>(raw[i + k]));
            i += bad;
        } else {
            out.append(raw.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace sysio
