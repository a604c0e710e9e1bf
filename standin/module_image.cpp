/*
 * Judges whether a module file is well formed from its bytes alone, without mapping it or running
 * any of it. inspectModuleImage() picks ELF or PE by the first bytes. checkElf() and checkPe() go
 * through the headers, segments and sections, then hand what they collected to checkElfDynamic()
 * and checkPeTables(), which follow the pointers a system loader would follow. That order matters,
 * because the deeper checks rely on bounds the earlier ones established. An empty string means
 * that no problem was found; otherwise it describes the first one met.
 */
#include "standin/module_image.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace standin {

namespace {

// Bounded little-endian reads; every offset comes from the file and is checked before use.
class Bytes {
public:
    // Keeps a pointer and copies nothing, so the buffer must outlive this object.
    Bytes(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const { return size_; }
    // True when [offset, offset + length) lies inside the file, without overflow.
    bool holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Reads from the highest byte down, so the bytes 34 12 give 0x1234 on a host of either byte
    // order. It makes no bounds check itself: the range must have been checked before the call.
    std::uint64_t le(std::uint64_t offset, int width) const {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return v;
    }
    std::uint16_t u16(std::uint64_t o) const { return static_cast<std::uint16_t>(le(o, 2)); }
    std::uint32_t u32(std::uint64_t o) const { return static_cast<std::uint32_t>(le(o, 4)); }
    std::uint64_t u64(std::uint64_t o) const { return le(o, 8); }
    unsigned char at(std::uint64_t o) const { return data_[o]; }

private:
    const unsigned char *data_;
    std::uint64_t size_;
};

// No part of a module needs more address space than this; a larger size is damage.
constexpr std::uint64_t kMaxMappedSize = std::uint64_t(1) << 30;

// With offset 100, length 50 and a file of 120 bytes, the text says that the part ends at byte 150
// and the file has 120.
std::string reaches(const std::string &what, std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
    return "truncated or damaged: " + what + " ends at byte " + std::to_string(offset + length) + ", the file has " +
           std::to_string(fileSize);
}

#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kElfMachine = 62; // x86-64
constexpr bool kElf64 = true;
#elif defined(__i386__) || defined(_M_IX86)
constexpr unsigned kElfMachine = 3;
constexpr bool kElf64 = false;
#elif defined(__aarch64__)
constexpr unsigned kElfMachine = 183;
constexpr bool kElf64 = true;
#else
// Compared with a 16-bit header field in checkElf().
constexpr unsigned kElfMachine = 0xFFFFu; // no ELF module is native here
constexpr bool kElf64 = sizeof(void *) == 8;
#endif

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
constexpr unsigned kPeMachine = 0x14C; // i386
#elif defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
constexpr unsigned kPeMachine = 0x8664;
#else
constexpr unsigned kPeMachine = 0; // no PE module is native here
#endif

// Segment types that get a check of their own. The rest have only their file range checked.
constexpr std::uint32_t kPtLoad = 1, kPtDynamic = 2, kPtNote = 4, kPtTls = 7;
constexpr std::uint32_t kPtGnuEhFrame = 0x6474E550, kPtGnuRelro = 0x6474E552, kPtGnuProperty = 0x6474E553;

// One program header, with the fields of both ELF classes widened to 64 bits so that later code
// needs one form. In flags, bit 1 means executable and bit 2 writable.
struct Segment {
    unsigned index = 0;
    std::uint32_t type = 0, flags = 0;
    std::uint64_t offset = 0, vaddr = 0, filesz = 0, memsz = 0;
};

struct ElfImage {
    bool is64 = false;
    // loads holds the segments that are mapped into memory; others holds the remaining headers,
    // which describe parts of that memory.
    std::vector<Segment> loads, others;
    // The loadable segment whose memory holds [address, address + length), or null. With
    // `fromFile` only its bytes from the file count: the part past them is zeroes the loader
    // makes, which no table the loader reads at start may rely on.
    const Segment *holding(std::uint64_t address, std::uint64_t length, bool fromFile) const {
        for (const Segment &s : loads) {
            const std::uint64_t size = fromFile ? s.filesz : s.memsz;
            // Written with subtractions so that no sum can wrap. For a segment at 0x1000 of size
            // 0x200, address 0x11F0 with length 0x10 leaves exactly 0x10 and passes, while length
            // 0x11 fails. A zero length passes even at the very end.
            if (address >= s.vaddr && address - s.vaddr <= size && length <= size - (address - s.vaddr))
                return &s;
        }
        return nullptr;
    }
    // The file offset of a loaded address inside `s`'s file bytes.
    static std::uint64_t fileOffset(const Segment &s, std::uint64_t address) { return s.offset + (address - s.vaddr); }
};

std::string hexText(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // A do loop, so that zero still yields one digit, "0x0". Digits come out lowest first and are
    // inserted in front: 0x1A adds "a", then "1".
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + out;
}

// Dynamic tags the loader reads at start, by number.
enum : std::uint64_t {
    DtNull = 0,
    DtNeeded = 1,
    DtPltRelSz = 2,
    DtHash = 4,
    DtStrTab = 5,
    DtSymTab = 6,
    DtRela = 7,
    DtRelaSz = 8,
    DtRelaEnt = 9,
    DtStrSz = 10,
    DtSymEnt = 11,
    DtInit = 12,
    DtFini = 13,
    DtSoName = 14,
    DtRPath = 15,
    DtRel = 17,
    DtRelSz = 18,
    DtRelEnt = 19,
    DtPltRel = 20,
    DtTextRel = 22,
    DtJmpRel = 23,
    DtInitArray = 25,
    DtFiniArray = 26,
    DtInitArraySz = 27,
    DtFiniArraySz = 28,
    DtRunPath = 29,
    DtFlags = 30,
    DtPreinitArray = 32,
    DtPreinitArraySz = 33,
    DtRelrSz = 35,
    DtRelr = 36,
    DtRelrEnt = 37,
    DtGnuHash = 0x6FFFFEF5,
    DtVerSym = 0x6FFFFFF0,
    DtVerDef = 0x6FFFFFFC,
    DtVerDefNum = 0x6FFFFFFD,
    DtVerNeed = 0x6FFFFFFE,
    DtVerNeedNum = 0x6FFFFFFF
};
constexpr std::uint64_t kDfTextRel = 4;
// The highest tag kept in the arrays indexed by tag. The far larger hash and version tags get
// variables of their own.
constexpr unsigned kMaxDynamicTag = 40;

// The dynamic section and what it points at: every table the loader reads or writes while it
// maps the file, relocates it and runs its start-up code. A damaged pointer there is followed
// without question and kills the process inside the loader.
std::string checkElfDynamic(const Bytes &b, const ElfImage &elf) {
    const bool is64 = elf.is64;
    const std::uint64_t word = is64 ? 8 : 4;
    const Segment *dynamic = nullptr;
    for (const Segment &s : elf.others) {
        const std::string name = "segment " + std::to_string(s.index);
        switch (s.type) {
        case kPtDynamic:
        case kPtNote:
        case kPtGnuProperty:
            // Read from memory by the loader, so they must come from the file's bytes.
            if (s.memsz > 0 && !elf.holding(s.vaddr, s.memsz, true))
                return name + " (read by the loader) lies outside the loaded file bytes";
            if (s.type == kPtDynamic) {
                // Two would leave it open which one the loader follows, so the checks below could
                // be made on the wrong table.
                if (dynamic)
                    return "ELF file with two dynamic segments";
                dynamic = &s;
            }
            break;
        case kPtTls:
            // Only filesz bytes are copied from the file for each thread; the rest up to memsz
            // starts as zeroes, so it need not be backed by anything.
            if (s.filesz > s.memsz || (s.filesz > 0 && !elf.holding(s.vaddr, s.filesz, true)))
                return name + " (the thread-local image) lies outside the loaded file bytes";
            break;
        case kPtGnuRelro:
        case kPtGnuEhFrame:
            // Here the zero-filled tail of a segment counts too, because these ranges need only
            // lie in mapped memory.
            if (s.memsz > 0 && !elf.holding(s.vaddr, s.memsz, false))
                return name + " lies outside the loaded segments";
            break;
        default: break;
        }
    }
    if (!dynamic || dynamic->memsz == 0)
        return "ELF shared object without a dynamic segment";
    const std::uint64_t entry = 2 * word;
    // Cannot be null: the loop above made the same call for this segment and returned when it
    // failed, and an empty segment was turned away just before.
    const Segment &dynSeg = *elf.holding(dynamic->vaddr, dynamic->memsz, true);
    const std::uint64_t dynAt = ElfImage::fileOffset(dynSeg, dynamic->vaddr);
    // A partial entry at the end is not counted. A 64-bit section of 496 bytes has 496 / 16 = 31
    // entries.
    const std::uint64_t count = dynamic->memsz / entry;

    // The loader keeps one value per tag (the last one for repeated tags but DT_NEEDED).
    std::uint64_t value[kMaxDynamicTag + 1] = {};
    // Tells an absent tag from one whose value is zero. The value of an absent tag reads as 0.
    bool has[kMaxDynamicTag + 1] = {};
    std::uint64_t gnuHash = 0, verSym = 0, verDef = 0, verDefNum = 0, verNeed = 0, verNeedNum = 0;
    bool hasGnuHash = false, hasVerSym = false, hasVerDef = false, hasVerNeed = false, ended = false;
    std::vector<std::uint64_t> strings; // DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH offsets
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = dynAt + i * entry;
        const std::uint64_t tag = is64 ? b.u64(at) : b.u32(at);
        const std::uint64_t v = is64 ? b.u64(at + word) : b.u32(at + word);
        // Entries after the end mark are ignored, as the loader stops there too.
        if (tag == DtNull) {
            ended = true;
            break;
        }
        // Only collected here, because the string table's size may come later in the section. The
        // offsets are checked once it is known.
        if (tag == DtNeeded || tag == DtSoName || tag == DtRPath || tag == DtRunPath)
            strings.push_back(v);
        // This bound is what keeps a tag taken from the file inside the two arrays.
        if (tag <= kMaxDynamicTag) {
            value[tag] = v;
            has[tag] = true;
        } else if (tag == DtGnuHash) {
            gnuHash = v, hasGnuHash = true;
        } else if (tag == DtVerSym) {
            verSym = v, hasVerSym = true;
        } else if (tag == DtVerDef) {
            verDef = v, hasVerDef = true;
        } else if (tag == DtVerDefNum) {
            verDefNum = v;
        } else if (tag == DtVerNeed) {
            verNeed = v, hasVerNeed = true;
        } else if (tag == DtVerNeedNum) {
            verNeedNum = v;
        }
    }
    // Without an end mark the loader would read on past the section and take whatever follows for
    // tags.
    if (!ended)
        return "the dynamic section has no end entry";

