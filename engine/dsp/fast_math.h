#pragma once

#include "engine/dsp/dsp_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// Two doubles in one vector register (GCC/clang vector extension: SSE2 on
// x86-64), for per-frame coefficients computed two frames at a time.
typedef double Double2 __attribute__((vector_size(16)));
typedef int64_t Int64x2 __attribute__((vector_size(16)));

inline Double2 abs(Double2 x) {
    return std::bit_cast<Double2>(std::bit_cast<Int64x2>(x) & 0x7fffffffffffffff);
}

// 2^x in double, within a few ulps of std::exp2, for per-frame cutoffs. x is
// limited to -1000 .. 1000 (NaN reads as -1000).
inline Double2 exp2_accurate(Double2 x) {
    const Double2 lowest = {-1000.0, -1000.0}, highest = {1000.0, 1000.0};
    x = x > lowest ? x : lowest;
    x = x < highest ? x : highest;
    // Adding 1.5·2^52 rounds to an integer n, which then sits in the low bits.
    const Double2 shifter = {6755399441055744.0, 6755399441055744.0};
    const Double2 shifted = x + shifter;
    const Double2 n = shifted - shifter;
    const Double2 t = (x - n) * 0.6931471805599453; // |t| <= ln(2) / 2
    // Taylor series of e^t to t^12: the remainder stays below 2e-16.
    Double2 p = t * (1.0 / 479001600.0) + 1.0 / 39916800.0;
    p = p * t + 1.0 / 3628800.0;
    p = p * t + 1.0 / 362880.0;
    p = p * t + 1.0 / 40320.0;
    p = p * t + 1.0 / 5040.0;
    p = p * t + 1.0 / 720.0;
    p = p * t + 1.0 / 120.0;
    p = p * t + 1.0 / 24.0;
    p = p * t + 1.0 / 6.0;
    p = p * t + 0.5;
    p = p * t + 1.0;
    p = p * t + 1.0;
    const Int64x2 exponent =
        (std::bit_cast<Int64x2>(shifted) - std::bit_cast<Int64x2>(shifter) + 1023) << 52;
    return p * std::bit_cast<Double2>(exponent);
}

inline double exp2_accurate(double x) {
    return exp2_accurate(Double2{x, x})[0];
}

// sin and cos of x for |x| <= π/2, within a few ulps of std::sin and std::cos:
// Taylor series to x^19 and x^20, whose remainders stay below 4e-17 there.
inline void sin_cos_accurate(Double2 x, Double2& s, Double2& c) {
    const Double2 x2 = x * x;
    Double2 ps = x2 * (-1.0 / 121645100408832000.0) + 1.0 / 355687428096000.0;
    ps = ps * x2 - 1.0 / 1307674368000.0;
    ps = ps * x2 + 1.0 / 6227020800.0;
    ps = ps * x2 - 1.0 / 39916800.0;
    ps = ps * x2 + 1.0 / 362880.0;
    ps = ps * x2 - 1.0 / 5040.0;
    ps = ps * x2 + 1.0 / 120.0;
    ps = ps * x2 - 1.0 / 6.0;
    ps = ps * x2 + 1.0;
    Double2 pc = x2 * (1.0 / 2432902008176640000.0) - 1.0 / 6402373705728000.0;
    pc = pc * x2 + 1.0 / 20922789888000.0;
    pc = pc * x2 - 1.0 / 87178291200.0;
    pc = pc * x2 + 1.0 / 479001600.0;
    pc = pc * x2 - 1.0 / 3628800.0;
    pc = pc * x2 + 1.0 / 40320.0;
    pc = pc * x2 - 1.0 / 720.0;
    pc = pc * x2 + 1.0 / 24.0;
    pc = pc * x2 - 0.5;
    pc = pc * x2 + 1.0;
    s = ps * x;
    c = pc;
}

inline void sin_cos_accurate(double x, double& s, double& c) {
    Double2 vs, vc;
    sin_cos_accurate(Double2{x, x}, vs, vc);
    s = vs[0];
    c = vc[0];
}

