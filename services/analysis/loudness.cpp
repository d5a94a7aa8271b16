#include "services/analysis/loudness.h"

#include "engine/dsp/biquad.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/true_peak.h"
#include "services/analysis/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace vireon::services {

namespace {

using engine::dsp::BiquadCoefficients;

// K-weighting: the BS.1770 shelf (pre-filter) then the RLB high-pass, in the
// analogue-prototype form that reproduces the published 48 kHz coefficients
// at that rate and follows the curve at others.
struct KWeighting {
    BiquadCoefficients shelf;
    BiquadCoefficients highPass;
};

KWeighting k_weighting(double fs) {
    KWeighting k;
    {
        const double K = std::tan(std::numbers::pi * 1681.974450955533 / fs);
        const double Q = 0.7071752369554196;
        const double Vh = std::pow(10.0, 3.999843853973347 / 20.0);
        const double Vb = std::pow(Vh, 0.4996667741545416);
        const double a0 = 1.0 + K / Q + K * K;
        k.shelf = {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0,
                   (Vh - Vb * K / Q + K * K) / a0, 2.0 * (K * K - 1.0) / a0,
                   (1.0 - K / Q + K * K) / a0};
    }
    {
        const double K = std::tan(std::numbers::pi * 38.13547087602444 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // The published numerator is 1, -2, 1, not normalised by a0.
        k.highPass = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
    }
    return k;
}

// Where the processor has AVX2 and FMA (x86-64-v3), a second copy of the hot
// loops uses them, picked once at load; ThreadSanitizer cannot run the
// load-time resolver.
#if defined(__SANITIZE_THREAD__)
#define VIREON_LOUDNESS_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIREON_LOUDNESS_CLONES
#endif
#endif
#ifndef VIREON_LOUDNESS_CLONES
#define VIREON_LOUDNESS_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// K-weighting memory of one channel (T = double) or of a pair of channels
// side by side (T = two doubles), in direct form I: each recursion's critical
// path is one multiply and one subtraction per sample.
template <typename T>
struct KState {
    T x1{}, x2{}; // input
    T s1{}, s2{}; // shelf output
    T y1{}, y2{}; // high-pass output
};

using Doubles2 = double __attribute__((vector_size(16)));

// Sum of the squared K-weighted samples, `count` frames of `stride` values
// from x: one channel, or (with T = Doubles2) two neighbouring ones.
template <typename T>
[[gnu::always_inline]] inline T k_weighted_energy(const KWeighting& k, KState<T>& state,
                                                  const float* x, size_t stride, size_t count) {
    // Local copies stay in registers.
    const BiquadCoefficients a = k.shelf, b = k.highPass;
    KState<T> st = state;
    T energy{};
    for (size_t i = 0; i < count; ++i) {
        T in;
        if constexpr (std::is_same_v<T, double>)
            in = x[i * stride];
        else
            in = T{x[i * stride], x[i * stride + 1]};
        const T s = (a.b0 * in + a.b1 * st.x1 + a.b2 * st.x2 - a.a2 * st.s2) - a.a1 * st.s1;
        const T y = (b.b0 * s + b.b1 * st.s1 + b.b2 * st.s2 - b.a2 * st.y2) - b.a1 * st.y1;
        st.x2 = st.x1;
        st.x1 = in;
        st.s2 = st.s1;
        st.s1 = s;
        st.y2 = st.y1;
        st.y1 = y;
        energy += y * y;
    }
    state = st;
    return energy;
}

VIREON_LOUDNESS_CLONES double k_weighted_energy_one(const KWeighting& k, KState<double>& state,
                                                    const float* x, size_t stride, size_t count) {
    return k_weighted_energy(k, state, x, stride, count);
}

VIREON_LOUDNESS_CLONES double k_weighted_energy_pair(const KWeighting& k, KState<Doubles2>& state,
                                                     const float* x, size_t stride, size_t count) {
    const Doubles2 energy = k_weighted_energy(k, state, x, stride, count);
    return energy[0] + energy[1];
}

// Integrated loudness from the K-weighted energies of consecutive 100 ms
// segments (channels summed): 400 ms blocks overlapping by 75 %, the absolute
// gate, then the relative gate 10 LU under the loudness of the blocks that
// passed it.
double gated_loudness(const std::vector<double>& segmentEnergy, size_t segmentFrames) {
    if (segmentEnergy.size() < 4) return kSilenceDb;
    const double blockFrames = 4.0 * static_cast<double>(segmentFrames);
    std::vector<double> blocks;
    blocks.reserve(segmentEnergy.size() - 3);
    for (size_t j = 0; j + 4 <= segmentEnergy.size(); ++j)
        blocks.push_back((segmentEnergy[j] + segmentEnergy[j + 1] + segmentEnergy[j + 2] +
                          segmentEnergy[j + 3]) /
                         blockFrames);

    auto mean_above = [&blocks](double threshold) {
        double sum = 0.0;
        size_t n = 0;
        for (double z : blocks)
            if (z > threshold) {
                sum += z;
                ++n;
            }
        return n == 0 ? 0.0 : sum / static_cast<double>(n);
    };
    const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    const double ungated = mean_above(absoluteGate);
    if (!(ungated > 0.0)) return kSilenceDb;
    const double relativeGate = std::max(absoluteGate, ungated * 0.1);
    const double gated = mean_above(relativeGate);
    if (!(gated > 0.0)) return kSilenceDb;
    return std::max(-0.691 + 10.0 * std::log10(gated), kSilenceDb);
}

// True peak: the shared 4x interpolator, four 12-tap phases.
constexpr size_t kTaps = engine::dsp::kTruePeakTaps;
constexpr size_t kHistory = kTaps - 1;
constexpr const auto& kPhases = engine::dsp::kTruePeakPhases;

using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int __attribute__((vector_size(32)));

struct SegmentPeaks {
    float samplePeak = 0.0f;
    float truePeak = 0.0f; // largest interpolated magnitude
    double squares = 0.0;
};

// Larger of `peak` and each lane's magnitude (taken by reference: vector
// values passed by value would change the calling convention between clones).
[[gnu::always_inline]] inline void keep_larger_magnitude(Floats8& peak, const Floats8& v) {
    Ints8 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    Floats8 m;
    std::memcpy(&m, &bits, sizeof m);
    peak = m > peak ? m : peak;
}

// Peaks and sum of squares of the `count` samples that follow kHistory
// samples of history in x.
VIREON_LOUDNESS_CLONES SegmentPeaks segment_peaks(const float* x, size_t count) {
    Floats8 samplePeak = {}, truePeak = {}, squares = {};
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        Floats8 acc[4] = {};
        for (size_t i = 0; i < kTaps; ++i) {
            Floats8 v;
            std::memcpy(&v, x + n + kHistory - i, sizeof v);
            for (size_t p = 0; p < 4; ++p) acc[p] += kPhases[p][i] * v;
            if (i == 0) {
                // The newest samples themselves.
                keep_larger_magnitude(samplePeak, v);
                squares += v * v;
            }
        }
        for (size_t p = 0; p < 4; ++p) keep_larger_magnitude(truePeak, acc[p]);
    }
    SegmentPeaks out;
    for (int lane = 0; lane < 8; ++lane) {
        out.samplePeak = std::max(out.samplePeak, samplePeak[lane]);
        out.truePeak = std::max(out.truePeak, truePeak[lane]);
        out.squares += squares[lane];
    }
    for (; n < count; ++n) {
        const float s = x[n + kHistory];
        out.samplePeak = std::max(out.samplePeak, std::fabs(s));
        out.squares += double(s) * s;
        for (size_t p = 0; p < 4; ++p) {
            float acc = 0.0f;
            for (size_t i = 0; i < kTaps; ++i) acc += kPhases[p][i] * x[n + kHistory - i];
            out.truePeak = std::max(out.truePeak, std::fabs(acc));
        }
    }
    return out;
}

} // namespace

