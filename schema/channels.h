// The surface channels, one row each in Channel order, with everything the module ties to a
// channel: the bit the flags callback reports, the sample field evaluation blends, and the label
// of its flag in the channels sub-panel. The settings' `channels` and the settings block's
// channel flags keep the same order.
#pragma once

#include <array>
#include <cstdint>

#include "host/shader.h"

namespace halorim {

enum class Channel : int32_t {
    Color = 0,
    Diffuse,
    Luminosity,
    Specularity,
    Roughness,
    Reflectivity,
    Transparency,
};
inline constexpr int kChannelCount = 7;

struct ChannelRow {
    Channel channel;
    ChannelFlags flag;
    // The scalar field the edge blends into; null for Color, whose three components it blends.
    double ShadingSample::*field;
    const char *label;
};

inline constexpr std::array<ChannelRow, kChannelCount> kChannels = {{
    {Channel::Color, SHADE_COLOR, nullptr, "Color"},
    {Channel::Diffuse, SHADE_DIFFUSE, &ShadingSample::diffuse, "Diffuse"},
    {Channel::Luminosity, SHADE_LUMINOUS, &ShadingSample::luminous, "Luminosity"},
    {Channel::Specularity, SHADE_SPECULAR, &ShadingSample::specular, "Specularity"},
    {Channel::Roughness, SHADE_ROUGHNESS, &ShadingSample::roughness, "Roughness"},
    {Channel::Reflectivity, SHADE_MIRROR, &ShadingSample::mirror, "Reflectivity"},
    {Channel::Transparency, SHADE_TRANSPARENCY, &ShadingSample::transparency, "Transparency"},
}};

constexpr bool channelRowsInOrder() {
    for (int i = 0; i < kChannelCount; ++i)
        if (static_cast<int>(kChannels[static_cast<size_t>(i)].channel) != i)
            return false;
    return true;
}
static_assert(channelRowsInOrder(), "kChannels is indexed by Channel");

// Each channel reports its own bit of the host's ChannelFlags and blends its own sample field.
constexpr bool channelsDistinct() {
    for (size_t i = 0; i < kChannels.size(); ++i) {
        const ChannelFlags f = kChannels[i].flag;
        if (f == 0 || (f & (f - 1)) != 0)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (kChannels[j].flag == f || (kChannels[i].field && kChannels[j].field == kChannels[i].field))
                return false;
    }
    return true;
}
static_assert(channelsDistinct(), "one ChannelFlags bit and one ShadingSample field per channel");

// The scalar channels' sample fields in the order the host's record declares them, for a host
// that fills or compares a sample field by field in its own order.
using SampleField = double ShadingSample::*;
constexpr std::array<SampleField, kChannelCount - 1> scalarFieldsInSampleOrder() {
    std::array<SampleField, kChannelCount - 1> fields{};
    size_t n = 0;
    for (const ChannelRow &c : kChannels)
        if (c.field)
            fields[n++] = c.field;
    constexpr ShadingSample probe{};
    for (size_t i = 1; i < fields.size(); ++i) // insertion sort by place in the record
        for (size_t j = i; j > 0 && &(probe.*fields[j]) < &(probe.*fields[j - 1]); --j) {
            const SampleField t = fields[j];
            fields[j] = fields[j - 1];
            fields[j - 1] = t;
        }
    return fields;
}
inline constexpr std::array<SampleField, kChannelCount - 1> kScalarSampleFields = scalarFieldsInSampleOrder();
static_assert(kScalarSampleFields[0] == &ShadingSample::luminous &&
              kScalarSampleFields[5] == &ShadingSample::roughness);

} // namespace halorim
