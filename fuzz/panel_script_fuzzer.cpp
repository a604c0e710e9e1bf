// Strategy: the options panel, linked in, on the stand-in panel services, opened on hostile
// settings (any bits in every field, as in evaluate_fuzzer: the panel must show whatever a host
// holds) and worked by a scripted user whose actions the input picks: setting any control
// (sliders to whole numbers around and beyond their range, sizes to any doubles, zeros included),
// pressing flags and buttons (Copy, Paste, Channels, which opens the channels sub-panel where the
// actions go on), clicking the swatch (the colour dialog: OK with any colour, Cancel, custom
// colours, or a failing result of any value), OK or Cancel at any depth. An action the stand-in
// cannot apply ends the script, and a script that runs out cancels what is open.
//
// After the activation: it returned 0; the module misused no panel service (every stand-in
// error is a script's); `controls` is as before; Cancel of the main panel leaves every setting
// bit-identical; OK leaves the six 0..1 settings in 0..1, both levels in 0..0.5 and the three
// flags 0 or 1, as the panel's controls hold them.
#include <string>
#include <vector>

#include "core/module_state.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/panel_input.h"
#include "fuzz/shading_check.h"
#include "panel/interface.h"
#include "standin/host.h"
#include "standin/panels.h"

namespace halorim::fuzz {
namespace {

constexpr const char *kMainTitle = "Halorim v2.2 by Quennel";

bool isScriptError(const std::string &e) { return e.rfind(std::string("\"") + kScriptTag + "\"", 0) == 0; }

} // namespace
} // namespace halorim::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace halorim;
    using namespace halorim::fuzz;
    FuzzedDataProvider in(data, size);

    RimSettings settings = consumeSettings(in);
    settings.controls = controlsStandIn();

    standin::Host host;
    standin::Panels panels;
    panels.setHoldOutOfRange(true); // values beyond a control's range reach the module's hooks held
    panels.attach(host);
    setModuleGlobal(host.global());
    setModuleMessages(static_cast<const MessageServices *>(host.lookup(HOST_SERVICE_MESSAGES)));

    const int actions = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < actions; ++i)
        panels.push(consumeAction(in));

    const RimSettings before = settings;
    if (interfaceActivate(SHADER_INTERFACE_VERSION, host.global(), &settings, nullptr) != SHADER_INTERFACE_DONE)
        fail("the options panel's activation failed");
    setModuleGlobal(nullptr);
    setModuleMessages(nullptr);

    for (const std::string &e : panels.errors())
        if (!isScriptError(e)) {
            std::fprintf(stderr, "stand-in: %s\n", e.c_str());
            fail("the module misused the panel services");
        }
    if (settings.version != before.version || settings.controls != before.controls)
        fail("the panel changed version or controls");

    const standin::Panel *main = panels.find(kMainTitle);
    if (!main || !main->result)
        fail("the options panel did not run");
    if (*main->result == 0) {
        if (settingsBits(settings) != settingsBits(before))
            fail("Cancel did not restore every setting");
        return 0;
    }
    // A slider runs 0..100, so OK stores 0..100 / its scale (0..0.5 for a Level); a box 0 or 1.
    visitSettingRows(
        [](const SettingRow &row, const auto &v) {
            if (row.panelEntry == kNoPanelEntry || row.kind == SettingKind::Vector)
                return;
            if (row.kind == SettingKind::Fraction) {
                if (!(v >= 0.0 && v <= 100.0 / row.panelScale))
                    fail("OK stored a slider's setting out of its range");
            } else if (v != 0 && v != 1) {
                fail("OK stored a flag other than 0 or 1");
            }
        },
        settings);
    return 0;
}
