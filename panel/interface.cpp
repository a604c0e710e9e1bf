// The "ShaderInterface" activation: builds the main options panel from one surface's settings,
// runs it modally, then keeps the panel's values (OK) or puts the settings back (Cancel).
#include "panel/interface.h"

#include <initializer_list>

#include "core/settings.h"
#include "core/version.h"
#include "host/services.h"
#include "panel/controls.h"
#include "panel/hooks.h"

namespace halorim {

namespace {

constexpr const char *kPanelTitle = HALORIM_NAMED " by Quennel";
constexpr int32_t kPanelWidth = 340;
constexpr int32_t kPanelHeight = 550;

PanelControl *add(PanelServices &ps, PanelHandle panel, const char *type, const ControlDesc &desc,
                  const char *label) {
    return ps.controlAdd(panel, type, &desc, label);
}

ControlDesc rangeDesc(int32_t width) {
    ControlDesc d{};
    d.kind = VALUE_RANGE;
    d.u.range = {width, 0, 100};
    return d;
}

ControlDesc plainDesc(ValueKind kind) {
    ControlDesc d{};
    d.kind = kind;
    return d;
}

void place(PanelControl *c, int32_t x, int32_t y) {
    setInteger(c, CONTROL_TAG_X, x);
    setInteger(c, CONTROL_TAG_Y, y);
}

void ghost(PanelControl *c) { c->controlDraw(c, CONTROL_DRAW_GHOSTED); }

// A roughness flag from the settings, its group ghosted while the flag is off, then the
// group's values.
void initGroup(const RimSettings &settings, const ControlTable &table, int flagEntry, int32_t flag,
               const ControlGroup &group, std::initializer_list<int> memberEntries) {
    writeEntry(settings, flagEntry, table.entries[static_cast<size_t>(flagEntry)]);
    if (flag == 0)
        drawGroup(group, false);
    for (int e : memberEntries)
        writeEntry(settings, e, table.entries[static_cast<size_t>(e)]);
}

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
            messages->error("Unable to activate global LWPanelServices", "     please add plugin lwpanels.p");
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

    // Band sliders, swatch, dissolve and the three buttons.
    const ControlDesc bandRange = rangeDesc(130);
    const ControlDesc integer = plainDesc(VALUE_INTEGER);
    ControlDesc area = plainDesc(VALUE_AREA);
    area.u.area = {40, 65};
    ControlTable table;
    // A control that edits a setting goes into the table as it is added.
    auto addEntry = [&](int e, const char *type, const ControlDesc &desc, const char *label) {
        return table.entries[static_cast<size_t>(e)] = add(ps, panel, type, desc, label);
    };
    PanelControl *start = addEntry(kStartEntry, CONTROL_SLIDER, bandRange, "Start");
    PanelControl *width = addEntry(kWidthEntry, CONTROL_SLIDER, bandRange, "Width");
    PanelControl *falloff = addEntry(kFalloffEntry, CONTROL_SLIDER, bandRange, "Falloff");
    PanelControl *edgeSwatch = add(ps, panel, CONTROL_AREA, area, "");
    PanelControl *dissolve = addEntry(kDissolveEntry, CONTROL_MINI_SLIDER, rangeDesc(30), "Dissolve");
    PanelControl *copyButton = add(ps, panel, CONTROL_BUTTON, integer, "Copy");
    PanelControl *pasteButton = add(ps, panel, CONTROL_BUTTON, integer, "Paste");
    PanelControl *channelsButton = add(ps, panel, CONTROL_BUTTON, integer, "Channels");
    for (int e : {kStartEntry, kWidthEntry, kFalloffEntry, kDissolveEntry})
        writeEntry(settings, e, table.entries[static_cast<size_t>(e)]);

