/*
 * Turns a stored settings block into numbers and back, and puts into words what is wrong with a
 * damaged one. One chunk of the stream carries one number, in order, so a chunk's index is also
 * the index of its row in the settings table. Decoding is tolerant: short or unreadable chunks
 * still yield a value, and blockProblems goes through the same chunks again to say which ones
 * those were. The stream's form, binary or text, decides how a chunk is read.
 */
#include "hostkit/block_numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "schema/byte_order.h"
#include "schema/text_number.h"
#include "sysio/ascii_case.h"

namespace hostkit {

using standin::Chunk;
using standin::MemoryStream;

const char *layoutName(Layout layout) {
    // Static, because the returned pointer has to stay valid after the call.
    static const std::string current = "current layout (" + std::to_string(halorim::kLayoutNumber) + ")";
    switch (layout) {
    case Layout::Current: return current.c_str();
    case Layout::Old: return "old layout (21 numbers, no channel flags)";
    default: return "unrecognised layout (the module loads nothing from it)";
    }
}

namespace {

halorim::TextNumber readText(const Chunk &c) {
    return halorim::readTextNumber(reinterpret_cast<const char *>(c.data()), c.size());
}

double readBinary(const Chunk &c) {
    halorim::BlockWord word{}; // what a short chunk leaves undelivered reads as zero bytes
    // The smaller size bounds the copy on both sides: a 2-byte chunk fills the first two bytes,
    // and bytes past the word's size are left unread.
    std::memcpy(word.data(), c.data(), std::min(c.size(), word.size()));
    return halorim::decodeBinaryNumber(word);
}

} // namespace

std::vector<double> decodeNumbers(const MemoryStream &stream) {
    std::vector<double> out;
    for (const Chunk &c : stream.chunks)
        out.push_back(stream.isText() ? readText(c).value : readBinary(c));
    return out;
}

MemoryStream encodeNumbers(const std::vector<double> &numbers, StreamMode mode) {
    MemoryStream s(mode);
    for (double v : numbers) {
        if (mode == STREAM_BINARY) {
            const halorim::BlockWord word = halorim::encodeBinaryNumber(v);
            s.chunks.emplace_back(word.begin(), word.end());
        } else {
            char text[halorim::kTextNumberSize];
            const size_t length = halorim::formatTextNumber(v, text);
            s.chunks.emplace_back(text, text + length + 1); // the NUL travels too
        }
    }
    return s;
}

bool hasNumber(const MemoryStream &stream) {
    return !stream.isText() ||
           std::any_of(stream.chunks.begin(), stream.chunks.end(), [](const Chunk &c) { return readText(c).number; });
}

int fieldIndex(const std::string &name) {
    auto same = [](const std::string &a, const char *b) { return sysio::sameIgnoringCase(a, b); };
    // Gives "" for a label that several rows share, so the caller's test of the first character
    // drops it; a label common to three rows would otherwise silently stand for the first of them.
    auto labelOfOne = [](int i) { // a label only one number has
        const char *label = blockRow(i).label;
        for (int j = 0; j < kBlockNumbers; ++j)
            if (j != i && std::strcmp(blockRow(j).label, label) == 0)
                return "";
        return label;
    };
    for (int i = 0; i < kBlockNumbers; ++i)
        if (same(name, blockRow(i).name) || (*labelOfOne(i) && same(name, labelOfOne(i))))
            return i;
    return -1;
}

std::vector<std::string> blockProblems(const MemoryStream &stream) {
    std::vector<std::string> out;
    const std::vector<double> numbers = decodeNumbers(stream);
    // The layout is judged from the first number further down, so a block without numbers leaves
    // here, with no problem reported.
    if (numbers.empty())
        return out;
    auto nameOf = [](size_t i) {
        return "number " + std::to_string(i + 1) +
               (i < static_cast<size_t>(kBlockNumbers) ? std::string(" (") + blockRow(static_cast<int>(i)).name + ")"
                                                       : "");
    };
    for (size_t i = 0; i < stream.chunks.size(); ++i) {
        const Chunk &c = stream.chunks[i];
        if (!stream.isText()) {
            if (c.size() < 4)
                out.push_back(nameOf(i) + " is cut short: " + std::to_string(c.size()) + " of its 4 bytes");
        } else {
            std::string word(c.begin(), std::find(c.begin(), c.end(), uint8_t{0}));
            // A word of spaces alone gives npos from the search; the clamp to the word's size then
            // erases all of it.
            word.erase(0, std::min(word.find_first_not_of(' '), word.size()));
            char loaded[32];
            std::snprintf(loaded, sizeof loaded, "%.9g", numbers[i]);
            if (!readText(c).whole)
                out.push_back(nameOf(i) + ": \"" + word + "\" is not a number; the module reads it as " + loaded);
        }
        if (!std::isfinite(numbers[i]))
            out.push_back(nameOf(i) + " is not a finite number");
    }
    const Layout layout = layoutOf(numbers.front());
    // 0 stands for a layout with no known length, which skips both length messages below.
    const size_t want = layout == Layout::Current ? kBlockNumbers : layout == Layout::Old ? kOldBlockNumbers : 0;
    // For an old block of 19 numbers, want is 21 and the message names number 20 to number 21;
    // with 20 numbers it names number 21 alone.
    if (want && numbers.size() < want)
        out.push_back("the block ends after " + std::to_string(numbers.size()) + " of its " + std::to_string(want) +
                      " numbers: " + nameOf(numbers.size()) +
                      (want - numbers.size() > 1 ? " to " + nameOf(want - 1) : "") + " are missing and load as 0");
    else if (want && numbers.size() > want)
        out.push_back(std::to_string(numbers.size() - want) + " number(s) after the last of its " +
                      std::to_string(want) + " are ignored");
    return out;
}

} // namespace hostkit
