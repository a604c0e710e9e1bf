// The options panel's hooks. The panel services call each event hook with the control that
// fired and that control's client data, and the draw hook with the panel and its client data,
// while the main panel is open.
#pragma once

#include "host/panel.h"

namespace halorim {

// Band sliders: repaint the whole panel so the band diagram follows them.
void HALORIM_ABI refreshPanel(PanelControl *control, void *unused);
// Size vectors: every zero component is reported and replaced by 1.0.
void HALORIM_ABI checkSize(PanelControl *control, void *unused);
// Roughness flags (client data: their ControlGroup): ghost the group when off, enable when on.
void HALORIM_ABI toggleGroup(PanelControl *control, void *group);
// Copy (client data: the settings): the panel's current values into the settings, at once.
void HALORIM_ABI copyToSettings(PanelControl *control, void *settings);
// Paste (client data: the settings): the settings' values back into the panel.
void HALORIM_ABI pasteFromSettings(PanelControl *control, void *settings);
// Channels (client data: the settings): the sub-panel of the seven channel flags.
void HALORIM_ABI editChannels(PanelControl *control, void *settings);
// Edge swatch (client data: the settings): the colour dialog for the edge colour.
void HALORIM_ABI pickEdgeColor(PanelControl *control, void *settings);
// Draw hook (client data: the PanelServices, whose clientData is the settings).
void HALORIM_ABI drawPreview(PanelHandle panel, void *services);

// The colour dialog's custom colours, shared by every opening until the module is unloaded.
uint32_t *customColors();

} // namespace halorim
