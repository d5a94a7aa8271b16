/*
 * Turns the first channel of interleaved audio into logarithmic band levels. The band edges are
 * laid out first, so input that is refused still returns the bands at their default level. After
 * that, overlapping windowed pieces are transformed, the largest magnitude per bin is held, and
 * each band reads the loudest bin between its edges. spectrum_reach repeats the window layout of
 * analyse_spectrum, so a change to the overlap or the size rounding has to be made in both.
 */
#include "services/analysis/spectrum.h"

#include "engine/aligned_vector.h"
#include "engine/fft.h"
#include "services/analysis/levels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vireon::services {

namespace {

constexpr size_t kMaxWindows = 16;

// Comparing with n / 2 before doubling keeps p from overflowing. 1000 gives 512, and 0 gives 1.
size_t largest_power_of_two_up_to(size_t n) {
    size_t p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

// Bin index of a frequency, limited to 0..half.
size_t bin_of(double hz, size_t half, double nyquist) {
    const double bin = std::floor(static_cast<double>(half) * hz / nyquist);
    // The negated test also catches NaN, whose cast to size_t would be undefined.
    if (!(bin > 0.0)) return 0;
    return bin >= static_cast<double>(half) ? half : static_cast<size_t>(bin);
}

} // namespace

size_t spectrum_reach(size_t fftSize) {
    const size_t n = fftSize < 2 ? 1 : largest_power_of_two_up_to(fftSize);
    // Each window after the first adds half a window: for 4096 that is 15 * 2048 + 4096 = 34816
    // frames.
    return (kMaxWindows - 1) * (n / 2) + n;
}

std::vector<SpectrumBand> analyse_spectrum(const std::vector<float>& samples, size_t frames,
                                           int channels, double sampleRate, int bands,
                                           size_t fftSize) {
    const int count = std::clamp(bands, 1, 256);
    const double top = std::max(sampleRate / 2.0, 40.0);
    std::vector<SpectrumBand> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)].lowHz = 20.0 * std::pow(top / 20.0, double(i) / count);
        out[static_cast<size_t>(i)].highHz = 20.0 * std::pow(top / 20.0, double(i + 1) / count);
    }

    const size_t stride = static_cast<size_t>(std::max(channels, 0));
    // The channel test comes before the division, so a stride of 0 never divides.
    if (frames == 0 || channels < 1 || samples.size() / stride < frames || !(sampleRate > 0.0))
        return out;
    size_t n = fftSize < 2 ? 1 : largest_power_of_two_up_to(fftSize);
    // Short audio shrinks the transform so that the first window fits: 3000 frames turn 4096 into
    // 2048.
    if (n > frames) n = largest_power_of_two_up_to(frames);
    if (n < 8) return out;
    const size_t half = n / 2;

    // Periodic Hann window; the cosine turns by a fixed rotation per sample
    // (drift stays near 1e-13 over the largest transforms).
    std::vector<double> window(n);
    const double step = 2.0 * std::numbers::pi / double(n);
    const double turnCos = std::cos(step), turnSin = std::sin(step);
    double c = 1.0, s = 0.0;
    for (size_t k = 0; k < n; ++k) {
        window[k] = 0.5 - 0.5 * c;
        const double next = c * turnCos - s * turnSin;
        s = s * turnCos + c * turnSin;
        c = next;
    }

    engine::AlignedVector<double> buffer(n);
    std::vector<double> held(half + 1, 0.0);
    size_t start = 0;
    for (size_t w = 0; w < kMaxWindows; ++w) {
        const float* x = samples.data() + start * stride;
        for (size_t k = 0; k < n; ++k) buffer[k] = x[k * stride] * window[k];
        // Packed half spectrum: X[0] and X[n/2] first, then (re, im) pairs.
        engine::real_fft(buffer.data(), n, false);
        held[0] = std::max(held[0], std::fabs(buffer[0]));
        held[half] = std::max(held[half], std::fabs(buffer[1]));
        for (size_t b = 1; b < half; ++b)
            held[b] = std::max(held[b], std::sqrt(buffer[2 * b] * buffer[2 * b] +
                                                  buffer[2 * b + 1] * buffer[2 * b + 1]));
        // The next window would end at start + half + n. With n = 1024 and 2000 frames, the second
        // ends at 1536 and a third would need 2048, so two are read.
        if (start + half + n > frames) break;
        start += half;
    }

    // A full-scale sine centred on a bin peaks at n / 2 times the window's mean of 0.5, which is n
    // / 4.
    const double scale = 4.0 / double(n);
    for (SpectrumBand& band : out) {
        const size_t lo = bin_of(band.lowHz, half, sampleRate / 2.0);
        // A narrow band can lie within one bin, and keeping hi at or above lo leaves max_element
        // at least that bin to read.
        const size_t hi = std::max(bin_of(band.highHz, half, sampleRate / 2.0), lo);
        const double level = *std::max_element(held.begin() + lo, held.begin() + hi + 1);
        band.db = db_reading(level * scale);
    }
    return out;
}

} // namespace vireon::services
