#pragma once

#include <cstddef>
#include <vector>

namespace vireon::services {

struct SpectrumBand {
    double lowHz = 0.0;
    double highHz = 0.0;
    double db = -120.0;
};

// Peak-hold band levels of the first channel over at most 16 half-overlapping
// Hann windows from the start: a quick overview, not a whole-song average.
// Bands are logarithmic from 20 Hz to half the rate; a full-scale sine reads
// 0 dB in its band.
std::vector<SpectrumBand> analyse_spectrum(const std::vector<float>& samples, size_t frames,
                                           int channels, double sampleRate, int bands,
                                           size_t fftSize);

// How many frames from the start analyse_spectrum reads at most for this
// analysis frame: later samples do not change its bands.
size_t spectrum_reach(size_t fftSize);

} // namespace vireon::services
