#include "engine/dsp/oversampler.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine::dsp {
namespace {

// Four independent sums keep the multiply-adds in flight; n is a multiple of 4
// for every filter designed here except factor 3, whose tail is summed alone.
inline float dot(const float* a, const float* b, int n) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

} // namespace

void Oversampler::design(int factor, int /*maxFrames*/) {
    factor_ = std::clamp(factor, 1, 4);
    const double fc = 0.5 / factor_;
    const double pi = 3.14159265358979323846;

    std::vector<double> h(kTaps);
    double sum = 0.0;
    for (int n = 0; n < kTaps; ++n) {
        const double m = n - 31.5;
        const double sinc = std::abs(m) < 1e-9 ? 2.0 * fc : std::sin(2.0 * pi * fc * m) / (pi * m);
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * n / (kTaps - 1));
        h[n] = sinc * w;
        sum += h[n];
    }
    coefficients_.assign(kTaps, 0.0f);
    for (int n = 0; n < kTaps; ++n)
        coefficients_[n] = static_cast<float>(sum != 0.0 ? h[n] / sum : h[n]);

    // Phase p of the interpolator sees the input at taps p, p + F, p + 2F, ...
    phaseTaps_ = (kTaps + factor_ - 1) / factor_;
    phases_.assign(static_cast<size_t>(factor_ * phaseTaps_), 0.0f);
    for (int p = 0; p < factor_; ++p)
        for (int i = 0; i < phaseTaps_ && p + factor_ * i < kTaps; ++i)
            phases_[p * phaseTaps_ + i] = coefficients_[p + factor_ * i] * factor_;

    upHistory_.assign(static_cast<size_t>(2 * phaseTaps_), 0.0f);
    downHistory_.assign(static_cast<size_t>(2 * kTaps), 0.0f);
    reset();
}

void Oversampler::reset() {
    std::fill(upHistory_.begin(), upHistory_.end(), 0.0f);
    std::fill(downHistory_.begin(), downHistory_.end(), 0.0f);
    upPos_ = 0;
    downPos_ = 0;
    decimationPhase_ = 0;
}

int Oversampler::upsample(const float* in, int n, float* out) {
    if (factor_ <= 1 || upHistory_.empty()) {
        std::copy(in, in + n, out);
        return n;
    }
    const int len = phaseTaps_;
    float* history = upHistory_.data();
    for (int m = 0; m < n; ++m) {
        upPos_ = upPos_ == 0 ? len - 1 : upPos_ - 1;
        history[upPos_] = history[upPos_ + len] = in[m];
        const float* window = history + upPos_;
        for (int p = 0; p < factor_; ++p) {
            const float* c = phases_.data() + p * len;
            *out++ = dot(c, window, len);
        }
    }
    return n * factor_;
}

int Oversampler::decimate(const float* in, int count, float* out) {
    if (factor_ <= 1 || downHistory_.empty()) {
        std::copy(in, in + count, out);
        return count;
    }
    float* history = downHistory_.data();
    const float* c = coefficients_.data();
    int written = 0;
    for (int k = 0; k < count; ++k) {
        downPos_ = downPos_ == 0 ? kTaps - 1 : downPos_ - 1;
        history[downPos_] = history[downPos_ + kTaps] = in[k];
        if (++decimationPhase_ < factor_) continue;
        decimationPhase_ = 0;
        const float* window = history + downPos_;
        out[written++] = dot(c, window, kTaps);
    }
    return written;
}

} // namespace vireon::engine::dsp