// Committed state: every whole 100 ms segment so far; the samples of the
// segment still being filled wait in `pending`.
struct LoudnessMeter::State {
    size_t stride = 2;
    KWeighting k;
    size_t segmentFrames = 4800;
    std::vector<KState<Doubles2>> pairFilters;
    KState<double> lastFilter;
    std::vector<double> segmentEnergy;
    // Per channel: the interpolator's history (silence before the start).
    std::vector<float> history;
    std::vector<float> work; // history, then one channel of a segment
    std::vector<float> pending;
    size_t pendingFrames = 0;
    size_t frames = 0;
    float samplePeak = 0.0f, truePeak = 0.0f;
    double sumSquares = 0.0;

    // Peaks of one channel of `count` frames at `segment`, after `channelHistory`.
    SegmentPeaks channel_peaks(const float* segment, size_t c, size_t count,
                               const float* channelHistory, std::vector<float>& scratch) const {
        std::copy_n(channelHistory, kHistory, scratch.begin());
        for (size_t i = 0; i < count; ++i) scratch[kHistory + i] = segment[i * stride + c];
        return segment_peaks(scratch.data(), count);
    }

    // One whole segment: K-weighted energy, peaks, and the history moved on.
    void commit(const float* segment) {
        const size_t count = segmentFrames;
        double energy = 0.0;
        size_t c = 0;
        for (; c + 1 < stride; c += 2)
            energy += k_weighted_energy_pair(k, pairFilters[c / 2], segment + c, stride, count);
        if (c < stride) energy += k_weighted_energy_one(k, lastFilter, segment + c, stride, count);
        segmentEnergy.push_back(energy);

        for (c = 0; c < stride; ++c) {
            float* channelHistory = history.data() + c * kHistory;
            const SegmentPeaks peaks = channel_peaks(segment, c, count, channelHistory, work);
            samplePeak = std::max(samplePeak, peaks.samplePeak);
            truePeak = std::max(truePeak, peaks.truePeak);
            sumSquares += peaks.squares;
            std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(count), kHistory,
                        channelHistory);
        }
    }
};

