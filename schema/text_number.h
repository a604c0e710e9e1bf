// One number of the settings block's text form: " %f" under C rules, whatever the process locale.
//
// formatTextNumber writes a space and the value in fixed notation with six decimals, the bytes
// printf(" %f") gives in the "C" locale ("nan", "-nan", "inf", "-inf" included). A value whose
// fixed text would not fit the buffer (a magnitude of about 1e40 and more) is written in the shortest
// scientific form that reads back exactly (" 1e+300"), which any strtod-based reader accepts too.
//
// parseTextNumber reads the text up to its first NUL, never past `size` bytes: leading white
// space, an optional sign, then a decimal number, "inf"/"infinity" or "nan". A decimal comma
// stands for the point when the text has no point (" 0,350000" from a writer under a
// comma-decimal locale). A text with no number, or with one beyond the range of a double,
// gives 0.0.
#pragma once

#include <cstddef>

namespace halorim {

// Buffer of one text number, its terminating NUL included.
inline constexpr std::size_t kTextNumberSize = 50;

// Fills `out` with the NUL-terminated text of `value`; returns the character count, NUL excluded
// (at most kTextNumberSize - 1).
std::size_t formatTextNumber(double value, char (&out)[kTextNumberSize]) noexcept;

// The number at the start of `text`, which holds `size` bytes and need not hold a NUL.
double parseTextNumber(const char *text, std::size_t size) noexcept;

// The same reading, and whether the number took the whole text up to its NUL (a host tells
// the user of a word the module reads as something else).
struct TextNumber {
    double value;
    bool number; // a leading part of the text is a number (even one beyond a double, read as 0)
    bool whole; // the number is the whole text
};
TextNumber readTextNumber(const char *text, std::size_t size) noexcept;

} // namespace halorim
