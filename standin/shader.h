// The "ShaderHandler" server of a loaded module, driven as the host drives it.
#pragma once

#include <memory>

#include "host/shader.h"
#include "standin/host.h"
#include "standin/module_file.h"
#include "standin/streams.h"

namespace standin {

class Shader {
public:
    // Activates the "ShaderHandler" named `serverName` with `host`'s lookup. result() tells
    // whether it took; a missing server gives -1.
    Shader(const ModuleFile &module, Host &host, const char *serverName, int32_t version = SHADER_HANDLER_VERSION_2);

    ActivationResult result() const { return result_; }
    bool ok() const { return result_ == ACTIVATION_OK; }
    const HandlerTable &table() const { return table_; }

private:
    HandlerTable table_{};
    ActivationResult result_ = -1;
};

// One surface's instance, from create() to destroy().
class Instance {
public:
    explicit Instance(const HandlerTable &table);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    ShaderInstance get() const { return instance_; }
    explicit operator bool() const { return instance_ != nullptr; }

    MemoryStream save(StreamMode mode) const;
    void load(MemoryStream &stream) const;
    void evaluate(ShadingSample &sample) const { table_.evaluate(instance_, &sample); }
    ChannelFlags flags() const { return table_.flags(instance_); }
    // A render's callbacks around its frames, in host order: init, newTime, the samples, cleanup.
    void init() const { table_.init(instance_); }
    void newTime(int32_t frame, double time) const { table_.newTime(instance_, frame, time); }
    void cleanup() const { table_.cleanup(instance_); }

private:
    const HandlerTable &table_;
    ShaderInstance instance_;
};

} // namespace standin
