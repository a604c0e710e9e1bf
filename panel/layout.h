// The main options panel's layout in one place: its size, every control in creation order with
// the setting it edits (a setting's control takes its label from the setting's row), where it
// sits and the hook it gets, and the frames the draw hook puts
// round the groups. interfaceActivate builds the panel from it; drawPreview takes its
// rectangles from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/panel.h"
#include "panel/controls.h"
#include "panel/hooks.h"

namespace halorim {

inline constexpr int32_t kPanelWidth = 340;
inline constexpr int32_t kPanelHeight = 550;

// The panel is built a section at a time: each section's controls are added, given their
// values and placed before the next section's controls are added.
enum class Section { Band, LineRoughness, FallRoughness };

// What a control's hook gets as client data.
enum class HookData {
    Null,
    Settings, // the settings being edited
    SettingsAndTable, // the settings, given once their `controls` points at the table
    LineGroup, // the ControlTable's lineGroup
    FallGroup, // the ControlTable's fallGroup
};

inline constexpr int kNoEntry = -1;

struct ControlLayout {
    int entry; // the TableEntry of the setting it edits, or kNoEntry
    const char *type; // CONTROL_SLIDER ...
    const char *label;
    ControlDesc desc;
    int32_t x, y; // panel pixels; with `trackAtX` the track starts at x, and the label's
    bool trackAtX; //   measured width goes to the left of it
    ControlEventHook hook; // null: no hook and no client data
    HookData data;
    Section section;
    bool grouped; // in its section's ControlGroup: ghosted while the roughness flag is off
};

namespace layout {

inline constexpr const char *const kBitmapItems[] = {"None", nullptr};

constexpr ControlDesc range(int32_t width) { return {VALUE_RANGE, {.range = {width, 0, 100}}}; }
constexpr ControlDesc plain(ValueKind kind) { return {kind, {}}; }
inline constexpr ControlDesc kSwatchArea = {VALUE_AREA, {.area = {40, 65}}};
inline constexpr ControlDesc kBitmapChoice = {VALUE_CHOICE, {.choice = {kBitmapItems}}};

inline constexpr Section kBand = Section::Band;
inline constexpr Section kLine = Section::LineRoughness;
inline constexpr Section kFall = Section::FallRoughness;
inline constexpr HookData kNull = HookData::Null;

} // namespace layout

// clang-format off
inline constexpr std::array<ControlLayout, 18> kControls = {{
    {kStartEntry, CONTROL_SLIDER, entryLabel(kStartEntry), layout::range(130), 60, 10, true, refreshPanel, layout::kNull, layout::kBand, false},
    {kWidthEntry, CONTROL_SLIDER, entryLabel(kWidthEntry), layout::range(130), 60, 35, true, refreshPanel, layout::kNull, layout::kBand, false},
    {kFalloffEntry, CONTROL_SLIDER, entryLabel(kFalloffEntry), layout::range(130), 60, 60, true, refreshPanel, layout::kNull, layout::kBand, false},
    {kNoEntry, CONTROL_AREA, "", layout::kSwatchArea, 255, 10, false, pickEdgeColor, HookData::Settings, layout::kBand, false},
    {kDissolveEntry, CONTROL_MINI_SLIDER, entryLabel(kDissolveEntry), layout::range(30), 80, 430, false, nullptr, layout::kNull, layout::kBand, false},
    {kNoEntry, CONTROL_BUTTON, "Copy", layout::plain(VALUE_INTEGER), 10, 490, false, copyToSettings, HookData::SettingsAndTable, layout::kBand, false},
    {kNoEntry, CONTROL_BUTTON, "Paste", layout::plain(VALUE_INTEGER), 55, 490, false, pasteFromSettings, HookData::SettingsAndTable, layout::kBand, false},
    {kNoEntry, CONTROL_BUTTON, "Channels", layout::plain(VALUE_INTEGER), 250, 490, false, editChannels, HookData::Settings, layout::kBand, false},
    {kNoEntry, CONTROL_POPUP, "Bitmap", layout::kBitmapChoice, 160, 200, false, nullptr, layout::kNull, layout::kLine, false},
    {kLineRoughnessEntry, CONTROL_BOOL, entryLabel(kLineRoughnessEntry), layout::plain(VALUE_BOOLEAN), 20, 200, false, toggleGroup, HookData::LineGroup, layout::kLine, false},
    {kLineSizeEntry, CONTROL_FVEC, entryLabel(kLineSizeEntry), layout::plain(VALUE_VECTOR), 20, 230, false, checkSize, layout::kNull, layout::kLine, true},
    {kLineContrastEntry, CONTROL_MINI_SLIDER, entryLabel(kLineContrastEntry), layout::range(20), 20, 260, false, nullptr, layout::kNull, layout::kLine, true},
    {kLineLevelEntry, CONTROL_MINI_SLIDER, entryLabel(kLineLevelEntry), layout::range(20), 180, 260, false, nullptr, layout::kNull, layout::kLine, true},
    {kFallRoughnessEntry, CONTROL_BOOL, entryLabel(kFallRoughnessEntry), layout::plain(VALUE_BOOLEAN), 20, 325, false, toggleGroup, HookData::FallGroup, layout::kFall, false},
    {kGradiateEntry, CONTROL_BOOL, entryLabel(kGradiateEntry), layout::plain(VALUE_BOOLEAN), 160, 325, false, nullptr, layout::kNull, layout::kFall, true},
    {kFallSizeEntry, CONTROL_FVEC, entryLabel(kFallSizeEntry), layout::plain(VALUE_VECTOR), 20, 355, false, checkSize, layout::kNull, layout::kFall, true},
    {kFallContrastEntry, CONTROL_MINI_SLIDER, entryLabel(kFallContrastEntry), layout::range(20), 20, 385, false, nullptr, layout::kNull, layout::kFall, true},
    {kFallLevelEntry, CONTROL_MINI_SLIDER, entryLabel(kFallLevelEntry), layout::range(20), 180, 385, false, nullptr, layout::kNull, layout::kFall, true},
}};
// clang-format on

// Each setting's control appears once, so the ControlTable fills as the controls are added.
constexpr bool everyEntryOnce() {
    for (int e = 0; e < kTableEntries; ++e) {
        int seen = 0;
        for (const ControlLayout &c : kControls)
            seen += c.entry == e ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert(everyEntryOnce());

// A section's group fits a ControlGroup.
constexpr bool groupsFit() {
    for (Section s : {Section::Band, Section::LineRoughness, Section::FallRoughness}) {
        size_t n = 0;
        for (const ControlLayout &c : kControls)
            n += c.section == s && c.grouped ? 1 : 0;
        if (n > ControlGroup{}.controls.size())
            return false;
    }
    return true;
}
static_assert(groupsFit());

// Controls the activation and the draw hook pick out by their position in kControls.
inline constexpr size_t kSwatchControl = 3; // the edge colour swatch
inline constexpr size_t kBitmapControl = 8; // the bitmap choice: "None", ghosted for good
static_assert(std::string_view(kControls[kSwatchControl].type) == CONTROL_AREA);
static_assert(std::string_view(kControls[kBitmapControl].type) == CONTROL_POPUP);

struct Rect {
    int32_t x, y, w, h;
};

// The frames round the band sliders and swatch, the line roughness group (with the bitmap
// choice) and the fall-off roughness group.
inline constexpr std::array<Rect, 3> kFrames = {{{10, 5, 320, 85}, {10, 195, 320, 100}, {10, 320, 320, 100}}};

// The edge colour's fill: the swatch's area, 13 right of and 6 below the swatch control's place.
inline constexpr Rect kSwatchFill = {kControls[kSwatchControl].x + 13, kControls[kSwatchControl].y + 6,
                                     kControls[kSwatchControl].desc.u.area.width,
                                     kControls[kSwatchControl].desc.u.area.height};

} // namespace halorim
