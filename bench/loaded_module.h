// The module loaded by a stand-in host once per benchmark process, its "ShaderHandler"
// activated; exits with one line when Halorim.p cannot be loaded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hostkit/session.h"

namespace halorim {

class LoadedModule {
public:
    static const HandlerTable &table() {
        static const std::unique_ptr<hostkit::Session> session = open();
        return session->table();
    }

private:
    static std::unique_ptr<hostkit::Session> open() {
        std::string error;
        std::unique_ptr<hostkit::Session> session = hostkit::Session::open(error);
        if (!session) {
            std::fprintf(stderr, "benchmark: %s\n", error.c_str());
            std::exit(1);
        }
        return session;
    }
};

} // namespace halorim
