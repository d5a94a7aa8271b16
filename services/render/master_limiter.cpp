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
    first_ = !atCeiling;
    limiter_.setup(atCeiling ? settings.limiterCeilingDb : settings.limiterThresholdDb,
                   settings.limiterCeilingDb, settings.limiterReleaseMs, settings.sampleRate);
    // limiter_gain is 1 for an envelope at or below the threshold and the
    // ceiling, the cap's floor of 1e-9 included while the ceiling is above it.
    rest_ = limiter_.ceiling >= 1e-9 ? std::min(limiter_.threshold, limiter_.ceiling) : -1.0;
    resting_ = static_cast<double>(limiter_.envelope) <= rest_;
    reach_.prepare(2 * kTruePeakDelay + 1);
}

// The per-frame true peaks of [first, end) by interpolation. Frame m reads
// the input frames [m - 5, m + 6]: measured over [first - 6, end + 6), the
// silence true_peak_per_frame puts around that reaches none of them, and
// around the song it is the silence before and after it.
void StreamedMasterLimiter::Pass::interpolate_peaks(std::int64_t first, std::int64_t end) {
    const std::int64_t from = std::max<std::int64_t>(0, first - kTruePeakDelay);
    const std::int64_t to = std::min(taken_, end + kTruePeakDelay);
    const std::span<const float> input(
        held_.data() + static_cast<std::size_t>(from - heldStart_) * channels_,
        static_cast<std::size_t>(to - from) * channels_);
    const std::vector<float> found =
        engine::dsp::true_peak_per_frame(input, static_cast<int>(channels_));
    std::copy(found.begin() + (first - from), found.begin() + (end - from),
              peaks_.begin() + (first - peakStart_));
    found_ += end - first;
}

// The per-frame true peaks up to frame `end`. Where the pass before left all
// twelve frames a peak reads as they were, its peak is this pass's too.
void StreamedMasterLimiter::Pass::find_peaks(std::int64_t end) {
    if (end <= peakEnd_) return;
    peaks_.resize(peaks_.size() + static_cast<std::size_t>(end - peakEnd_), 0.0f);
    if (first_) {
        interpolate_peaks(peakEnd_, end);
        peakEnd_ = end;
        return;
    }
    const auto changedAt = [this](std::int64_t f) {
        return f >= 0 && f < taken_ && heldChanged_[static_cast<std::size_t>(f - heldStart_)];
    };
    // Changed frames in [m - 5, m + 6], slid along m.
    int changed = 0;
    for (std::int64_t f = peakEnd_ - (kTruePeakDelay - 1); f < peakEnd_ + kTruePeakDelay; ++f)
        changed += changedAt(f);
    std::int64_t run = -1; // first frame of the run to interpolate
    for (std::int64_t m = peakEnd_; m < end; ++m) {
        changed += changedAt(m + kTruePeakDelay);
        if (changed == 0) {
            if (run >= 0) interpolate_peaks(run, m);
            run = -1;
            peaks_[static_cast<std::size_t>(m - peakStart_)] =
                heldPeaks_[static_cast<std::size_t>(m - heldStart_)];
        } else if (run < 0) {
            run = m;
        }
        changed -= changedAt(m - (kTruePeakDelay - 1));
    }
    if (run >= 0) interpolate_peaks(run, end);
    peakEnd_ = end;
}

