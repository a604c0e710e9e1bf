// RimSettings: every setting of the edge shading of one surface.
//
// The host owns one instance per surface, between the create and destroy callbacks. Evaluation
// reads it, the settings block saves and loads it, and the options panel edits it in place.
//
// The fields that are settings appear twice below: declared, and listed in kSettingFields in
// the order of the settings block (schema/settings_schema.h). Copy, bounds, save and load walk
// that list, so a field in it is copied, bounded, saved and loaded with no further code.
//
// Copies: copy construction copies every field, `version` and `controls` included (the panel's
// snapshot); assignment and copySettings() copy the settings only, leaving the target's
// `version` and `controls` alone (the host's copy callback and the panel's Cancel).
//
// Derived constants: `derived` holds the values evaluation needs that depend on the settings
// alone, so that no sample recomputes them. updateDerived() computes them from the settings; it
// runs on construction, in copySettings() (so assignment too), in clampSettings() (so every
// load) and wherever the options panel writes a setting. Code that writes a setting field
// directly and then evaluates calls updateDerived() itself.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "schema/channels.h"
#include "schema/settings_schema.h"

namespace halorim {

struct ControlTable; // the open options panel's controls (panel/)

inline constexpr int32_t kSettingsVersion = kLayoutNumber;

// How a noise group turns an object position into lattice coordinates: P / size per axis, or,
// when every axis of the size is a power of two with a normal reciprocal, P * inverse. Both
// round the same real number, so the bits are the quotient's, for a multiplication's latency.
struct NoiseScale {
    bool exact = true; // inverse[i] is exactly 1 / size[i] for every axis
    std::array<double, 3> inverse{1.0, 1.0, 1.0};
};
NoiseScale noiseScaleOf(const std::array<double, 3> &size);

class RimSettings {
public:
    RimSettings() { updateDerived(); }
    RimSettings(const RimSettings &) = default;
    RimSettings &operator=(const RimSettings &source);
    virtual ~RimSettings() = default;

    // Copies every setting of `source`; `version` and `controls` stay.
    void copySettings(const RimSettings &source);

    // Brings the bounded settings into their ranges; a NaN becomes the lower bound.
    void clampSettings();

    // Recomputes `derived` from the settings.
    void updateDerived();

    bool channelOn(Channel c) const { return channels[static_cast<int>(c)] != 0; }

    // Declared in the order the settings record has always had.
    int32_t version = kSettingsVersion;
    ControlTable *controls = nullptr; // only while the options panel is open
    int32_t lineRoughness = 0;
    double fallLevel = 0.0;
    double fallContrast = 0.5;
    std::array<double, 3> fallSize{1.0, 1.0, 1.0};
    int32_t gradiate = 1;
    int32_t fallRoughness = 0;
    double lineLevel = 0.0;
    double lineContrast = 0.5;
    std::array<double, 3> lineSize{1.0, 1.0, 1.0};
    std::array<int32_t, kChannelCount> channels{1, 0, 0, 0, 0, 0, 0};
    double dissolve = 0.0;
    double falloff = 0.0;
    double width = 0.35;
    double start = 0.0;
    std::array<uint8_t, 3> edgeColor{0, 0, 0};

    // Computed by updateDerived(), read by evaluation; never saved.
    struct Derived {
        double keep = 1.0; // 1 - dissolve
        double inner = 0.35; // start + width: the band's upper limit
        double outer = 0.35; // inner + falloff: the fall-off zone's upper limit
        std::array<double, 3> edge{}; // edgeColor / 255
        double lineExponent = 1.0; // biasExponent(1 - lineContrast)
        double fallExponent = 1.0; // biasExponent(1 - fallContrast)
        NoiseScale lineScale; // noiseScaleOf(lineSize)
        NoiseScale fallScale; // noiseScaleOf(fallSize)
    };
    Derived derived;
};

// The record's field of each settings field, in block order: one entry per field of
// kSettingRows (a vector or the channel flags are one entry of several numbers).
inline constexpr auto kSettingFields = std::make_tuple(
    &RimSettings::version, &RimSettings::edgeColor, &RimSettings::start, &RimSettings::width, &RimSettings::falloff,
    &RimSettings::dissolve, &RimSettings::lineRoughness, &RimSettings::lineSize, &RimSettings::lineContrast,
    &RimSettings::lineLevel, &RimSettings::fallRoughness, &RimSettings::gradiate, &RimSettings::fallSize,
    &RimSettings::fallContrast, &RimSettings::fallLevel, &RimSettings::channels);

namespace settings_detail {

template <class T> struct Numbers {
    using Number = T;
    static constexpr int count = 1;
};
template <class T, std::size_t N> struct Numbers<std::array<T, N>> {
    using Number = T;
    static constexpr int count = static_cast<int>(N);
};
template <class M> struct MemberOf;
template <class T> struct MemberOf<T RimSettings::*> { using Type = T; };
template <class M> using FieldNumbers = Numbers<typename MemberOf<std::remove_cv_t<M>>::Type>;

// The type a kind of number is held in.
template <class T> constexpr bool holds(SettingKind kind) {
    switch (kind) {
    case SettingKind::Version:
    case SettingKind::Flag:
    case SettingKind::Switch: return std::is_same_v<T, int32_t>;
    case SettingKind::Byte: return std::is_same_v<T, uint8_t>;
    case SettingKind::Fraction:
    case SettingKind::Vector: return std::is_same_v<T, double>;
    }
    return false;
}

// Entry i of kSettingFields holds as many numbers as the rows of field i, of their kind.
template <std::size_t... I> constexpr bool fieldsMatchRows(std::index_sequence<I...>) {
    int row = 0;
    bool ok = sizeof...(I) == static_cast<std::size_t>(settingCount());
    (
        [&] {
            using F = FieldNumbers<std::tuple_element_t<I, std::remove_const_t<decltype(kSettingFields)>>>;
            ok = ok && row < kBlockNumbers && firstRowOf(row) == row && componentsOf(row) == F::count &&
                 holds<typename F::Number>(kSettingRows[static_cast<std::size_t>(row)].kind);
            row += F::count;
        }(),
        ...);
    return ok && row == kBlockNumbers;
}
inline constexpr auto kFieldIndices = std::make_index_sequence<std::tuple_size_v<decltype(kSettingFields)>>{};
static_assert(fieldsMatchRows(kFieldIndices),
              "kSettingFields must list the record's fields in the rows' order, each with their count and kind");

template <class Visit, std::size_t... I, class... Settings>
void visitRows(Visit &visit, std::index_sequence<I...>, Settings &...settings) {
    std::size_t row = 0;
    (
        [&] {
            constexpr auto member = std::get<I>(kSettingFields);
            if constexpr (FieldNumbers<decltype(member)>::count == 1) {
                visit(kSettingRows[row++], settings.*member...);
            } else {
                for (std::size_t k = 0; k < static_cast<std::size_t>(FieldNumbers<decltype(member)>::count); ++k)
                    visit(kSettingRows[row++], (settings.*member)[k]...);
            }
        }(),
        ...);
}

} // namespace settings_detail

// Calls visit(row, number...) for every number of the block in block order, with one `number`
// per settings record given: a reference to that record's int32_t, uint8_t or double of the row.
template <class Visit, class... Settings> void visitSettingRows(Visit &&visit, Settings &...settings) {
    settings_detail::visitRows(visit, settings_detail::kFieldIndices, settings...);
}

} // namespace halorim
