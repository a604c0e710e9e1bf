// The text form of one number: printf's " %f" bytes under C rules, a text that always fits its
// buffer, and a reader that takes what older writers wrote and never reads past its buffer.
#include "schema/text_number.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/persist/numeric_locale.h"

namespace halorim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string formatted(double value) {
    char out[kTextNumberSize];
    const std::size_t length = formatTextNumber(value, out);
    EXPECT_EQ(std::strlen(out), length);
    return {out, length};
}

// The text a writer using printf(" %f") puts in a block, in the current locale. Whether printf
// shows the sign of a NaN differs between C libraries (glibc does, mingw-w64 does not); the
// module always writes " -nan" for one, which every reader takes as a NaN.
std::string printfText(double value) {
    if (std::isnan(value) && std::signbit(value))
        return " -nan";
    char text[400];
    const int length = std::snprintf(text, sizeof text, " %f", value);
    return {text, static_cast<std::size_t>(length)};
}

double parsed(const std::string &text) { return parseTextNumber(text.c_str(), text.size() + 1); }

TEST(TextNumber, FixedFormIsPrintfsInTheCLocale) {
    const test::ScopedNumericLocale locale({"C"});
    ASSERT_NE(locale.name(), nullptr);
    const double values[] = {0.0,
                             -0.0,
                             0.35,
                             220.0,
                             1.2,
                             1.29,
                             0.1234567,
                             -0.75,
                             255.9,
                             1e-7,
                             4.9999e-7,
                             5.0001e-7,
                             0.0078125,
                             0.0234375,
                             0.5e-6,
                             2.5,
                             1e15,
                             123456789.123456789,
                             1e20,
                             -1e39,
                             1e40,
                             DBL_MIN,
                             std::numeric_limits<double>::denorm_min(),
                             kInf,
                             -kInf,
                             kNaN,
                             -kNaN};
    for (double v : values)
        EXPECT_EQ(formatted(v), printfText(v)) << "value " << v;
}

// Any double, whatever its bits: printf's text when that fits the buffer, otherwise a short text
// that reads back to the very same double.
TEST(TextNumber, EveryDoubleFitsAndMatchesPrintfOrReadsBackExactly) {
    const test::ScopedNumericLocale locale({"C"});
    ASSERT_NE(locale.name(), nullptr);
    std::mt19937_64 rng(2202);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 150);
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2) ? std::bit_cast<double>(rng()) : std::ldexp(mantissa(rng), exponent(rng));
        const std::string text = formatted(v);
        ASSERT_LE(text.size() + 1, kTextNumberSize) << text;
        const std::string reference = printfText(v);
        if (reference.size() + 1 <= kTextNumberSize)
            ASSERT_EQ(text, reference);
        else
            ASSERT_EQ(std::bit_cast<uint64_t>(parsed(text)), std::bit_cast<uint64_t>(v)) << text;
    }
}

TEST(TextNumber, ValuesTooLongForFixedFormTakeTheShortestExactForm) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1e40, " 10000000000000000303786028427003666890752.000000"}, // 49 characters: still fits
        {-1e40, " -1e+40"},
        {1e41, " 1e+41"},
        {1e300, " 1e+300"},
        {-DBL_MAX, " -1.7976931348623157e+308"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatted(c.value), c.text);
        EXPECT_EQ(parsed(c.text), c.value) << c.text;
    }
}

TEST(TextNumber, ReaderTakesLeadingSpaceSignsCommasAndSpecialValues) {
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {" 0.350000", 0.35},
        {" 220.000000", 220.0},
        {"\t\n\v\f\r 7", 7.0},
        {"+5", 5.0},
        {" -0.5", -0.5},
        {"12abc", 12.0}, // the number ends where the text stops being one
        {" 0,350000", 0.35}, // printf under a comma-decimal locale
        {" -0,5", -0.5},
        {" 220,000000", 220.0},
        {"1.5,25", 1.5}, // with a point, a comma ends the number
        {"1,5,25", 1.5},
        {" 1e+300", 1e300},
        {" 4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {" inf", kInf},
        {" -inf", -kInf},
        {"INFINITY", kInf},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isnan(parsed(" nan")));
    EXPECT_TRUE(std::isnan(parsed(" -nan")));
}

TEST(TextNumber, TextWithNoUsableNumberReadsAsZero) {
    const char *const cases[] = {
        "",     "   ", "abc", "+", "-", ".", ",", "+-1", "--1", "e5", "1e999", "-1e999", // beyond a double
        "0x10", // no hexadecimal: only the 0 counts
    };
    for (const char *text : cases) {
        const double v = parsed(text);
        EXPECT_EQ(v, 0.0) << '"' << text << '"';
    }
}

// A host may fill all 50 bytes without a NUL; the number ends with the buffer.
TEST(TextNumber, ReaderStopsAtTheBufferEndWithoutNul) {
    auto buffer = std::make_unique<char[]>(kTextNumberSize); // exactly 50 bytes, so a sanitizer sees any overrun
    std::memset(buffer.get(), '1', kTextNumberSize);
    buffer[0] = ' ';
    EXPECT_EQ(parseTextNumber(buffer.get(), kTextNumberSize), parsed(std::string(kTextNumberSize - 1, '1')));
}

} // namespace
} // namespace halorim
