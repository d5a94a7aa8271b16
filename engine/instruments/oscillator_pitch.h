#pragma once

#include <algorithm>
#include <cmath>

namespace vireon::engine {

// Middle C, the pitch 0.0 of the modular control signals.
inline constexpr double kMiddleCHz = 261.6255653005986;

// The frequency of a pitch in octaves from middle C, limited to 0.01 Hz ..
// 0.45 of the rate.
inline double oscillator_frequency(double octaves, double sampleRate) {
    return std::clamp(kMiddleCHz * std::exp2(octaves), 0.01, 0.45 * sampleRate);
}

// Phase in cycles, 0 <= phase < 1. A phase that a non-finite input spoiled
// starts again from 0, so the oscillator recovers with its input.
inline void advance_phase(double& phase, double increment) {
    phase += increment;
    if (phase >= 1.0)
        phase -= std::floor(phase);
    else if (!(phase >= 0.0))
        phase = 0.0;
}

} // namespace vireon::engine
