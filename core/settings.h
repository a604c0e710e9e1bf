// RimSettings: every setting of the edge shading of one surface.
//
// The host owns one instance per surface, between the create and destroy callbacks. Evaluation
// reads it, the settings block saves and loads it, and the options panel edits it in place.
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

#include "core/channels.h"

namespace halorim {

struct ControlTable; // the open options panel's controls (panel/)

inline constexpr int32_t kSettingsVersion = 220;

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
        double keep = 1.0;                  // 1 - dissolve
        double inner = 0.35;                // start + width: the band's upper limit
        double outer = 0.35;                // inner + falloff: the fall-off zone's upper limit
        std::array<double, 3> edge{};       // edgeColor / 255
        double lineExponent = 1.0;          // biasExponent(1 - lineContrast)
        double fallExponent = 1.0;          // biasExponent(1 - fallContrast)
    };
    Derived derived;
};

} // namespace halorim
