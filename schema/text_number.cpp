#include "schema/text_number.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace halorim {

namespace {

// White space as the C locale's isspace knows it.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

std::size_t formatTextNumber(double value, char (&out)[kTextNumberSize]) noexcept {
    out[0] = ' ';
    char *first = out + 1;
    char *last = out + kTextNumberSize - 1; // keep room for the NUL
    auto result = std::to_chars(first, last, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc{}) // too long in fixed form; the shortest exact form is at most 24 characters
        result = std::to_chars(first, last, value, std::chars_format::scientific);
    *result.ptr = '\0';
    return static_cast<std::size_t>(result.ptr - out);
}

double parseTextNumber(const char *text, std::size_t size) noexcept { return readTextNumber(text, size).value; }

TextNumber readTextNumber(const char *text, std::size_t size) noexcept {
    const char *end = std::find(text, text + std::min(size, kTextNumberSize), '\0');
    const char *p = std::find_if_not(text, end, isCSpace);

    // from_chars takes no '+', and "+-1" is no number.
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-')
            return {0.0, false, false};
    }

    // A copy in which a decimal comma, written under a comma-decimal locale, becomes the point.
    char token[kTextNumberSize];
    const std::size_t length = static_cast<std::size_t>(end - p);
    std::copy(p, end, token);
    char *tokenEnd = token + length;
    if (std::find(token, tokenEnd, '.') == tokenEnd) {
        char *comma = std::find(token, tokenEnd, ',');
        if (comma != tokenEnd)
            *comma = '.';
    }

    double value = 0.0;
    const auto result = std::from_chars(token, tokenEnd, value);
    const bool number = result.ptr != token;
    if (result.ec != std::errc{})
        return {0.0, number, false};
    return {value, true, result.ptr == tokenEnd};
}

} // namespace halorim