LoudnessMeter::LoudnessMeter(int channels, double sampleRate) : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.stride = static_cast<size_t>(std::max(channels, 1));
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    st.k = k_weighting(fs);
    st.segmentFrames = static_cast<size_t>(std::max(std::llround(0.1 * fs), 1ll));
    st.pairFilters.resize(st.stride / 2);
    st.history.assign(st.stride * kHistory, 0.0f);
    st.work.resize(kHistory + st.segmentFrames);
    st.pending.resize(st.stride * st.segmentFrames);
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

void LoudnessMeter::add(const float* samples, size_t frames) {
    if (samples == nullptr || frames == 0) return;
    engine::dsp::ScopedFlushDenormals flushDenormals;
    State& st = *state_;
    st.frames += frames;
    const size_t stride = st.stride;
    while (frames > 0) {
        if (st.pendingFrames == 0 && frames >= st.segmentFrames) {
            st.commit(samples);
            samples += st.segmentFrames * stride;
            frames -= st.segmentFrames;
            continue;
        }
        const size_t take = std::min(frames, st.segmentFrames - st.pendingFrames);
        std::copy_n(samples, take * stride, st.pending.begin() + st.pendingFrames * stride);
        st.pendingFrames += take;
        samples += take * stride;
        frames -= take;
        if (st.pendingFrames == st.segmentFrames) {
            st.commit(st.pending.data());
            st.pendingFrames = 0;
        }
    }
}

size_t LoudnessMeter::frames() const {
    return state_->frames;
}

LoudnessReading LoudnessMeter::reading() const {
    LoudnessReading out;
    const State& st = *state_;
    if (st.frames == 0) return out;
    engine::dsp::ScopedFlushDenormals flushDenormals;

    // A last, partial segment counts for the peaks and the RMS and completes no block.
    float samplePeak = st.samplePeak, truePeak = st.truePeak;
    double sumSquares = st.sumSquares;
    if (st.pendingFrames > 0) {
        std::vector<float> scratch(kHistory + st.pendingFrames);
        for (size_t c = 0; c < st.stride; ++c) {
            const SegmentPeaks peaks = st.channel_peaks(st.pending.data(), c, st.pendingFrames,
                                                        st.history.data() + c * kHistory, scratch);
            samplePeak = std::max(samplePeak, peaks.samplePeak);
            truePeak = std::max(truePeak, peaks.truePeak);
            sumSquares += peaks.squares;
        }
    }

    out.samplePeakDb = db_reading(samplePeak);
    out.interSamplePeakDb = db_reading(std::max(samplePeak, truePeak));
    out.clipped = samplePeak >= 1.0f;
    out.rmsDb = db_reading(std::sqrt(sumSquares / double(st.frames * st.stride)));
    out.integratedLufs = gated_loudness(st.segmentEnergy, st.segmentFrames);
    return out;
}

LoudnessReading measure_loudness(const std::vector<float>& samples, size_t frames, int channels,
                                 double sampleRate) {
    if (frames == 0 || channels < 1 || samples.size() / static_cast<size_t>(channels) < frames)
        return LoudnessReading{};
    LoudnessMeter meter(channels, sampleRate);
    meter.add(samples.data(), frames);
    return meter.reading();
}

} // namespace vireon::services
