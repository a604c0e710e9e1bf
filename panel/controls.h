// The open options panel's controls and the module-wide panel state its hooks share.
//
// Everything here is used on the host's interface thread only, from inside the "ShaderInterface"
// activation (the panel is modal), so nothing is locked.
#pragma once

#include <array>
#include <cstdint>

#include "core/settings.h"
#include "schema/settings_schema.h"
#include "host/module.h"
#include "host/panel.h"
#include "host/services.h"

namespace halorim {

// The controls that edit a setting, by their positions in the ControlTable: each setting's
// panel entry in the settings rows (schema/settings_schema.h).
inline constexpr int kStartEntry = panelEntryOf("start");
inline constexpr int kWidthEntry = panelEntryOf("width");
inline constexpr int kFalloffEntry = panelEntryOf("falloff");
inline constexpr int kDissolveEntry = panelEntryOf("dissolve");
inline constexpr int kLineRoughnessEntry = panelEntryOf("lineRoughness");
inline constexpr int kLineSizeEntry = panelEntryOf("lineSize");
inline constexpr int kLineContrastEntry = panelEntryOf("lineContrast");
inline constexpr int kLineLevelEntry = panelEntryOf("lineLevel");
inline constexpr int kFallRoughnessEntry = panelEntryOf("fallRoughness");
inline constexpr int kGradiateEntry = panelEntryOf("gradiate");
inline constexpr int kFallSizeEntry = panelEntryOf("fallSize");
inline constexpr int kFallContrastEntry = panelEntryOf("fallContrast");
inline constexpr int kFallLevelEntry = panelEntryOf("fallLevel");
inline constexpr int kTableEntries = panelEntryCount();

// The label of the control of table entry `e`, as the panel shows it.
constexpr const char *entryLabel(int e) { return kSettingRows[static_cast<size_t>(panelRowOf(e))].panelLabel; }
// What the control of table entry `e` shows for a setting of 1 (100 for a fraction, 200 for a Level).
constexpr double entryScale(int e) { return kSettingRows[static_cast<size_t>(panelRowOf(e))].panelScale; }

// The controls a roughness flag enables or ghosts; `count` of them are in use.
struct ControlGroup {
    int32_t count = 0;
    std::array<PanelControl *, 4> controls{};
};

// Lives in the activation call; the settings' `controls` points at it while the panel is open.
// The two groups live beside the entries so Paste reaches them through the settings too.
struct ControlTable {
    std::array<PanelControl *, kTableEntries> entries{};
    ControlGroup lineGroup; // lineSize, lineContrast, lineLevel
    ControlGroup fallGroup; // gradiate, fallSize, fallContrast, fallLevel
};

// Module-wide: the services the main panel was made with and its handle, null when closed.
struct PanelState {
    PanelServices *services = nullptr;
    PanelHandle mainPanel = nullptr;
    // The activation's lookup and messages, for hooks when the shader kept none (a host that
    // opens the options without ever activating the shader).
    HostGlobal global = nullptr;
    const MessageServices *messages = nullptr;
};
PanelState &panelState();

// A host service through the module-wide lookup (the activation's own when the shader was
// never activated), or null.
void *lookupService(const char *name);
// An informational message through the module-wide "Info Messages" (or the activation's).
void showPanelInfo(const char *line1, const char *line2);

// Setting → control value: × scale truncated toward zero, except that a setting equal as a single
// to the next step's single shows that step (settings from binary blocks are singles). A NaN
// shows as 0 and a value too big for an int32 is held at the int32 range, so a damaged setting
// cannot overflow the conversion.
int32_t toControl(double setting, double scale);

// The two holders that carry every value to and from the panel services.
int32_t getInteger(PanelControl *control);
void setInteger(PanelControl *control, int32_t tag, int32_t value);
std::array<double, 3> getVector(PanelControl *control);
void setVector(PanelControl *control, const std::array<double, 3> &v);
void setPointer(PanelControl *control, int32_t tag, void *data);
void setHook(PanelControl *control, ControlEventHook hook, void *data);

// The settings' value of table entry `e` written into its control, and read back.
void writeEntry(const RimSettings &settings, int e, PanelControl *control);
void readEntry(RimSettings &settings, int e, PanelControl *control);

// Ghosts or enables every control of a group.
void drawGroup(const ControlGroup &group, bool enabled);

} // namespace halorim
