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
inline void butterfly(Pair* a, Pair* b, Pair w, Pair wSwapped) {
    const Pair x = *b;
    const Pair v = Pair{x[0], x[0]} * w + Pair{x[1], x[1]} * wSwapped;
    const Pair u = *a;
    *a = u + v;
    *b = u - v;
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

    // Remaining stages. The twiddle of butterfly k is the same in every block
    // of a stage, so it advances (by repeated multiplication with the stage's
    // root) once per stage instead of once per block: a run of kRun twiddles
    // is stepped ahead, then used on that run of butterflies in every block.
    constexpr size_t kRun = 16;
    Pair run[kRun], runSwapped[kRun];
    for (size_t len = 4; len <= n; len <<= 1) {
        double angle = 6.283185307179586 / static_cast<double>(len);
        if (!inverse) angle = -angle;
        const double wr = std::cos(angle), wi = std::sin(angle);
        const size_t half = len / 2;
        const size_t count = half < kRun ? half : kRun;
        double cr = 1.0, ci = 0.0;
        for (size_t k0 = 0; k0 < half; k0 += count) {
            for (size_t j = 0; j < count; ++j) {
                run[j] = Pair{cr, ci};
                runSwapped[j] = Pair{-ci, cr};
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
            for (size_t s = 0; s < n; s += len) {
                Pair* a = d + s + k0;
                Pair* b = a + half;
                for (size_t j = 0; j < count; ++j) butterfly(a + j, b + j, run[j], runSwapped[j]);
            }
        }
    }

    if (inverse) {
        const Pair scale = Pair{1.0, 1.0} / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) d[i] *= scale;
    }
}

} // namespace vireon::services
