#pragma once

#include <cstddef>
#include <vector>

namespace vireon::services {

struct StereoReading {
    double correlation = 1.0; // left against right, -1..1
    double midSideDb = 0.0;   // mid over side, never below 0; 120 when the side is silent
    double peakDb = -120.0;   // largest finite sample
    bool mono = false;
};

// Stereo image of interleaved samples from the first two channels; frames
// with a value that is not finite are left out.
StereoReading analyse_stereo(const std::vector<float>& samples, size_t frames, int channels);

} // namespace vireon::services
