#pragma once

#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/analysis/stereo.h"

#include <cstddef>
#include <vector>

namespace vireon::services {

// The spectrum, loudness and stereo readings of a mix taken block by block as
// it is heard. After the whole mix they equal analyse_spectrum,
// measure_loudness and analyse_stereo of the same samples; only the spectrum's
// opening stretch is kept, the rest is measured and let go.
class MixMeter {
public:
    MixMeter(int channels, double sampleRate, size_t spectrumFrame);

    // `frames` interleaved frames of the channel count given at construction.
    void add(const float* samples, size_t frames);

    int channels() const { return channels_; }
    size_t frames() const { return loudness_.frames(); }
    std::vector<SpectrumBand> spectrum(int bands) const;
    LoudnessReading loudness() const { return loudness_.reading(); }
    StereoReading stereo() const { return stereo_.reading(); }

private:
    int channels_;
    double sampleRate_;
    size_t spectrumFrame_;
    size_t spectrumFrames_; // how much of the start the spectrum reads
    std::vector<float> opening_;
    LoudnessMeter loudness_;
    StereoMeter stereo_;
};

} // namespace vireon::services
