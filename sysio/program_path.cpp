/*
 * Asks Windows, or elsewhere the /proc/self/exe link, for the executable's path.
 */
#include "sysio/program_path.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sysio {

std::string programPath() {
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, n);
#else
    // With `ec`, a failed read gives an empty path instead of throwing.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
#endif
}

} // namespace sysio
