#pragma once

#include <cmath>
#include <cstdint>

namespace vireon::engine {

// Nearest whole number, halves away from zero (frames from beats or ratios).
inline std::int64_t round_half_away(double v) {
    return static_cast<std::int64_t>(std::llround(v));
}

} // namespace vireon::engine