    // A table the loader reads: inside the file bytes of one loadable segment. Returns the
    // table's file offset, or sets `problem`.
    std::string problem;
    // The first failure sticks: once problem is set, further calls do nothing and return 0. A
    // returned offset therefore means something only while problem is empty, and callers must test
    // that before reading at it.
    auto table = [&](const char *what, std::uint64_t address, std::uint64_t length) -> std::uint64_t {
        if (!problem.empty())
            return 0;
        const Segment *s = elf.holding(address, length, true);
        if (!s) {
            problem = std::string("the dynamic section's ") + what + " (" + hexText(address) + ", " +
                      std::to_string(length) + " bytes) lies outside the file's loaded bytes";
            return 0;
        }
        return ElfImage::fileOffset(*s, address);
    };
    // The address must lie in the segment's file bytes, as the zero-filled tail holds no code.
    auto executable = [&](const char *what, std::uint64_t address) {
        const Segment *s = problem.empty() ? elf.holding(address, 1, true) : nullptr;
        if (problem.empty() && (!s || !(s->flags & 1)))
            problem = std::string("the dynamic section's ") + what + " (" + hexText(address) +
                      ") is not in an executable segment";
    };

    if (!has[DtStrTab] || !has[DtSymTab] || !(has[DtHash] || hasGnuHash))
        return "the dynamic section has no string table, symbol table or hash table";
    const std::uint64_t strSize = value[DtStrSz];
    const std::uint64_t strAt = table("string table", value[DtStrTab], strSize);
    if (!problem.empty())
        return problem;
    // The size is tested first, since strSize - 1 would wrap at 0. With a NUL as last byte, a name
    // starting below strSize ends inside the table, so from here on checking the start of a name
    // is enough.
    if (strSize == 0 || b.at(strAt + strSize - 1) != 0)
        return "the dynamic string table does not end in a NUL";
    for (std::uint64_t s : strings)
        if (s >= strSize)
            return "a library or path name lies past the dynamic string table";

