#pragma once

#include "engine/dsp/dsp_math.h"

namespace vireon::services {

// The lowest level any reading reports.
inline constexpr double kSilenceDb = -120.0;

// A linear level in dB relative to full scale as the readings report it: never
// below -120 (anything at or under 1e-6, and anything that is not a number,
// reads -120).
inline double db_reading(double level) {
    return engine::dsp::gain_to_db(level, 1e-6);
}

} // namespace vireon::services
