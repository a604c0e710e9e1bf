/*
 * Opens a session by loading the module file and then activating its shader against the session's
 * host; a failure at either step throws, so a caller never receives a half-built session.
 */
#include <cstdio>

#include "tool/commands.h"

namespace tool {

std::unique_ptr<Session> Context::open(bool echoMessages) const {
    auto session = std::make_unique<Session>();
    session->host.setEcho(echoMessages);
    // An empty modulePath falls back to the default one.
    const std::string path = modulePath.empty() ? standin::defaultModulePath() : modulePath;
    std::string error;
    session->module = standin::ModuleFile::load(path, error);
    if (!session->module)
        throw Failure{error};
    session->shader = std::make_unique<standin::Shader>(*session->module, session->host);
    if (!session->shader->ok())
        throw Failure{path + ": its ShaderHandler \"Halorim\" did not activate (result " +
                      std::to_string(session->shader->result()) + ")"};
    return session;
}

} // namespace tool
