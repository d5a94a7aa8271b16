/*
 * Derives the peak, the correlation and the mid/side balance of interleaved audio from running
 * sums. StereoMeter::add only accumulates and StereoMeter::reading leaves the sums alone, so a
 * reading can be taken between blocks. analyse_stereo runs one meter over a whole buffer. Channels
 * beyond the second count towards the peak only.
 */
#include "services/analysis/stereo.h"

#include "services/analysis/levels.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

StereoMeter::StereoMeter(int channels) : channels_(std::max(channels, 1)) {}

void StereoMeter::add(const float* samples, size_t frames) {
    if (samples == nullptr || frames == 0) return;
    const size_t stride = static_cast<size_t>(channels_);
    const size_t count = frames * stride;
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite(samples[i])) peak_ = std::max(peak_, std::fabs(samples[i]));
    frames_ += frames;
    // Mono has no second sample, so the loop below would read the next frame as the right channel
    // and run past the end.
    if (channels_ == 1) return;
    for (size_t f = 0; f < frames; ++f) {
        const double l = samples[f * stride], r = samples[f * stride + 1];
        // One NaN or infinity would stay in the sums for good.
        if (!std::isfinite(l) || !std::isfinite(r)) continue;
        ll_ += l * l;
        rr_ += r * r;
        lr_ += l * r;
        mid_ += 0.25 * (l + r) * (l + r);
        side_ += 0.25 * (l - r) * (l - r);
    }
}

StereoReading StereoMeter::reading() const {
    StereoReading out;
    if (frames_ == 0) return out;
    out.peakDb = db_reading(peak_);
    if (channels_ == 1) {
        out.mono = true;
        return out;
    }
    // The product is zero when either channel is silent, and the division below would then have no
    // meaning.
    const double norm = std::sqrt(ll_ * rr_);
    if (!(norm > 1e-12)) {
        out.correlation = 0.0;
        return out;
    }
    // Rounding can push the quotient slightly outside the range.
    out.correlation = std::clamp(lr_ / norm, -1.0, 1.0);

    // Both levels are over every frame, also those left out.
    const double midRms = std::sqrt(mid_ / double(frames_));
    const double sideRms = std::sqrt(side_ / double(frames_));
    out.midSideDb =
        sideRms > 1e-12 ? std::max(db_reading(midRms) - db_reading(sideRms), 0.0) : 120.0;
    return out;
}

StereoReading analyse_stereo(const std::vector<float>& samples, size_t frames, int channels) {
    if (frames == 0 || channels < 1 || samples.size() / static_cast<size_t>(channels) < frames)
        return StereoReading{};
    StereoMeter meter(channels);
    meter.add(samples.data(), frames);
    return meter.reading();
}

} // namespace vireon::services
