/*
 * Decides whether a file may be loaded as a module, loads it, and ties its start-up and shutdown
 * to the life of a ModuleFile. load runs checkModuleFile on the bytes first, then opens the
 * library under a CrashNotice, validates the descriptor and calls start-up; a failure at any stage
 * releases what was opened and leaves one line in the error string. The platform parts sit behind
 * the same few helper names, so load itself is common to both systems. The crash line and the
 * saved signal handlers are process-wide, so loads must not overlap.
 */
#include "standin/module_file.h"

#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <vector>

#include "standin/module_image.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "sysio/message_text.h"

namespace standin {

namespace {

#if defined(_WIN32)
void *openLibrary(const std::string &path, std::string &why) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h)
        why = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(h);
}
void *findSymbol(void *lib, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void closeLibrary(void *lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
void *openLibrary(const std::string &path, std::string &why) {
    // A bare file name would search the library path instead of the current folder.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves undefined functions during the load, so a missing one fails here with a
    // reason instead of at its first call. RTLD_LOCAL keeps the module's symbols from serving
    // libraries loaded later.
    void *h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror() clears its message when read, so it is called once and the pointer kept.
        const char *e = dlerror();
        why = e ? e : "cannot be loaded";
        // dlerror() repeats the path; keep only the reason.
        const std::string prefix = p + ": ";
        // rfind with position 0 is a starts-with test: "./m.so: invalid ELF header" becomes
        // "invalid ELF header", and load puts the path in front again.
        if (why.rfind(prefix, 0) == 0)
            why.erase(0, prefix.size());
    }
    return h;
}
void *findSymbol(void *lib, const char *name) { return dlsym(lib, name); }
void closeLibrary(void *lib) { dlclose(lib); }
#endif

#if defined(_WIN32)
constexpr ModuleImage::Format kOurFormat = ModuleImage::Pe;
const char *const kOtherBuild = "is a Linux module file (ELF) and this is the Windows build of the tool; run the "
                                "Linux halorim tool on it";
#else
constexpr ModuleImage::Format kOurFormat = ModuleImage::Elf;
const char *const kOtherBuild = "is a Windows module file (PE DLL) and this is the Linux build of the tool; run the "
                                "Windows tool on it under Wine: wine halorim.exe --module FILE ...";
#endif

// While the system loader maps a module and its start-up runs, a fault there is the module's:
// the process says so in one line on standard error before it dies. The line is made before the
// load, as a handler may only write.
bool gCrashNotice = true;
std::string gCrashLine;

#if defined(_WIN32)
LONG WINAPI sayCrashed(EXCEPTION_POINTERS *) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gCrashLine.data(), static_cast<DWORD>(gCrashLine.size()), &written,
              nullptr);
    return EXCEPTION_CONTINUE_SEARCH; // and the process ends as it would have
}
// armed_ remembers whether this object installed the filter, so the destructor undoes just its own
// work even if setCrashNotice was called in between.
class CrashNotice {
public:
    explicit CrashNotice(const std::string &path) {
        if (!gCrashNotice)
            return;
        gCrashLine = "halorim: " + sysio::messageText(path) + ": the module crashed while loading\n";
        previous_ = SetUnhandledExceptionFilter(sayCrashed);
        armed_ = true;
    }
    ~CrashNotice() {
        if (armed_)
            SetUnhandledExceptionFilter(previous_);
    }

private:
    LPTOP_LEVEL_EXCEPTION_FILTER previous_ = nullptr;
    bool armed_ = false;
};
#else
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Entry i holds the action that was in force for kFaults[i] before the notice was armed.
struct sigaction gPrevious[std::size(kFaults)];

void restorePrevious() {
    for (size_t i = 0; i < std::size(kFaults); ++i)
        sigaction(kFaults[i], &gPrevious[i], nullptr);
}

// Finishes the prepared line, which stops at an open parenthesis, with the signal's name and ")".
// It sticks to calls that are allowed in a signal handler: no allocation, no stdio. Without the
// restore at the end, the repeated fault would enter this handler again without end.
void sayCrashed(int signal) {
    const char *name = signal == SIGSEGV  ? "SIGSEGV"
                       : signal == SIGBUS ? "SIGBUS"
                       : signal == SIGILL ? "SIGILL"
                                          : "SIGFPE";
    ssize_t ignored = write(2, gCrashLine.data(), gCrashLine.size());
    ignored = write(2, name, std::strlen(name));
    ignored = write(2, ")\n", 2);
    (void)ignored;
    // Back to the handlers from before (the default, or a sanitizer's): the faulting instruction
    // runs again and the process ends the way it would have.
    restorePrevious();
}

