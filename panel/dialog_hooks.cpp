// Hooks that edit settings no main-panel control shows: the channel flags in a sub-panel and the
// edge colour in the colour dialog. Both write into the settings at once; the main panel's
// Cancel undoes them through its snapshot.
#include "schema/channels.h"
#include "core/settings.h"
#include "core/version.h"
#include "host/color_dialog.h"
#include "host/services.h"
#include "panel/color_chooser.h"
#include "panel/controls.h"
#include "panel/hooks.h"

namespace halorim {

namespace {

uint32_t gCustomColors[COLOR_DIALOG_CUSTOM_COLORS] = {};

} // namespace

uint32_t *customColors() { return gCustomColors; }

void HALORIM_ABI editChannels(PanelControl *, void *data) {
    auto *settings = static_cast<RimSettings *>(data);
    auto *ps = static_cast<PanelServices *>(lookupService(PANEL_SERVICES_NAME));
    if (!settings || !ps)
        return;
    PanelHandle panel = ps->panelCreate(HALORIM_NAMED " b" HALORIM_BUILD_NUMBER, ps);
    if (!panel)
        return;

    ControlDesc boolean{};
    boolean.kind = VALUE_BOOLEAN;
    PanelControl *flags[kChannelCount];
    for (int c = 0; c < kChannelCount; ++c)
        flags[c] = ps->controlAdd(panel, CONTROL_BOOL, &boolean, kChannels[static_cast<size_t>(c)].label);
    for (int c = 0; c < kChannelCount; ++c)
        setInteger(flags[c], CONTROL_TAG_VALUE, settings->channels[static_cast<size_t>(c)]);

    int32_t w = 200, h = 260;
    ps->panelSet(panel, PANEL_TAG_WIDTH, &w);
    ps->panelSet(panel, PANEL_TAG_HEIGHT, &h);
    if (ps->panelOpen(panel, PANEL_OPEN_FLAGS) != 0)
        for (int c = 0; c < kChannelCount; ++c)
            settings->channels[static_cast<size_t>(c)] = getInteger(flags[c]);
    ps->panelDestroy(panel);
}

void HALORIM_ABI pickEdgeColor(PanelControl *, void *data) {
    auto *settings = static_cast<RimSettings *>(data);
    if (!settings)
        return;
    // Without the host's display info the dialog still opens, just owned by no window.
    auto *display = static_cast<const HostDisplayInfo *>(lookupService(HOST_SERVICE_DISPLAY_INFO));

    ColorDialogRecord record{};
    record.structSize = sizeof(ColorDialogRecord);
    record.ownerWindow = display ? display->window : nullptr;
    record.instance = nullptr;
    const auto &rgb = settings->edgeColor;
    record.rgbResult = uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
    record.customColors = gCustomColors;
    record.flags = COLOR_DIALOG_RGBINIT | COLOR_DIALOG_FULLOPEN;

    // Only exactly 1 is OK: a failing dialog may return other values that are true in C.
    if (runColorDialog(record) != COLOR_DIALOG_OK)
        return;
    settings->edgeColor = {static_cast<uint8_t>(record.rgbResult & 0xFF),
                           static_cast<uint8_t>(record.rgbResult >> 8 & 0xFF),
                           static_cast<uint8_t>(record.rgbResult >> 16 & 0xFF)};
    settings->updateDerived();
}

} // namespace halorim
