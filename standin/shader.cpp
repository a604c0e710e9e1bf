/*
 * Activates a shader server and calls its instances through the function table, create() in the
 * constructor and destroy() in the destructor.
 */
#include "standin/shader.h"

namespace standin {

Shader::Shader(const ModuleFile &module, Host &host, const char *serverName, int32_t version) {
    if (const ServerRecord *s = module.findServer(SHADER_HANDLER_CLASS, serverName))
        result_ = s->activate(version, host.global(), &table_, nullptr);
}

// Holds the table by reference, so the table must outlive the instance.
Instance::Instance(const HandlerTable &table) : table_(table), instance_(table.create(nullptr)) {}

Instance::~Instance() { table_.destroy(instance_); }

MemoryStream Instance::save(StreamMode mode) const {
    MemoryStream stream(mode);
    // s points back at stream and is used only during this call.
    SettingsStream s = stream.saveStream();
    table_.save(instance_, &s);
    return stream;
}

void Instance::load(MemoryStream &stream) const {
    SettingsStream s = stream.loadStream();
    table_.load(instance_, &s);
}

} // namespace standin
