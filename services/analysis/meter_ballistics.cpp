#include "services/analysis/meter_ballistics.h"

#include "engine/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

namespace {

// `level` after falling for `seconds` of audio; silence under the floor.
double fallen(double level, double seconds) {
    if (seconds <= 0.0) return level;
    const double after =
        level * engine::dsp::db_to_gain(-MeterBallistics::kFallDbPerSecond * seconds);
    return after < MeterBallistics::kFloor ? 0.0 : after;
}

} // namespace

void MeterBallistics::take(double peak, std::size_t frames, double sampleRate) {
    if (!std::isfinite(peak) || peak < 0.0) peak = 0.0;
    const double seconds = sampleRate > 0.0 ? static_cast<double>(frames) / sampleRate : 0.0;
    level_ = std::max(peak, fallen(level_, seconds));
    if (level_ < kFloor) level_ = 0.0;

    // The mark stands still for its hold, then falls for what is left of `seconds`.
    if (peak >= hold_) {
        hold_ = peak;
        holdLeft_ = kHoldSeconds;
    } else {
        const double still = std::min(holdLeft_, seconds);
        holdLeft_ -= still;
        hold_ = fallen(hold_, seconds - still);
    }
    hold_ = std::max(hold_, level_);
}

void MeterBallistics::reset() {
    level_ = 0.0;
    hold_ = 0.0;
    holdLeft_ = 0.0;
}

} // namespace vireon::services