    const std::uint64_t symSize = is64 ? 24 : 16;
    // The symbol walk below steps by symSize, so a file that declares another size would be read
    // out of step.
    if (has[DtSymEnt] && value[DtSymEnt] != symSize)
        return "the dynamic symbol size " + std::to_string(value[DtSymEnt]) + " is wrong";
    // How many symbols there are, from the hash table the loader looks them up with.
    std::uint64_t symbols = 0;
    if (has[DtHash]) {
        // The two counts must be readable before the full length can be worked out, so the header
        // is checked alone first.
        const std::uint64_t at = table("hash table", value[DtHash], 8);
        if (!problem.empty())
            return problem;
        const std::uint64_t buckets = b.u32(at), chains = b.u32(at + 4);
        // One 4-byte word per bucket and per chain entry: 3 buckets and 10 chain entries make 8 +
        // 4 * 13 = 60 bytes. The counts are 32-bit values held in 64 bits, so the sum cannot
        // overflow.
        table("hash table", value[DtHash], 8 + 4 * (buckets + chains));
        // This kind of hash table has one chain entry per symbol, so the chain count is the symbol
        // count.
        symbols = chains;
    }
    if (hasGnuHash && problem.empty()) {
        // The header is four 32-bit words. The filter words, the buckets and the chains follow in
        // that order.
        const std::uint64_t at = table("GNU hash table", gnuHash, 16);
        if (!problem.empty())
            return problem;
        const std::uint64_t buckets = b.u32(at), first = b.u32(at + 4), bloom = b.u32(at + 8);
        // The loader divides by the bucket count and masks with the filter count minus one, so the
        // first must not be zero and the second must be a power of two. For 8, 8 & 7 is 0 and
        // passes; for 6, 6 & 5 is 4 and fails.
        if (buckets == 0 || bloom == 0 || (bloom & (bloom - 1)) != 0)
            return "the GNU hash table's bucket or filter count is wrong";
        // In a 64-bit file with 2 filter words and 3 buckets the checked length is 16 + 16 + 12 =
        // 44 bytes, and the buckets start 32 bytes in. On failure the sum is meaningless, which is
        // why problem is tested before it is used.
        const std::uint64_t bucketsAt =
            table("GNU hash table", gnuHash, 16 + bloom * word + 4 * buckets) + 16 + bloom * word;
        if (!problem.empty())
            return problem;
        // This table stores no symbol count. Chains lie in symbol order, so the bucket with the
        // highest start leads to the last symbol. An empty bucket holds 0.
        std::uint64_t last = 0;
        for (std::uint64_t i = 0; i < buckets; ++i)
            last = std::max<std::uint64_t>(last, b.u32(bucketsAt + 4 * i));
        // When the buckets are all empty, just the symbols below first exist, which the table does
        // not cover.
        std::uint64_t n = first;
        if (last != 0) {
            // Symbol n has chain entry n - first, and that subtraction would wrap for a lower
            // start.
            if (last < first)
                return "the GNU hash table's buckets point before its chains";
            // Walk the chain of the last bucket to its end bit.
            const std::uint64_t chainAddress = gnuHash + 16 + bloom * word + 4 * buckets;
            // The low bit marks the end of a chain. With first 5, a start of 9 and the bit set at
            // symbol 11, entries 4, 5 and 6 are read and the count becomes 12. Each step is
            // checked against the file, so a chain without an end stops at the edge of the
            // segment.
            for (n = last;; ++n) {
                const std::uint64_t c = table("GNU hash chain", chainAddress + 4 * (n - first), 4);
                if (!problem.empty())
                    return problem;
                if (b.u32(c) & 1)
                    break;
            }
            ++n;
        }
        // When the two tables disagree the smaller count is used. A symbol above it is still
        // checked if a relocation names it.
        symbols = has[DtHash] ? std::min(symbols, n) : n;
    }
    // Bounds the symbol loop below and the size of the table it asks for.
    if (symbols > (std::uint64_t(1) << 24))
        return "the dynamic section counts " + std::to_string(symbols) + " symbols, far beyond any module";
    // A symbol the loader reads: inside the file, its name inside the string table, and an
    // indirect function (which the loader calls) inside code. The hash table counts only the
    // symbols it finds; a relocation may name others, below its first.
    auto symbol = [&](std::uint64_t i) {
        const std::uint64_t s = table("symbol table", value[DtSymTab] + i * symSize, symSize);
        if (!problem.empty())
            return;
        // The two ELF classes order the fields of a symbol differently, hence a pair of offsets
        // for each field.
        const unsigned info = b.at(s + (is64 ? 4 : 12));
        const std::uint64_t valueAt = is64 ? b.u64(s + 8) : b.u32(s + 4);
        const unsigned section = b.u16(s + (is64 ? 6 : 14));
        if (b.u32(s) >= strSize)
            problem = "symbol " + std::to_string(i) + "'s name lies past the dynamic string table";
        else if ((info & 15) == 10 && section != 0)
            executable("indirect function", valueAt);
        // Symbol versions form a parallel array with two bytes per symbol.
        if (hasVerSym)
            table("symbol versions", verSym + 2 * i, 2);
    };
    // The whole range is asked for first, so a table that runs out of the file is reported as such
    // and not as one symbol deep inside it.
    table("symbol table", value[DtSymTab], symbols * symSize);
    for (std::uint64_t i = 0; i < symbols && problem.empty(); ++i)
        symbol(i);
    if (!problem.empty())
        return problem;
    // Version definitions and needs: chains of records, each with a chain of names.
    auto versions = [&](const char *what, std::uint64_t address, std::uint64_t records, bool needs) {
        // Caps the work, since the count comes from the file and a record could lead back to an
        // earlier one.
        if (records > 4096) {
            problem = std::string("the dynamic section counts ") + std::to_string(records) + " " + what;
            return;
        }
        for (std::uint64_t r = 0; r < records && problem.empty(); ++r) {
            const std::uint64_t at = table(what, address, 16);
            if (!problem.empty())
                return;
            const std::uint64_t auxCount = b.u16(at + 2);
            const std::uint64_t auxOffset = b.u32(at + (needs ? 8 : 12));
            const std::uint64_t next = b.u32(at + (needs ? 12 : 16));
            if (needs && b.u32(at + 4) >= strSize)
                problem = std::string("a name in the ") + what + " lies past the dynamic string table";
            // Links are relative: the first name's offset counts from its record, the next name's
            // from the current name, and the next record's from the current record.
            std::uint64_t aux = address + auxOffset;
            for (std::uint64_t k = 0; k < auxCount && problem.empty(); ++k) {
                const std::uint64_t a = table(what, aux, needs ? 16 : 8);
                if (!problem.empty())
                    return;
                if (b.u32(a + (needs ? 8 : 0)) >= strSize)
                    problem = std::string("a name in the ") + what + " lies past the dynamic string table";
                aux += b.u32(a + (needs ? 12 : 4));
            }
            // A zero link ends the chain even when the count promises more records.
            if (next == 0)
                break;
            address += next;
        }
    };
    if (hasVerDef)
        versions("version definitions", verDef, verDefNum, false);
    if (hasVerNeed && problem.empty())
        versions("version needs", verNeed, verNeedNum, true);
    if (!problem.empty())
        return problem;

