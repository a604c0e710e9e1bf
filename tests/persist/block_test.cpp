// The settings block: its byte and text images, round trips, the layout dispatch, the conversions
// of loaded numbers, and bad blocks from a scene file.
#include "persist/block.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/persist/chunk_stream.h"
#include "tests/persist/numeric_locale.h"

namespace halorim {
namespace {

using test::Chunk;
using test::ChunkStream;
using test::kText;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The current layout is 28 numbers: the layout number, then 27 field numbers, the last seven of
// them the channels (22 to 28). The old layout stops after number 21, so it carries no channels at
// all.
constexpr int kNumbers = 28;
constexpr int kOldNumbers = 21;

// The number `n` (1-based) of a block as the field it travels in, written out here once more so
// that a field out of place in the code under test shows.
double fieldAt(const RimSettings &s, int n) {
    // Callers pass n in 1..28. Array fields subtract their first number to get an index, so number
    // 11 is `lineSize[1]`, and the default branch takes 22..28 to `channels[0]` to `channels[6]`.
    // Integer fields widen to double without loss, which lets one comparison serve fields of
    // different types.
    switch (n) {
    case 1: return s.version;
    case 2:
    case 3:
    case 4: return s.edgeColor[n - 2];
    case 5: return s.start;
    case 6: return s.width;
    case 7: return s.falloff;
    case 8: return s.dissolve;
    case 9: return s.lineRoughness;
    case 10:
    case 11:
    case 12: return s.lineSize[n - 10];
    case 13: return s.lineContrast;
    case 14: return s.lineLevel;
    case 15: return s.fallRoughness;
    case 16: return s.gradiate;
    case 17:
    case 18:
    case 19: return s.fallSize[n - 17];
    case 20: return s.fallContrast;
    case 21: return s.fallLevel;
    default: return s.channels[n - 22];
    }
}

// These are the start, width, falloff, dissolve, contrast and level fields, which loading is
// expected to leave within 0..1. The tests rely on this list both to choose storable values and to
// check bounds, so it has to agree with the numbering in `fieldAt`.
bool isUnitNumber(int n) { return (n >= 5 && n <= 8) || n == 13 || n == 14 || n == 20 || n == 21; }

// Every number different: number n holds n, or n / 100 in a 0..1 field.
RimSettings distinctSettings() {
    // `version` is left at its default of 220, so a saved block begins with a valid layout number.
    // The roughness values 9 and 15 are deliberately out of bounds: they are saved as they stand
    // but load as 1, and tests that load this block allow for it.
    RimSettings s;
    s.edgeColor = {2, 3, 4};
    s.start = 0.05;
    s.width = 0.06;
    s.falloff = 0.07;
    s.dissolve = 0.08;
    s.lineRoughness = 9;
    s.lineSize = {10, 11, 12};
    s.lineContrast = 0.13;
    s.lineLevel = 0.14;
    s.fallRoughness = 15;
    s.gradiate = 16;
    s.fallSize = {17, 18, 19};
    s.fallContrast = 0.20;
    s.fallLevel = 0.21;
    s.channels = {22, 23, 24, 25, 26, 27, 28};
    return s;
}
// The expected value of number n in `distinctSettings`, worked out from the numbering alone:
// number 6 gives 0.06, number 10 gives 10. Both functions must change together.
double distinctNumber(int n) { return n == 1 ? 220.0 : isUnitNumber(n) ? n / 100.0 : n; }

// Equal as numbers, NaN equal to NaN.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// `controls` is not one of the 28 numbers, so it is compared separately, as a pointer. A plain
// EXPECT_EQ on the numbers would fail for a NaN that came back as NaN, hence `sameNumber`.
void expectSameSettings(const RimSettings &a, const RimSettings &b) {
    for (int n = 1; n <= kNumbers; ++n)
        EXPECT_TRUE(sameNumber(fieldAt(a, n), fieldAt(b, n)))
            << "number " << n << ": " << fieldAt(a, n) << " vs " << fieldAt(b, n);
    EXPECT_EQ(a.controls, b.controls);
}

// The bytes of one binary number, made here without the code under test; beyond the single
// range, an infinity.
Chunk binaryChunk(double value) {
    constexpr float kSingleInf = std::numeric_limits<float>::infinity();
    // Converting a finite double that is outside the range of float is undefined in C++, so the
    // range is tested before the cast. NaN and infinity fail the `isfinite` test and go through
    // the cast, which keeps them what they are.
    const float single = std::isfinite(value) && std::abs(value) > FLT_MAX ? (value < 0 ? -kSingleInf : kSingleInf)
                                                                           : static_cast<float>(value);
    // Shifting the word, rather than copying its memory, puts the high byte first on any machine.
    // For 220 the word is 0x435C0000, which gives the bytes 43 5C 00 00.
    const auto bits = std::bit_cast<uint32_t>(single);
    return {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
            static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
}
// The inverse of `binaryChunk`, for chunks of four bytes. A shorter chunk would land in the low
// bytes of the word instead of the high ones, so this does not model a short read.
double binaryNumber(const Chunk &chunk) {
    uint32_t bits = 0;
    for (unsigned char byte : chunk)
        bits = bits << 8 | byte;
    return std::bit_cast<float>(bits);
}

// A text number as printf writes it in the process's locale, which is "C" outside BlockLocale.
std::string textOf(double value, const char *format = " %.17g") {
    // The default format has 17 significant digits, enough for a finite double to read back
    // exactly, and its longest result is far below 64 characters. " %f" is passed only with small
    // numbers here; snprintf would cut a longer text off rather than overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The writer holds a pointer to this local stream, so it is used up before the stream is returned.
// A reader is made afresh from the returned object, whose address may differ.
ChunkStream saved(const RimSettings &s, StreamMode mode) {
    ChunkStream stream(mode);
    saveBlock(s, stream.writer());
    return stream;
}

// The stream is taken by reference so that a test can look at `readLengths` afterwards. `reader()`
// rewinds, so the same stream can be loaded repeatedly. `into` is a copy: the caller's settings
// stay as they were and can be compared with the result.
RimSettings loaded(ChunkStream &stream, RimSettings into = RimSettings()) {
    loadBlock(into, stream.reader());
    return into;
}

Chunk textChunk(const std::string &text) {
    Chunk chunk(text.begin(), text.end());
    chunk.push_back('\0');
    return chunk;
}

Chunk chunkOf(StreamMode mode, double value) {
    return mode == STREAM_BINARY ? binaryChunk(value) : textChunk(textOf(value));
}

// The saved block of `s` with number n replaced by `chunk`.
ChunkStream savedWith(const RimSettings &s, StreamMode mode, int n, const Chunk &chunk) {
    // Since each number is saved as one chunk, number n sits at index n - 1. Replacing the whole
    // chunk lets a test change its length as well as its value, and `at` throws if the block is
    // shorter than expected.
    ChunkStream stream = saved(s, mode);
    stream.chunks.at(n - 1) = chunk;
    return stream;
}

const char *formName(StreamMode mode) { return mode == STREAM_BINARY ? "binary" : "text"; }
constexpr StreamMode kForms[] = {STREAM_BINARY, kText};

// Saving

TEST(BlockSave, BinaryImageOfTheDefaults) {
    const ChunkStream stream = saved(RimSettings(), STREAM_BINARY);
    ASSERT_EQ(stream.chunks.size(), 28u);
    std::size_t total = 0;
    for (const Chunk &chunk : stream.chunks)
        total += chunk.size();
    EXPECT_EQ(total, 112u);
    EXPECT_EQ(stream.chunks[0], (Chunk{0x43, 0x5C, 0x00, 0x00})); // 220
    EXPECT_EQ(stream.chunks[5], (Chunk{0x3E, 0xB3, 0x33, 0x33})); // width 0.35
    EXPECT_EQ(stream.chunks[12], (Chunk{0x3F, 0x00, 0x00, 0x00})); // lineContrast 0.5
    EXPECT_EQ(stream.chunks[21], (Chunk{0x3F, 0x80, 0x00, 0x00})); // colour channel on
    // The full table covers the numbers that are not spelled out as bytes above. The expected
    // values are narrowed to float before comparing, because 0.35 has no exact single and would
    // differ from the stored number as a double.
    const double defaults[kNumbers] = {220, 0, 0, 0, 0, 0.35, 0, 0, 0, 1, 1, 1, 0.5, 0,
                                       0,   1, 1, 1, 1, 0.5,  0, 1, 0, 0, 0, 0, 0,   0};
    for (int n = 1; n <= kNumbers; ++n)
        EXPECT_EQ(binaryNumber(stream.chunks[n - 1]), static_cast<float>(defaults[n - 1])) << "number " << n;
}

TEST(BlockSave, TextImageOfTheDefaults) {
    const ChunkStream stream = saved(RimSettings(), kText);
    ASSERT_EQ(stream.chunks.size(), 28u);
    // Eleven characters, the leading space included, and the closing NUL, which is part of what is
    // written.
    EXPECT_EQ(stream.chunks[0].size(), 12u);
    const char *const texts[kNumbers] = {" 220.000000", " 0.000000", " 0.000000", " 0.000000", " 0.000000", " 0.350000",
                                         " 0.000000",   " 0.000000", " 0.000000", " 1.000000", " 1.000000", " 1.000000",
                                         " 0.500000",   " 0.000000", " 0.000000", " 1.000000", " 1.000000", " 1.000000",
                                         " 1.000000",   " 0.500000", " 0.000000", " 1.000000", " 0.000000", " 0.000000",
                                         " 0.000000",   " 0.000000", " 0.000000", " 0.000000"};
    for (int n = 1; n <= kNumbers; ++n)
        EXPECT_EQ(stream.chunks[n - 1], textChunk(texts[n - 1])) << "number " << n;
}

// With a different value in each number, two fields swapped or shifted in the writer show up as
// mismatches, which the defaults with their many zeros and ones would hide. The roughness numbers
// are expected as 9 and 15, so saving does not bound them.
TEST(BlockSave, EveryFieldGoesToItsOwnNumber) {
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        const ChunkStream stream = saved(distinctSettings(), mode);
        ASSERT_EQ(stream.chunks.size(), 28u);
        for (int n = 1; n <= kNumbers; ++n) {
            const double expected = distinctNumber(n);
            if (mode == STREAM_BINARY)
                EXPECT_EQ(binaryNumber(stream.chunks[n - 1]), static_cast<float>(expected)) << "number " << n;
            else
                EXPECT_EQ(stream.chunks[n - 1], textChunk(textOf(expected, " %f"))) << "number " << n;
        }
    }
}

TEST(BlockSave, TextOfAnySizeFitsItsBufferAndReadsBack) {
    // 1e40 is the longest fixed form that fits: a space, 41 digits, the point and six decimals
    // make 49 characters, and the NUL makes 50. The minus sign of -1e40 would need a 51st, so that
    // number is expected in exponent form.
    RimSettings s;
    s.lineSize = {1e40, -1e40, 1e300};
    s.fallSize = {-DBL_MAX, kNaN, -kInf};
    s.channels[6] = std::numeric_limits<int32_t>::min();
    ChunkStream stream = saved(s, kText);
    for (const Chunk &chunk : stream.chunks) {
        EXPECT_LE(chunk.size(), 50u);
        // Exactly one NUL, and it is the last byte, so no unused part of the buffer is written
        // after the text.
        EXPECT_EQ(std::count(chunk.begin(), chunk.end(), '\0'), 1);
        EXPECT_EQ(chunk.back(), '\0');
    }
    EXPECT_EQ(stream.text(9), std::string(" 10000000000000000303786028427003666890752.000000") + '\0');
    EXPECT_EQ(stream.text(10), std::string(" -1e+40") + '\0');
    EXPECT_EQ(stream.text(11), std::string(" 1e+300") + '\0');
    EXPECT_EQ(stream.text(17), std::string(" nan") + '\0');
    EXPECT_EQ(stream.text(18), std::string(" -inf") + '\0');
    // The exponent form has to keep full precision: -DBL_MAX must come back as the same double.
    // The size fields are used because loading passes their NaN, infinite and huge values through
    // unbounded.
    expectSameSettings(loaded(stream), s);
}

TEST(BlockSave, BinaryTakesTheNearestSingleAndInfinityBeyond) {
    // The cases around FLT_MAX pin down the rounding at the edge of the range. The value just
    // above it is nearer to FLT_MAX than to 2^128 and must not turn into infinity; the halfway
    // value goes to infinity under ties-to-even. At the other end, 1e-300 is too small for a
    // single and becomes zero.
    const struct {
        double value;
        Chunk word;
    } cases[] = {
        {0.35, {0x3E, 0xB3, 0x33, 0x33}},
        {-2.0, {0xC0, 0x00, 0x00, 0x00}},
        {FLT_MAX, {0x7F, 0x7F, 0xFF, 0xFF}},
        {static_cast<double>(FLT_MAX) * (1 + 0x1p-25), {0x7F, 0x7F, 0xFF, 0xFF}}, // rounds down to FLT_MAX
        {0x1.ffffffp127, {0x7F, 0x80, 0x00, 0x00}}, // halfway: rounds up
        {1e300, {0x7F, 0x80, 0x00, 0x00}},
        {-1e300, {0xFF, 0x80, 0x00, 0x00}},
        {kInf, {0x7F, 0x80, 0x00, 0x00}},
        {1e-300, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        ChunkStream stream(STREAM_BINARY);
        writeValue(stream.writer(), c.value);
        ASSERT_EQ(stream.chunks.size(), 1u);
        EXPECT_EQ(stream.chunks[0], c.word) << c.value;
    }
    // NaN is kept out of the table because it has many bit patterns; the test asks only that the
    // written word is some NaN.
    ChunkStream stream(STREAM_BINARY);
    writeValue(stream.writer(), kNaN);
    EXPECT_TRUE(std::isnan(binaryNumber(stream.chunks.at(0))));
}

// Round trips

TEST(BlockRoundTrip, BinaryKeepsTheNearestSingle) {
    // 0.35 comes back as the nearest single widened to double, while 0.5, 1.0 and 0.0 are exact in
    // a single and return unchanged. The small whole numbers in the colour, size and channel
    // fields are exact as well.
    RimSettings s = distinctSettings();
    s.width = 0.35;
    s.start = 0.5;
    s.falloff = 1.0;
    s.dissolve = 0.0;
    ChunkStream stream = saved(s, STREAM_BINARY);
    const RimSettings back = loaded(stream);
    EXPECT_EQ(back.width, 0.3499999940395355);
    EXPECT_EQ(back.start, 0.5);
    EXPECT_EQ(back.falloff, 1.0);
    EXPECT_EQ(back.dissolve, 0.0);
    EXPECT_EQ(back.lineSize, (std::array<double, 3>{10, 11, 12}));
    EXPECT_EQ(back.channels, (std::array<int32_t, 7>{22, 23, 24, 25, 26, 27, 28}));
    EXPECT_EQ(back.edgeColor, (std::array<uint8_t, 3>{2, 3, 4}));
    EXPECT_EQ(back.fallLevel, static_cast<double>(0.21f));
}

TEST(BlockRoundTrip, TextKeepsSixDecimals) {
    // Six decimals turn 0.1234567 into 0.123457, and 4e-7 into 0.000000, which loads as zero.
    // After the check of these two, `s` is edited to the values expected back, so that the
    // remaining fields can be compared in one go.
    RimSettings s = distinctSettings();
    s.width = 0.1234567;
    s.start = 4e-7;
    ChunkStream stream = saved(s, kText);
    const RimSettings back = loaded(stream);
    EXPECT_EQ(back.width, 0.123457);
    EXPECT_EQ(back.start, 0.0);
    s.width = 0.123457;
    s.start = 0.0;
    s.lineRoughness = 1; // bounded on load
    s.fallRoughness = 1;
    expectSameSettings(back, s);
}

// Whatever a block held, what load made of it saves and loads again unchanged.
TEST(BlockRoundTrip, LoadedSettingsSaveStably) {
    // The fixed seed makes each run draw the same blocks, so a failing round can be repeated.
    std::mt19937 rng(220);
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        for (int round = 0; round < 300; ++round) {
            ChunkStream block = saved(RimSettings(), mode);
            // Number 1 keeps its 220; random bytes there would nearly always make the load stop at
            // once and leave nothing to test.
            for (int n = 2; n <= kNumbers; ++n) {
                // Any four bytes form some single, so NaNs, infinities, huge and tiny numbers turn
                // up among the draws. The text form prints the same kind of single with 17 digits,
                // which gives both forms inputs of the same spread.
                Chunk bits(4);
                for (auto &byte : bits)
                    byte = static_cast<unsigned char>(rng());
                block.chunks[n - 1] = mode == STREAM_BINARY ? bits : textChunk(textOf(binaryNumber(bits)));
            }
            // The text form rounds to six decimals on the first save; from then on nothing moves.
            const RimSettings first = loaded(block);
            ChunkStream once = saved(first, mode);
            const RimSettings second = loaded(once);
            ChunkStream twice = saved(second, mode);
            ASSERT_EQ(twice.chunks, once.chunks);
            expectSameSettings(loaded(twice), second);
        }
    }
}

// The layout number

// Parameterised cases are named by their `name`.
template <class Case> std::string caseName(const testing::TestParamInfo<Case> &p) { return p.param.name; }

// What the first number leads to: one read and untouched settings, 21 reads with the channels
// reset to colour only, or 28 reads with the channels taken from the block.
enum class Outcome { Nothing, OldLayout, CurrentLayout };

struct DispatchCase {
    const char *name;
    StreamMode mode;
    Chunk first;
    Outcome outcome;
};

// GoogleTest finds this overload by the argument's type and uses it in its messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.name; }

class BlockLayout : public testing::TestWithParam<DispatchCase> {};

TEST_P(BlockLayout, FirstNumberDecidesWhatIsRead) {
    const DispatchCase &c = GetParam();
    ChunkStream stream = savedWith(distinctSettings(), c.mode, 1, c.first);
    RimSettings before;
    // These channels match neither the block's 22..28 nor the old layout's result of 1 followed by
    // zeros, so each of the three outcomes leaves a different, recognisable array.
    before.channels = {0, 1, 1, 0, 0, 0, 5};
    const RimSettings after = loaded(stream, before);
    const auto reads = stream.readLengths.size();
    switch (c.outcome) {
    case Outcome::Nothing:
        EXPECT_EQ(reads, 1u);
        expectSameSettings(after, before);
        break;
    case Outcome::OldLayout:
        // The block still has chunks 22 to 28 behind the old layout number. Stopping after 21
        // reads and getting {1, 0, 0, 0, 0, 0, 0} shows that they were not used.
        EXPECT_EQ(reads, 21u);
        EXPECT_EQ(after.channels, (std::array<int32_t, 7>{1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(after.gradiate, 16);
        break;
    case Outcome::CurrentLayout:
        EXPECT_EQ(reads, 28u);
        EXPECT_EQ(after.channels[6], 28);
        break;
    }
    // The first number only selects the layout: 1.2 or 221 in the block must not end up in
    // `version`.
    EXPECT_EQ(after.version, 220);
}

Chunk singleNear(double v) { return binaryChunk(v); }
Chunk text(const char *t) { return textChunk(t); }

// Old layouts are recognised by a hundredfold cut to a whole number: 120, 129 and 131 are
// accepted. The two forms differ here because singles are inexact. The single near 1.3 is slightly
// below it, so its hundredfold 129.99 is cut to 129 and accepted, while the one near 1.29 gives
// 128 and is refused. The current layout is matched on the plain number 220, so 2.2 does not
// count. The cases at 21474836.47 and .48 lie on either side of the largest 32-bit integer after
// multiplying.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, BlockLayout,
    testing::Values(DispatchCase{"Text220", kText, text(" 220.000000"), Outcome::CurrentLayout},
                    DispatchCase{"Binary220", STREAM_BINARY, singleNear(220), Outcome::CurrentLayout},
                    DispatchCase{"TextCommaDecimal220", kText, text(" 220,000000"), Outcome::CurrentLayout},
                    DispatchCase{"Text1_2", kText, text(" 1.200000"), Outcome::OldLayout},
                    DispatchCase{"Text1_29", kText, text(" 1.290000"), Outcome::OldLayout},
                    DispatchCase{"Text1_31", kText, text(" 1.310000"), Outcome::OldLayout},
                    DispatchCase{"Text1_3GivesNothing", kText, text(" 1.300000"), Outcome::Nothing},
                    DispatchCase{"BinaryNear1_2Gives120", STREAM_BINARY, singleNear(1.2), Outcome::OldLayout},
                    DispatchCase{"BinaryNear1_3Gives129", STREAM_BINARY, singleNear(1.3), Outcome::OldLayout},
                    DispatchCase{"BinaryNear1_29Gives128", STREAM_BINARY, singleNear(1.29), Outcome::Nothing},
                    DispatchCase{"BinaryNear1_31Gives130", STREAM_BINARY, singleNear(1.31), Outcome::Nothing},
                    DispatchCase{"Text2_2Gives220ButIsNot220", kText, text(" 2.200000"), Outcome::Nothing},
                    DispatchCase{"Binary2_2", STREAM_BINARY, singleNear(2.2), Outcome::Nothing},
                    DispatchCase{"Text221", kText, text(" 221.000000"), Outcome::Nothing},
                    DispatchCase{"Text220_5", kText, text(" 220.500000"), Outcome::Nothing},
                    DispatchCase{"TextZero", kText, text(" 0.000000"), Outcome::Nothing},
                    DispatchCase{"TextNegative", kText, text(" -1.000000"), Outcome::Nothing},
                    DispatchCase{"Text1_19", kText, text(" 1.190000"), Outcome::Nothing},
                    DispatchCase{"TextNaN", kText, text(" nan"), Outcome::Nothing},
                    DispatchCase{"BinaryNaN", STREAM_BINARY, Chunk{0x7F, 0xC0, 0x00, 0x00}, Outcome::Nothing},
                    DispatchCase{"BinaryInfinity", STREAM_BINARY, Chunk{0x7F, 0x80, 0x00, 0x00}, Outcome::Nothing},
                    DispatchCase{"TextMinusInfinity", kText, text(" -inf"), Outcome::Nothing},
                    DispatchCase{"TextHuge", kText, text(" 1e+300"), Outcome::Nothing},
                    DispatchCase{"TextHugeNegative", kText, text(" -1e+300"), Outcome::Nothing},
                    DispatchCase{"TextHundredfoldJustOutside32Bits", kText, text(" 21474836.48"), Outcome::Nothing},
                    DispatchCase{"TextHundredfoldAtTheTopOf32Bits", kText, text(" 21474836.47"), Outcome::Nothing},
                    DispatchCase{"TextNoNumber", kText, text(" abc"), Outcome::Nothing},
                    DispatchCase{"BinaryEmptyRead", STREAM_BINARY, Chunk{}, Outcome::Nothing}),
    caseName<DispatchCase>);

TEST(BlockLoad, OldLayoutReadsTwentyNumbersAndTurnsColourOnOnly) {
    ChunkStream stream = savedWith(distinctSettings(), kText, 1, textChunk(" 1.200000"));
    RimSettings s;
    // Channels that were on must be switched off and the odd 5 cleared, so the old layout has to
    // assign all seven channels and not just set the first.
    s.channels = {0, 1, 1, 0, 0, 0, 5};
    s.version = 7;
    // Any recognisable address would do, since the test only checks that the pointer is unchanged.
    // Likewise 7 differs from both the default version and the block's first number, so an
    // assignment would show.
    s.controls = reinterpret_cast<ControlTable *>(&s);
    loadBlock(s, stream.reader());
    for (int n = 2; n <= kOldNumbers; ++n) {
        const double expected = (n == 9 || n == 15) ? 1.0 : distinctNumber(n); // roughness flags bounded
        EXPECT_EQ(fieldAt(s, n), expected) << "number " << n;
    }
    EXPECT_EQ(s.channels, (std::array<int32_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.version, 7);
    EXPECT_EQ(s.controls, reinterpret_cast<ControlTable *>(&s));
}

TEST(BlockLoad, CurrentLayoutLeavesVersionAndControlsAlone) {
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        ChunkStream stream = saved(distinctSettings(), mode);
        RimSettings s;
        // The block's first number is 220, so a load that copied it into `version` would replace
        // this 7.
        s.version = 7;
        s.controls = reinterpret_cast<ControlTable *>(&s);
        loadBlock(s, stream.reader());
        EXPECT_EQ(s.version, 7);
        EXPECT_EQ(s.controls, reinterpret_cast<ControlTable *>(&s));
        EXPECT_EQ(s.gradiate, 16);
    }
}

TEST(BlockLoad, ReadsAskForOneNumberEach) {
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        ChunkStream stream = saved(RimSettings(), mode);
        loaded(stream);
        // One comparison checks both the number of reads and each length. The stream hands out one
        // chunk per read and drops what does not fit, so the reader must ask once per number: four
        // bytes for a single, or the whole 50-byte text buffer.
        EXPECT_EQ(stream.readLengths, std::vector<int32_t>(28, mode == STREAM_BINARY ? 4 : 50));
    }
}

// Conversions of loaded numbers

struct ConversionCase {
    const char *name;
    int number;
    double stored;
    double loaded;
};

void PrintTo(const ConversionCase &c, std::ostream *os) { *os << c.name; }

class BlockConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(BlockConversion, StoredNumberBecomesTheField) {
    const ConversionCase &c = GetParam();
    // The text form carries the stored double exactly. In binary, 2147483647.9 would already be
    // rounded to 2^31 and 1e300 would become infinity before the conversion under test saw them.
    ChunkStream stream = savedWith(RimSettings(), kText, c.number, textChunk(textOf(c.stored)));
    const RimSettings s = loaded(stream);
    EXPECT_TRUE(sameNumber(fieldAt(s, c.number), c.loaded)) << fieldAt(s, c.number);
}

constexpr int kChannel0 = 22, kRed = 2, kLineRoughness = 9, kGradiate = 16, kStart = 5, kLineSizeX = 10;
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();
constexpr double kInt32Min = std::numeric_limits<int32_t>::min();

// Channels and `gradiate` are cut toward zero, and channels saturate at the 32-bit limits. Colours
// are cut and then keep their low eight bits: 300 is 256 + 44 and gives 44, -1 gives 255, while
// NaN, infinity and 1e300 give 0. The roughness flags are cut before being bounded, so 0.9 is 0
// and 3 is 1. Unit fields are clamped to 0..1 with NaN going to 0, and sizes pass through
// untouched, NaN and infinities included.
INSTANTIATE_TEST_SUITE_P(
    Fields, BlockConversion,
    testing::Values(
        ConversionCase{"ChannelPoint7IsOff", kChannel0 + 1, 0.7, 0},
        ConversionCase{"Channel2StaysOn", kChannel0 + 1, 2, 2},
        ConversionCase{"ChannelMinus2Point5TruncatesTowardZero", kChannel0, -2.5, -2},
        ConversionCase{"ChannelHugeSaturates", kChannel0, 1e300, kInt32Max},
        ConversionCase{"ChannelHugeNegativeSaturates", kChannel0, -1e300, kInt32Min},
        ConversionCase{"ChannelJustBelow2To31", kChannel0, 2147483647.9, kInt32Max},
        ConversionCase{"ChannelJustAboveMinus2To31", kChannel0, -2147483648.9, kInt32Min},
        ConversionCase{"ChannelNaNIsOff", kChannel0, kNaN, 0},
        ConversionCase{"ChannelInfinitySaturates", kChannel0, kInf, kInt32Max},
        ConversionCase{"Colour255Point9Is255", kRed, 255.9, 255}, ConversionCase{"Colour256WrapsTo0", kRed + 1, 256, 0},
        ConversionCase{"Colour300KeepsLowBits", kRed + 2, 300, 44}, ConversionCase{"ColourMinus1Is255", kRed, -1, 255},
        ConversionCase{"ColourMinusPoint5Is0", kRed, -0.5, 0},
        ConversionCase{"ColourBeyond32BitsKeepsLowBits", kRed, 3000000007.5, 7},
        ConversionCase{"ColourHugeIs0", kRed, 1e300, 0}, ConversionCase{"ColourNaNIs0", kRed, kNaN, 0},
        ConversionCase{"ColourInfinityIs0", kRed, -kInf, 0},
        ConversionCase{"LineRoughness3EndsAs1", kLineRoughness, 3, 1},
        ConversionCase{"LineRoughnessPoint9IsOff", kLineRoughness, 0.9, 0},
        ConversionCase{"FallRoughnessNegativeEndsAs0", 15, -3, 0}, ConversionCase{"FallRoughnessNaNIsOff", 15, kNaN, 0},
        ConversionCase{"Gradiate3Stays3", kGradiate, 3, 3},
        ConversionCase{"GradiateMinus7Point9IsMinus7", kGradiate, -7.9, -7},
        ConversionCase{"Start1Point5EndsAs1", kStart, 1.5, 1}, ConversionCase{"StartNegativeEndsAs0", kStart, -0.25, 0},
        ConversionCase{"DissolveNaNEndsAs0", 8, kNaN, 0}, ConversionCase{"FallLevelInfinityEndsAs1", 21, kInf, 1},
        ConversionCase{"SizeNaNStays", kLineSizeX, kNaN, kNaN},
        ConversionCase{"SizeMinusInfinityStays", 19, -kInf, -kInf},
        ConversionCase{"SizeNegativeStays", kLineSizeX + 1, -4, -4}, ConversionCase{"SizeHugeStays", 17, 1e300, 1e300}),
    caseName<ConversionCase>);

// Bad blocks

// A NaN, an infinity or a huge number anywhere in a block touches only its own field, and
// leaves the bounded fields in their bounds.
TEST(BlockBadInput, HostileNumberInEveryPlace) {
    // Both signs are listed because a clamp can fail on one side only. In the binary form the
    // finite values here lie beyond the single range and arrive as infinities; the text form
    // delivers them as finite doubles.
    const double hostile[] = {kNaN, -kNaN, kInf, -kInf, 1e300, -1e300, 1e40, -DBL_MAX};
    const RimSettings defaults;
    for (StreamMode mode : kForms) {
        ChunkStream clean = saved(defaults, mode);
        const RimSettings reference = loaded(clean); // binary: the nearest singles
        // The layout number is left out: a bad value there stops the load, which the dispatch
        // cases cover.
        for (int n = 2; n <= kNumbers; ++n)
            for (double v : hostile) {
                SCOPED_TRACE(testing::Message() << formName(mode) << " number " << n << " holds " << v);
                ChunkStream stream = savedWith(defaults, mode, n, chunkOf(mode, v));
                RimSettings s;
                s.controls = reinterpret_cast<ControlTable *>(&s);
                loadBlock(s, stream.reader());
                EXPECT_EQ(s.version, 220);
                EXPECT_EQ(s.controls, reinterpret_cast<ControlTable *>(&s));
                // Comparing the other numbers with the reference shows that a bad number neither
                // spills into a neighbour nor shifts the reads after it. The bounds check includes
                // number n itself, whose exact value is left to the conversion cases.
                for (int other = 2; other <= kNumbers; ++other) {
                    if (other != n) {
                        EXPECT_EQ(fieldAt(s, other), fieldAt(reference, other)) << "number " << other;
                    }
                    if (isUnitNumber(other)) {
                        EXPECT_TRUE(fieldAt(s, other) >= 0.0 && fieldAt(s, other) <= 1.0) << "number " << other;
                    }
                }
                EXPECT_TRUE(s.lineRoughness == 0 || s.lineRoughness == 1);
                EXPECT_TRUE(s.fallRoughness == 0 || s.fallRoughness == 1);
            }
    }
}

TEST(BlockBadInput, EmptyStreamLoadsNothing) {
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        ChunkStream stream(mode);
        // Non-default settings are passed in, so a load that reset the fields to their defaults
        // would be noticed as well. The single read that delivers nothing gives 0, which is no
        // known layout.
        const RimSettings before = distinctSettings();
        const RimSettings after = loaded(stream, before);
        expectSameSettings(after, before);
        EXPECT_EQ(stream.readLengths.size(), 1u);
    }
}

// A block cut short after its layout number: every missing number reads as 0.
TEST(BlockBadInput, MissingNumbersReadAsZero) {
    for (StreamMode mode : kForms) {
        SCOPED_TRACE(formName(mode));
        ChunkStream stream = saved(distinctSettings(), mode);
        // Only the 220 remains, so the current layout is chosen and the reader goes on to ask for
        // all 28 numbers. Loading into settings full of non-zero values proves that the zeros are
        // assigned and are not left over.
        stream.chunks.resize(1);
        const RimSettings s = loaded(stream, distinctSettings());
        EXPECT_EQ(stream.readLengths.size(), 28u);
        EXPECT_EQ(s.version, 220);
        for (int n = 2; n <= kNumbers; ++n)
            EXPECT_EQ(fieldAt(s, n), 0.0) << "number " << n;
    }
}

TEST(BlockBadInput, ShortReadsFillWithZeroBytes) {
    // The bytes that arrive are the high ones and the missing ones count as zero: 3F alone is
    // 0x3F000000, which is 0.5, and 3F 80 is 0x3F800000, which is 1.0. Bytes left over from an
    // earlier read would change these values.
    const struct {
        Chunk delivered;
        double value;
    } binary[] = {
        {{}, 0.0},
        {{0x3F}, 0.5},
        {{0x3F, 0x80}, 1.0},
        {{0xC2, 0xC8, 0x01}, static_cast<double>(std::bit_cast<float>(0xC2C80100u))},
        {{0x43, 0x5C, 0x00, 0x00, 0x3F}, 220.0}, // a longer chunk is cut to the four bytes asked for
    };
    for (const auto &c : binary) {
        ChunkStream stream(STREAM_BINARY);
        stream.chunks.push_back(c.delivered);
        EXPECT_EQ(readValue(stream.reader()), c.value) << c.delivered.size() << " bytes";
    }
    ChunkStream text(kText);
    text.chunks = {Chunk{' ', '0', '.', '5'}, Chunk{}}; // no NUL: the rest of the buffer is zero
    // One reader serves both reads on purpose, since another call to `reader()` would go back to
    // the first chunk. The second chunk is empty, so a 0.5 there would mean the old text was still
    // in the buffer.
    const SettingsStream in = text.reader();
    EXPECT_EQ(readValue(in), 0.5);
    EXPECT_EQ(readValue(in), 0.0);
}

TEST(BlockBadInput, TextFillingTheWholeBufferIsReadToItsEnd) {
    // Sixty characters and no NUL: the read delivers fifty, the number is their 49 digits.
    Chunk digits(60, '1');
    // The space takes one of the fifty bytes, which leaves 49 digits. The last ten characters of
    // the chunk are dropped by the stream, and with no NUL delivered the parser has to stop at the
    // end of the buffer by itself.
    digits[0] = ' ';
    ChunkStream stream = savedWith(RimSettings(), kText, kLineSizeX, digits);
    const RimSettings s = loaded(stream);
    EXPECT_EQ(s.lineSize[0], 1111111111111111111111111111111111111111111111111.0);
    EXPECT_EQ(s.lineSize[1], 1.0); // the next read is the next number
    EXPECT_EQ(s.channels[0], 1);
}

TEST(BlockBadInput, TextWithNoNumberReadsAsZero) {
    // The list covers an empty text, letters, bytes outside ASCII, and a sign or a point with no
    // digits to follow.
    const char *const garbage[] = {"", " abc", "\x01\x02\xff", " --1", " ."};
    for (const char *g : garbage) {
        SCOPED_TRACE(g);
        ChunkStream first = savedWith(distinctSettings(), kText, 1, textChunk(g));
        expectSameSettings(loaded(first), RimSettings()); // no layout number: nothing loaded
        // Number 6 is the width, so only that field becomes 0. The falloff right after it keeps
        // its 0.07, because a number that cannot be parsed still uses up just its own chunk.
        ChunkStream middle = savedWith(distinctSettings(), kText, 6, textChunk(g));
        EXPECT_EQ(loaded(middle).width, 0.0);
        EXPECT_EQ(loaded(middle).falloff, 0.07);
    }
}

// Locales

// An older writer under a comma-decimal locale put commas in every number.
TEST(BlockLocale, ReadsBlocksWithDecimalCommas) {
    ChunkStream stream = saved(distinctSettings(), kText);
    // The layout number changes too, to " 220,000000", so the block loads at all only if the comma
    // is accepted there as well.
    for (Chunk &chunk : stream.chunks)
        std::replace(chunk.begin(), chunk.end(), static_cast<unsigned char>('.'), static_cast<unsigned char>(','));
    ASSERT_EQ(stream.text(5), std::string(" 0,060000") + '\0');
    ChunkStream dotted = saved(distinctSettings(), kText);
    expectSameSettings(loaded(stream), loaded(dotted));
}

TEST(BlockLocale, CommaDecimalLocaleChangesNoByte) {
    // This has to be saved before the locale object below exists, as it is the image made under
    // the \"C\" locale. The locale stays in force until the end of the test, so the later saves
    // and loads run under it.
    const ChunkStream reference = saved(distinctSettings(), kText);
    const test::ScopedNumericLocale locale({"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de-DE", "German"});
    if (!locale.name())
        GTEST_SKIP() << "no comma-decimal locale on this system";
    // Makes sure that the locale really changes what printf writes; without a decimal comma the
    // comparisons below would pass without testing anything.
    ASSERT_EQ(textOf(0.35, " %f"), " 0,350000") << locale.name() << " has no decimal comma";
    ChunkStream stream = saved(distinctSettings(), kText);
    EXPECT_EQ(stream.chunks, reference.chunks);
    // `reference` is const and `loaded` needs a stream it can rewind, hence the copy.
    ChunkStream again = reference;
    expectSameSettings(loaded(again), loaded(stream));
    EXPECT_EQ(loaded(stream).width, 0.06);
}

} // namespace
} // namespace halorim
