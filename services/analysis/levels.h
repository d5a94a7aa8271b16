#pragma once

#include <algorithm>
#include <cmath>

namespace vireon::services {

// The lowest level any reading reports.
inline constexpr double kSilenceDb = -120.0;

// A linear level in dB relative to full scale, never below -120.
inline double level_db(double level) {
    if (!(level > 1e-12)) return kSilenceDb;
    return std::max(20.0 * std::log10(level), kSilenceDb);
}

} // namespace vireon::services
