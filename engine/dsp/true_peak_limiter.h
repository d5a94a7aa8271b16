#pragma once

#include "engine/dsp/dynamics.h"
#include "engine/dsp/true_peak.h"
#include "engine/dsp/window_maximum.h"

#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// The master safety limiter on true peaks. Peaks are found between the
// samples by 4x interpolation (a 24-tap Kaiser-windowed sinc per phase, and
// the 12-tap one of the true-peak meter, true_peak.h) as well as on them; a peak follower with
// instant attack and a one-pole release gives the gain the peaks need (the limiter_gain law). That
// gain is held low around every peak and eased down ahead of it over a look-ahead of about a
// millisecond, so the output moves smoothly and never exceeds the ceiling
// where the peak is; the output trails the input by latency() frames.
//
//     prepare(channels, rate)   allocate (GUI thread); clears
//     setup(T, C, release)      the law; cheap when unchanged
//     process(...)              in place; the same frames out as in, delayed
//
// Never allocates after prepare(). Where no peak reaches the threshold or the
// ceiling the gain is exactly 1 and the output is the input, delayed.
class TruePeakLimiter {
public:
    static constexpr int kMaxChannels = 8;
    // Frames on each side of a point that the interpolator reads.
    static constexpr int kReach = 12;
    // Frames on each side of a peak over which the gain is held at least as low.
    static constexpr int kHold = 4;

    void prepare(int channels, double sampleRate);
    void setup(float thresholdDb, float ceilingDb, float releaseMs);
    void reset();

    int channels() const { return channels_; }
    double sample_rate() const { return sampleRate_; }
    // Frames by which the output trails the input.
    int latency() const { return kReach + kHold + attack_ - 1; }
    // The peak follower's level (linear), for meters and tests.
    float envelope() const { return follower_.envelope; }

    // Sample i of channel c is at[c][i * stride], c below `count` (at most
    // channels()); the frames written are the input's frames latency() before,
    // at their gains.
    void process(float* const* at, int count, int stride, int frames);
    // Interleaved frames of channels() channels.
    void process_interleaved(float* samples, int frames);

    // Largest magnitude of the three interpolated points between x[0] and
    // x[1], where x[-kReach + 1] ... x[kReach] are readable.
    float between(const float* x) const;

private:
    int channels_ = 0;
    double sampleRate_ = 0.0;
    int attack_ = 1;                       // look-ahead over which the gain eases down
    TruePeakFloat4 taps_[2 * kReach] = {}; // lane p: phase p's tap
    MasterLimiter follower_;
    float thresholdDb_ = 0.0f, ceilingDb_ = 0.0f, releaseMs_ = -1.0f;
    // Per channel: the last 2 * kReach input samples twice over, so that a
    // window of them is always contiguous; then the delay line to the output.
    int historyAt_ = 0;
    std::vector<float> history_;
    int delaySize_ = 1, delayAt_ = 0;
    std::vector<float> delay_;
    float lastBetween_ = 0.0f; // the points between the previous frame and this one
    // The reduction 1 - gain per frame, held over the window, then averaged over attack_.
    WindowMaximum hold_;
    int64_t position_ = 0;
    std::vector<float> box_;
    int boxAt_ = 0;
    double boxSum_ = 0.0;
    int boxNonZero_ = 0;
};

} // namespace vireon::engine::dsp