    // The sliders' tracks line up at x 60 whatever their labels' widths.
    const struct { PanelControl *control; const char *label; } sliders[] = {
        {start, "Start"}, {width, "Width"}, {falloff, "Falloff"}};
    for (int i = 0; i < 3; ++i) {
        const int32_t labelWidth = ps.drawing ? ps.drawing->measureText(panel, sliders[i].label) : 0;
        place(sliders[i].control, 60 - labelWidth, 10 + 25 * i);
    }
    place(edgeSwatch, 255, 10);
    place(dissolve, 80, 430);
    place(copyButton, 10, 490);
    place(pasteButton, 55, 490);
    place(channelsButton, 250, 490);

    // Line roughness group, with the bitmap choice that is never offered.
    static const char *const kBitmapItems[] = {"None", nullptr};
    ControlDesc choice = plainDesc(VALUE_CHOICE);
    choice.u.choice.items = kBitmapItems;
    const ControlDesc boolean = plainDesc(VALUE_BOOLEAN);
    const ControlDesc vector = plainDesc(VALUE_VECTOR);
    const ControlDesc miniRange = rangeDesc(20);
    PanelControl *bitmapPopup = add(ps, panel, CONTROL_POPUP, choice, "Bitmap");
    PanelControl *lineRoughness = addEntry(kLineRoughnessEntry, CONTROL_BOOL, boolean, "Line Roughness");
    PanelControl *lineSize = addEntry(kLineSizeEntry, CONTROL_FVEC, vector, "Size");
    PanelControl *lineContrast = addEntry(kLineContrastEntry, CONTROL_MINI_SLIDER, miniRange, "Contrast");
    PanelControl *lineLevel = addEntry(kLineLevelEntry, CONTROL_MINI_SLIDER, miniRange, "Level");
    table.lineGroup = {3, {lineSize, lineContrast, lineLevel}};

    setInteger(bitmapPopup, CONTROL_TAG_VALUE, 0);
    ghost(bitmapPopup);
    initGroup(settings, table, kLineRoughnessEntry, settings.lineRoughness, table.lineGroup,
              {kLineSizeEntry, kLineContrastEntry, kLineLevelEntry});
    place(bitmapPopup, 160, 200);
    place(lineRoughness, 20, 200);
    place(lineSize, 20, 230);
    place(lineContrast, 20, 260);
    place(lineLevel, 180, 260);
    setHook(lineSize, checkSize, nullptr);
    setHook(lineRoughness, toggleGroup, &table.lineGroup);

    // Fall-off roughness group.
    PanelControl *fallRoughness = addEntry(kFallRoughnessEntry, CONTROL_BOOL, boolean, "Falloff Roughness");
    PanelControl *gradiate = addEntry(kGradiateEntry, CONTROL_BOOL, boolean, "Gradiate Roughness");
    PanelControl *fallSize = addEntry(kFallSizeEntry, CONTROL_FVEC, vector, "Size");
    PanelControl *fallContrast = addEntry(kFallContrastEntry, CONTROL_MINI_SLIDER, miniRange, "Contrast");
    PanelControl *fallLevel = addEntry(kFallLevelEntry, CONTROL_MINI_SLIDER, miniRange, "Level");
    table.fallGroup = {4, {gradiate, fallSize, fallContrast, fallLevel}};

    initGroup(settings, table, kFallRoughnessEntry, settings.fallRoughness, table.fallGroup,
              {kGradiateEntry, kFallSizeEntry, kFallContrastEntry, kFallLevelEntry});
    place(fallRoughness, 20, 325);
    place(gradiate, 160, 325);
    place(fallSize, 20, 355);
    place(fallContrast, 20, 385);
    place(fallLevel, 180, 385);

    // Hooks of the band sliders, the swatch, the channels button and the fall-off size.
    for (PanelControl *c : {start, width, falloff})
        setHook(c, refreshPanel, nullptr);
    setHook(edgeSwatch, pickEdgeColor, &settings);
    setHook(channelsButton, editChannels, &settings);
    setHook(fallSize, checkSize, nullptr);
    setHook(fallRoughness, toggleGroup, &table.fallGroup);

    ControlsScope scope(settings, table);
    setHook(copyButton, copyToSettings, &settings);
    setHook(pasteButton, pasteFromSettings, &settings);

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