// sin(2π·f) for f in [0, 1/4] (a quarter turn), two at a time: f times a
// Chebyshev fit in f², relative error below 7e-9 there.
inline Double2 sin_quarter_turn(Double2 f) {
    const Double2 y = f * f;
    const Double2 y2 = y * y;
    const Double2 low = y * -41.3416806133465152741 + 6.28318528015440650349;
    const Double2 mid = y * -76.5811726442787244673 + 81.6024763689251796897;
    const Double2 p = low + y2 * (mid + y2 * 39.7598270853191011394);
    return f * p;
}

// sin(2π·turns) within 1e-8 of std::sin, for |turns| below 2^50 (NaN and
// infinities give NaN): the turns reduced to the nearest whole turn, folded
// into a quarter turn (sin(π − x) = sin x), and the quarter-turn polynomial.
inline double sin_turns(double turns) {
    // Adding 1.5·2^52 rounds to the nearest integer.
    constexpr double shifter = 6755399441055744.0;
    const double r = turns - ((turns + shifter) - shifter); // [-1/2, 1/2]
    const double a = std::fabs(r);
    const double folded = std::min(a, 0.5 - a);
    return std::copysign(sin_quarter_turn(Double2{folded, folded})[0], r);
}

// tan(π·u), for u in [0, 1/2) within 2e-8 relative of std::tan, as the ratio
// of two quarter-turn sines (the cosine taken as the sine of the rest of the
// quarter turn, so it stays accurate near 1/2); other u go to std::tan.
inline double tan_pi(double u) {
    if (!(u >= 0.0 && u < 0.5)) return std::tan(kPi * u);
    const Double2 sc = sin_quarter_turn(Double2{0.5 * u, 0.25 - 0.5 * u});
    return sc[0] / sc[1];
}

// Four floats in one vector register (GCC/clang vector extension: SSE2 on
// x86-64, NEON elsewhere), for per-frame gain laws of several bands at once.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 abs(Float4 x) {
    return std::bit_cast<Float4>(std::bit_cast<Int4>(x) & 0x7fffffff);
}

// Lane by lane the larger value (the second where either is NaN).
inline Float4 max(Float4 a, Float4 b) {
    return a > b ? a : b;
}

// Natural logarithm of four positive normal floats, within 2 ulps of std::log
// (the Cephes single-precision polynomial).
inline Float4 log4(Float4 x) {
    const Int4 bits = std::bit_cast<Int4>(x);
    Int4 exponent = ((bits >> 23) & 0xff) - 126;
    // Mantissa in [0.5, 1); below √½ it is doubled and the exponent lowered, so
    // m − 1 stays within −0.29 .. 0.41.
    Float4 m = std::bit_cast<Float4>((bits & 0x007fffff) | 0x3f000000);
    const Int4 small = m < 0.707106781186547524f;
    exponent += small; // true lanes are −1
    m = m + std::bit_cast<Float4>(small & std::bit_cast<Int4>(m)) - 1.0f;
    const Float4 e = __builtin_convertvector(exponent, Float4);
    const Float4 z = m * m;
    Float4 y = 7.0376836292e-2f * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    return m + y + 0.693359375f * e;
}

// e^x of four floats, within 2 ulps of std::exp; x is limited to −87 .. 88
// (the Cephes single-precision polynomial).
inline Float4 exp4(Float4 x) {
    x = x < 88.0f ? x : 88.0f;
    x = x > -87.0f ? x : -87.0f;
    Float4 n = x * 1.44269504088896341f + 0.5f;
    // floor: truncation rounds up for negative values with a fraction.
    const Float4 truncated = __builtin_convertvector(__builtin_convertvector(n, Int4), Float4);
    n = truncated - std::bit_cast<Float4>(std::bit_cast<Int4>(Float4{1.0f, 1.0f, 1.0f, 1.0f}) &
                                          (truncated > n));
    x = x - n * 0.693359375f + n * 2.12194440e-4f;
    const Float4 z = x * x;
    Float4 y = 1.9875691500e-4f * x + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * z + x + 1.0f;
    const Int4 scale = (__builtin_convertvector(n, Int4) + 127) << 23;
    return y * std::bit_cast<Float4>(scale);
}

} // namespace vireon::engine::dsp
