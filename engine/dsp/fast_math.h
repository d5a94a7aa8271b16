#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vireon::engine::dsp {

// tanh for float audio: a 13/6 rational approximation, within a few float ulps
// of std::tanh and several times faster.
namespace tanh_rational {
inline constexpr float kClamp = 7.90531110763549805f; // beyond it the float result is +-1
inline constexpr float kP[7] = {
    -2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f, 5.12229709037114e-08f,
    1.48572235717979e-05f,  6.37261928875436e-04f, 4.89352455891786e-03f};
inline constexpr float kQ[4] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                4.89352518554385e-03f};
} // namespace tanh_rational

inline float fast_tanh(float x) {
    using namespace tanh_rational;
    const float xc = x > kClamp ? kClamp : (x < -kClamp ? -kClamp : x);
    const float x2 = xc * xc;
    float p = kP[0];
    for (int i = 1; i < 7; ++i) p = p * x2 + kP[i];
    p *= xc;
    float q = kQ[0];
    for (int i = 1; i < 4; ++i) q = q * x2 + kQ[i];
    return p / q;
}

// fast_tanh over n samples in place, four at a time where SSE2 is available.
inline void fast_tanh_block(float* x, int n) {
    int i = 0;
#if defined(__SSE2__)
    using namespace tanh_rational;
    const __m128 hi = _mm_set1_ps(kClamp), lo = _mm_set1_ps(-kClamp);
    for (; i + 4 <= n; i += 4) {
        const __m128 xc = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(x + i), lo), hi);
        const __m128 x2 = _mm_mul_ps(xc, xc);
        __m128 p = _mm_set1_ps(kP[0]);
        for (int k = 1; k < 7; ++k) p = _mm_add_ps(_mm_mul_ps(p, x2), _mm_set1_ps(kP[k]));
        p = _mm_mul_ps(p, xc);
        __m128 q = _mm_set1_ps(kQ[0]);
        for (int k = 1; k < 4; ++k) q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(kQ[k]));
        _mm_storeu_ps(x + i, _mm_div_ps(p, q));
    }
#endif
    for (; i < n; ++i) x[i] = fast_tanh(x[i]);
}

} // namespace vireon::engine::dsp
