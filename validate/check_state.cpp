// state and hostile state: settings blocks through save and load in both forms, and loads of
// blocks no save wrote.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "validate/checks.h"

namespace validate {

namespace {

using standin::Chunk;
using standin::MemoryStream;

// Copies the bytes of the text as they are. The NUL is added by default; passing false leaves the
// chunk unterminated, which the hostile loads use to present a text with no end.
Chunk textChunk(const std::string &text, bool nul = true) {
    Chunk c(text.begin(), text.end());
    if (nul)
        c.push_back(0);
    return c;
}

// A text block that carries every double exactly, as no save writes but any load must read.
MemoryStream exactTextBlock(const Numbers &numbers) {
    // Mode 1 is the text form here; each number becomes its own chunk.
    MemoryStream s(1);
    for (double v : numbers) {
        char buf[40];
        // 17 significant digits bring a double back bit for bit. The longest result, with the
        // space, sign, point and a three-digit exponent, is about 25 characters, well within the
        // buffer.
        std::snprintf(buf, sizeof buf, " %.17g", v);
        s.chunks.push_back(textChunk(buf));
    }
    return s;
}

void load(const HandlerTable &t, ShaderInstance instance, MemoryStream &stream) {
    SettingsStream s = stream.loadStream();
    t.load(instance, &s);
}

// The shape of a save: 28 writes, four bytes each in binary; in text one NUL-terminated text of
// at most 50 bytes each, the NUL last.
std::string badShape(const MemoryStream &s) {
    // The number of writes is settled first, then the first bad write is described and the rest
    // are not looked at. An empty string means the shape is good.
    if (s.chunks.size() != static_cast<size_t>(kNumbers))
        return std::to_string(s.chunks.size()) + " writes, not " + std::to_string(kNumbers);
    for (size_t i = 0; i < s.chunks.size(); ++i) {
        const Chunk &c = s.chunks[i];
        const std::string at = "write " + std::to_string(i + 1);
        if (!s.isText()) {
            if (c.size() != 4)
                return at + " has " + std::to_string(c.size()) + " bytes, not 4";
        } else if (c.empty() || c.size() > 50) {
            // The emptiness test must come first, since back() below needs at least one byte. The
            // search for an earlier NUL leaves out the last byte, so a chunk of one NUL alone
            // passes.
            return at + " has " + std::to_string(c.size()) + " bytes, not 1..50";
        } else if (c.back() != 0 || std::memchr(c.data(), 0, c.size() - 1)) {
            return at + " is not one NUL-terminated text";
        }
    }
    return {};
}

} // namespace

// Each block takes two round trips: a is loaded from exact text and saved in both forms, b is
// loaded from a's binary save and c from a's text save. The first saves are compared with the
// wanted numbers, the second saves with the first.
void checkState(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    const long count = context.scaled(400);
    long fields = 0;
    for (long n = 0; n < count && report.faultCount < 100; ++n) {
        const Numbers want = validBlock(rng);
        const std::string which = "instance #" + std::to_string(n) + " ";
        ShaderInstance a = t.create(nullptr), b = t.create(nullptr), c = t.create(nullptr);
        if (!a || !b || !c) {
            report.fault("create() gave null");
            // All three handles go to destroy(), the null ones included, so those that were
            // created are not leaked.
            t.destroy(a), t.destroy(b), t.destroy(c);
            return;
        }
        // Loading through the binary form would round each number to a single before the text save
        // could be measured. For example 220.3 would arrive as about 220.300003, an error of 3e-6,
        // which is beyond the half millionth allowed below.
        MemoryStream exact = exactTextBlock(want);
        load(t, a, exact);
        MemoryStream binary = saveOf(t, a, STREAM_BINARY), text = saveOf(t, a, 1);
        for (const MemoryStream *s : {&binary, &text})
            if (const std::string bad = badShape(*s); !bad.empty())
                report.fault(which + (s->isText() ? "text" : "binary") + " save: " + bad);
        const Numbers asBinary = hostkit::decodeNumbers(binary), asText = hostkit::decodeNumbers(text);
        // The sizes are part of the loop condition so that a save with too few or too many numbers
        // is not indexed at all. One step counts as one field, though it compares both forms.
        for (int i = 0; i < kNumbers && asBinary.size() == want.size() && asText.size() == want.size(); ++i, ++fields) {
            const double v = want[static_cast<size_t>(i)];
            const std::string name = hostkit::blockRow(i).name;
            const double single = static_cast<double>(static_cast<float>(v));
            // Equality is exact because four bytes hold just the nearest single. The test is
            // written as a negated comparison so that a NaN in the save counts as a fault; the
            // text comparison below does the same.
            if (!(asBinary[static_cast<size_t>(i)] == single))
                report.fault(which + name + ": binary save holds " + fmt(asBinary[static_cast<size_t>(i)]) +
                             ", the nearest single of " + fmt(v) + " is " + fmt(single));
            // Six decimals: within half a millionth, and a hair for the reading of the text.
            if (!(std::fabs(asText[static_cast<size_t>(i)] - v) <= 5.0000001e-7 + std::fabs(v) * 1e-15))
                report.fault(which + name + ": text save holds " + fmt(asText[static_cast<size_t>(i)]) + " for " +
                             fmt(v));
        }
        // The text save has already lost digits, so c need not equal a, but a second save must
        // lose nothing more: 0.1234567 is written as 0.123457, and that must be written as
        // 0.123457 again.
        load(t, b, binary);
        load(t, c, text);
        if (!sameChunks(saveOf(t, b, STREAM_BINARY), binary))
            report.fault(which + "loaded from its binary save saves different bytes");
        if (!sameChunks(saveOf(t, c, 1), text))
            report.fault(which + "loaded from its text save saves different text");
        t.destroy(a), t.destroy(b), t.destroy(c);
    }
    report.counts = std::to_string(count) + " instances, " + std::to_string(fields) +
                    " fields compared in both forms, each save loaded into a fresh instance and saved again";
}

namespace {

struct HostileCase {
    std::string name;
    MemoryStream stream;
};

// Returns bare chunks rather than a stream, so that a case can replace, cut or drop single numbers
// before it is wrapped up for loading.
std::vector<Chunk> chunksOf(const Numbers &numbers, StreamMode mode) {
    return hostkit::encodeNumbers(numbers, mode).chunks;
}

// Beside non-finite words and fragments of numbers, these sit at conversion limits: 1e40 fits a
// double but not a single, 1e400 fits neither, 2147483648 is one past the largest 32-bit signed
// integer, and 255.9 is 255 when truncated but 256 when rounded. The empty text still becomes a
// chunk of one NUL byte.
const char *const kTexts[] = {"nan",        "-nan",        "inf",     "-inf",
                              "infinity",   "1e40",        "-1e40",   "1e400",
                              "-0",         "0x1p3",       "garbage", "",
                              " ",          "\t\n",        "+",       "-",
                              ".",          "1e",          "220",     "220.0000001",
                              "219.99999",  "2.2",         "1.2",     "1.29",
                              "1.31",       "1.3",         "1.19",    "  220.000000",
                              "2147483648", "-2147483649", "1e-320",  "255.9",
                              "256",        "-0.5",        "0.7",     "99999999999999999999999999999999"};

} // namespace

// The cases go from fixed damage to random data, and all pass through run, which makes and
// destroys an instance for each, so no case inherits settings from the one before.
void checkHostileState(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    long loads = 0, untouched = 0;

    // Every case is loaded into an instance of known settings; afterwards it must hold them
    // still, or hold every bounded field in range, and save well-formed blocks.
    auto run = [&](const std::string &name, MemoryStream stream) {
        // The base settings come from the same generator as the damage, so adding or moving a case
        // changes the random data of those after it.
        const Numbers base = validBlock(rng);
        ShaderInstance s = t.create(nullptr);
        if (!s) {
            report.fault("create() gave null");
            return;
        }
        loadInto(t, s, base, STREAM_BINARY);
        // The reference is what the instance saves, not the numbers in base, so rounding to
        // singles cannot pass for a change made by the hostile load.
        const MemoryStream before = saveOf(t, s, STREAM_BINARY);
        load(t, s, stream);
        ++loads;
        const MemoryStream after = saveOf(t, s, STREAM_BINARY), afterText = saveOf(t, s, 1);
        // Destroyed as soon as both saves are taken, so the early returns below leak nothing.
        t.destroy(s);
        for (const MemoryStream *m : {&after, &afterText})
            if (const std::string bad = badShape(*m); !bad.empty()) {
                report.fault(name + ": then the " + (m->isText() ? "text" : "binary") + " save has " + bad);
                return;
            }
        // An instance whose binary save is unchanged passes without a range check. Anything else,
        // a partly applied block included, must have its bounded fields in range.
        if (sameChunks(after, before)) {
            ++untouched;
            return;
        }
        if (const std::string bad = outOfRange(hostkit::decodeNumbers(after)); !bad.empty())
            report.fault(name + ": the instance ends with " + bad);
    };
    auto stream = [](StreamMode mode, std::vector<Chunk> chunks) {
        MemoryStream s(mode);
        s.chunks = std::move(chunks);
        return s;
    };
    // Index 0 is binary and 1 is text; the later loops index it with a comparison or a remainder
    // that gives the same 0 or 1.
    const char *formName[] = {"binary", "text"};

    for (int form = 0; form < 2; ++form) {
        const StreamMode mode = form == 0 ? STREAM_BINARY : 1;
        const std::string fn = formName[form];
        run(fn + " empty block", stream(mode, {}));
        // Reads that deliver fewer bytes than asked, first and later.
        for (size_t len = 0; len < 4; ++len) {
            Chunk c(len);
            for (auto &b : c)
                b = static_cast<uint8_t>(rng.next());
            run(fn + " block of one " + std::to_string(len) + "-byte read", stream(mode, {c}));
            std::vector<Chunk> cs = chunksOf(validBlock(rng), mode);
            // The place is never the first number, which the case above covers. With at = 5, five
            // whole numbers are kept, the short read is the sixth, and the resize removes all that
            // follows.
            const size_t at = 1 + static_cast<size_t>(rng.below(kNumbers - 1));
            cs[at] = c;
            cs.resize(at + 1);
            run(fn + " block cut by a " + std::to_string(len) + "-byte read at number " + std::to_string(at + 1),
                stream(mode, cs));
        }
        // Texts without their NUL, of 50 bytes and more.
        for (const std::string &fill :
             {std::string(50, '9'), std::string(50, ' '), " 220.000000" + std::string(39, '0'), std::string(1000, '1'),
              std::string(50, '\xff')}) {
            // Fifty bytes is the longest text a save may write with its NUL included, so here the
            // limit is reached with no terminator. The same chunks also go through the binary
            // form, where a number is four bytes.
            run(fn + " first number of " + std::to_string(fill.size()) + " bytes without a NUL",
                stream(mode, {textChunk(fill, false)}));
            std::vector<Chunk> cs = chunksOf(validBlock(rng), mode);
            // The first number stays valid, so that the damage is met in later reads: indices 1,
            // 6, 11 and so on.
            for (size_t at = 1; at < cs.size(); at += 5)
                cs[at] = textChunk(fill, false);
            run(fn + " block with " + std::to_string(fill.size()) + "-byte numbers without a NUL", stream(mode, cs));
        }
        // Texts that are no plain number, first and in every later place.
        for (const char *text : kTexts) {
            run(fn + " first number \"" + text + "\"", stream(mode, {textChunk(text)}));
            for (int at = 1; at < kNumbers; ++at) {
                std::vector<Chunk> cs = chunksOf(validBlock(rng), mode);
                cs[static_cast<size_t>(at)] = textChunk(text);
                run(fn + " number " + std::to_string(at + 1) + " \"" + text + "\"", stream(mode, cs));
            }
        }
    }

    // Systematic damage of valid blocks of each layout: a hostile value in each place, the block
    // cut after each number, one number dropped, and in binary a flipped bit in each byte.
    const double hostileValues[] = {std::nan(""), INFINITY, -INFINITY, 1e40,  -1e40,        -1, 2,
                                    256,          255.9,    -0.5,      1e-45, 2147483648.0, 0.7};
    const double layouts[] = {halorim::kCurrentLayout, 1.2, 1.29, 1.31};
    for (int form = 0; form < 2; ++form) {
        const StreamMode mode = form == 0 ? STREAM_BINARY : 1;
        for (double layout : layouts) {
            // The current layout has the full count of numbers, the three others 21. The valid
            // block is cut to that length and its first number is overwritten with the layout, so
            // the damage loop also hits the layout number itself when at is 0.
            const size_t count = layout == halorim::kCurrentLayout ? static_cast<size_t>(kNumbers) : 21;
            const std::string what = std::string(formName[form]) + " layout " + fmt(layout) + " block";
            Numbers valid = validBlock(rng);
            valid.resize(count);
            valid[0] = layout;
            for (size_t at = 0; at < count; ++at) {
                for (double h : hostileValues) {
                    Numbers damaged = valid;
                    damaged[at] = h;
                    run(what + " with number " + std::to_string(at + 1) + " = " + fmt(h),
                        stream(mode, chunksOf(damaged, mode)));
                }
                // Kept undamaged, as the cut, the drop and the bit flips below each start from a
                // copy of it.
                std::vector<Chunk> cs = chunksOf(valid, mode);
                std::vector<Chunk> cut(cs.begin(), cs.begin() + static_cast<long>(at));
                run(what + " cut after " + std::to_string(at) + " numbers", stream(mode, cut));
                std::vector<Chunk> dropped = cs;
                // Dropping a number moves each later one forward a place, so valid values land in
                // the wrong fields; without number 1 the second is read as the layout.
                dropped.erase(dropped.begin() + static_cast<long>(at));
                run(what + " without number " + std::to_string(at + 1), stream(mode, dropped));
                if (mode == STREAM_BINARY)
                    for (int byte = 0; byte < 4; ++byte) {
                        std::vector<Chunk> flipped = cs;
                        // One random bit of the byte is inverted. The byte in the name counts from
                        // the start of the block at four bytes a number: at = 3 and byte = 2 give
                        // byte 14.
                        flipped[at][static_cast<size_t>(byte)] ^= static_cast<uint8_t>(1u << rng.below(8));
                        run(what + " with a bit flipped in byte " + std::to_string(at * 4 + static_cast<size_t>(byte)),
                            stream(mode, flipped));
                    }
            }
        }
    }

    // Random hostile blocks, random chunks of any length, and megabytes of random bytes.
    const long randomCases = context.scaled(1500);
    for (long n = 0; n < randomCases && report.faultCount < 100; ++n) {
        const StreamMode mode = rng.chance(0.5) ? STREAM_BINARY : 1;
        if (rng.chance(0.7)) {
            // Three in ten of these blocks get a random length from 0 to kNumbers + 3, so they end
            // early or carry surplus numbers, which are filled with 1.0.
            Numbers h = hostileBlock(rng);
            if (rng.chance(0.3))
                h.resize(static_cast<size_t>(rng.below(kNumbers + 4)), 1.0);
            run(std::string(formName[mode != STREAM_BINARY]) + " hostile block " + describe(h),
                stream(mode, chunksOf(h, mode)));
        } else {
            std::vector<Chunk> cs(static_cast<size_t>(rng.below(40)));
            for (Chunk &c : cs) {
                c.resize(static_cast<size_t>(rng.below(80)));
                // Half the bytes come from the 15 characters of a number, so that some runs look
                // enough like numbers to be parsed part of the way. The bound of 15 leaves out the
                // literal's own NUL.
                for (auto &b : c)
                    b = static_cast<uint8_t>(rng.chance(0.5) ? "0123456789.-+e "[rng.below(15)] : rng.next());
            }
            run(std::string(formName[mode != STREAM_BINARY]) + " random block #" + std::to_string(n), stream(mode, cs));
        }
    }
    const long big = context.scaled(4);
    size_t megabytes = 0;
    for (long n = 0; n < big; ++n) {
        const StreamMode mode = n % 2 ? 1 : STREAM_BINARY;
        std::vector<Chunk> cs(30);
        size_t bytes = 0;
        for (Chunk &c : cs) {
            c.resize(static_cast<size_t>(rng.below(300000)));
            // Filled eight bytes at a time for speed; up to seven bytes at the end stay zero. A
            // chunk of 21 bytes gets random words at 0 and 8 and keeps zeros from 16 on.
            for (size_t i = 0; i + 8 <= c.size(); i += 8) {
                const uint64_t r = rng.next();
                std::memcpy(c.data() + i, &r, 8);
            }
            bytes += c.size();
        }
        // The sum is held in bytes despite the name; the report shifts it right by 20, which
        // rounds down, so 3,000,000 bytes show as 2 MB.
        megabytes += bytes;
        run(std::string(formName[n % 2]) + " block of " + std::to_string(bytes) + " random bytes",
            stream(mode, std::move(cs)));
    }
    report.counts = std::to_string(loads) + " hostile loads (" + std::to_string(untouched) + " left the instance " +
                    "untouched), " + std::to_string(megabytes >> 20) + " MB of random bytes";
}

} // namespace validate
