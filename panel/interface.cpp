// The "ShaderInterface" activation: builds the main options panel from one surface's settings,
// runs it modally, then keeps the panel's values (OK) or puts the settings back (Cancel).
#include "panel/interface.h"

#include <array>

#include "core/settings.h"
#include "core/version.h"
#include "host/services.h"
#include "panel/controls.h"
#include "panel/hooks.h"
#include "panel/layout.h"

namespace halorim {

namespace {

constexpr const char *kPanelTitle = HALORIM_NAMED " by Quennel";

void setValue(PanelControl *c, int32_t value) { setInteger(c, CONTROL_TAG_VALUE, value); }

void ghost(PanelControl *c) { c->controlDraw(c, CONTROL_DRAW_GHOSTED); }

// The panel under construction: its controls as kControls adds them, and the table of those
// that edit a setting.
struct Builder {
    PanelServices &ps;
    PanelHandle panel;
    RimSettings &settings;
    ControlTable &table;
    std::array<PanelControl *, kControls.size()> added{};

    void add(Section section) {
        for (size_t i = 0; i < kControls.size(); ++i) {
            const ControlLayout &c = kControls[i];
            if (c.section != section)
                continue;
            added[i] = ps.controlAdd(panel, c.type, &c.desc, c.label);
            if (c.entry != kNoEntry)
                table.entries[static_cast<size_t>(c.entry)] = added[i];
        }
    }
    // The settings' values of the section's controls; with `grouped` only those of its group
    // (or, without, only the others).
    void writeValues(Section section, bool grouped) {
        for (const ControlLayout &c : kControls)
            if (c.section == section && c.entry != kNoEntry && c.grouped == grouped)
                writeEntry(settings, c.entry, table.entries[static_cast<size_t>(c.entry)]);
    }
    // A roughness section: the flag, its group ghosted while the flag is off, the group's values.
    void writeRoughness(Section section, int32_t flag, ControlGroup &group) {
        group.count = 0;
        for (size_t i = 0; i < kControls.size(); ++i)
            if (kControls[i].section == section && kControls[i].grouped)
                group.controls[static_cast<size_t>(group.count++)] = added[i];
        writeValues(section, false);
        if (flag == 0)
            drawGroup(group, false);
        writeValues(section, true);
    }
    void place(Section section) {
        for (size_t i = 0; i < kControls.size(); ++i) {
            const ControlLayout &c = kControls[i];
            if (c.section != section)
                continue;
            const int32_t labelWidth = c.trackAtX && ps.drawing ? ps.drawing->measureText(panel, c.label) : 0;
            setInteger(added[i], CONTROL_TAG_X, c.x - labelWidth);
            setInteger(added[i], CONTROL_TAG_Y, c.y);
        }
    }
    // The hooks of the section's controls: those that reach the table through the settings
    // when `needTable`, the others when not.
    void hook(Section section, bool needTable = false) {
        for (size_t i = 0; i < kControls.size(); ++i) {
            const ControlLayout &c = kControls[i];
            if (c.section == section && c.hook && (c.data == HookData::SettingsAndTable) == needTable)
                setHook(added[i], c.hook, clientData(c.data));
        }
    }
    void *clientData(HookData data) {
        switch (data) {
        case HookData::Settings:
        case HookData::SettingsAndTable: return &settings;
        case HookData::LineGroup: return &table.lineGroup;
        case HookData::FallGroup: return &table.fallGroup;
        case HookData::Null: break;
        }
        return nullptr;
    }
};

// Puts the settings' `controls` back as they were when the panel closes, however it closes.
struct ControlsScope {
    RimSettings &settings;
    ControlTable *previous;
    ControlsScope(RimSettings &s, ControlTable &table) : settings(s), previous(s.controls) { s.controls = &table; }
    ~ControlsScope() { settings.controls = previous; }
    ControlsScope(const ControlsScope &) = delete;
    ControlsScope &operator=(const ControlsScope &) = delete;
};

} // namespace

ActivationResult HALORIM_ABI interfaceActivate(int32_t, HostGlobal global, void *local, void *) {
    if (!global)
        return SHADER_INTERFACE_NO_SERVICES;
    auto *messages = static_cast<const MessageServices *>(global(HOST_SERVICE_MESSAGES, 0));
    if (!messages)
        return SHADER_INTERFACE_NO_SERVICES;

    PanelState &state = panelState();
    state.global = global;
    state.messages = messages;
    state.services = static_cast<PanelServices *>(global(PANEL_SERVICES_NAME, 0));
    if (!state.services) {
        if (messages->error)
            messages->error("Unable to activate global " PANEL_SERVICES_NAME, "     please add plugin lwpanels.p");
        return SHADER_INTERFACE_NO_SERVICES;
    }
    if (!local) // nothing to edit
        return SHADER_INTERFACE_DONE;
    PanelServices &ps = *state.services;
    RimSettings &settings = *static_cast<RimSettings *>(local);

    PanelHandle panel = ps.panelCreate(kPanelTitle, &ps);
    state.mainPanel = panel;
    if (!panel)
        return SHADER_INTERFACE_DONE;

    ControlTable table;
    Builder build{ps, panel, settings, table};
    // The band sliders, the swatch, Dissolve and the three buttons: added, given their values,
    // placed.
    build.add(Section::Band);
    build.writeValues(Section::Band, false);
    build.place(Section::Band);

    // The line roughness section, with the bitmap choice that is never offered.
    build.add(Section::LineRoughness);
    setValue(build.added[kBitmapControl], 0);
    ghost(build.added[kBitmapControl]);
    build.writeRoughness(Section::LineRoughness, settings.lineRoughness, table.lineGroup);
    build.place(Section::LineRoughness);
    build.hook(Section::LineRoughness);

    // The fall-off roughness section.
    build.add(Section::FallRoughness);
    build.writeRoughness(Section::FallRoughness, settings.fallRoughness, table.fallGroup);
    build.place(Section::FallRoughness);

    // The remaining hooks; Copy and Paste get theirs once the settings point at the table.
    build.hook(Section::Band);
    build.hook(Section::FallRoughness);
    ControlsScope scope(settings, table);
    build.hook(Section::Band, true);

    int32_t w = kPanelWidth, h = kPanelHeight;
    ps.panelSet(panel, PANEL_TAG_WIDTH, &w);
    ps.panelSet(panel, PANEL_TAG_HEIGHT, &h);
    ps.panelSet(panel, PANEL_TAG_CLIENT_DATA, &ps);
    ps.clientData = &settings;
    ps.panelSet(panel, PANEL_TAG_DRAW_HOOK, reinterpret_cast<void *>(drawPreview));

    const RimSettings snapshot(settings);
    if (ps.panelOpen(panel, PANEL_OPEN_FLAGS) != 0) {
        for (int e = 0; e < kTableEntries; ++e)
            readEntry(settings, e, table.entries[static_cast<size_t>(e)]);
    } else {
        settings = snapshot;
    }

    ps.panelDestroy(panel);
    state.mainPanel = nullptr;
    return SHADER_INTERFACE_DONE;
}

} // namespace halorim
