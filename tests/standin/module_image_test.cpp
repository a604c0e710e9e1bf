// The module file's structure, checked before it is mapped: truncated and damaged copies of the
// real Halorim.p are refused with one line instead of dying of a bus error in the loader, and a
// module of the other platform's format is named as such.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/session.h"
#include "standin/module_file.h"
#include "standin/module_image.h"

namespace {

using standin::inspectModuleImage;
using standin::ModuleImage;

// A module that can't be opened gives an empty vector rather than an error here, so each caller
// first asserts a minimum size. That assertion is what turns a missing module into a clear
// failure, and it keeps the size arithmetic after it from wrapping below zero.
std::vector<unsigned char> readModule() {
    std::ifstream in(hostkit::defaultModulePath(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The old content is dropped on opening, so one path can serve a whole loop of cases, and a size
// of 0 leaves an empty file. The stream closes when the function returns, so a load that follows
// sees all the bytes.
void writeFile(const std::string &path, const unsigned char *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

std::string tempPath(const std::string &name) { return ::testing::TempDir() + name; }

TEST(ModuleImage, TheRealModuleIsSoundAndNative) {
    const std::vector<unsigned char> bytes = readModule();
    // This has to stop the test: with no bytes read, the checks below would report on an empty
    // buffer instead of the missing module.
    ASSERT_GT(bytes.size(), 1024u);
    const ModuleImage image = inspectModuleImage(bytes.data(), bytes.size());
    // An empty problem string is how the inspection says the file is sound. The truncation test
    // below relies on the same convention the other way round.
    EXPECT_EQ(image.problem, "");
    EXPECT_TRUE(image.native);
#if defined(_WIN32)
    EXPECT_EQ(image.format, ModuleImage::Pe);
#else
    EXPECT_EQ(image.format, ModuleImage::Elf);
#endif
}

// Every truncation of the headers, then a stride through the rest and the last bytes: the
// section table of either format sits at or near the end, so no cut may leave a sound file.
TEST(ModuleImage, EveryTruncatedCopyIsRefused) {
    const std::vector<unsigned char> bytes = readModule();
    // The size must exceed 4096 for the stride loop to run at all, and 64 for the last loop's
    // subtraction to stay above zero.
    ASSERT_GT(bytes.size(), 8192u);
    std::vector<size_t> cuts;
    // Begins at 0, so an empty file counts as a truncated copy too.
    for (size_t n = 0; n < 4096; ++n)
        cuts.push_back(n);
    // The step is odd, so successive cuts (4096, 4193, 4290) fall on different alignments and
    // don't keep hitting the same place within the tables' 8-byte fields.
    for (size_t n = 4096; n < bytes.size(); n += 97)
        cuts.push_back(n);
    // The stride can step over the final bytes, so the last 64 cuts are added one by one, up to a
    // copy that lacks a single byte. A cut listed twice does no harm.
    for (size_t n = bytes.size() - 64; n < bytes.size(); ++n)
        cuts.push_back(n);
    for (size_t n : cuts) {
        // The buffer stays whole and only the stated size shrinks. The real bytes still lie beyond
        // n, so a check that reads past the given size could find sound data there and wrongly
        // pass the copy.
        const ModuleImage image = inspectModuleImage(bytes.data(), n);
        EXPECT_NE(image.problem, "") << "a copy cut at byte " << n << " passed";
    }
}

// The same through the loader, with real files: it must refuse before mapping (a miss here is a
// bus error, which fails the test too).
TEST(ModuleImage, TheLoaderRefusesTruncatedFilesWithOneLine) {
    const std::vector<unsigned char> bytes = readModule();
    ASSERT_GT(bytes.size(), 8192u);
    const std::string path = tempPath("truncated_module.p");
    for (int i = 0; i <= 40; ++i) {
        // Steps through the file in fortieths: a module of 80000 bytes is cut at 0, 2000, 4000 and
        // so on. The last step would give the complete file, which must load, so it is replaced by
        // a cut one byte short, at 79999.
        const size_t n = i == 40 ? bytes.size() - 1 : bytes.size() * static_cast<size_t>(i) / 40;
        writeFile(path, bytes.data(), n);
        std::string error;
        EXPECT_EQ(standin::ModuleFile::load(path, error), nullptr) << "cut at " << n;
        // Wherever the cut falls, the message must carry this same phrase. The damaged headers
        // further down are instead matched each against its own reason.
        EXPECT_NE(error.find("not a module file"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Stores the value with its lowest byte first, the order both file formats use here, whatever the
// host's own order. Bits above the width are dropped: put(b, 16, 2, 2) writes the bytes 02 00. The
// vector is not grown, so the whole field must already lie inside it.
void put(std::vector<unsigned char> &b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}
// The inverse of put: it starts at the highest byte and shifts down to the lowest, so the bytes 34
// 12 read as 0x1234. The field must lie inside the vector.
uint64_t get(const std::vector<unsigned char> &b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// One way to spoil a sound module. The apply function edits the bytes in place, and says is a
// piece of the refusal that must come back. A plain function pointer is enough because the lambdas
// in the tables capture nothing; one with a capture would not convert.
struct Damage {
    const char *what;
    void (*apply)(std::vector<unsigned char> &);
    const char *says;
};

#if !defined(_WIN32)
// Offsets of the 64-bit ELF header and its first program and section headers.
size_t phoff(const std::vector<unsigned char> &b) { return static_cast<size_t>(get(b, 32, 8)); }
// Needed only to reach a section's own header. The cases that spoil the table's position overwrite
// the header field at 40 directly.
size_t shoff(const std::vector<unsigned char> &b) { return static_cast<size_t>(get(b, 40, 8)); }
// Walks the 56-byte program headers for the first of type 1, a loadable segment, and returns where
// that header starts, not where the segment's data is. The loop has no bound, so the bytes must
// still hold such a header; the damage functions therefore call it before they write.
size_t firstLoad(const std::vector<unsigned char> &b) {
    for (size_t i = 0;; ++i)
        if (get(b, phoff(b) + i * 56, 4) == 1)
            return phoff(b) + i * 56;
}
// The dynamic segment's entries (16 bytes each: tag, value) and one tag's value set.
std::pair<size_t, size_t> dynamicEntries(const std::vector<unsigned char> &b) {
    // Type 2 marks the dynamic segment. The pair is its file offset, from header byte 8, and its
    // size in the file, from byte 32. As with firstLoad, the loop ends only on finding one.
    for (size_t i = 0;; ++i)
        if (get(b, phoff(b) + i * 56, 4) == 2)
            return {static_cast<size_t>(get(b, phoff(b) + i * 56 + 8, 8)),
                    static_cast<size_t>(get(b, phoff(b) + i * 56 + 32, 8))};
}
// Overwrites the value of the first entry with this tag and leaves the tag itself alone. If the
// module has no such entry the test fails and names the tag, since otherwise an undamaged copy
// would go on to the loader.
void setDynamic(std::vector<unsigned char> &b, uint64_t tag, uint64_t value) {
    const auto [at, size] = dynamicEntries(b);
    for (size_t e = at; e < at + size; e += 16)
        if (get(b, e, 8) == tag)
            return put(b, e + 8, value, 8);
    ADD_FAILURE() << "no dynamic tag " << tag;
}
// Each entry makes one edit and leaves the other fields as they were, so the refusal can be tied
// to that edit. Some values sit just over a limit: the section name index is set to the section
// count, one past the last valid index. The segment offset near 2^64 is chosen so that adding a
// size above 16 wraps round to a small number, which a bounds check by simple addition would
// accept.
const Damage kDamage[] = {
    {"relocation table far outside", [](auto &b) { setDynamic(b, 7, 0x10000000); }, "relocation table (0x10000000"},
    {"relocation table size past its segment", [](auto &b) { setDynamic(b, 8, 0x100000); }, "relocation table"},
    {"procedure relocations outside", [](auto &b) { setDynamic(b, 23, 0xFFFFFFFFFFFF0000ull); }, "procedure-linkage"},
    {"string table size past its segment", [](auto &b) { setDynamic(b, 10, 0x7FFFFFFF); }, "string table"},
    {"symbol table far outside", [](auto &b) { setDynamic(b, 6, 0x40000000); }, "symbol table"},
    {"start-up array outside", [](auto &b) { setDynamic(b, 25, 0x30000000); }, "start-up array"},
    {"start-up function in data", [](auto &b) { setDynamic(b, 12, dynamicEntries(b).first); }, "not in an executable"},
    {"zeroed dynamic section",
     [](auto &b) {
         // Tag 0 ends the dynamic table, so once zeroed it ends at its first entry and none of the
         // required tables can be found.
         const auto [at, size] = dynamicEntries(b);
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size), 0);
     },
     "no string table, symbol table or hash table"},
    {"dynamic section without its end",
     [](auto &b) {
         const auto [at, size] = dynamicEntries(b);
         // Goes on to the end of the segment instead of stopping at the first tag 0, because any
         // further zero entry left behind would still end the table.
         for (size_t e = at; e < at + size; e += 16)
             if (get(b, e, 8) == 0)
                 put(b, e, 0x6FFFFDFF, 8); // a tag the loader passes over
     },
     "no end entry"},
    {"big-endian", [](auto &b) { b[5] = 2; }, "big-endian"},
    {"32-bit class", [](auto &b) { b[4] = 1; }, "not a module file"},
    {"unknown class", [](auto &b) { b[4] = 7; }, "unknown class"},
    {"executable type", [](auto &b) { put(b, 16, 2, 2); }, "not a shared object"},
    {"other machine", [](auto &b) { put(b, 18, 40, 2); }, "for this machine"},
    {"program headers counted past the file", [](auto &b) { put(b, 56, 0xFFFF, 2); }, "program header table"},
    {"no program headers", [](auto &b) { put(b, 56, 0, 2); }, "without program headers"},
    {"odd program header size", [](auto &b) { put(b, 54, 57, 2); }, "program header size"},
    {"segment offset near 2^64", [](auto &b) { put(b, firstLoad(b) + 8, ~uint64_t(0) - 16, 8); }, "segment"},
    {"segment memory of a terabyte", [](auto &b) { put(b, firstLoad(b) + 40, uint64_t(1) << 40, 8); }, "far beyond"},
    {"segment with more file than memory",
     [](auto &b) { put(b, firstLoad(b) + 40, get(b, firstLoad(b) + 32, 8) - 1, 8); }, "more file bytes"},
    {"section table past the end", [](auto &b) { put(b, 40, b.size(), 8); }, "section header table"},
    {"section name index past the sections", [](auto &b) { put(b, 62, get(b, 60, 2), 2); }, "name table index"},
    {"section data past the end", [](auto &b) { put(b, shoff(b) + 64 + 32, b.size(), 8); }, "section 1"},
};
#else
size_t peAt(const std::vector<unsigned char> &b) { return static_cast<size_t>(get(b, 0x3C, 4)); }
// The section table follows the optional header, whose length is read from the file: 4 bytes of
// signature and 20 of file header make the 24, and the length field lies 20 bytes past the
// signature's start.
size_t firstSection(const std::vector<unsigned char> &b) {
    return peAt(b) + 24 + static_cast<size_t>(get(b, peAt(b) + 20, 2));
}
// The PE32 optional header, a data directory's address, and an address's file offset.
size_t optAt(const std::vector<unsigned char> &b) { return peAt(b) + 24; }
// Directory entries are 8 bytes, an address and then a size, and start 96 bytes into the optional
// header. Directory 1, the imports, is therefore read at 104.
uint64_t dirRva(const std::vector<unsigned char> &b, int d) {
    return get(b, optAt(b) + 96 + 8 * static_cast<size_t>(d), 4);
}
// Finds the section whose file-backed range holds the address. With a section at address 0x1000,
// 0x200 bytes of data and file offset 0x400, address 0x1010 gives 0x410, while 0x1200 is already
// outside. An address no section holds fails the test.
size_t fileAt(const std::vector<unsigned char> &b, uint64_t rva) {
    for (size_t i = 0; i < get(b, peAt(b) + 6, 2); ++i) {
        const size_t s = firstSection(b) + 40 * i;
        const uint64_t address = get(b, s + 12, 4), raw = get(b, s + 16, 4);
        if (rva >= address && rva < address + raw)
            return static_cast<size_t>(get(b, s + 20, 4) + (rva - address));
    }
    ADD_FAILURE() << "no section holds " << rva;
    return 0;
}
// The address of the first section the loader maps without execute rights.
uint64_t dataSection(const std::vector<unsigned char> &b) {
    // The flags are at byte 36 of each 40-byte section header, and the masked bit grants
    // execution. The loop needs a section without that bit in order to end.
    for (size_t i = 0;; ++i)
        if (!(get(b, firstSection(b) + 40 * i + 36, 4) & 0x20000000u))
            return get(b, firstSection(b) + 40 * i + 12, 4);
}
// The edits inside a table follow the file's own links to it: the export case goes from directory
// 0 to the address of the name list and then to the first name's entry, with fileAt turning each
// address into a file offset. The arguments are worked out before put writes, so the links are
// still intact when they are followed.
const Damage kDamage[] = {
    {"import library name outside", [](auto &b) { put(b, fileAt(b, dirRva(b, 1)) + 12, 0x7FFFFFF0u, 4); },
     "import directory"},
    {"import lookup table outside", [](auto &b) { put(b, fileAt(b, dirRva(b, 1)), 0x7FFFFFF0u, 4); },
     "import lookup table"},
    {"base relocation block of size 0", [](auto &b) { put(b, fileAt(b, dirRva(b, 5)) + 4, 0, 4); }, "block has size 0"},
    {"base relocation past the image", [](auto &b) { put(b, fileAt(b, dirRva(b, 5)), 0x7FFF0000u, 4); },
     "outside the image"},
    {"export name outside", [](auto &b) { put(b, fileAt(b, get(b, fileAt(b, dirRva(b, 0)) + 32, 4)), 0x7FFFFFF0u, 4); },
     "export name table"},
    {"entry point in data", [](auto &b) { put(b, optAt(b) + 16, dataSection(b), 4); }, "entry point"},
    {"PE header offset past the end", [](auto &b) { put(b, 0x3C, b.size() - 8, 4); }, "PE header"},
    {"no PE signature", [](auto &b) { b[peAt(b)] = 'X'; }, "without a PE header"},
    {"other machine", [](auto &b) { put(b, peAt(b) + 4, 0x8664, 2); }, "for this machine"},
    {"not a DLL", [](auto &b) { put(b, peAt(b) + 22, get(b, peAt(b) + 22, 2) & ~0x2000u, 2); }, "not a DLL"},
    {"no sections", [](auto &b) { put(b, peAt(b) + 6, 0, 2); }, "0 sections"},
    {"sections counted past the file", [](auto &b) { put(b, peAt(b) + 6, 96, 2); }, "section"},
    {"image of four gigabytes", [](auto &b) { put(b, peAt(b) + 24 + 56, 0xFFFFF000u, 4); }, "far beyond"},
    {"section data past the end", [](auto &b) { put(b, firstSection(b) + 20, b.size() - 16, 4); }, "section 0"},
    {"section outside the image", [](auto &b) { put(b, firstSection(b) + 12, 0x7FFF0000u, 4); }, "outside the image"},
    {"optional header of unknown kind", [](auto &b) { put(b, peAt(b) + 24, 0x107, 2); }, "unknown kind"},
};
#endif

TEST(ModuleImage, DamagedHeadersAreRefusedWithTheirReason) {
    const std::vector<unsigned char> bytes = readModule();
    ASSERT_GT(bytes.size(), 8192u);
    const std::string path = tempPath("damaged_module.p");
    for (const Damage &d : kDamage) {
        // Each case starts from a fresh copy. Damage left over from an earlier case could be
        // refused first and hide the reason under test.
        std::vector<unsigned char> b = bytes;
        d.apply(b);
        writeFile(path, b.data(), b.size());
        std::string error;
        EXPECT_EQ(standin::ModuleFile::load(path, error), nullptr) << d.what;
        EXPECT_NE(error.find(d.says), std::string::npos) << d.what << ": " << error;
    }
}

// A module of the other platform is named, with what to run instead, however damaged it is.
TEST(ModuleImage, TheOtherPlatformsModuleIsNamed) {
    struct Case {
        std::vector<unsigned char> head;
        const char *says;
    };
#if defined(_WIN32)
    const Case cases[] = {
        {{0x7F, 'E', 'L', 'F', 2, 1, 1},
         "is a Linux module file (ELF) and this is the Windows build of the tool; run the Linux halorim tool"}};
#else
    const Case cases[] = {{{'M', 'Z', 0x90, 0, 3},
                           "is a Windows module file (PE DLL) and this is the Linux build of the tool; run the Windows "
                           "tool on it under Wine: wine halorim.exe"}};
#endif
    const std::string path = tempPath("other_module.p");
    for (const Case &c : cases) {
        // Only the opening bytes identify the format; the rest is zero up to 200 bytes. There is
        // no usable header behind them, so the message has to come from the signature alone.
        std::vector<unsigned char> b = c.head;
        b.resize(200, 0);
        writeFile(path, b.data(), b.size());
        std::string error;
        EXPECT_EQ(standin::ModuleFile::load(path, error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

} // namespace
