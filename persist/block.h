// The settings block: how one surface's settings travel in the host's scene files.
//
// A block is a sequence of numbers, each carried by one transfer of the host's stream: in the
// binary form (STREAM_BINARY) a 4-byte big-endian IEEE single, in the text form the " %f" text
// of the number with its NUL (schema/text_number.h). The current layout holds 28 numbers: the
// layout number 220, the edge colour, start, width, falloff, dissolve, the line roughness
// settings, the fall-off roughness settings and the seven channel flags. The old layout (layout
// numbers 1.20, 1.29 and 1.31) ends before the channel flags.
//
// Load absorbs bad input: a block whose layout number it does not know is left unread and the
// settings stay as they were; in a block it reads, integer fields take the number truncated toward
// zero (NaN as 0, saturated to 32 bits), colour components the lowest eight bits of that whole
// number (NaN and infinities as 0), and clampSettings() bounds the rest. A read that delivers
// nothing, or a text with no number, counts as 0.0. Neither load nor save changes `version` or
// `controls`, and neither throws.
#pragma once

#include "core/settings.h"
#include "host/shader.h"

namespace halorim {

// Writes the 28 numbers of the current layout.
void saveBlock(const RimSettings &settings, const SettingsStream &stream) noexcept;
// Reads a block of the current or the old layout; any other block is left unread.
void loadBlock(RimSettings &settings, const SettingsStream &stream) noexcept;

// Writes one number in the stream's form, by one transfer.
void writeValue(const SettingsStream &stream, double value) noexcept;
// Reads one number in the stream's form, by one transfer; the count the host returns is ignored.
double readValue(const SettingsStream &stream) noexcept;

} // namespace halorim
