// The options panel through Halorim.p, as a host opens it: the "ShaderInterface" server activated
// with a surface's instance, the stand-in panel services playing the user, and the settings
// seen through the saved block (text form, so values arrive exactly).
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "hostkit/block_numbers.h"
#include "hostkit/panel_names.h"
#include "hostkit/session.h"
#include "standin/block_file.h"
#include "standin/panels.h"

namespace {

constexpr StreamMode kText = STREAM_TEXT;

class ModulePanel : public ::testing::Test {
protected:
    // The session comes first because the instance and the panels' host are taken from it. A
    // failed ASSERT here makes gtest skip the test body, so no test runs on a null session.
    void SetUp() override {
        std::string error;
        session = hostkit::Session::open(error);
        ASSERT_TRUE(session) << error;
        instance = session->instance();
        ASSERT_NE(session->interfaceServer(), nullptr);
        panels.attach(session->host());
    }

    // Saves the whole block for each call and picks one number out of it. An index outside the
    // block, even a negative one that the cast makes huge, throws from at() instead of reading
    // stray memory.
    double field(const std::string &name) const {
        const std::vector<double> n = hostkit::decodeNumbers(instance->save(kText));
        return n.at(static_cast<size_t>(hostkit::fieldIndex(name)));
    }
    std::vector<double> block() const { return hostkit::decodeNumbers(instance->save(kText)); }
    // Reads the block, changes the named numbers and loads it back, so fields not named keep their
    // present values and successive loads add up.
    void load(const std::vector<std::pair<const char *, double>> &changes) {
        std::vector<double> n = block();
        for (const auto &[name, value] : changes)
            n.at(static_cast<size_t>(hostkit::fieldIndex(name))) = value;
        standin::MemoryStream s = hostkit::encodeNumbers(n, kText);
        instance->load(s);
    }
    // The script has to be queued before the panel opens, since the open panel takes its user
    // actions from that queue. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    ActivationResult open(const std::string &script) {
        std::string error;
        auto actions = hostkit::parsePanelScript(script, error);
        EXPECT_TRUE(actions) << error;
        panels.push(std::move(*actions));
        return session->openPanel(*instance);
    }

    standin::Host &host() { return session->host(); }

    // Members are destroyed in reverse order: the panels first, then the instance, and last the
    // session that both were set up from.
    std::unique_ptr<hostkit::Session> session;
    std::unique_ptr<standin::Instance> instance;
    standin::Panels panels;
};

// 0.29 * 100 is slightly below 29 in doubles, yet the slider must show 29 and not 28. 0.555 lies
// between two steps, so it shows as 55.
TEST_F(ModulePanel, OpensOnTheInstanceAndOkStoresTheTruncatedValues) {
    load({{"width", 0.29}, {"lineLevel", 0.5}, {"fallContrast", 0.555}});
    EXPECT_EQ(open("ok"), SHADER_INTERFACE_DONE);
    const standin::Panel *p = panels.find("Halorim v2.2 by Quennel");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->controls.size(), 18u);
    EXPECT_EQ(p->find("Width")->integer, 29);
    // A Level slider counts in steps of 1/200, so 0.5 shows as 100.
    EXPECT_EQ(p->find("Level#1")->integer, 100);
    EXPECT_EQ(p->find("Contrast#2")->integer, 55);
    EXPECT_EQ(field("width"), 0.29);
    EXPECT_EQ(field("lineLevel"), 0.5);
    // OK writes the step shown, 55 / 100, while the two values that were already on a step come
    // back unchanged.
    EXPECT_EQ(field("fallContrast"), 0.55);
    EXPECT_TRUE(panels.errors().empty());
}