void StreamedMasterLimiter::Pass::push(std::span<const float> in, const Handed* from, bool last,
                                       std::vector<float>& out, Handed* handed) {
    held_.insert(held_.end(), in.begin(), in.end());
    if (!first_) {
        heldChanged_.insert(heldChanged_.end(), from->changed.begin(), from->changed.end());
        heldPeaks_.insert(heldPeaks_.end(), from->peaks.begin(), from->peaks.end());
    }
    taken_ += static_cast<std::int64_t>(in.size() / channels_);
    find_peaks(last ? taken_ : taken_ - kTruePeakDelay);
    // The whole pass's loop, as far as the peaks reach.
    const std::int64_t stepEnd = last ? taken_ + kTruePeakDelay : peakEnd_;
    const std::int64_t firstOut = std::max<std::int64_t>(0, step_ - kTruePeakDelay);
    gains_.clear();
    for (; step_ < stepEnd; ++step_) {
        if (step_ < taken_)
            reach_.push(step_, peaks_[static_cast<std::size_t>(step_ - peakStart_)]);
        const std::int64_t frame = step_ - kTruePeakDelay;
        if (frame < 0) continue;
        reach_.expire_before(frame - kTruePeakDelay);
        const float level = reach_.maximum();
        // At rest the envelope's value no longer matters: the first peak
        // above the rest level replaces it, whatever it has fallen to.
        float gain = 1.0f;
        if (!resting_ || static_cast<double>(level) > rest_) {
            gain = limiter_.next_gain(level);
            resting_ = static_cast<double>(limiter_.envelope) <= rest_;
        }
        gains_.push_back(gain);
    }
    // The frames [firstOut, firstOut + count) at their gains.
    const std::size_t count = gains_.size();
    const float* at = held_.data() + static_cast<std::size_t>(firstOut - heldStart_) * channels_;
    const std::size_t base = out.size();
    out.resize(base + count * channels_);
    float* into = out.data() + base;
    for (std::size_t f = 0; f < count; ++f)
        for (std::uint32_t c = 0; c < channels_; ++c)
            into[f * channels_ + c] = at[f * channels_ + c] * gains_[f];
    if (handed) {
        const auto peaks = peaks_.begin() + (firstOut - peakStart_);
        handed->peaks.insert(handed->peaks.end(), peaks, peaks + static_cast<std::ptrdiff_t>(count));
        for (const float gain : gains_) handed->changed.push_back(gain != 1.0f);
    }
    // Frames handed out are no longer needed: later peaks read from peakEnd_ - 5
    // on, and the frame handed out next is step_ - 6.
    const std::int64_t keepFrom = std::max<std::int64_t>(0, step_ - kTruePeakDelay);
    if (keepFrom > heldStart_) {
        const auto drop = static_cast<std::ptrdiff_t>(keepFrom - heldStart_);
        held_.erase(held_.begin(), held_.begin() + drop * static_cast<std::ptrdiff_t>(channels_));
        if (!first_) {
            heldChanged_.erase(heldChanged_.begin(), heldChanged_.begin() + drop);
            heldPeaks_.erase(heldPeaks_.begin(), heldPeaks_.begin() + drop);
        }
        heldStart_ = keepFrom;
    }
    const std::int64_t peakKeep = std::min(keepFrom, peakEnd_);
    if (peakKeep > peakStart_) {
        peaks_.erase(peaks_.begin(), peaks_.begin() + static_cast<std::ptrdiff_t>(peakKeep - peakStart_));
        peakStart_ = peakKeep;
    }
}

StreamedMasterLimiter::StreamedMasterLimiter(const RenderSettings& settings,
                                             std::uint32_t channels) {
    for (std::size_t p = 0; p < passes_.size(); ++p) passes_[p].setup(settings, channels, p > 0);
}

void StreamedMasterLimiter::run(std::span<const float> in, bool last, std::vector<float>& out) {
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        const bool final = p + 1 == passes_.size();
        Handed* handed = final ? nullptr : &between_[p];
        const Handed* from = p == 0 ? nullptr : &between_[p - 1];
        passes_[p].push(from ? std::span<const float>(from->samples) : in, from, last,
                        final ? out : handed->samples, handed);
        if (from) between_[p - 1].clear();
    }
}

void StreamedMasterLimiter::push(std::span<const float> in, std::vector<float>& out) {
    run(in, false, out);
}

void StreamedMasterLimiter::finish(std::vector<float>& out) {
    run(std::span<const float>(), true, out);
}

std::int64_t StreamedMasterLimiter::peaks_found() const {
    std::int64_t found = 0;
    for (const Pass& pass : passes_) found += pass.peaks_found();
    return found;
}

} // namespace vireon::services
