#include "engine/dsp/oversampler.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vireon::engine::dsp {
namespace {

// Dot product of the filter with a history window. SSE2 does four taps at a
// time; every filter designed here has a multiple of 4 taps per phase except
// factor 3, whose tail is summed one by one.
inline float dot(const float* a, const float* b, int n) {
    int i = 0;
    float tail = 0.0f;
#if defined(__SSE2__)
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    for (; i + 4 <= n; i += 4)
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(acc0, acc1));
    tail = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i) tail += a[i] * b[i];
    return tail;
}

} // namespace

void Oversampler::prepare(int factor, int /*maxFrames*/) {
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
    interleaved_.assign(phases_.size(), 0.0f);
    for (int p = 0; p < factor_; ++p)
        for (int i = 0; i < phaseTaps_; ++i)
            interleaved_[i * factor_ + p] = phases_[p * phaseTaps_ + i];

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
#if defined(__SSE2__)
        if (factor_ == 4) {
            // All four phases at once: one vector of outputs per input sample.
            const float* c = interleaved_.data();
            __m128 acc = _mm_setzero_ps();
            for (int i = 0; i < len; ++i)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(c + 4 * i), _mm_set1_ps(window[i])));
            _mm_storeu_ps(out, acc);
            out += 4;
            continue;
        }
#endif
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
