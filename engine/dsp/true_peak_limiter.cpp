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
// The halfway point's long sinc, and the short one over the doubled signal.
constexpr double kHalfBeta = 3.0;
constexpr double kQuarterBeta = 10.0;
// The look-ahead over which the gain eases down to what a peak needs.
constexpr double kAttackSeconds = 0.001;
// The gain aims this far under the ceiling.
constexpr float kCeilingMarginDb = 0.05f;
// A short sinc for the halfway point beside the long one: where they
// disagree, the far taps carry much of the point (hard-clipped noise, hard
// edges), and as much again may lie past the long one's reach or come from
// the gain's own moves; that many times their difference is added to the
// frame's peak. Tones leave it near zero.
constexpr double kShortBeta = 6.0;
constexpr float kFarShare = 4.0f;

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
    double half[kHalfReach];
    double sum = 0.0;
    for (int o = 1; o <= kHalfReach; ++o) {
        const double tau = o - 0.5;
        half[o - 1] = sinc(tau) * kaiser(tau / (kHalfReach + 0.5), kHalfBeta);
        sum += 2.0 * half[o - 1];
    }
    for (int o = 0; o < kHalfReach; ++o) halfTaps_[o] = static_cast<float>(half[o] / sum);
    sum = 0.0;
    for (int o = 1; o <= kShortReach; ++o) {
        const double tau = o - 0.5;
        half[o - 1] = sinc(tau) * kaiser(tau / (kShortReach + 0.5), kShortBeta);
        sum += 2.0 * half[o - 1];
    }
    for (int o = 0; o < kShortReach; ++o) shortTaps_[o] = static_cast<float>(half[o] / sum);
    for (TruePeakFloat4& tap : quarterTaps_) tap = TruePeakFloat4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int lane = 0; lane < 3; ++lane) {
        const double t = (lane + 1) / 4.0;
        double quarter[kQuarterTaps];
        double laneSum = 0.0;
        for (int k = 0; k < kQuarterTaps; ++k) {
            const double tau = t + kQuarterReach - 1 - k;
            quarter[k] = sinc(tau) * kaiser(tau / (kQuarterReach + 1), kQuarterBeta);
            laneSum += quarter[k];
        }
        for (int k = 0; k < kQuarterTaps; ++k)
            quarterTaps_[k][lane] = static_cast<float>(quarter[k] / laneSum);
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
    history_.assign(static_cast<size_t>(channels_) * 2 * kHistory, 0.0f);
    doubled_.assign(static_cast<size_t>(channels_) * 2 * kDoubled, 0.0f);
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
    std::fill(doubled_.begin(), doubled_.end(), 0.0f);
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(box_.begin(), box_.end(), 0.0f);
    historyAt_ = doubledAt_ = delayAt_ = boxAt_ = boxNonZero_ = 0;
    boxSum_ = 0.0;
    position_ = 0;
    lastBetween_ = 0.0f;
    std::fill(std::begin(lastPoint_), std::end(lastPoint_), 0.0f);
    follower_.envelope = 0.0f;
    hold_.reset();
}

float TruePeakLimiter::halfway(const float* x, const float* taps, int reach) const {
    // The taps are even about the halfway point: tap o weighs x[o] and
    // x[1 - o] alike. Four sums of four lanes, so that the additions of one
    // step need not wait for those of the step before.
    const auto lanes = [](const float* from) {
        TruePeakFloat4 v;
        std::memcpy(&v, from, sizeof v);
        return v;
    };
    const auto reversed = [&lanes](const float* from) {
        const TruePeakFloat4 v = lanes(from);
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    };
    TruePeakFloat4 sum0 = {}, sum1 = {}, sum2 = {}, sum3 = {};
    static_assert(kHalfReach % 16 == 0 && kShortReach % 16 == 0);
    for (int o = 1; o <= reach; o += 16) {
        sum0 += lanes(taps + o - 1) * (lanes(x + o) + reversed(x - o - 2));
        sum1 += lanes(taps + o + 3) * (lanes(x + o + 4) + reversed(x - o - 6));
        sum2 += lanes(taps + o + 7) * (lanes(x + o + 8) + reversed(x - o - 10));
        sum3 += lanes(taps + o + 11) * (lanes(x + o + 12) + reversed(x - o - 14));
    }
    const TruePeakFloat4 sum = (sum0 + sum1) + (sum2 + sum3);
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

float TruePeakLimiter::between(const float* x, const float* y, float& lastPoint) const {
    // The points between y[0] and y[1], then between y[1] and y[2].
    // Even and odd taps into separate sums, so that the additions of one tap
    // need not wait for those of the tap before.
    TruePeakFloat4 first0 = {}, first1 = {}, second0 = {}, second1 = {};
    const float* from = y - (kQuarterReach - 1);
    static_assert(kQuarterTaps % 2 == 0);
    for (int k = 0; k < kQuarterTaps; k += 2) {
        first0 += quarterTaps_[k] * from[k];
        second0 += quarterTaps_[k] * from[k + 1];
        first1 += quarterTaps_[k + 1] * from[k + 1];
        second1 += quarterTaps_[k + 1] * from[k + 2];
    }
    TruePeakFloat4 first = first0 + first1, second = second0 + second1;
    first = first < 0.0f ? -first : first;
    second = second < 0.0f ? -second : second;
    // v[0] is the last point before x[0], v[1] x[0], then the points, then x[1].
    float v[kPointsBetween + 3];
    v[0] = lastPoint;
    v[1] = std::fabs(x[0]);
    for (int p = 0; p < 3; ++p) {
        v[2 + p] = first[p];
        v[6 + p] = second[p];
    }
    v[5] = std::fabs(y[1]);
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
    for (int i = 0; i < frames; ++i) {
        // The newest frame into the history, the halfway point kHalfReach
        // frames back and that frame into the doubled signal; the frame
        // kHalvesAhead before it now has the points either side of it that
        // the short sinc reads.
        float peak = lastBetween_;
        float between = 0.0f;
        float far = 0.0f;
        const int before = doubledAt_;
        const int after = doubledAt_ + 1 == kDoubled ? 0 : doubledAt_ + 1;
        for (int c = 0; c < count; ++c) {
            float s = at[c][static_cast<size_t>(i) * static_cast<size_t>(stride)];
            float* h = history_.data() + static_cast<size_t>(c) * 2 * kHistory;
            h[historyAt_] = h[historyAt_ + kHistory] = std::isfinite(s) ? s : 0.0f;
            const float* newest = h + historyAt_ + kHistory;
            const float* half = newest - kHalfReach;
            float* d = doubled_.data() + static_cast<size_t>(c) * 2 * kDoubled;
            d[before] = d[before + kDoubled] = *half;
            const float mid = halfway(half, halfTaps_, kHalfReach);
            d[after] = d[after + kDoubled] = mid;
            far = std::max(far, std::fabs(mid - halfway(half, shortTaps_, kShortReach)));
            const float* x = half - kHalvesAhead;
            const float* y = d + after + kDoubled - (2 * kHalvesAhead + 1);
            between = std::max(between, this->between(x, y, lastPoint_[c]));
            peak = std::max(peak, std::fabs(*x));
        }
        doubledAt_ = after + 1 == kDoubled ? 0 : after + 1;
        historyAt_ = historyAt_ + 1 == kHistory ? 0 : historyAt_ + 1;
        peak = std::max(peak, between) + true_peak_limiter_local::kFarShare * far;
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
