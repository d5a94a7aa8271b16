#include "engine/fft.h"

#include <cmath>
#include <utility>

namespace vireon::services {

namespace {

// One complex value as a pair of doubles in a vector register (GCC and clang
// vector extension); element-wise arithmetic rounds exactly like the scalar
// form. Aligned to 8 so it may sit anywhere a double may.
typedef double Pair __attribute__((vector_size(16), aligned(8)));

// a ± b·w, with w given as (wr, wi) and (−wi, wr).
inline void butterfly(Pair& a, Pair& b, Pair w, Pair wSwapped) {
    const Pair v = Pair{b[0], b[0]} * w + Pair{b[1], b[1]} * wSwapped;
    const Pair u = a;
    a = u + v;
    b = u - v;
}

// The twiddles of one stage, advanced by repeated multiplication with the
// stage's root w = e^(∓2πi/len), starting from 1.
struct Twiddle {
    double wr, wi;
    double cr = 1.0, ci = 0.0;

    Twiddle(size_t len, bool inverse) {
        double angle = 6.283185307179586 / static_cast<double>(len);
        if (!inverse) angle = -angle;
        wr = std::cos(angle);
        wi = std::sin(angle);
    }
    void next(Pair& w, Pair& wSwapped) {
        w = Pair{cr, ci};
        wSwapped = Pair{-ci, cr};
        const double nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
    }
    void skip(size_t steps) {
        Pair w, ws;
        for (size_t i = 0; i < steps; ++i) next(w, ws);
    }
};

// Twiddles are stepped ahead in runs and then used on that run of butterflies
// in every block: the twiddle of butterfly k is the same in all blocks of a
// stage, so it is computed once per stage instead of once per block.
constexpr size_t kRun = 16;

void stage(Pair* d, size_t n, size_t len, bool inverse) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun;
    Twiddle t(len, inverse);
    Pair w[kRun], ws[kRun];
    for (size_t k0 = 0; k0 < half; k0 += count) {
        for (size_t j = 0; j < count; ++j) t.next(w[j], ws[j]);
        for (size_t s = 0; s < n; s += len) {
            Pair* a = d + s + k0;
            Pair* b = a + half;
            for (size_t j = 0; j < count; ++j) butterfly(a[j], b[j], w[j], ws[j]);
        }
    }
}

// Stages len and 2·len in one pass over memory: the four values a stage pair
// combines stay in registers. Each butterfly and twiddle is the one the two
// stages would compute separately.
void stage_pair(Pair* d, size_t n, size_t len, bool inverse) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun;
    Twiddle first(len, inverse);
    Twiddle low(2 * len, inverse); // second stage, butterflies k
    Twiddle high = low;            // second stage, butterflies k + half
    high.skip(half);
    Pair w1[kRun], ws1[kRun], w2[kRun], ws2[kRun], w3[kRun], ws3[kRun];
    for (size_t k0 = 0; k0 < half; k0 += count) {
        for (size_t j = 0; j < count; ++j) {
            first.next(w1[j], ws1[j]);
            low.next(w2[j], ws2[j]);
            high.next(w3[j], ws3[j]);
        }
        for (size_t s = 0; s < n; s += 2 * len) {
            Pair* p = d + s + k0;
            for (size_t j = 0; j < count; ++j) {
                Pair x0 = p[j], x1 = p[j + half], x2 = p[j + len], x3 = p[j + len + half];
                butterfly(x0, x1, w1[j], ws1[j]);
                butterfly(x2, x3, w1[j], ws1[j]);
                butterfly(x0, x2, w2[j], ws2[j]);
                butterfly(x1, x3, w3[j], ws3[j]);
                p[j] = x0;
                p[j + half] = x1;
                p[j + len] = x2;
                p[j + len + half] = x3;
            }
        }
    }
}

} // namespace

void fft(std::vector<std::complex<double>>& data, bool inverse) {
    const size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0) return;

    // Bit-reversal permutation.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j &= ~bit;
        j |= bit;
        if (i < j) std::swap(data[i], data[j]);
    }

    // std::complex<double> is laid out as two doubles.
    Pair* d = reinterpret_cast<Pair*>(data.data());

    // First stage: the only twiddle is 1.
    for (size_t s = 0; s < n; s += 2) {
        const Pair u = d[s], x = d[s + 1];
        d[s] = u + x;
        d[s + 1] = u - x;
    }

    // Radix-2 butterflies, len = 4, 8, …, n; two stages per pass where two remain.
    size_t len = 4;
    while (len <= n) {
        if (2 * len <= n) {
            stage_pair(d, n, len, inverse);
            len <<= 2;
        } else {
            stage(d, n, len, inverse);
            len <<= 1;
        }
    }

    if (inverse) {
        const Pair scale = Pair{1.0, 1.0} / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) d[i] *= scale;
    }
}

} // namespace vireon::services
