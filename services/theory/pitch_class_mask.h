#pragma once

#include "services/theory/scales.h"

#include <cstdint>
#include <vector>

namespace vireon::services {

// Bit c set for the pitch class c = pitch_class(i + root) of every interval i
// below 12: sets of pitch classes compared with a few bit operations.
inline uint16_t pitch_class_mask(const std::vector<int>& intervals, int root) {
    uint16_t mask = 0;
    for (int i : intervals)
        if (i < 12) mask |= uint16_t(1u << pitch_class(i + root));
    return mask;
}

// The set moved up by `semitones` (0..11), wrapping at the octave.
inline uint16_t transpose_mask(uint16_t mask, int semitones) {
    return uint16_t(((mask << semitones) | (mask >> (12 - semitones))) & 0xfff);
}

} // namespace vireon::services
