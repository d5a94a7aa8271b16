#include "services/render/master_limiter.h"

#include "engine/dsp/true_peak.h"

#include <algorithm>
#include <cmath>

namespace vireon::services {

using engine::dsp::kTruePeakDelay;

// Fed so that the gain is already down wherever an interpolated point needs it.
void limit_pass(std::vector<float>& samples, std::uint32_t channels, float thresholdDb,
                float ceilingDb, float releaseMs, double sampleRate) {
    const std::vector<float> peaks =
        engine::dsp::true_peak_per_frame(samples, static_cast<int>(channels));
    const auto frames = static_cast<std::int64_t>(peaks.size());
    engine::dsp::WindowMaximum reach;
    reach.prepare(2 * kTruePeakDelay + 1);
    engine::dsp::MasterLimiter limiter;
    limiter.setup(thresholdDb, ceilingDb, releaseMs, sampleRate);
    for (std::int64_t n = 0; n < frames + kTruePeakDelay; ++n) {
        if (n < frames) reach.push(n, peaks[static_cast<std::size_t>(n)]);
        const std::int64_t frame = n - kTruePeakDelay;
        if (frame < 0) continue;
        reach.expire_before(frame - kTruePeakDelay);
        const float gain = limiter.next_gain(reach.maximum());
        float* at = samples.data() + static_cast<std::size_t>(frame) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) at[c] *= gain;
    }
}

void limit_master(const RenderSettings& settings, std::uint32_t channels,
                  std::vector<float>& samples) {
    limit_pass(samples, channels, settings.limiterThresholdDb, settings.limiterCeilingDb,
               settings.limiterReleaseMs, settings.sampleRate);
    // The ceiling as the limiter compares with it: a peak between it and its
    // float rounding gets a gain below 1 from a further pass.
    const double ceiling = engine::dsp::db_to_gain(static_cast<double>(settings.limiterCeilingDb));
    for (int pass = 0; pass < 4; ++pass) {
        if (static_cast<double>(engine::dsp::true_peak(samples, static_cast<int>(channels))) <=
            ceiling)
            break;
        limit_pass(samples, channels, settings.limiterCeilingDb, settings.limiterCeilingDb,
                   settings.limiterReleaseMs, settings.sampleRate);
    }
}

void StreamedMasterLimiter::Pass::setup(const RenderSettings& settings, std::uint32_t channels,
                                        bool atCeiling) {
    channels_ = std::max<std::uint32_t>(channels, 1);
    limiter_.setup(atCeiling ? settings.limiterCeilingDb : settings.limiterThresholdDb,
                   settings.limiterCeilingDb, settings.limiterReleaseMs, settings.sampleRate);
    reach_.prepare(2 * kTruePeakDelay + 1);
}

// The per-frame true peaks up to frame `end`, as true_peak_per_frame finds
// them: frame m needs the input up to m + 6, and silence follows the song.
void StreamedMasterLimiter::Pass::find_peaks(std::int64_t end) {
    if (end <= peakEnd_) return;
    const auto count = static_cast<std::size_t>(end - peakEnd_);
    const std::size_t base = peaks_.size();
    peaks_.resize(base + count, 0.0f);
    // Input frames [peakEnd_ - 5, end + 6), silent outside the song.
    const std::int64_t from = peakEnd_ - (kTruePeakDelay - 1);
    mono_.assign(count + 2 * kTruePeakDelay - 1, 0.0f);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        for (std::size_t j = 0; j < mono_.size(); ++j) {
            const std::int64_t f = from + static_cast<std::int64_t>(j);
            float s = 0.0f;
            if (f >= 0 && f < taken_)
                s = held_[static_cast<std::size_t>(f - heldStart_) * channels_ + c];
            mono_[j] = std::isfinite(s) ? s : 0.0f;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const float own = std::fabs(mono_[k + kTruePeakDelay - 1]);
            const float between =
                engine::dsp::interpolated_peak(&mono_[k + 2 * kTruePeakDelay - 1]);
            float& peak = peaks_[base + k];
            peak = std::max({peak, own, between});
        }
    }
    peakEnd_ = end;
}

void StreamedMasterLimiter::Pass::push(std::span<const float> in, bool last,
                                       std::vector<float>& out) {
    held_.insert(held_.end(), in.begin(), in.end());
    taken_ += static_cast<std::int64_t>(in.size() / channels_);
    find_peaks(last ? taken_ : taken_ - kTruePeakDelay);
    // The whole pass's loop, as far as the peaks reach.
    const std::int64_t stepEnd = last ? taken_ + kTruePeakDelay : peakEnd_;
    for (; step_ < stepEnd; ++step_) {
        if (step_ < taken_)
            reach_.push(step_, peaks_[static_cast<std::size_t>(step_ - peakStart_)]);
        const std::int64_t frame = step_ - kTruePeakDelay;
        if (frame < 0) continue;
        reach_.expire_before(frame - kTruePeakDelay);
        const float gain = limiter_.next_gain(reach_.maximum());
        const float* at = held_.data() + static_cast<std::size_t>(frame - heldStart_) * channels_;
        for (std::uint32_t c = 0; c < channels_; ++c) out.push_back(at[c] * gain);
    }
    // Frames handed out are no longer needed: later peaks read from peakEnd_ - 5 on.
    const std::int64_t keepFrom = std::max<std::int64_t>(0, step_ - kTruePeakDelay);
    if (keepFrom > heldStart_) {
        held_.erase(held_.begin(),
                    held_.begin() + static_cast<std::ptrdiff_t>((keepFrom - heldStart_) * channels_));
        heldStart_ = keepFrom;
    }
    if (step_ > peakStart_) {
        const std::int64_t drop = std::min(step_, peakEnd_) - peakStart_;
        peaks_.erase(peaks_.begin(), peaks_.begin() + static_cast<std::ptrdiff_t>(drop));
        peakStart_ += drop;
    }
}

StreamedMasterLimiter::StreamedMasterLimiter(const RenderSettings& settings,
                                             std::uint32_t channels) {
    for (std::size_t p = 0; p < passes_.size(); ++p) passes_[p].setup(settings, channels, p > 0);
}

void StreamedMasterLimiter::push(std::span<const float> in, std::vector<float>& out) {
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        std::vector<float>& into = p + 1 < passes_.size() ? between_[p] : out;
        passes_[p].push(p == 0 ? in : std::span<const float>(between_[p - 1]), false, into);
        if (p > 0) between_[p - 1].clear();
    }
}

void StreamedMasterLimiter::finish(std::vector<float>& out) {
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        std::vector<float>& into = p + 1 < passes_.size() ? between_[p] : out;
        passes_[p].push(p == 0 ? std::span<const float>() : std::span<const float>(between_[p - 1]),
                        true, into);
        if (p > 0) between_[p - 1].clear();
    }
}

} // namespace vireon::services