    // Relocations: each table inside the file, each place it writes inside the loaded memory
    // (writable memory unless the file asks for text relocations), each symbol it names counted.
    const bool textRelocations = has[DtTextRel] || (value[DtFlags] & kDfTextRel);
    auto relocations = [&](const char *what, std::uint64_t address, std::uint64_t size, bool addends) {
        if (!problem.empty())
            return;
        // An entry is an address and an info word, plus an addend in the longer form: 24 or 16
        // bytes in a 64-bit file. A table of 72 bytes with addends thus has 3 entries.
        const std::uint64_t entrySize = (addends ? 3 : 2) * word;
        if (size % entrySize != 0) {
            problem = std::string("the dynamic section's ") + what + " size " + std::to_string(size) +
                      " is not a whole number of entries";
            return;
        }
        const std::uint64_t at = table(what, address, size);
        for (std::uint64_t i = 0; i < size / entrySize && problem.empty(); ++i) {
            const std::uint64_t r = at + i * entrySize;
            const std::uint64_t place = is64 ? b.u64(r) : b.u32(r);
            const std::uint64_t info = is64 ? b.u64(r + 8) : b.u32(r + 4);
            // The symbol number sits above the relocation type. In a 64-bit file 0x500000007 names
            // symbol 5; in a 32-bit file 0x507 does.
            const std::uint64_t named = is64 ? info >> 32 : info >> 8;
            // Memory past the file bytes is allowed here, because a relocation may fill in a
            // variable that starts as zero.
            const Segment *s = elf.holding(place, word, false);
            // With text relocations the loader makes read-only segments writable for a while, so
            // the write flag is then not required.
            if (!s || (!(s->flags & 2) && !textRelocations))
                problem = std::string(what) + " entry " + std::to_string(i) + " writes at " + hexText(place) +
                          ", outside the module's writable memory";
            else if (named >= symbols)
                symbol(named);
        }
    };
    // The stride used above is fixed, so a file declaring another one is refused. A file that
    // leaves the tag out is read with the fixed stride.
    if (has[DtRelaEnt] && value[DtRelaEnt] != 3 * word)
        return "the dynamic section's relocation entry size " + std::to_string(value[DtRelaEnt]) + " is wrong";
    if (has[DtRelEnt] && value[DtRelEnt] != 2 * word)
        return "the dynamic section's relocation entry size " + std::to_string(value[DtRelEnt]) + " is wrong";
    // A missing size tag counts as 0, which makes a table of no entries.
    if (has[DtRela])
        relocations("relocation table", value[DtRela], value[DtRelaSz], true);
    if (has[DtRel])
        relocations("relocation table", value[DtRel], value[DtRelSz], false);
    if (has[DtJmpRel]) {
        // This table can have either entry form. Guessing wrong would shift each field after the
        // first entry, so an unknown kind is refused.
        if (value[DtPltRel] != DtRela && value[DtPltRel] != DtRel)
            return "the dynamic section's procedure-linkage relocations are of unknown kind";
        relocations("procedure-linkage relocation table", value[DtJmpRel], value[DtPltRelSz],
                    value[DtPltRel] == DtRela);
    }
    if (has[DtRelr])
        table("relative relocation table", value[DtRelr], value[DtRelrSz]);
    // Start-up and shutdown code, and the arrays of it.
    if (has[DtInit])
        executable("start-up function", value[DtInit]);
    if (has[DtFini])
        executable("shutdown function", value[DtFini]);
    for (const auto &[arrayTag, sizeTag, what] : {std::tuple{DtInitArray, DtInitArraySz, "start-up array"},
                                                  std::tuple{DtFiniArray, DtFiniArraySz, "shutdown array"},
                                                  std::tuple{DtPreinitArray, DtPreinitArraySz, "pre-start array"}})
        if (has[arrayTag] && problem.empty()) {
            // The loader calls one pointer after another, so a remainder would mean a function
            // address cut in half.
            if (value[sizeTag] % word != 0)
                return std::string("the dynamic section's ") + what + " size is not a whole number of pointers";
            table(what, value[arrayTag], value[sizeTag]);
        }
    // Still empty when the checks passed. The calls above leave their findings here and do not
    // return at once.
    return problem;
}

std::string checkElf(const Bytes &b, bool &machineMatches, ModuleImage &image) {
    // A file of four bytes can match the ELF signature, so the size is tested before the fifth
    // byte is read.
    const int cls = b.size() > 4 ? b.at(4) : 0;
    if (cls != 1 && cls != 2)
        return "ELF file of unknown class " + std::to_string(cls);
    const bool is64 = cls == 2;
    const std::uint64_t ehsize = is64 ? 64 : 52;
    // Covers the header fields read below. The 32-bit header is shorter, so the class had to be
    // known first.
    if (!b.holds(0, ehsize))
        return reaches("the ELF header", 0, ehsize, b.size());
    if (b.at(5) != 1)
        return "big-endian ELF file";
    if (b.at(6) != 1 || b.u32(20) != 1)
        return "ELF file of unknown version";
    const unsigned type = b.u16(16);
    const unsigned machine = b.u16(18);
    // Set before the remaining checks can return, so the caller learns the processor even for a
    // file refused further on. The word size must match as well as the processor number.
    machineMatches = machine == kElfMachine && is64 == kElf64;
    if (type != 3)
        return "ELF file of type " + std::to_string(type) + ", not a shared object";
    const std::uint64_t phoff = is64 ? b.u64(32) : b.u32(28);
    const std::uint64_t shoff = is64 ? b.u64(40) : b.u32(32);
    const unsigned hdrsize = b.u16(is64 ? 52 : 40);
    const unsigned phentsize = b.u16(is64 ? 54 : 42);
    const unsigned phnum = b.u16(is64 ? 56 : 44);
    const unsigned shentsize = b.u16(is64 ? 58 : 46);
    const unsigned shnum = b.u16(is64 ? 60 : 48);
    const unsigned shstrndx = b.u16(is64 ? 62 : 50);
    // The field offsets used here hold only for a header of the standard size.
    if (hdrsize != ehsize)
        return "ELF header size " + std::to_string(hdrsize) + " is wrong";
    image.segments = phnum;
    image.sections = shnum;

    const unsigned wantPh = is64 ? 56 : 32;
    if (phnum == 0)
        return "ELF file without program headers";
    if (phentsize != wantPh)
        return "ELF program header size " + std::to_string(phentsize) + " is wrong";
    // Both factors are 16-bit fields, so the product fits easily: 9 headers of 56 bytes make 504.
    if (!b.holds(phoff, std::uint64_t(phnum) * phentsize))
        return reaches("the program header table", phoff, std::uint64_t(phnum) * phentsize, b.size());
    std::uint64_t mapped = 0;
    ElfImage elf;
    elf.is64 = is64;
    for (unsigned i = 0; i < phnum; ++i) {
        const std::uint64_t p = phoff + std::uint64_t(i) * phentsize;
        Segment seg;
        seg.index = i;
        seg.type = b.u32(p);
        // The flags follow the type in the 64-bit form but come near the end in the 32-bit one.
        seg.flags = is64 ? b.u32(p + 4) : b.u32(p + 24);
        seg.offset = is64 ? b.u64(p + 8) : b.u32(p + 4);
        seg.vaddr = is64 ? b.u64(p + 16) : b.u32(p + 8);
        seg.filesz = is64 ? b.u64(p + 32) : b.u32(p + 16);
        seg.memsz = is64 ? b.u64(p + 40) : b.u32(p + 20);
        const std::string name = "segment " + std::to_string(i);
        // Applies to each type of segment with file bytes. It also underlies fileOffset(): an
        // address inside a segment's file bytes turns into an offset inside the file.
        if (seg.filesz > 0 && !b.holds(seg.offset, seg.filesz))
            return reaches(name, seg.offset, seg.filesz, b.size());
        if (seg.type == kPtLoad) {
            if (seg.filesz > seg.memsz)
                return name + " holds more file bytes than memory";
            // The single size is tested before it is added, so the running sum cannot wrap. Two
            // segments of 600 MiB each pass alone, but the second takes the total over 1 GiB and
            // is refused.
            if (seg.memsz > kMaxMappedSize || (mapped += seg.memsz) > kMaxMappedSize)
                return name + " asks for " + std::to_string(seg.memsz) + " bytes of memory, far beyond any module";
            // Keeps addresses of loaded segments small enough that adding a size to them cannot
            // overflow.
            if (seg.vaddr > kMaxMappedSize)
                return name + " is placed at " + std::to_string(seg.vaddr) + ", far beyond any module";
            elf.loads.push_back(seg);
        } else {
            elf.others.push_back(seg);
        }
    }
    if (elf.loads.empty())
        return "ELF file without loadable segments";
    // Runs after the loop because the dynamic segment may be listed before the loadable segments
    // it points into.
    if (std::string problem = checkElfDynamic(b, elf); !problem.empty())
        return problem;

    if (shoff == 0 && shnum == 0)
        return {}; // section headers are optional for loading
    const unsigned wantSh = is64 ? 64 : 40;
    if (shentsize != wantSh)
        return "ELF section header size " + std::to_string(shentsize) + " is wrong";
    // A table offset with a count of zero contradicts itself; both zero was accepted above.
    if (shnum == 0)
        return "ELF section header table without sections";
    if (!b.holds(shoff, std::uint64_t(shnum) * shentsize))
        return reaches("the section header table", shoff, std::uint64_t(shnum) * shentsize, b.size());
    // With shnum sections the valid numbers are 0 to shnum - 1.
    if (shstrndx >= shnum)
        return "ELF section name table index " + std::to_string(shstrndx) + " is past the sections";
    for (unsigned i = 0; i < shnum; ++i) {
        const std::uint64_t s = shoff + std::uint64_t(i) * shentsize;
        const std::uint32_t stype = b.u32(s + 4);
        const std::uint64_t offset = is64 ? b.u64(s + 24) : b.u32(s + 16);
        const std::uint64_t size = is64 ? b.u64(s + 32) : b.u32(s + 20);
        if (stype == 0 || stype == 8) // null and no-bits sections have no file bytes
            continue;
        if (!b.holds(offset, size))
            return reaches("section " + std::to_string(i), offset, size, b.size());
    }
    return {};
}

// The tables the Windows loader follows in a DLL's image: imports (names and thunks), base
// relocations (applied when the DLL is not at its preferred base, which is the rule), exports
// (read by GetProcAddress), the thread-local callbacks and the entry point (both called).
struct PeSection {
    // The address is relative to the image base. The span is the memory the section may take,
    // while rawSize is the part of it that comes from the file, starting at offset rawAt.
    std::uint64_t address, span, rawAt, rawSize, flags;
};

// Expects checkPe() to have checked that the optional header, its directories, the file headers
// and the raw bytes of the sections lie inside the file.
std::string checkPeTables(const Bytes &b, bool plus, std::uint64_t opt, std::uint64_t dirs, std::uint64_t dirCount,
                          std::uint64_t imageSize, std::uint64_t headersSize, const std::vector<PeSection> &sections) {
    const std::uint64_t word = plus ? 8 : 4;
    // The wider form stores the base in 8 bytes, starting 4 bytes earlier than the narrow form's
    // 4-byte field.
    const std::uint64_t imageBase = plus ? b.u64(opt + 24) : b.u32(opt + 28);
    std::string problem;
    // The file offset of [rva, rva + length) when it lies in the file bytes of the headers or
    // of one section; otherwise sets `problem`.
    auto file = [&](const char *what, std::uint64_t rva, std::uint64_t length) -> std::uint64_t {
        if (!problem.empty())
            return 0;
        // The headers are mapped unchanged at the start of the image, so address and file offset
        // are the same there.
        if (rva < headersSize && length <= headersSize - rva)
            return rva;
        // With a section at 0x2000 whose bytes start at file offset 0x600, address 0x2010 becomes
        // offset 0x610. As with table() for ELF, the result counts only while problem is empty.
        for (const PeSection &s : sections)
            if (rva >= s.address && rva - s.address <= s.rawSize && length <= s.rawSize - (rva - s.address))
                return s.rawAt + (rva - s.address);
        problem = std::string("the ") + what + " (" + hexText(rva) + ", " + std::to_string(length) +
                  " bytes) lies outside the file's loaded bytes";
        return 0;
    };
    // A NUL-terminated name at `rva` inside the file.
    auto name = [&](const char *what, std::uint64_t rva) {
        std::uint64_t at = file(what, rva, 1);
        for (std::uint64_t n = 0; problem.empty(); ++n, ++at) {
            // Each byte is translated again and must follow directly on the one before in the
            // file. A name that crosses into another section is therefore refused even if that
            // section comes next in memory.
            if (n > 4096 || !b.holds(at, 1) || file(what, rva + n, 1) != at) {
                problem = std::string("a name in the ") + what + " runs past its section";
                return;
            }
            if (b.at(at) == 0)
                return;
        }
    };
    auto code = [&](const char *what, std::uint64_t rva) {
        if (!problem.empty())
            return;
        // Uses the span in memory, and needs just one byte, because the size of the code is not
        // known.
        for (const PeSection &s : sections)
            if (rva >= s.address && rva - s.address < s.span && (s.flags & 0x20000000u))
                return;
        problem = std::string("the ") + what + " (" + hexText(rva) + ") is not in an executable section";
    };
    // Gives the address and size of directory d. It returns false when the header has no such
    // entry or either value is zero, and callers then skip that table.
    auto directory = [&](std::uint64_t d, std::uint64_t &at, std::uint64_t &size) {
        at = d < dirCount ? b.u32(opt + dirs + d * 8) : 0;
        size = d < dirCount ? b.u32(opt + dirs + d * 8 + 4) : 0;
        return size != 0 && at != 0;
    };

    std::uint64_t at = 0, size = 0;
    // A DLL may do without an entry point, and zero says so.
    if (const std::uint64_t entry = b.u32(opt + 16); entry != 0)
        code("entry point", entry);
    if (directory(0, at, size)) { // exports
        const std::uint64_t e = file("export directory", at, 40);
        if (!problem.empty())
            return problem;
        // All later lengths come from these counts, so they are limited before being multiplied.
        const std::uint64_t functions = b.u32(e + 20), names = b.u32(e + 24);
        if (functions > 65536 || names > functions)
            return "the export directory counts " + std::to_string(functions) + " functions and " +
                   std::to_string(names) + " names";
        file("export address table", b.u32(e + 28), 4 * functions);
        // The three tables are checked before the loop reads any name address from this one.
        const std::uint64_t nameTable = file("export name table", b.u32(e + 32), 4 * names);
        file("export ordinal table", b.u32(e + 36), 2 * names);
        for (std::uint64_t i = 0; i < names && problem.empty(); ++i)
            name("export name table", b.u32(nameTable + 4 * i));
    }
    if (directory(1, at, size)) { // imports: descriptors of 20 bytes up to an empty one
        for (std::uint64_t d = 0; problem.empty(); ++d) {
            // The list has no count, only an empty entry at its end, so the walk needs a limit of
            // its own.
            if (d > 1024)
                return "the import directory has no end within 1024 libraries";
            const std::uint64_t i = file("import directory", at + 20 * d, 20);
            if (!problem.empty())
                break;
            const std::uint64_t lookup = b.u32(i), nameAt = b.u32(i + 12), thunks = b.u32(i + 16);
            if (lookup == 0 && nameAt == 0 && thunks == 0)
                break;
            name("import directory", nameAt);
            // The names to look up (or the thunks themselves), up to a null entry; the
            // address table the loader writes has as many.
            const std::uint64_t list = lookup != 0 ? lookup : thunks;
            for (std::uint64_t k = 0; problem.empty(); ++k) {
                if (k > 65536) {
                    problem = "an import list has no end";
                    break;
                }
                const std::uint64_t t = file("import lookup table", list + word * k, word);
                if (!problem.empty())
                    break;
                const std::uint64_t v = plus ? b.u64(t) : b.u32(t);
                // Tested before the end entry is recognised, so that the end entry needs room too.
                // With 8-byte entries at 0x3000, entry 2 requires the image to reach 0x3018.
                if (thunks + word * (k + 1) > imageSize)
                    problem = "an import address table lies outside the image";
                if (v == 0)
                    break;
                // The top bit marks an import by number, which has no name to check.
                const bool byOrdinal = plus ? (v >> 63) != 0 : (v >> 31) != 0;
                if (!byOrdinal) {
                    // A two-byte hint stands before the name, so the text starts at + 2.
                    file("import name", v & 0x7FFFFFFF, 2);
                    name("import name", (v & 0x7FFFFFFF) + 2);
                }
            }
        }
    }
    if (directory(5, at, size) && problem.empty()) { // base relocations: blocks of 2-byte entries
        const std::uint64_t r = file("base relocation table", at, size);
        for (std::uint64_t o = 0; o < size && problem.empty();) {
            // The test is on what is left after the earlier blocks, as a block header needs 8
            // bytes.
            if (size - o < 8)
                return "the base relocation table ends inside a block header";
            const std::uint64_t page = b.u32(r + o), blockSize = b.u32(r + o + 4);
            // The minimum matters for more than the format: a size of 0 would leave o unchanged
            // and the loop would not end. The upper limit keeps the entries inside the range
            // checked above.
            if (blockSize < 8 || blockSize % 2 != 0 || blockSize > size - o)
                return "a base relocation block has size " + std::to_string(blockSize);
            for (std::uint64_t e = 8; e < blockSize; e += 2) {
                const unsigned entry = b.u16(r + o + e);
                const unsigned type = entry >> 12;
                // Type 0 is padding and writes nothing; types 3 and 10 write 4 and 8 bytes. On
                // page 0x2000 the entry 0xA123 has type 10 and offset 0x123, so it writes 0x2123
                // up to but not including 0x212B.
                const std::uint64_t width = type == 3 ? 4 : type == 10 ? 8 : 0;
                if (type != 0 && width == 0)
                    return "a base relocation of unknown type " + std::to_string(type);
                if (width && page + (entry & 0xFFFu) + width > imageSize)
                    return "a base relocation writes at " + hexText(page + (entry & 0xFFFu)) + ", outside the image";
            }
            o += blockSize;
        }
    }
    if (directory(9, at, size) && problem.empty()) { // thread-local storage: callbacks, by address
        const std::uint64_t t = file("thread-local storage directory", at, plus ? 40 : 24);
        if (!problem.empty())
            return problem;
        // Unlike most fields here, this is a full address that includes the preferred base, so
        // imageBase is subtracted before file() can use it: 0x180003000 with base 0x180000000
        // becomes 0x3000.
        const std::uint64_t callbacks = plus ? b.u64(t + 24) : b.u32(t + 12);
        if (callbacks != 0) {
            // Without this test the subtraction below would wrap to a huge number.
            if (callbacks < imageBase)
                return "the thread-local callbacks lie outside the image";
            for (std::uint64_t k = 0; problem.empty(); ++k) {
                if (k > 1024)
                    return "the thread-local callback list has no end";
                const std::uint64_t c = file("thread-local callback list", callbacks - imageBase + word * k, word);
                if (!problem.empty())
                    break;
                const std::uint64_t v = plus ? b.u64(c) : b.u32(c);
                if (v == 0)
                    break;
                // The entries are full addresses as well, and get the same test before the same
                // subtraction.
                if (v < imageBase)
                    return "a thread-local callback lies outside the image";
                code("thread-local callback", v - imageBase);
            }
        }
    }
    return problem;
}

std::string checkPe(const Bytes &b, bool &machineMatches, ModuleImage &image) {
    if (!b.holds(0, 64))
        return reaches("the MS-DOS header", 0, 64, b.size());
    const std::uint64_t pe = b.u32(0x3C);
    // Four bytes of signature and a 20-byte file header, which the reads up to the optional header
    // need.
    if (!b.holds(pe, 24))
        return reaches("the PE header", pe, 24, b.size());
    if (b.u32(pe) != 0x00004550u)
        return "MS-DOS program without a PE header";
    const unsigned machine = b.u16(pe + 4);
    const unsigned sections = b.u16(pe + 6);
    const std::uint64_t symbols = b.u32(pe + 12);
    const std::uint64_t symbolCount = b.u32(pe + 16);
    const unsigned optSize = b.u16(pe + 20);
    const unsigned characteristics = b.u16(pe + 22);
    // Noted before the later checks can return, as in checkElf().
    machineMatches = machine == kPeMachine;
    image.sections = sections;
    if (!(characteristics & 0x2000))
        return "PE file that is not a DLL";
    const std::uint64_t opt = pe + 24;
    if (!b.holds(opt, optSize))
        return reaches("the PE optional header", opt, optSize, b.size());
    // The kind field is two bytes long and must be present before it is read.
    if (optSize < 2)
        return "PE file without an optional header";
    const unsigned magic = b.u16(opt);
    if (magic != 0x10B && magic != 0x20B)
        return "PE optional header of unknown kind";
    const bool plus = magic == 0x20B;
    // Where the directories start. The wider form has larger fields in front of them.
    const std::uint64_t dirs = plus ? 112 : 96;
    // Also covers the fixed fields read next, the last of which ends where the directories begin.
    if (optSize < dirs)
        return "PE optional header is too short";
    const std::uint64_t imageSize = b.u32(opt + 56);
    const std::uint64_t headersSize = b.u32(opt + 60);
    const std::uint64_t dirCount = b.u32(opt + (plus ? 108 : 92));
    // With 16 directories the wider form needs 112 + 16 * 8 = 240 bytes. Staying within optSize
    // keeps the directory reads inside the range checked above.
    if (dirCount > 16 || dirs + dirCount * 8 > optSize)
        return "PE data directories do not fit the optional header";
    if (imageSize > kMaxMappedSize)
        return "PE image asks for " + std::to_string(imageSize) + " bytes of memory, far beyond any module";
    // checkPeTables() uses addresses below this size directly as file offsets, so the whole range
    // must exist in the file.
    if (!b.holds(0, headersSize))
        return reaches("the PE headers", 0, headersSize, b.size());

    if (sections == 0 || sections > 96)
        return "PE file with " + std::to_string(sections) + " sections";
    // The section table starts where the optional header ends by its stated size, which may be
    // longer than the fields read here.
    const std::uint64_t table = opt + optSize;
    std::vector<PeSection> peSections;
    if (!b.holds(table, std::uint64_t(sections) * 40))
        return reaches("the PE section table", table, std::uint64_t(sections) * 40, b.size());
    for (unsigned i = 0; i < sections; ++i) {
        const std::uint64_t s = table + std::uint64_t(i) * 40;
        const std::uint64_t virtualSize = b.u32(s + 8);
        const std::uint64_t address = b.u32(s + 12);
        const std::uint64_t rawSize = b.u32(s + 16);
        const std::uint64_t rawAt = b.u32(s + 20);
        const std::string name = "section " + std::to_string(i);
        if (rawSize > 0 && !b.holds(rawAt, rawSize))
            return reaches(name, rawAt, rawSize, b.size());
        // Whichever size is larger must fit in the image. Both are 32-bit values, so adding the
        // address in 64 bits cannot wrap.
        const std::uint64_t span = virtualSize > rawSize ? virtualSize : rawSize;
        if (address + span > imageSize)
            return name + " lies outside the image";
        // The loader maps no more of the file than the section's memory holds.
        peSections.push_back(
            {address, span, rawAt, virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize, b.u32(s + 36)});
    }
    for (std::uint64_t d = 0; d < dirCount; ++d) {
        const std::uint64_t at = b.u32(opt + dirs + d * 8);
        const std::uint64_t size = b.u32(opt + dirs + d * 8 + 4);
        // An empty directory may carry any address, so it is not checked.
        if (size == 0)
            continue;
        if (d == 4) { // the certificate table is addressed by file offset
            if (!b.holds(at, size))
                return reaches("the certificate table", at, size, b.size());
        } else if (at + size > imageSize) {
            return "PE data directory " + std::to_string(d) + " lies outside the image";
        }
    }
    // Comes after the loops, because it depends on the checked directories and the complete list
    // of sections.
    if (std::string problem = checkPeTables(b, plus, opt, dirs, dirCount, imageSize, headersSize, peSections);
        !problem.empty())
        return problem;
    if (symbols != 0) { // the COFF symbol table, then its string table with its own length
        // A symbol takes 18 bytes, so 10 symbols end at 180. The added 4 bytes are the string
        // table's length field, which must be inside the file before it is read.
        const std::uint64_t length = symbolCount * 18;
        if (!b.holds(symbols, length + 4))
            return reaches("the symbol table", symbols, length + 4, b.size());
        const std::uint64_t strings = b.u32(symbols + length);
        // The stated length includes its own four bytes, so the range starts at the length field.
        if (!b.holds(symbols + length, strings))
            return reaches("the symbol string table", symbols + length, strings, b.size());
    }
    return {};
}

} // namespace

// Reads the buffer only during the call and keeps no pointer to it in the result. An empty problem
// means the structure was accepted, but the caller must still look at format and native.
ModuleImage inspectModuleImage(const unsigned char *data, std::size_t size) {
    ModuleImage image;
    const Bytes b(data, size);
    bool machineMatches = false;
    if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        image.format = ModuleImage::Elf;
        image.problem = checkElf(b, machineMatches, image);
#if !defined(_WIN32)
        // Assigned just for the format this platform loads. On other platforms a matching
        // processor number does not mark the file as native.
        image.native = machineMatches;
#endif
    } else if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
        image.format = ModuleImage::Pe;
        image.problem = checkPe(b, machineMatches, image);
#if defined(_WIN32)
        image.native = machineMatches;
#endif
    } else {
        // Also reached by an empty or very short file: the sizes are tested before the signature
        // bytes, so nothing is read past the end.
        image.problem = "neither an ELF nor a PE file";
    }
    return image;
}

} // namespace standin