// Each number control of the panel, found by the name the stand-in panels give it, says its
// units (the studio's labels show them); a control the table misses fails.
TEST_F(ModulePanel, EveryNumberControlNamesItsUnits) {
    EXPECT_EQ(open("ok"), SHADER_INTERFACE_DONE);
    const standin::Panel *p = panels.find("Halorim v2.2 by Quennel");
    ASSERT_NE(p, nullptr);
    const std::string level = "% (100 is a level of 0.5)";
    const std::map<std::string, std::string> units = {
        {"Start", "%"},         {"Width", "%"},           {"Falloff", "%"},          {"Dissolve", "%"},
        {"Contrast#1", "%"},    {"Contrast#2", "%"},      {"Level#1", level},       {"Level#2", level},
        {"Size#1", "object units"}, {"Size#2", "object units"}, {"#1", "of 255"},
    };
    for (const auto &[name, want] : units) {
        SCOPED_TRACE(name);
        ASSERT_NE(p->find(name), nullptr);
        EXPECT_EQ(hostkit::controlUnits(name), want);
    }
    // The loop above goes from the table to the panel; this one goes back from the panel to the
    // table, so a number control without a row fails too. Controls are matched by address, because
    // labels such as Level occur twice.
    for (const auto &c : p->controls) {
        const bool number = c->type == CONTROL_SLIDER || c->type == CONTROL_MINI_SLIDER || c->type == CONTROL_FVEC ||
                            c->type == CONTROL_AREA;
        const auto found = std::find_if(units.begin(), units.end(),
                                        [&](const auto &u) { return p->find(u.first) == c.get(); });
        EXPECT_EQ(found != units.end(), number) << c->type << " \"" << c->label << "\"";
        if (!number) {
            EXPECT_EQ(hostkit::controlUnits(c->label), "") << c->label;
        }
    }
    EXPECT_EQ(hostkit::optionsPanelName("Level#2"), "Falloff Level");
    EXPECT_EQ(hostkit::optionsPanelName("Width"), "Width");
}

// Every step a slider can show, stored as a host stores it (singles in the binary form, " %f"
// texts in the other): a panel left without an edit must give the block back byte for byte, and
// show the step the user set.
TEST_F(ModulePanel, UneditedPanelGivesBackTheStoredBlockAtEveryStep) {
    const char *percentFields[] = {"start", "width", "falloff", "dissolve", "lineContrast", "fallContrast"};
    const char *levelFields[] = {"lineLevel", "fallLevel"};
    // Paste comes after a Copy made at the same step, so it can only bring back equal values. In
    // another order it could bring in those of the step before.
    const char *scripts[] = {"ok", "press Copy; ok", "press Paste; ok", "press Copy; cancel"};
    for (StreamMode mode : {StreamMode{STREAM_BINARY}, kText}) {
        for (int step = 0; step <= 100; ++step) {
            std::vector<std::pair<const char *, double>> changes;
            for (const char *f : percentFields)
                changes.emplace_back(f, step / 100.0);
            for (const char *f : levelFields)
                changes.emplace_back(f, step / 200.0);
            // Both roughness groups on, so every slider is live.
            changes.emplace_back("lineRoughness", 1);
            changes.emplace_back("fallRoughness", 1);
            for (const char *script : scripts) {
                load(changes);
                // The round trip gives the values the precision of the form under test. As a
                // single, 0.29 becomes about 0.28999999, which plain truncation would show as 28.
                standin::MemoryStream stored = instance->save(mode);
                instance->load(stored);
                const std::vector<uint8_t> before = standin::fileImage(instance->save(mode));
                ASSERT_EQ(open(script), SHADER_INTERFACE_DONE);
                // Every opening uses the same title, so the panel just shown is taken by position
                // and its title checked afterwards.
                const standin::Panel *p = panels.panels().back().get();
                ASSERT_EQ(p->title, "Halorim v2.2 by Quennel");
                for (const char *label :
                     {"Start", "Width", "Falloff", "Dissolve", "Contrast#1", "Level#1", "Contrast#2", "Level#2"})
                    EXPECT_EQ(p->find(label)->integer, step) << label << ", mode " << mode << ", " << script;
                EXPECT_EQ(standin::fileImage(instance->save(mode)), before)
                    << "step " << step << ", mode " << mode << ", " << script;
            }
        }
    }
    EXPECT_TRUE(panels.errors().empty());
}

