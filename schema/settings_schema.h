// What the settings are: one row per number of the settings block, in block order. Everything
// that lists settings reads this table: the record's copy and bounds and the block's reader and
// writer (through the member table in core/settings.h), the panel's value mappings and its
// ControlTable positions, and on the host side the field names, labels, kinds and panel units.
//
// Data only, and it includes nothing but host/, so the module and the host side both read it
// without the host linking any module behaviour.
//
// A new setting is one row here and one field (with its member entry) in core/settings.h; the
// checks at the end of this file and in core/settings.h fail the build when the two disagree.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include "schema/channels.h"

namespace halorim {

// What a number of the block is, which decides how it is stored, bounded and shown.
enum class SettingKind {
    Version, // the layout number: written by save, never loaded into the record
    Byte, // a colour component, a whole number 0..255 (an unsigned byte in the record)
    Fraction, // a double in 0..1, bounded after every load
    Flag, // an integer 0 or 1, bounded after every load
    Switch, // an integer that is on when non-zero, kept as loaded (gradiate, channel flags)
    Vector, // a component of a noise size: any double (the panel refuses 0)
};

struct SettingRow {
    const char *name; // as the tool prints it and --set takes it: "lineSize.x"
    const char *setting; // the record's field it belongs to: "lineSize"
    SettingKind kind;
    double low, high; // the range the setting takes (what load bounds it to, for the bounded kinds)
    const char *label; // the user's name for it ("Line Contrast"), "" when the panel has none
    const char *panelLabel; // the panel control's own label ("Contrast"), "" when it has no control
    int panelScale; // the panel shows the setting × this: 100, 200 (the Levels), 1 (as it is)
    int panelEntry; // its control's position in the panel's ControlTable, or kNoPanelEntry
};

inline constexpr int kNoPanelEntry = -1;
inline constexpr double kAnyValue = std::numeric_limits<double>::infinity();

// The layout number a block of the current layout starts with (what save writes and what load
// takes as the current layout), and the old layouts' (× 100). Everything that spells the layout
// number reads kLayoutNumber.
inline constexpr int kLayoutNumber = 220;
inline constexpr double kCurrentLayout = kLayoutNumber;
inline constexpr int kOldLayouts[] = {120, 129, 131};

// Which layout a block's first number announces: the current one for the layout number exactly,
// an old one for an old layout number × 100 truncated (1.2, 1.29, 1.31 and what rounds down to
// them), anything else unrecognised (NaN, infinities and numbers past the int range too).
enum class BlockLayout { Current, Old, Unrecognised };
constexpr BlockLayout layoutOf(double first) noexcept {
    if (first == kCurrentLayout)
        return BlockLayout::Current;
    const double hundredfold = first * 100.0;
    if (!(hundredfold > -2147483649.0 && hundredfold < 2147483648.0)) // NaN too
        return BlockLayout::Unrecognised;
    const int truncated = static_cast<int>(hundredfold);
    for (int old : kOldLayouts)
        if (truncated == old)
            return BlockLayout::Old;
    return BlockLayout::Unrecognised;
}

// clang-format off
inline constexpr auto kSettingRows = std::to_array<SettingRow>({
    {"version",               "version",       SettingKind::Version,  kCurrentLayout, kCurrentLayout, "", "", 1, kNoPanelEntry},
    {"edgeColor.r",           "edgeColor",     SettingKind::Byte,     0, 255, "", "", 1, kNoPanelEntry},
    {"edgeColor.g",           "edgeColor",     SettingKind::Byte,     0, 255, "", "", 1, kNoPanelEntry},
    {"edgeColor.b",           "edgeColor",     SettingKind::Byte,     0, 255, "", "", 1, kNoPanelEntry},
    {"start",                 "start",         SettingKind::Fraction, 0, 1, "Start", "Start", 100, 0},
    {"width",                 "width",         SettingKind::Fraction, 0, 1, "Width", "Width", 100, 1},
    {"falloff",               "falloff",       SettingKind::Fraction, 0, 1, "Falloff", "Falloff", 100, 2},
    {"dissolve",              "dissolve",      SettingKind::Fraction, 0, 1, "Dissolve", "Dissolve", 100, 3},
    {"lineRoughness",         "lineRoughness", SettingKind::Flag,     0, 1, "Line Roughness", "Line Roughness", 1, 4},
    {"lineSize.x",            "lineSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Line Size", "Size", 1, 5},
    {"lineSize.y",            "lineSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Line Size", "Size", 1, 5},
    {"lineSize.z",            "lineSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Line Size", "Size", 1, 5},
    {"lineContrast",          "lineContrast",  SettingKind::Fraction, 0, 1, "Line Contrast", "Contrast", 100, 6},
    {"lineLevel",             "lineLevel",     SettingKind::Fraction, 0, 1, "Line Level", "Level", 200, 7},
    {"fallRoughness",         "fallRoughness", SettingKind::Flag,     0, 1, "Falloff Roughness", "Falloff Roughness", 1, 8},
    {"gradiate",              "gradiate",      SettingKind::Switch,   0, 1, "Gradiate Roughness", "Gradiate Roughness", 1, 9},
    {"fallSize.x",            "fallSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Falloff Size", "Size", 1, 10},
    {"fallSize.y",            "fallSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Falloff Size", "Size", 1, 10},
    {"fallSize.z",            "fallSize",      SettingKind::Vector,   -kAnyValue, kAnyValue, "Falloff Size", "Size", 1, 10},
    {"fallContrast",          "fallContrast",  SettingKind::Fraction, 0, 1, "Falloff Contrast", "Contrast", 100, 11},
    {"fallLevel",             "fallLevel",     SettingKind::Fraction, 0, 1, "Falloff Level", "Level", 200, 12},
    {"channels.Color",        "channels",      SettingKind::Switch,   0, 1, "Color", "", 1, kNoPanelEntry},
    {"channels.Diffuse",      "channels",      SettingKind::Switch,   0, 1, "Diffuse", "", 1, kNoPanelEntry},
    {"channels.Luminosity",   "channels",      SettingKind::Switch,   0, 1, "Luminosity", "", 1, kNoPanelEntry},
    {"channels.Specularity",  "channels",      SettingKind::Switch,   0, 1, "Specularity", "", 1, kNoPanelEntry},
    {"channels.Roughness",    "channels",      SettingKind::Switch,   0, 1, "Roughness", "", 1, kNoPanelEntry},
    {"channels.Reflectivity", "channels",      SettingKind::Switch,   0, 1, "Reflectivity", "", 1, kNoPanelEntry},
    {"channels.Transparency", "channels",      SettingKind::Switch,   0, 1, "Transparency", "", 1, kNoPanelEntry},
});
// clang-format on

inline constexpr int kBlockNumbers = static_cast<int>(kSettingRows.size());
// The old layout is the current one's first 21 numbers: it ends before the channel flags.
inline constexpr int kOldBlockNumbers = 21;

namespace schema_detail {
constexpr bool same(const char *a, const char *b) { return std::string_view(a) == std::string_view(b); }
} // namespace schema_detail

// The row of a field name, or -1. Used as a constant (rowOf("lineSize.x")) it is checked when
// compiled: a name no row has fails the build.
constexpr int rowOf(std::string_view name) {
    for (int i = 0; i < kBlockNumbers; ++i)
        if (name == kSettingRows[static_cast<std::size_t>(i)].name)
            return i;
    return -1;
}
template <std::size_t N> consteval int row(const char (&name)[N]) {
    const int r = rowOf(name);
    if (r < 0)
        throw "no settings row of that name";
    return r;
}

// The first row of the field a row belongs to, and how many numbers that field holds.
constexpr int firstRowOf(int r) {
    while (r > 0 && schema_detail::same(kSettingRows[static_cast<std::size_t>(r - 1)].setting,
                                        kSettingRows[static_cast<std::size_t>(r)].setting))
        --r;
    return r;
}
constexpr int componentsOf(int r) {
    const int first = firstRowOf(r);
    int n = 1;
    while (first + n < kBlockNumbers && schema_detail::same(kSettingRows[static_cast<std::size_t>(first + n)].setting,
                                                            kSettingRows[static_cast<std::size_t>(first)].setting))
        ++n;
    return n;
}

// The number of distinct fields, each of whose numbers follow one another.
constexpr int settingCount() {
    int n = 0;
    for (int r = 0; r < kBlockNumbers; ++r)
        n += firstRowOf(r) == r ? 1 : 0;
    return n;
}

// The ControlTable: one control per panel entry, in entry order.
constexpr int panelEntryCount() {
    int n = 0;
    for (const SettingRow &r : kSettingRows)
        n = r.panelEntry + 1 > n ? r.panelEntry + 1 : n;
    return n;
}
// The first row a panel entry edits (a vector's control edits its field's three rows).
constexpr int panelRowOf(int entry) {
    for (int r = 0; r < kBlockNumbers; ++r)
        if (kSettingRows[static_cast<std::size_t>(r)].panelEntry == entry)
            return r;
    return -1;
}
// A field's panel entry, by field name, checked when compiled.
template <std::size_t N> consteval int panelEntryOf(const char (&setting)[N]) {
    for (const SettingRow &r : kSettingRows)
        if (std::string_view(setting) == r.setting && r.panelEntry != kNoPanelEntry)
            return r.panelEntry;
    throw "no panel control edits that setting";
}

namespace schema_detail {

constexpr bool wellFormed() {
    if (kSettingRows[0].kind != SettingKind::Version || kSettingRows[0].low != kCurrentLayout)
        return false;
    for (int r = 0; r < kBlockNumbers; ++r) {
        const SettingRow &row = kSettingRows[static_cast<std::size_t>(r)];
        if (rowOf(row.name) != r) // names are unique
            return false;
        // A field's numbers follow one another: its name appears in no later run of rows.
        if (firstRowOf(r) == r)
            for (int later = r + componentsOf(r); later < kBlockNumbers; ++later)
                if (same(kSettingRows[static_cast<std::size_t>(later)].setting, row.setting))
                    return false;
        // The numbers of one field share a kind and a panel entry.
        const SettingRow &head = kSettingRows[static_cast<std::size_t>(firstRowOf(r))];
        if (head.kind != row.kind || head.panelEntry != row.panelEntry)
            return false;
        // A scale belongs to a fraction on the panel; a panel entry to a control with a label.
        if (row.panelScale != 1 && (row.kind != SettingKind::Fraction || row.panelEntry == kNoPanelEntry))
            return false;
        if ((row.panelEntry == kNoPanelEntry) != (*row.panelLabel == '\0'))
            return false;
    }
    // Panel entries are 0..n-1, each one field's.
    for (int e = 0; e < panelEntryCount(); ++e) {
        const int first = panelRowOf(e);
        if (first < 0 || firstRowOf(first) != first)
            return false;
        for (int r = first + componentsOf(first); r < kBlockNumbers; ++r)
            if (kSettingRows[static_cast<std::size_t>(r)].panelEntry == e)
                return false;
    }
    return true;
}
static_assert(wellFormed(), "kSettingRows: unique names, a field's numbers together, panel entries 0..n-1");

// The channel flags follow Channel order, each named and labelled as its channel's row.
constexpr bool channelsInOrder() {
    const int first = rowOf("channels.Color");
    if (first < 0 || componentsOf(first) != kChannelCount)
        return false;
    for (int c = 0; c < kChannelCount; ++c) {
        const SettingRow &row = kSettingRows[static_cast<std::size_t>(first + c)];
        const std::string_view name = row.name, label = kChannels[static_cast<std::size_t>(c)].label;
        if (name.substr(0, 9) != "channels." || name.substr(9) != label || label != row.label)
            return false;
    }
    return true;
}
static_assert(channelsInOrder(), "the channel rows follow kChannels");
static_assert(rowOf("fallLevel") == kOldBlockNumbers - 1, "the old layout ends with the fall-off roughness");

} // namespace schema_detail

} // namespace halorim
