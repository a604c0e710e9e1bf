// NoiseRandom: the generator every noise table is filled from.
//
//   NoiseRandom r(665);      seeds the 32-bit state with the given value.
//   r.seed(s);               reseeds.
//   r.draw();                state = state * 214013 + 2531011 (mod 2^32), returns bits 16..30 of
//                            the new state: a whole number 0..32767.
//   r.unit();                draw() / 32767.0, in [0, 1] with both ends reachable.
//
// The noise tables are defined by this exact sequence (seeded with 665 the first draws are 2210,
// 11985, 6128, 13756), so no library generator may stand in for it. Each table fill owns its
// generator; nothing here is shared between threads.
#pragma once

#include <cstdint>

namespace halorim {

class NoiseRandom {
public:
    static constexpr uint32_t kMaxDraw = 0x7FFF;

    explicit constexpr NoiseRandom(uint32_t seed) : state_(seed) {}

    constexpr void seed(uint32_t s) { state_ = s; }

    constexpr uint32_t draw() {
        // Unsigned arithmetic wraps modulo 2^32 by definition.
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & kMaxDraw;
    }

    constexpr double unit() { return static_cast<double>(draw()) / 32767.0; }

private:
    uint32_t state_;
};

} // namespace halorim
