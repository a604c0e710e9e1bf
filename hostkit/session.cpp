/*
 * Brings up the module for host-side programs in a fixed order: host, module file, then the shader
 * handler, which needs both. A failed load or activation gives null and a one-line error, and the
 * half-built session releases whatever it already holds. openPanel later activates the module's
 * interface server with the same host.
 */
#include "hostkit/session.h"

#include "sysio/program_path.h"

#include <cstdlib>
#include <filesystem>

namespace hostkit {

std::string defaultModulePath() {
    // A variable set to nothing counts as unset.
    if (const char *env = std::getenv("HALORIM_MODULE"); env && *env)
        return env;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = sysio::programPath();
    if (!exe.empty()) {
        // With ec, a candidate that cannot be examined counts as not found instead of throwing.
        for (const fs::path &candidate :
             {exe.parent_path() / "Halorim.p", exe.parent_path().parent_path() / "Halorim.p"})
            if (fs::is_regular_file(candidate, ec))
                return candidate.string();
    }
#ifdef HALORIM_BUILD_TREE_MODULE
    return HALORIM_BUILD_TREE_MODULE;
#else
    return "Halorim.p";
#endif
}

std::unique_ptr<Session> Session::open(const std::string &modulePath, std::string &error, bool echoMessages) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<Session> session(new Session);
    session->host_.setEcho(echoMessages);
    const std::string path = modulePath.empty() ? defaultModulePath() : modulePath;
    session->module_ = standin::ModuleFile::load(path, error);
    if (!session->module_)
        return nullptr;
    session->shader_ = std::make_unique<standin::Shader>(*session->module_, session->host_, kServerName);
    if (!session->shader_->ok()) {
        error = path + ": its ShaderHandler \"" + kServerName + "\" did not activate (result " +
                std::to_string(session->shader_->result()) + ")";
        return nullptr;
    }
    return session;
}

const ServerRecord *Session::interfaceServer() const {
    return module_->findServer(SHADER_INTERFACE_CLASS, kServerName);
}

ActivationResult Session::openPanel(const standin::Instance &instance) {
    const ServerRecord *server = interfaceServer();
    if (!server)
        return -1;
    return server->activate(SHADER_INTERFACE_VERSION, host_.global(), instance.get(), nullptr);
}

} // namespace hostkit
