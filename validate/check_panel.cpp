// panel: the options panel opened on hostile loaded settings and worked by a random scripted
// user, then closed. Cancel must put back every bit; OK must leave every bounded field in range,
// and an OK that changed nothing must leave the block as it was.
#include <string_view>

#include "hostkit/panel_names.h"
#include "schema/settings_schema.h"
#include "standin/panels.h"
#include "validate/checks.h"

namespace validate {

namespace {

using standin::PanelAction;

// The controls a user works, by label, read from the settings' rows so that a new one is
// worked too: the sliders (fractions on the panel), the flags (flags and switches on the
// panel), the size vectors (one label for three rows) and the channels sub-panel's flags.
struct Controls {
    std::vector<const char *> sliders, flags, sizes, channels;
};

const Controls &controls() {
    static const Controls kControls = [] {
        using halorim::SettingKind;
        Controls c;
        for (const halorim::SettingRow &r : halorim::kSettingRows) {
            if (r.panelEntry == halorim::kNoPanelEntry) {
                if (std::string_view(r.setting) == "channels")
                    c.channels.push_back(r.label);
            } else if (r.kind == SettingKind::Fraction) {
                c.sliders.push_back(r.label);
            } else if (r.kind == SettingKind::Flag || r.kind == SettingKind::Switch) {
                c.flags.push_back(r.label);
            } else if (r.kind == SettingKind::Vector && (c.sizes.empty() || std::string_view(c.sizes.back()) != r.label)) {
                c.sizes.push_back(r.label);
            }
        }
        return c;
    }();
    return kControls;
}

const char *pick(Rng &rng, const std::vector<const char *> &names) {
    return names[static_cast<size_t>(rng.below(static_cast<long>(names.size())))];
}

// Builds one scripted step. The label is kept as it stands in `text`, while `control` gets the
// mapped name. Index and colour start at zero, and callers that need them fill them in afterwards.
PanelAction action(PanelAction::Kind kind, const std::string &control = "", std::vector<double> values = {}) {
    PanelAction a{};
    a.kind = kind;
    // Actions without a control, such as Ok or Cancel, keep the empty string and skip the name
    // lookup.
    a.control = control.empty() ? control : hostkit::panelControlName(control);
    a.values = std::move(values);
    a.text = control;
    return a;
}

// Settings on the panel's steps (hundredths, two hundredths for the levels, flags 0 or 1, as a
// flag control reads back): what an OK could have stored, and so what an OK that changes nothing
// must leave as it is.
Numbers stepBlock(Rng &rng) {
    // validBlock supplies the fields that are not overwritten below, such as the sizes.
    Numbers n = validBlock(rng);
    n[field::Gradiate] = static_cast<double>(rng.below(2));
    for (int i :
         {field::Start, field::Width, field::Falloff, field::Dissolve, field::LineContrast, field::FallContrast})
        n[static_cast<size_t>(i)] = static_cast<double>(rng.below(101)) / 100.0;
    // Dividing by 200 gives steps of 0.005 from 0 to 0.5: a draw of 37 becomes 0.185.
    for (int i : {field::LineLevel, field::FallLevel})
        n[static_cast<size_t>(i)] = static_cast<double>(rng.below(101)) / 200.0;
    return n;
}

uint32_t colour(Rng &rng) { return static_cast<uint32_t>(rng.next() & 0xFFFFFF); }

// A user's random session on the main panel, which opens the sub-panel and the colour dialog
// now and then and answers them; `dialogs` limits the colour dialogs.
std::vector<PanelAction> randomSession(Rng &rng, int &dialogs) {
    std::vector<PanelAction> script;
    const long n = rng.below(12);
    for (long i = 0; i < n; ++i) {
        switch (rng.below(10)) {
        case 0:
        case 1:
        case 2:
            script.push_back(
                action(PanelAction::Set, pick(rng, controls().sliders), {static_cast<double>(rng.below(301) - 100)}));
            break;
        case 3: {
            std::vector<double> v(3);
            for (double &x : v)
                x = rng.chance(0.2) ? 0.0 : rng.range(-1000.0, 1000.0);
            script.push_back(action(PanelAction::Set, pick(rng, controls().sizes), v));
            break;
        }
        case 4:
        case 5: script.push_back(action(PanelAction::Press, pick(rng, controls().flags))); break;
        case 6: script.push_back(action(PanelAction::Press, rng.chance(0.5) ? "Copy" : "Paste")); break;
        case 7: {
            script.push_back(action(PanelAction::Press, "Channels"));
            for (long k = rng.below(5); k > 0; --k)
                script.push_back(action(PanelAction::Press, pick(rng, controls().channels)));
            script.push_back(action(rng.chance(0.5) ? PanelAction::Ok : PanelAction::Cancel));
            break;
        }
        default:
            if (dialogs <= 0)
                break;
            --dialogs;
            script.push_back(action(PanelAction::Click, "Swatch"));
            if (rng.chance(0.3)) {
                PanelAction c = action(PanelAction::Custom);
                c.index = static_cast<int32_t>(rng.below(16));
                c.colour = colour(rng);
                script.push_back(c);
            }
            PanelAction answer = action(rng.chance(0.6) ? PanelAction::Color : PanelAction::ColorCancel);
            answer.colour = colour(rng);
            script.push_back(answer);
            break;
        }
    }
    return script;
}

} // namespace

void checkPanel(const Context &context, Report &report) {
    Loaded loaded(context.options.module);
    if (!needModule(loaded, report))
        return;
    const ServerRecord *server = loaded.session->interfaceServer();
    if (!server || !server->activate) {
        report.fault("no ShaderInterface \"Halorim\"");
        return;
    }
    const HandlerTable &t = loaded.table();
    Rng rng(context.seed);
    const long sessions = context.scaled(120);
    // The colour dialog is the slowest part where it is a real window (Windows).
    int dialogs = static_cast<int>(context.scaled(24));
    long cancels = 0, oks = 0, unchanged = 0, actions = 0;

    for (long n = 0; n < sessions && report.faultCount < 50; ++n) {
        // Every third session an OK that changes nothing, on settings of the panel's steps.
        const bool untouchedOk = n % 3 == 2;
        const StreamMode form = rng.chance(0.5) ? STREAM_BINARY : 1;
        const Numbers block = untouchedOk ? stepBlock(rng) : rng.chance(0.3) ? validBlock(rng) : hostileBlock(rng);
        ShaderInstance instance = t.create(nullptr);
        loadInto(t, instance, block, form);
        const standin::MemoryStream beforeBinary = saveOf(t, instance, STREAM_BINARY);
        const standin::MemoryStream beforeText = saveOf(t, instance, 1);

        std::vector<PanelAction> script = untouchedOk ? std::vector<PanelAction>{} : randomSession(rng, dialogs);
        const bool ok = untouchedOk || rng.chance(0.5);
        script.push_back(action(ok ? PanelAction::Ok : PanelAction::Cancel));
        actions += static_cast<long>(script.size());
        const std::string what = "session #" + std::to_string(n) + " (" + std::to_string(script.size()) + " actions, " +
                                 (ok ? "OK" : "Cancel") + ")";

        standin::Panels panels;
        panels.setHoldOutOfRange(true); // slider values beyond the track are part of the hostile user
        panels.attach(loaded.host());
        panels.push(std::move(script));
        const ActivationResult r = server->activate(2, loaded.host().global(), instance, nullptr);
        loaded.host().clearMessages();
        if (r != ACTIVATION_OK)
            report.fault(what + ": the panel's activation gave " + std::to_string(r));
        for (const std::string &e : panels.errors())
            report.fault(what + ": " + e);
        if (panels.panels().empty() || !panels.panels().front()->result)
            report.fault(what + ": no panel was opened");
        else if ((*panels.panels().front()->result != 0) != ok)
            report.fault(what + ": the panel closed with the other button");

        const standin::MemoryStream afterBinary = saveOf(t, instance, STREAM_BINARY);
        const standin::MemoryStream afterText = saveOf(t, instance, 1);
        if (!ok) {
            ++cancels;
            if (!sameChunks(afterBinary, beforeBinary) || !sameChunks(afterText, beforeText))
                report.fault(
                    what + ": Cancel did not restore the settings: " + describe(hostkit::decodeNumbers(beforeBinary)) +
                    " became " + describe(hostkit::decodeNumbers(afterBinary)));
        } else {
            ++oks;
            if (const std::string bad = outOfRange(hostkit::decodeNumbers(afterBinary)); !bad.empty())
                report.fault(what + ": after OK " + bad);
            if (untouchedOk) {
                ++unchanged;
                if (!sameChunks(afterBinary, beforeBinary))
                    report.fault(what + ": an OK that changed nothing changed the block: " +
                                 describe(hostkit::decodeNumbers(beforeBinary)) + " became " +
                                 describe(hostkit::decodeNumbers(afterBinary)));
            }
        }
        t.destroy(instance);
    }
    report.counts = std::to_string(sessions) + " panel sessions, " + std::to_string(actions) +
                    " scripted actions: " + std::to_string(cancels) + " Cancel, " + std::to_string(oks) + " OK (" +
                    std::to_string(unchanged) + " unchanged)";
}

} // namespace validate
