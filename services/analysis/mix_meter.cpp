/*
 * Copies the start of the mix into a buffer until it holds the frames the spectrum needs, while
 * each accepted block also goes to the loudness and stereo meters. The spectrum is computed from
 * that buffer only when asked for.
 */
#include "services/analysis/mix_meter.h"

#include <algorithm>

namespace vireon::services {

MixMeter::MixMeter(int channels, double sampleRate, size_t spectrumFrame)
    : channels_(std::max(channels, 1)), sampleRate_(sampleRate), spectrumFrame_(spectrumFrame),
      spectrumFrames_(spectrum_reach(spectrumFrame)), loudness_(channels_, sampleRate),
      stereo_(channels_) {}

void MixMeter::add(const float* samples, size_t frames) {
    if (samples == nullptr || frames == 0) return;
    const auto stride = static_cast<size_t>(channels_);
    const size_t kept = opening_.size() / stride;
    if (kept < spectrumFrames_) {
        // Only what is still lacking is copied: with 4096 frames wanted and 4000 kept, a block of
        // 512 adds 96.
        const size_t take = std::min(frames, spectrumFrames_ - kept);
        opening_.insert(opening_.end(), samples, samples + take * stride);
    }
    loudness_.add(samples, frames);
    stereo_.add(samples, frames);
}

std::vector<SpectrumBand> MixMeter::spectrum(int bands) const {
    const size_t kept = opening_.size() / static_cast<size_t>(channels_);
    if (kept == 0) return {};
    return analyse_spectrum(opening_, kept, channels_, sampleRate_, bands, spectrumFrame_);
}

} // namespace vireon::services
