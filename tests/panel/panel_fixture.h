// The options panel's code linked straight in, on the stand-in panel services: the settings are
// a RimSettings of the test's own, so every double can be checked exactly.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "hostkit/panel_names.h"
#include "core/module_state.h"
#include "core/settings.h"
#include "panel/interface.h"
#include "standin/host.h"
#include "standin/panels.h"

namespace halorim::test {

inline constexpr const char *kMainTitle = "Halorim v2.2 by Quennel";
inline constexpr const char *kChannelsTitle = "Halorim v2.2 b220";

class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        panels.attach(host);
        // What the "ShaderHandler" activation keeps for the module.
        setModuleGlobal(host.global());
        setModuleMessages(static_cast<const MessageServices *>(host.lookup(HOST_SERVICE_MESSAGES)));
    }
    ~PanelTest() override {
        setModuleGlobal(nullptr);
        setModuleMessages(nullptr);
    }
    void TearDown() override { EXPECT_TRUE(panels.errors().empty()) << panels.errors().front(); }

    void queue(const std::string &script) {
        std::string error;
        auto actions = hostkit::parsePanelScript(script, error);
        ASSERT_TRUE(actions) << error;
        panels.push(std::move(*actions));
    }
    // Queues the script, then opens the options panel on `settings`.
    ActivationResult run(const std::string &script = "") {
        queue(script);
        return interfaceActivate(SHADER_INTERFACE_VERSION, host.global(), &settings, nullptr);
    }
    // Inspects the innermost open panel at this point of the script.
    void check(std::function<void(const standin::Panel &)> f) {
        standin::PanelAction a{};
        a.kind = standin::PanelAction::Check;
        a.check = std::move(f);
        panels.push(std::move(a));
    }

    const standin::Panel &mainPanel() const {
        const standin::Panel *p = panels.find(kMainTitle);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    static const standin::Control &control(const standin::Panel &p, const std::string &name) {
        std::string why;
        const standin::Control *c = p.find(hostkit::panelControlName(name), &why);
        EXPECT_NE(c, nullptr) << why;
        return *c;
    }
    const standin::Control &control(const std::string &name) const { return control(mainPanel(), name); }

    size_t infoCount(const std::string &line1) const {
        size_t n = 0;
        for (const standin::Message &m : host.messages())
            n += m.kind == standin::Message::Info && m.line1 == line1;
        return n;
    }

    standin::Host host;
    standin::Panels panels;
    RimSettings settings;
};

} // namespace halorim::test
