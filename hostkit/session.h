// Halorim.p loaded as a host loads it: the module file, the stand-in host it talks to, and its
// "ShaderHandler" activated. Every host-side program (the tool, the renderer, tests, benchmarks)
// starts here rather than repeating the steps.
#pragma once

#include <memory>
#include <string>

#include "host/module.h"
#include "host/shader.h"
#include "schema/server.h"
#include "standin/host.h"
#include "standin/module_file.h"
#include "standin/shader.h"

namespace hostkit {

// The name under which Halorim.p registers both of its servers.
inline constexpr const char *kServerName = halorim::kServerName;

// Where to look for Halorim.p when no path is given: $HALORIM_MODULE, then beside the running
// executable or one folder up, then the build tree's own copy.
std::string defaultModulePath();

class Session {
public:
    // Loads the module at `modulePath` (empty: defaultModulePath()) with a host that echoes
    // "Info Messages" when `echoMessages`, and activates its "ShaderHandler". On failure
    // returns null and sets `error` to one line saying why.
    static std::unique_ptr<Session> open(const std::string &modulePath, std::string &error, bool echoMessages = false);
    static std::unique_ptr<Session> open(std::string &error) { return open({}, error); }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    standin::Host &host() { return host_; }
    const standin::ModuleFile &module() const { return *module_; }
    const HandlerTable &table() const { return shader_->table(); }

    // A new instance of the shader (check it with operator bool: create may refuse). Instances
    // must be destroyed before their Session.
    std::unique_ptr<standin::Instance> instance() const { return std::make_unique<standin::Instance>(table()); }

    // The "ShaderInterface" server, or null when the module has none.
    const ServerRecord *interfaceServer() const;
    // Opens the options panel of `instance` through the "ShaderInterface" with this session's
    // host: SHADER_INTERFACE_DONE or _NO_SERVICES (host/shader.h), or -1 when the module has no
    // such server.
    ActivationResult openPanel(const standin::Instance &instance);

private:
    Session() = default;
    // Declared in this order so that they go in reverse: the shader, the module, then the host.
    standin::Host host_;
    std::unique_ptr<standin::ModuleFile> module_;
    std::unique_ptr<standin::Shader> shader_;
};

} // namespace hostkit
