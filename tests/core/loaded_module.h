// Shading tests drive the module as a host does: Halorim.p loaded by the stand-in host, each
// surface's settings handed over as a settings block through the load callback.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hostkit/session.h"
#include "hostkit/settings_names.h"

namespace shadingtest {

using Overrides = std::vector<std::pair<std::string, double>>;

inline Overrides operator+(Overrides a, const Overrides &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LoadedModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        session_ = hostkit::Session::open(error);
        ASSERT_TRUE(session_) << error;
    }
    static void TearDownTestSuite() { session_.reset(); }

    static const HandlerTable &table() { return session_->table(); }

    // A new instance that has loaded the default settings changed by `overrides`, as a block in
    // the text form (six decimals: every value the tests use arrives exactly).
    static std::unique_ptr<standin::Instance> surface(const Overrides &overrides, StreamMode mode = STREAM_TEXT) {
        hostkit::SettingsNumbers numbers = hostkit::defaultSettings(table(), mode);
        EXPECT_EQ(numbers.numbers.size(), 28u) << "a new instance should save a 28-number block";
        for (const auto &[name, value] : overrides)
            EXPECT_TRUE(numbers.set(name, value)) << name;
        return hostkit::loadedInstance(table(), numbers);
    }

private:
    static inline std::unique_ptr<hostkit::Session> session_;
};

// A sample whose host-only fields hold recognisable values, so a stray write shows.
inline ShadingSample makeSample(double cosine, double x = 0.0, double y = 0.0, double z = 0.0) {
    ShadingSample s{};
    s.spot[0] = 11.5;
    s.spot[1] = 22.5;
    s.worldPos[0] = -1.0;
    s.worldPos[1] = 2.0;
    s.worldPos[2] = -3.0;
    s.normal[2] = 1.0;
    s.objectPos[0] = x;
    s.objectPos[1] = y;
    s.objectPos[2] = z;
    s.cosine = cosine;
    s.color[0] = s.color[1] = s.color[2] = 1.0;
    s.hostData = &s;
    return s;
}

inline bool sameBits(const ShadingSample &a, const ShadingSample &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace shadingtest
