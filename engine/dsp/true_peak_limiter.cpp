#include "engine/dsp/true_peak_limiter.h"

#include "engine/dsp/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vireon::engine::dsp {

namespace true_peak_limiter_local {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 8.0;
// The look-ahead over which the gain eases down to what a peak needs.
constexpr double kAttackSeconds = 0.001;
// The gain aims this far under the ceiling: where the gain moves fast, on
// hard-clipped noise, a 32x meter reads the output up to 0.03 dB above what
// the detector found.
constexpr float kCeilingMarginDb = 0.05f;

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
    for (auto& tap : taps_) std::fill(std::begin(tap), std::end(tap), 0.0f);
    // Tap k of point p weighs x[k - kReach + 1] for the point (p + 1) / kFactor past x[0].
    for (int p = 0; p < kPointsBetween; ++p) {
        const double t = (p + 1) / static_cast<double>(kFactor);
        double sum = 0.0;
        double taps[2 * kReach];
        for (int k = 0; k < 2 * kReach; ++k) {
            const double tau = t + kReach - 1 - k;
            taps[k] = sinc(tau) * kaiser(tau / (kReach + 1), kKaiserBeta);
            sum += taps[k];
        }
        for (int k = 0; k < 2 * kReach; ++k) taps_[k][p] = static_cast<float>(taps[k] / sum);
    }
    // The common meter's filter: 49 taps of a Hann-windowed sinc at its
    // factor, phase f of output n at n - 24 / factor + f / factor.
    const int meterFactor = sampleRate_ < 96000.0 ? 4 : (sampleRate_ < 192000.0 ? 2 : 1);
    constexpr int kMeterLength = 49;
    for (TruePeakFloat4& tap : meterTaps_) tap = TruePeakFloat4{0.0f, 0.0f, 0.0f, 0.0f};
    meterNewest_ = (kMeterLength - 1) / 2 / meterFactor;
    meterTapCount_ = meterFactor > 1 ? (kMeterLength - 1) / meterFactor : 0;
    for (int f = 1; f < meterFactor; ++f) {
        for (int t = 0; t < meterTapCount_; ++t) {
            const int j = f + meterFactor * t;
            const double m = (j - (kMeterLength - 1) / 2.0) / meterFactor;
            const double hann =
                0.5 * (1.0 - std::cos(2.0 * true_peak_limiter_local::kPi * j / (kMeterLength - 1)));
            meterTaps_[t][f - 1] = static_cast<float>(sinc(m) * hann);
        }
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
    follower_.setup(thresholdDb, ceilingDb - true_peak_limiter_local::kCeilingMarginDb, releaseMs,
                    sampleRate_);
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
    std::fill(std::begin(lastPoint_), std::end(lastPoint_), 0.0f);
    follower_.envelope = 0.0f;
    hold_.reset();
}

void TruePeakLimiter::points_between(const float* x, float* magnitudes) const {
    // The points in the lanes of kFactor / 4 vectors (the last lane is zero).
    constexpr int kVectors = kFactor / 4;
    static_assert(kVectors == 2);
    const float* first = x - (kReach - 1);
    // Two taps at a time into separate sums, so that the additions of one tap
    // need not wait for those of the tap before.
    const auto lanes = [](const float* from) {
        TruePeakFloat4 v;
        std::memcpy(&v, from, sizeof v);
        return v;
    };
    TruePeakFloat4 low0 = {}, high0 = {}, low1 = {}, high1 = {};
    static_assert(2 * kReach % 2 == 0);
    for (int k = 0; k < 2 * kReach; k += 2) {
        const float a = first[k], b = first[k + 1];
        low0 += lanes(taps_[k]) * a;
        high0 += lanes(taps_[k] + 4) * a;
        low1 += lanes(taps_[k + 1]) * b;
        high1 += lanes(taps_[k + 1] + 4) * b;
    }
    TruePeakFloat4 lowSum = low0 + low1;
    TruePeakFloat4 highSum = high0 + high1;
    lowSum = lowSum < 0.0f ? -lowSum : lowSum;
    highSum = highSum < 0.0f ? -highSum : highSum;
    for (int p = 0; p < 4; ++p) magnitudes[p] = lowSum[p];
    for (int p = 4; p < kPointsBetween; ++p) magnitudes[p] = highSum[p - 4];
}

float TruePeakLimiter::between(const float* x, float& lastPoint) const {
    // v[0] is the last point before x[0], v[1] x[0], then the points, then x[1].
    float v[kPointsBetween + 3];
    v[0] = lastPoint;
    v[1] = std::fabs(x[0]);
    points_between(x, v + 2);
    v[kPointsBetween + 2] = std::fabs(x[1]);
    lastPoint = v[kPointsBetween + 1];
    // The largest of x[0], the points and x[1]: when it is one of the first
    // two, the parabola through it and its neighbours finds the top that the
    // grid steps over (a top at x[1] is the next frame's to refine).
    int top = 1;
    for (int i = 2; i <= kPointsBetween + 2; ++i)
        if (v[i] > v[top]) top = i;
    float peak = v[top];
    if (top <= kPointsBetween + 1) {
        const float curve = 2.0f * v[top] - v[top - 1] - v[top + 1];
        const float slope = v[top + 1] - v[top - 1];
        if (curve > 0.0f && std::fabs(slope) <= curve) peak += slope * slope / (8.0f * curve);
    }
    for (int i = 2; i <= kPointsBetween + 1; ++i) peak = std::max(peak, v[i]);
    // Also the points that the short meter filters find, so that the limited
    // mix meets the ceiling on those meters too.
    TruePeakFloat4 meter = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int t = 0; t < meterTapCount_; ++t) meter += meterTaps_[t] * x[meterNewest_ - t];
    meter = meter < 0.0f ? -meter : meter;
    return std::max({peak, interpolated_peak(x + kTruePeakDelay), meter[0], meter[1], meter[2]});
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
            between = std::max(between, this->between(x, lastPoint_[c]));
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
