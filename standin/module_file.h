// A module file loaded the way the host loads one: check the file's structure, open it, find `_mod_descrip`, check its
// sync magic and system version, run start-up; on destruction run shutdown, then close the file.
#pragma once

#include <memory>
#include <string>

#include "host/module.h"

namespace standin {

class ModuleFile {
public:
    // Loads `path`. On failure returns null and sets `error` to one line saying why.
    // A module that crashes while the system loader maps it or in its start-up kills the
    // process; it says so first in one line on standard error ("...: the module crashed while
    // loading (SIGSEGV)"), unless turned off (a caller that reports the crash itself).
    static std::unique_ptr<ModuleFile> load(const std::string &path, std::string &error);
    static void setCrashNotice(bool on);

    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;
    ~ModuleFile();

    const ModuleDescriptor &descriptor() const { return *descriptor_; }
    const std::string &path() const { return path_; }
    // What start-up returned, passed back to shutdown when the file is closed.
    void *startupValue() const { return startupValue_; }

    // The server of that class and name, or null.
    const ServerRecord *findServer(const char *className, const char *serverName) const;

private:
    ModuleFile() = default;
    void *library_ = nullptr;
    const ModuleDescriptor *descriptor_ = nullptr;
    void *startupValue_ = nullptr;
    std::string path_;
};

// Reads the file at `path` and checks its structure before anything maps it: the format of this
// build's loader, the machine, and every header, segment and section inside the file. Returns
// the empty string when it may be loaded, else one line saying why not.
std::string checkModuleFile(const std::string &path);

} // namespace standin
