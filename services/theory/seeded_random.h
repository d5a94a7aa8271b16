#pragma once

#include <cstdint>

namespace vireon::services {

// The theory tools' reproducible generator: a 32-bit linear congruential step
// from a state derived from the caller's seed (seed 0 has a fixed state of
// its own).
class SeededRandom {
public:
    explicit SeededRandom(uint32_t seed) : state_(seed == 0 ? 1234567u : 1u + seed * 2654435761u) {}

    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // A draw in [0, 1).
    double next_unit() { return next() / 4294967296.0; }

private:
    uint32_t state_;
};

} // namespace vireon::services