// Moving a slider stores the new step ÷ 100 (÷ 200 for a Level), also from a single.
TEST_F(ModulePanel, MovedSliderStoresTheNewStep) {
    // The sliders start at steps 35 and 37 (0.185 * 200), and the script moves each up by one: 36
    // / 100 = 0.36 and 38 / 200 = 0.19.
    load({{"width", 0.35}, {"lineRoughness", 1}, {"lineLevel", 0.185}});
    standin::MemoryStream stored = instance->save(STREAM_BINARY);
    instance->load(stored);
    EXPECT_EQ(open("set Width 36; set Line Level 38; ok"), SHADER_INTERFACE_DONE);
    EXPECT_EQ(field("width"), 0.36);
    EXPECT_EQ(field("lineLevel"), 0.19);
}

TEST_F(ModulePanel, EditsReachTheBlockOnOkAndCancelPutsItBack) {
    // Paste brings Start back from 80 to the copied 30; Falloff is set after it so that the paste
    // cannot overwrite it. The "ok" inside the script closes the Channels panel, and the caller
    // appends the word that ends the main one.
    const char *script = "set Start 30; press Copy; set Start 80; press Paste; set Falloff 15;"
                         "press Line Roughness; set Line Size 0 2 0;"
                         "press Channels; press Diffuse; press Color; ok;"
                         "click Swatch; color 255 128 0; ";
    const std::vector<double> before = block();
    EXPECT_EQ(open(std::string(script) + "cancel"), SHADER_INTERFACE_DONE);
    EXPECT_EQ(block(), before);
    EXPECT_EQ(instance->flags(), SHADE_COLOR);

    // The cancelled run went through the same size entry, so its messages are dropped and the
    // count below covers the second run alone.
    host().clearMessages();
    EXPECT_EQ(open(std::string(script) + "ok"), SHADER_INTERFACE_DONE);
    EXPECT_EQ(field("start"), 0.3);
    EXPECT_EQ(field("falloff"), 0.15);
    EXPECT_EQ(field("lineRoughness"), 1);
    // The script entered 0 2 0: the zero components are stored as 1, and the 2 is kept.
    EXPECT_EQ(field("lineSize.x"), 1);
    EXPECT_EQ(field("lineSize.y"), 2);
    EXPECT_EQ(field("lineSize.z"), 1);
    EXPECT_EQ(field("channels.Color"), 0);
    EXPECT_EQ(field("channels.Diffuse"), 1);
    EXPECT_EQ(field("edgeColor.r"), 255);
    EXPECT_EQ(field("edgeColor.g"), 128);
    EXPECT_EQ(field("edgeColor.b"), 0);
    EXPECT_EQ(instance->flags(), SHADE_DIFFUSE);
    // The size check speaks through the messages the shader's activation kept.
    EXPECT_EQ(host().messages().size(), 2u);
    EXPECT_TRUE(panels.errors().empty());
}

TEST_F(ModulePanel, FailuresLeaveTheSettingsAlone) {
    load({{"start", 0.25}});
    const std::vector<double> before = block();

    host().setMissing(PANEL_SERVICES_NAME);
    EXPECT_EQ(open("ok"), SHADER_INTERFACE_NO_SERVICES);
    ASSERT_EQ(host().messages().size(), 1u);
    EXPECT_EQ(host().messages()[0].kind, standin::Message::Error);
    EXPECT_EQ(host().messages()[0].line1, "Unable to activate global LWPanelServices");
    EXPECT_EQ(host().messages()[0].line2, "     please add plugin lwpanels.p");
    EXPECT_EQ(block(), before);

    // The services must be back, or the next opening would stop at the same error before it tried
    // to create a panel.
    host().setMissing(PANEL_SERVICES_NAME, false);
    host().clearMessages();
    panels.refuseCreate("Halorim v2.2 by Quennel");
    // Opened without a script, as no panel will appear to take one. A refused panel still returns
    // DONE and gives no message, unlike the missing services above.
    EXPECT_EQ(session->openPanel(*instance), SHADER_INTERFACE_DONE);
    EXPECT_TRUE(host().messages().empty());
    EXPECT_EQ(block(), before);
    EXPECT_TRUE(panels.panels().empty());
}

} // namespace
