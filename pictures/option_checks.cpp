/*
 * Checks number options both as text, through CLI11 validators, and as values already parsed. A
 * validator returns an empty string to accept and a message to refuse. finiteRange and checkFinite
 * both end in rangeRefusal, so the two routes share one rule and one wording.
 */
#include "pictures/option_checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pictures {

namespace {

std::string rangeText(double lo, double hi) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g to %g", lo, hi);
    return buf;
}

} // namespace

CLI::Validator wholeRange(long long lo, long long hi) {
    const std::string span = std::to_string(lo) + " to " + std::to_string(hi);
    return CLI::Validator(
        [lo, hi, span](std::string &text) -> std::string {
            long long value = 0;
            const char *end = text.data() + text.size();
            const std::from_chars_result r = std::from_chars(text.data(), end, value);
            // from_chars moves its end pointer past all the digits even on overflow, so a 30-digit
            // number passes here and is refused below as out of range, while 1.5 stops at the
            // point and 0x10 at the x.
            if (text.empty() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) || r.ptr != end)
                return text + " is not a whole number";
            // On overflow `value` is still 0, which may lie within the limits, so the error code
            // has to be tested as well.
            if (r.ec == std::errc::result_out_of_range || value < lo || value > hi)
                return text + " is out of range: " + span;
            return std::string();
        },
        "INT in [" + span + "]");
}

std::optional<double> parseNumber(std::string text) {
    // from_chars takes a leading minus but no plus.
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string rangeRefusal(const std::string &text, double value, double lo, double hi) {
    // parseNumber accepts "nan" and "inf", so they are caught here; NaN would pass both
    // comparisons below.
    if (!std::isfinite(value))
        return text + " is not a finite number";
    if (value < lo || value > hi)
        return text + " is out of range: " + rangeText(lo, hi);
    return "";
}

CLI::Validator finiteRange(double lo, double hi) {
    return CLI::Validator(
        [lo, hi](std::string &text) -> std::string {
            const std::optional<double> v = parseNumber(text);
            return v ? rangeRefusal(text, *v, lo, hi) : text + " is not a number";
        },
        "FLOAT in [" + rangeText(lo, hi) + "]");
}

std::string checkFinite(const std::string &option, double value, double lo, double hi) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    const std::string why = rangeRefusal(text, value, lo, hi);
    return why.empty() ? why : option + ": " + why;
}

} // namespace pictures