class CrashNotice {
public:
    explicit CrashNotice(const std::string &path) {
        if (!gCrashNotice)
            return;
        // Must be complete before the handlers are installed below, as a fault may come at any
        // time after that.
        gCrashLine = "halorim: " + sysio::messageText(path) + ": the module crashed while loading (";
        struct sigaction action {};
        action.sa_handler = sayCrashed;
        sigemptyset(&action.sa_mask);
        // Each call installs the new action and saves the old one in the same step.
        for (size_t i = 0; i < std::size(kFaults); ++i)
            sigaction(kFaults[i], &action, &gPrevious[i]);
        armed_ = true;
    }
    ~CrashNotice() {
        if (armed_)
            restorePrevious();
    }

private:
    bool armed_ = false;
};
#endif

} // namespace

// Read when a CrashNotice is constructed, so a change affects later loads and not one in progress.
void ModuleFile::setCrashNotice(bool on) { gCrashNotice = on; }

std::string checkModuleFile(const std::string &path) {
    std::error_code ec;
    // With an error code this does not throw; a path that cannot be examined gets a type that is
    // neither directory nor regular and ends at "no such module file" below.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::directory)
        return path + ": is a directory, not a module file";
    // Pipes and devices are refused before the open, which could block on a pipe that has no
    // writer.
    if (std::filesystem::exists(status) && status.type() != std::filesystem::file_type::regular)
        return path + ": not a regular file, not a module file";
    if (status.type() != std::filesystem::file_type::regular)
        return path + ": no such module file";
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        return path + ": cannot read the module file (" + ec.message() + ")";
    // Tested before the buffer is allocated. The limit is 512 << 20 = 536870912 bytes, and a file
    // of exactly that size still passes.
    if (size > kMaxModuleFileSize)
        return path + ": not a module file (" + std::to_string(size) + " bytes, far larger than any module)";
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    // read() fails when fewer bytes arrive than asked for, so a file that shrank after its size
    // was taken is refused too.
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return path + ": cannot read the module file";
    const ModuleImage image = inspectModuleImage(bytes.data(), bytes.size());
    // The other system's format is tested before the structure, so the user is told which build to
    // run rather than what is wrong inside the file.
    if (image.format != ModuleImage::Unknown && image.format != kOurFormat)
        return path + ": " + kOtherBuild;
    if (!image.problem.empty())
        return path + ": not a module file (" + image.problem + ")";
    if (!image.native)
        return path + ": not a module file for this machine (built for another processor or word size)";
    return {};
}

std::unique_ptr<ModuleFile> ModuleFile::load(const std::string &path, std::string &error) {
    // The system loader trusts the file's headers; a damaged file must be refused before it.
    error = checkModuleFile(path);
    if (!error.empty())
        return nullptr;
    // Lives until load returns, so it covers the library's own initialisers, the start-up call and
    // any closeLibrary on the failure paths.
    CrashNotice notice(path);
    std::string why;
    void *lib = openLibrary(path, why);
    if (!lib) {
        error = path + ": not a module file (" + why + ")";
        return nullptr;
    }
    auto *desc = static_cast<const ModuleDescriptor *>(findSymbol(lib, HALORIM_DESCRIPTOR_SYMBOL));
    if (!desc) {
        closeLibrary(lib);
        error = path + ": not a module file (no " HALORIM_DESCRIPTOR_SYMBOL " descriptor)";
        return nullptr;
    }
    // Checked before the other fields are used, because a descriptor from another module system
    // may lay them out differently.
    if (desc->syncMagic != MODULE_SYNC_MAGIC || desc->sysVersion != MODULE_SYSTEM_VERSION) {
        closeLibrary(lib);
        error = path + ": not a module of this module system (sync magic or system version differs)";
        return nullptr;
    }
    // The destructor calls shutdown and findServer walks servers without testing them for null, so
    // a descriptor lacking either stops here.
    if (!desc->startup || !desc->shutdown || !desc->servers) {
        closeLibrary(lib);
        error = path + ": broken module descriptor (missing start-up, shutdown or server table)";
        return nullptr;
    }
    // Null means refusal; the file is then closed without calling shutdown, as there is no
    // start-up value to hand back.
    void *value = desc->startup();
    if (!value) {
        closeLibrary(lib);
        error = path + ": the module refused to start";
        return nullptr;
    }
    // Created only after the last check, so the destructor can rely on a library, a descriptor and
    // a start-up value being there.
    std::unique_ptr<ModuleFile> m(new ModuleFile());
    m->library_ = lib;
    m->descriptor_ = desc;
    m->startupValue_ = value;
    m->path_ = path;
    return m;
}

// Shutdown has to come first: its code and the descriptor lie in the library that closeLibrary may
// unmap.
ModuleFile::~ModuleFile() {
    descriptor_->shutdown(startupValue_);
    closeLibrary(library_);
}

// The table ends at a record with a null className. A record without a serverName is passed over,
// since strcmp cannot take null, and the first match wins. The result points into the module's
// table and must not be used after this ModuleFile is gone.
const ServerRecord *ModuleFile::findServer(const char *className, const char *serverName) const {
    for (const ServerRecord *s = descriptor_->servers; s->className; ++s)
        if (std::strcmp(s->className, className) == 0 && s->serverName && std::strcmp(s->serverName, serverName) == 0)
            return s;
    return nullptr;
}

} // namespace standin
