#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace vireon::engine::dsp {

// True peak: 4x oversampling through the 48-tap interpolator of ITU-R
// BS.1770-4 Annex 2, as four 12-tap phases. Phase p applied to the twelve
// samples ending at x[m] gives a point between x[m - 6] and x[m - 5].
inline constexpr std::size_t kTruePeakTaps = 12;
inline constexpr float kTruePeakPhases[4][kTruePeakTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f},
};
// Samples by which the interpolated points trail the newest sample they use.
inline constexpr int kTruePeakDelay = 6;

typedef float TruePeakFloat4 __attribute__((vector_size(16)));

// Largest magnitude of the four interpolated points of the twelve samples
// ending at `newest` (the eleven before it must be readable). The four phases
// run in the lanes of one vector, each summed in tap order.
inline float interpolated_peak(const float* newest) {
    TruePeakFloat4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < kTruePeakTaps; ++i) {
        const TruePeakFloat4 tap = {kTruePeakPhases[0][i], kTruePeakPhases[1][i],
                                    kTruePeakPhases[2][i], kTruePeakPhases[3][i]};
        acc += tap * newest[-static_cast<std::ptrdiff_t>(i)];
    }
    float peak = 0.0f;
    for (int p = 0; p < 4; ++p) peak = std::max(peak, std::fabs(acc[p]));
    return peak;
}

// Per frame of interleaved `samples`: the largest of the frame's own sample
// magnitudes and the interpolated points between it and the next frame, over
// every channel. Samples that are not finite count as 0 in the interpolation.
inline std::vector<float> true_peak_per_frame(std::span<const float> samples, int channels) {
    if (channels < 1) return {};
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / stride;
    std::vector<float> peaks(frames, 0.0f);
    // One channel at a time, with 6 silent frames before and after.
    std::vector<float> padded(frames + 2 * kTruePeakDelay, 0.0f);
    for (std::size_t c = 0; c < stride; ++c) {
        for (std::size_t n = 0; n < frames; ++n) {
            const float s = samples[n * stride + c];
            padded[n + kTruePeakDelay] = std::isfinite(s) ? s : 0.0f;
        }
        std::size_t n = 0;
        // Four frames at a time, one in each lane: every lane sums its points
        // tap by tap as interpolated_peak does, so the floats are the same.
        for (; n + 4 <= frames; n += 4) {
            TruePeakFloat4 acc[4] = {};
            for (std::size_t i = 0; i < kTruePeakTaps; ++i) {
                TruePeakFloat4 x;
                std::memcpy(&x, &padded[n + 2 * kTruePeakDelay - i], sizeof x);
                for (int p = 0; p < 4; ++p) acc[p] += kTruePeakPhases[p][i] * x;
            }
            TruePeakFloat4 between = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int p = 0; p < 4; ++p) {
                const TruePeakFloat4 level = acc[p] < 0.0f ? -acc[p] : acc[p];
                between = between < level ? level : between;
            }
            for (int k = 0; k < 4; ++k) {
                const float own = std::fabs(padded[n + k + kTruePeakDelay]);
                peaks[n + k] = std::max({peaks[n + k], own, between[k]});
            }
        }
        for (; n < frames; ++n) {
            const float own = std::fabs(padded[n + kTruePeakDelay]);
            // The points between x[n] and x[n + 1] are those of the twelve
            // samples ending at x[n + 6].
            const float between = interpolated_peak(&padded[n + 2 * kTruePeakDelay]);
            peaks[n] = std::max({peaks[n], own, between});
        }
    }
    return peaks;
}

// The true peak of interleaved `samples`: the largest of true_peak_per_frame,
// found without allocating.
inline float true_peak(std::span<const float> samples, int channels) {
    if (channels < 1) return 0.0f;
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / stride;
    float peak = 0.0f;
    for (std::size_t c = 0; c < stride; ++c) {
        float history[kTruePeakTaps] = {}; // oldest first
        for (std::size_t n = 0; n < frames + kTruePeakDelay; ++n) {
            float s = n < frames ? samples[n * stride + c] : 0.0f;
            if (!std::isfinite(s)) s = 0.0f;
            std::copy(history + 1, history + kTruePeakTaps, history);
            history[kTruePeakTaps - 1] = s;
            peak = std::max({peak, std::fabs(s), interpolated_peak(history + kTruePeakTaps - 1)});
        }
    }
    return peak;
}

// true_peak of audio that comes in pieces: add() each piece of interleaved
// whole frames in order, then peak() gives what true_peak gives for the whole
// (the same points, so the same number). Up to kMaxChannels channels.
class TruePeakMeter {
public:
    static constexpr int kMaxChannels = 8;

    explicit TruePeakMeter(int channels) : channels_(std::clamp(channels, 0, kMaxChannels)) {}

    void add(std::span<const float> samples) {
        if (channels_ < 1) return;
        const std::size_t stride = static_cast<std::size_t>(channels_);
        const std::size_t frames = samples.size() / stride;
        for (std::size_t c = 0; c < stride; ++c) {
            float* history = history_[c];
            float peak = peak_;
            for (std::size_t n = 0; n < frames; ++n) {
                float s = samples[n * stride + c];
                if (!std::isfinite(s)) s = 0.0f;
                std::copy(history + 1, history + kTruePeakTaps, history);
                history[kTruePeakTaps - 1] = s;
                peak =
                    std::max({peak, std::fabs(s), interpolated_peak(history + kTruePeakTaps - 1)});
            }
            peak_ = peak;
        }
    }

    // The peak including the points after the last frame (the meter is
    // then spent: add nothing more).
    float peak() {
        if (!ended_) {
            const float silence[kTruePeakDelay * kMaxChannels] = {};
            add(std::span<const float>(silence, static_cast<std::size_t>(kTruePeakDelay) *
                                                    static_cast<std::size_t>(channels_)));
            ended_ = true;
        }
        return peak_;
    }

private:
    int channels_;
    float history_[kMaxChannels][kTruePeakTaps] = {};
    float peak_ = 0.0f;
    bool ended_ = false;
};

} // namespace vireon::engine::dsp
