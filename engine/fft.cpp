#include "engine/fft.h"

#include <cmath>
#include <utility>

namespace vireon::services {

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

    // Butterflies; the twiddle advances by repeated multiplication.
    std::complex<double>* d = data.data();
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = 6.283185307179586 / static_cast<double>(len);
        if (!inverse) angle = -angle;
        const double wr = std::cos(angle), wi = std::sin(angle);
        const size_t half = len / 2;
        for (size_t s = 0; s < n; s += len) {
            double cr = 1.0, ci = 0.0;
            for (size_t k = 0; k < half; ++k) {
                const double ur = d[s + k].real(), ui = d[s + k].imag();
                const double xr = d[s + k + half].real(), xi = d[s + k + half].imag();
                const double vr = xr * cr - xi * ci;
                const double vi = xr * ci + xi * cr;
                d[s + k] = {ur + vr, ui + vi};
                d[s + k + half] = {ur - vr, ui - vi};
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) d[i] *= scale;
    }
}

} // namespace vireon::services
