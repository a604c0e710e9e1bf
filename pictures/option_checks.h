// The checks of number options, shared by every command and by the view's own options: CLI11's
// CLI::Range alone lets NaN through (every comparison with it is false), called 1.5 and abc "not
// in range" and took 0x10 as 16.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace pictures {

// A whole-number option's check: digits with an optional minus, within [lo, hi].
CLI::Validator wholeRange(long long lo, long long hi);

// A floating option's check: the text is a finite number (no NaN, no infinity, in any spelling)
// within [lo, hi].
CLI::Validator finiteRange(double lo, double hi);

// A number as C writes it (never the locale's), a leading '+' allowed; nullopt for anything else.
std::optional<double> parseNumber(std::string text);

// Why `value` (written `text`) is refused, or "" when it is a finite number in [lo, hi].
std::string rangeRefusal(const std::string &text, double value, double lo, double hi);

// The same check on a number already parsed: "" when it passes, else "OPTION: why".
std::string checkFinite(const std::string &option, double value, double lo, double hi);

} // namespace pictures
