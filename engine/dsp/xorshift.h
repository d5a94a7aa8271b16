#pragma once

#include <cstdint>

namespace vireon::engine::dsp {

// 32-bit xorshift generator (shifts 13, 17, 5): cheap, repeatable noise.
struct Xorshift32 {
    uint32_t state = 2463534242u;

    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // One draw as a float in [-1, 1).
    float next_bipolar() { return static_cast<float>(next()) * 4.656612873077393e-10f - 1.0f; }
};

} // namespace vireon::engine::dsp
