#pragma once

#include "engine/dsp/dsp_math.h"

#include <cmath>

namespace vireon::engine::dsp {

// LFO phase in radians, 0 <= phase < 2 pi.
struct RadianPhase {
    float value = 0.0f;

    void reset() { value = 0.0f; }
    void advance(float increment) {
        value += increment;
        if (value >= kTwoPiF) {
            value -= kTwoPiF;
            if (value >= kTwoPiF) value = std::fmod(value, kTwoPiF);
        }
    }
};

// sin and cos of a phase that advances by a fixed increment per frame, by
// rotation in double precision. Start it from the authoritative phase once per
// block, so rounding never accumulates beyond a block.
struct Rotor {
    double c = 1.0, s = 0.0, stepC = 1.0, stepS = 0.0;

    void start(double phase, double increment) {
        c = std::cos(phase), s = std::sin(phase);
        stepC = std::cos(increment), stepS = std::sin(increment);
    }
    void advance() {
        const double next = c * stepC - s * stepS;
        s = s * stepC + c * stepS;
        c = next;
    }
};

// LFO phase as a count of cycles read through its fractional part. Double
// precision keeps small increments moving for hours; the count is bounded at
// one million cycles.
struct CyclePhase {
    double cycles = 0.0;

    void reset() { cycles = 0.0; }
    double fraction() const { return cycles - std::floor(cycles); }
    void advance(double increment) {
        cycles += increment;
        if (cycles > 1.0e6) cycles -= 1.0e6;
    }
};

// Triangle of the same phase as the sine whose value is s.
inline float triangle_from_sine(float s) {
    return 2.0f * std::asin(s) / kPiF;
}

} // namespace vireon::engine::dsp
