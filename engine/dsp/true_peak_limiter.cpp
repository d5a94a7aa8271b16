#include "engine/dsp/true_peak_limiter.h"

#include "engine/dsp/true_peak.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine::dsp {

namespace true_peak_limiter_local {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 5.5;
// The look-ahead over which the gain eases down to what a peak needs.
constexpr double kAttackSeconds = 0.001;

double kaiser(double x, double beta) {
    const double r = 1.0 - x * x;
    return r <= 0.0 ? 0.0
                    : std::cyl_bessel_i(0.0, beta * std::sqrt(r)) / std::cyl_bessel_i(0.0, beta);
}

double sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

} // namespace
} // namespace true_peak_limiter_local

void TruePeakLimiter::prepare(int channels, double sampleRate) {
    using namespace true_peak_limiter_local;
    channels_ = std::clamp(channels, 1, kMaxChannels);
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    attack_ = std::max(1, static_cast<int>(std::lround(sampleRate_ * kAttackSeconds)));
    for (TruePeakFloat4& tap : taps_) tap = TruePeakFloat4{0.0f, 0.0f, 0.0f, 0.0f};
    // Tap k of phase p weighs x[k - kReach + 1] for the point (p + 1) / 4 past x[0].
    for (int p = 0; p < 3; ++p) {
        const double t = (p + 1) / 4.0;
        double sum = 0.0;
        double taps[2 * kReach];
        for (int k = 0; k < 2 * kReach; ++k) {
            const double tau = t + kReach - 1 - k;
            taps[k] = sinc(tau) * kaiser(tau / kReach, kKaiserBeta);
            sum += taps[k];
        }
        for (int k = 0; k < 2 * kReach; ++k) taps_[k][p] = static_cast<float>(taps[k] / sum);
    }
    history_.assign(static_cast<size_t>(channels_) * 4 * kReach, 0.0f);
    delaySize_ = latency();
    delay_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(delaySize_), 0.0f);
    hold_.prepare(2 * kHold + attack_);
    box_.assign(static_cast<size_t>(attack_), 0.0f);
    releaseMs_ = -1.0f; // set up again at the new rate
    reset();
}

void TruePeakLimiter::setup(float thresholdDb, float ceilingDb, float releaseMs) {
    if (thresholdDb == thresholdDb_ && ceilingDb == ceilingDb_ && releaseMs == releaseMs_) return;
    thresholdDb_ = thresholdDb;
    ceilingDb_ = ceilingDb;
    releaseMs_ = releaseMs;
    const float envelope = follower_.envelope;
    follower_.setup(thresholdDb, ceilingDb, releaseMs, sampleRate_);
    follower_.envelope = envelope;
}

void TruePeakLimiter::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(box_.begin(), box_.end(), 0.0f);
    historyAt_ = delayAt_ = boxAt_ = boxNonZero_ = 0;
    boxSum_ = 0.0;
    position_ = 0;
    lastBetween_ = 0.0f;
    follower_.envelope = 0.0f;
    hold_.reset();
}

float TruePeakLimiter::between(const float* x) const {
    // The three phases in the lanes of one vector (the fourth is zero).
    const float* first = x - (kReach - 1);
    TruePeakFloat4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 2 * kReach; ++k) acc += taps_[k] * first[k];
    const TruePeakFloat4 level = acc < 0.0f ? -acc : acc;
    return std::max({level[0], level[1], level[2]});
}

void TruePeakLimiter::process(float* const* at, int count, int stride, int frames) {
    count = std::min(count, channels_);
    if (count < 1 || frames < 1) return;
    constexpr int window = 2 * kReach;
    for (int i = 0; i < frames; ++i) {
        // The newest frame into the history; the frame kReach back is now
        // readable kReach frames either side.
        float peak = lastBetween_;
        float between = 0.0f;
        for (int c = 0; c < count; ++c) {
            float s = at[c][static_cast<size_t>(i) * static_cast<size_t>(stride)];
            float* h = history_.data() + static_cast<size_t>(c) * 2 * window;
            h[historyAt_] = h[historyAt_ + window] = std::isfinite(s) ? s : 0.0f;
            const float* x = h + historyAt_ + kReach; // the frame kReach back
            // Also the points the true-peak meter finds (true_peak.h), so
            // that the limited mix meets the ceiling on that meter too.
            between = std::max({between, this->between(x), interpolated_peak(x + kTruePeakDelay)});
            peak = std::max(peak, std::fabs(*x));
        }
        historyAt_ = historyAt_ + 1 == window ? 0 : historyAt_ + 1;
        peak = std::max(peak, between);
        lastBetween_ = between;

        // The gain that frame needs, as a reduction held over its neighbours
        // and eased in over the look-ahead.
        const float reduction = std::max(0.0f, 1.0f - follower_.next_gain(peak));
        hold_.push(position_, reduction);
        hold_.expire_before(position_ - 2 * kHold - attack_ + 1);
        const float held = hold_.maximum();
        float& oldest = box_[static_cast<size_t>(boxAt_)];
        boxNonZero_ += (held != 0.0f) - (oldest != 0.0f);
        boxSum_ += static_cast<double>(held) - static_cast<double>(oldest);
        if (boxNonZero_ == 0) boxSum_ = 0.0;
        oldest = held;
        boxAt_ = boxAt_ + 1 == attack_ ? 0 : boxAt_ + 1;
        const auto gain = static_cast<float>(1.0 - boxSum_ / attack_);
        ++position_;

        // The frame latency() back leaves at that gain.
        for (int c = 0; c < count; ++c) {
            float& slot = delay_[static_cast<size_t>(c) * static_cast<size_t>(delaySize_) +
                                 static_cast<size_t>(delayAt_)];
            float& sample = at[c][static_cast<size_t>(i) * static_cast<size_t>(stride)];
            const float in = sample;
            sample = slot * gain;
            slot = in;
        }
        delayAt_ = delayAt_ + 1 == delaySize_ ? 0 : delayAt_ + 1;
    }
}

void TruePeakLimiter::process_interleaved(float* samples, int frames) {
    float* at[kMaxChannels];
    for (int c = 0; c < channels_; ++c) at[c] = samples + c;
    process(at, channels_, channels_, frames);
}

} // namespace vireon::engine::dsp
