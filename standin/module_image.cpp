#include "standin/module_image.h"

#include <cstdint>

namespace standin {

namespace {

// Bounded little-endian reads; every offset comes from the file and is checked before use.
class Bytes {
public:
    Bytes(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const { return size_; }
    // True when [offset, offset + length) lies inside the file, without overflow.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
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

std::string reaches(const std::string &what, std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
    return "truncated or damaged: " + what + " ends at byte " + std::to_string(offset + length) +
           ", the file has " + std::to_string(fileSize);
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

std::string checkElf(const Bytes &b, bool &machineMatches, ModuleImage &image) {
    const int cls = b.size() > 4 ? b.at(4) : 0;
    if (cls != 1 && cls != 2)
        return "ELF file of unknown class " + std::to_string(cls);
    const bool is64 = cls == 2;
    const std::uint64_t ehsize = is64 ? 64 : 52;
    if (!b.holds(0, ehsize))
        return reaches("the ELF header", 0, ehsize, b.size());
    if (b.at(5) != 1)
        return "big-endian ELF file";
    if (b.at(6) != 1 || b.u32(20) != 1)
        return "ELF file of unknown version";
    const unsigned type = b.u16(16);
    const unsigned machine = b.u16(18);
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
    if (hdrsize != ehsize)
        return "ELF header size " + std::to_string(hdrsize) + " is wrong";
    image.segments = phnum;
    image.sections = shnum;

    const unsigned wantPh = is64 ? 56 : 32;
    if (phnum == 0)
        return "ELF file without program headers";
    if (phentsize != wantPh)
        return "ELF program header size " + std::to_string(phentsize) + " is wrong";
    if (!b.holds(phoff, std::uint64_t(phnum) * phentsize))
        return reaches("the program header table", phoff, std::uint64_t(phnum) * phentsize, b.size());
    int loads = 0;
    std::uint64_t mapped = 0;
    for (unsigned i = 0; i < phnum; ++i) {
        const std::uint64_t p = phoff + std::uint64_t(i) * phentsize;
        const std::uint32_t ptype = b.u32(p);
        const std::uint64_t offset = is64 ? b.u64(p + 8) : b.u32(p + 4);
        const std::uint64_t filesz = is64 ? b.u64(p + 32) : b.u32(p + 16);
        const std::uint64_t memsz = is64 ? b.u64(p + 40) : b.u32(p + 20);
        const std::string name = "segment " + std::to_string(i);
        if (filesz > 0 && !b.holds(offset, filesz))
            return reaches(name, offset, filesz, b.size());
        if (ptype == 1) { // loadable
            ++loads;
            if (filesz > memsz)
                return name + " holds more file bytes than memory";
            if (memsz > kMaxMappedSize || (mapped += memsz) > kMaxMappedSize)
                return name + " asks for " + std::to_string(memsz) + " bytes of memory, far beyond any module";
        }
    }
    if (loads == 0)
        return "ELF file without loadable segments";

    if (shoff == 0 && shnum == 0)
        return {}; // section headers are optional for loading
    const unsigned wantSh = is64 ? 64 : 40;
    if (shentsize != wantSh)
        return "ELF section header size " + std::to_string(shentsize) + " is wrong";
    if (shnum == 0)
        return "ELF section header table without sections";
    if (!b.holds(shoff, std::uint64_t(shnum) * shentsize))
        return reaches("the section header table", shoff, std::uint64_t(shnum) * shentsize, b.size());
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

std::string checkPe(const Bytes &b, bool &machineMatches, ModuleImage &image) {
    if (!b.holds(0, 64))
        return reaches("the MS-DOS header", 0, 64, b.size());
    const std::uint64_t pe = b.u32(0x3C);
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
    machineMatches = machine == kPeMachine;
    image.sections = sections;
    if (!(characteristics & 0x2000))
        return "PE file that is not a DLL";
    const std::uint64_t opt = pe + 24;
    if (!b.holds(opt, optSize))
        return reaches("the PE optional header", opt, optSize, b.size());
    if (optSize < 2)
        return "PE file without an optional header";
    const unsigned magic = b.u16(opt);
    if (magic != 0x10B && magic != 0x20B)
        return "PE optional header of unknown kind";
    const bool plus = magic == 0x20B;
    const std::uint64_t dirs = plus ? 112 : 96;
    if (optSize < dirs)
        return "PE optional header is too short";
    const std::uint64_t imageSize = b.u32(opt + 56);
    const std::uint64_t headersSize = b.u32(opt + 60);
    const std::uint64_t dirCount = b.u32(opt + (plus ? 108 : 92));
    if (dirCount > 16 || dirs + dirCount * 8 > optSize)
        return "PE data directories do not fit the optional header";
    if (imageSize > kMaxMappedSize)
        return "PE image asks for " + std::to_string(imageSize) + " bytes of memory, far beyond any module";
    if (!b.holds(0, headersSize))
        return reaches("the PE headers", 0, headersSize, b.size());

    if (sections == 0 || sections > 96)
        return "PE file with " + std::to_string(sections) + " sections";
    const std::uint64_t table = opt + optSize;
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
        const std::uint64_t span = virtualSize > rawSize ? virtualSize : rawSize;
        if (address + span > imageSize)
            return name + " lies outside the image";
    }
    for (std::uint64_t d = 0; d < dirCount; ++d) {
        const std::uint64_t at = b.u32(opt + dirs + d * 8);
        const std::uint64_t size = b.u32(opt + dirs + d * 8 + 4);
        if (size == 0)
            continue;
        if (d == 4) { // the certificate table is addressed by file offset
            if (!b.holds(at, size))
                return reaches("the certificate table", at, size, b.size());
        } else if (at + size > imageSize) {
            return "PE data directory " + std::to_string(d) + " lies outside the image";
        }
    }
    if (symbols != 0) { // the COFF symbol table, then its string table with its own length
        const std::uint64_t length = symbolCount * 18;
        if (!b.holds(symbols, length + 4))
            return reaches("the symbol table", symbols, length + 4, b.size());
        const std::uint64_t strings = b.u32(symbols + length);
        if (!b.holds(symbols + length, strings))
            return reaches("the symbol string table", symbols + length, strings, b.size());
    }
    return {};
}

} // namespace

ModuleImage inspectModuleImage(const unsigned char *data, std::size_t size) {
    ModuleImage image;
    const Bytes b(data, size);
    bool machineMatches = false;
    if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        image.format = ModuleImage::Elf;
        image.problem = checkElf(b, machineMatches, image);
#if !defined(_WIN32)
        image.native = machineMatches;
#endif
    } else if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
        image.format = ModuleImage::Pe;
        image.problem = checkPe(b, machineMatches, image);
#if defined(_WIN32)
        image.native = machineMatches;
#endif
    } else {
        image.problem = "neither an ELF nor a PE file";
    }
    return image;
}

} // namespace standin
