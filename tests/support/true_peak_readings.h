#pragma once

// libebur128's reading of a true peak beside the reference meter's, for tests
// of what leaves the master limiter. Programs that include this link libebur128.

#include "tests/support/reference_true_peak.h"

#include <ebur128.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace vireon::testing {

// libebur128's true peak of interleaved samples over all channels, in dBTP.
inline double ebur128_true_peak_db(const std::vector<float>& samples, int channels, double rate) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                     EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    if (!state) return 1000.0;
    if (ebur128_add_frames_float(state.get(), samples.data(),
                                 samples.size() / static_cast<std::size_t>(channels)) !=
        EBUR128_SUCCESS)
        return 1000.0;
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(state.get(), static_cast<unsigned>(c), &p);
        peak = std::max(peak, p);
    }
    return peak_to_db(peak);
}

} // namespace vireon::testing
