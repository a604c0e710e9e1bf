// The module loaded by a stand-in host once per benchmark process, its "ShaderHandler"
// activated; exits with one line when Halorim.p cannot be loaded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "standin/host.h"
#include "standin/module_file.h"
#include "standin/shader.h"

namespace halorim {

class LoadedModule {
public:
    static const HandlerTable &table() {
        static LoadedModule loaded;
        return loaded.shader_->table();
    }

private:
    LoadedModule() {
        std::string error;
        module_ = standin::ModuleFile::load(standin::defaultModulePath(), error);
        if (module_)
            shader_ = std::make_unique<standin::Shader>(*module_, host_);
        if (!module_ || !shader_->ok()) {
            std::fprintf(stderr, "benchmark: %s\n", module_ ? "the ShaderHandler did not activate" : error.c_str());
            std::exit(1);
        }
    }
    standin::Host host_;
    std::unique_ptr<standin::ModuleFile> module_;
    std::unique_ptr<standin::Shader> shader_;
};

} // namespace halorim
