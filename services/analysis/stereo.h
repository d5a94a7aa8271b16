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

// The same reading taken block by block: after the whole of the audio it
// equals analyse_stereo of those samples.
class StereoMeter {
public:
    explicit StereoMeter(int channels);
    // `frames` interleaved frames of the channel count given at construction.
    void add(const float* samples, size_t frames);
    StereoReading reading() const;

private:
    int channels_;
    size_t frames_ = 0;
    float peak_ = 0.0f;
    double ll_ = 0.0, rr_ = 0.0, lr_ = 0.0, mid_ = 0.0, side_ = 0.0;
};

} // namespace vireon::services
