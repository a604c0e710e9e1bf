// Hooks that act on the main panel itself: repaint, size check, roughness groups, Copy, Paste.
#include "core/settings.h"
#include "panel/controls.h"
#include "panel/hooks.h"

namespace halorim {

void HALORIM_ABI refreshPanel(PanelControl *, void *) {
    const PanelState &state = panelState();
    if (state.services && state.mainPanel)
        state.services->panelRedraw(state.mainPanel, PANEL_REDRAW_ALL);
}

void HALORIM_ABI checkSize(PanelControl *control, void *) {
    if (!control)
        return;
    std::array<double, 3> v = getVector(control);
    for (double &component : v) {
        if (component != 0.0) // -0.0 compares equal to 0.0 too
            continue;
        showPanelInfo("Error! Size value cannot equal 0.", "Size has been reset to 1.0");
        component = 1.0;
        setVector(control, v);
    }
}

void HALORIM_ABI toggleGroup(PanelControl *control, void *group) {
    if (!control || !group)
        return;
    drawGroup(*static_cast<const ControlGroup *>(group), getInteger(control) != 0);
}

void HALORIM_ABI copyToSettings(PanelControl *, void *data) {
    auto *settings = static_cast<RimSettings *>(data);
    if (!settings || !settings->controls)
        return;
    for (int e = 0; e < kTableEntries; ++e)
        readEntry(*settings, e, settings->controls->entries[static_cast<size_t>(e)]);
}

void HALORIM_ABI pasteFromSettings(PanelControl *, void *data) {
    auto *settings = static_cast<RimSettings *>(data);
    if (!settings || !settings->controls)
        return;
    const ControlTable &table = *settings->controls;
    for (int e = 0; e < kTableEntries; ++e)
        writeEntry(*settings, e, table.entries[static_cast<size_t>(e)]);
    // The groups follow the settings' own flags, whatever the flag controls showed before.
    drawGroup(table.lineGroup, settings->lineRoughness != 0);
    drawGroup(table.fallGroup, settings->fallRoughness != 0);
}

} // namespace halorim
