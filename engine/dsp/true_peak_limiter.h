#pragma once

#include "engine/dsp/dynamics.h"
#include "engine/dsp/true_peak.h"
#include "engine/dsp/window_maximum.h"

#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// The master safety limiter on true peaks. Peaks are found on the samples
// and between them, at 8x in two steps: the point halfway between two frames
// through a long Kaiser-windowed sinc (hard edges, noise and drums have much
// just under half the rate, and their peaks between the samples build up from
// the sinc's far taps, which a short filter leaves out), then three points in
// each half through a short sinc over that doubled signal, whose band is the
// lower half of its own; where a short sinc for the halfway point disagrees
// with the long one, a few times the difference is added to the peak, for
// what lies past the long one's reach. The largest point's top is refined by
// a parabola through it and its neighbours (the 8x grid alone misses up to
// 0.14 dB of a tone near the top of the band), and the points that short meter filters
// find, which read above the ideal at hard edges, count too: the 12-tap
// phases of the true-peak meter (true_peak.h) and the 49-tap Hann-windowed
// sinc of common loudness meters (libebur128: 4x below 96 kHz, 2x below
// 192 kHz). A peak follower with instant attack and a one-pole release gives
// the gain the peaks need (the limiter_gain law), aimed a little under the
// ceiling. That gain is held low around every peak and eased down ahead of it
// over a look-ahead of about a millisecond, so the output moves smoothly and
// never exceeds the ceiling where the peak is; the output trails the input by
// latency() frames.
//
//     prepare(channels, rate)   allocate (GUI thread); clears
//     setup(T, C, release)      the law; cheap when unchanged
//     process(...)              in place; the same frames out as in, delayed
//
// Never allocates after prepare(). Where no peak reaches the threshold or the
// aim under the ceiling the gain is exactly 1 and the output is the input,
// delayed.
class TruePeakLimiter {
public:
    static constexpr int kMaxChannels = 8;
    // Frames on each side of the halfway point that its sinc reads.
    static constexpr int kHalfReach = 384;
    // Samples of the doubled signal on each side of a point that the short sinc reads.
    static constexpr int kQuarterReach = 12;
    // Halfway points needed past the frame whose peaks are found.
    static constexpr int kHalvesAhead = kQuarterReach / 2;
    // Oversampling of the detector, and the points it finds between two frames.
    static constexpr int kFactor = 8;
    static constexpr int kPointsBetween = kFactor - 1;
    // Frames on each side of a peak over which the gain is held at least as low.
    static constexpr int kHold = 8;

    void prepare(int channels, double sampleRate);
    void setup(float thresholdDb, float ceilingDb, float releaseMs);
    void reset();

    int channels() const { return channels_; }
    double sample_rate() const { return sampleRate_; }
    // Frames by which the output trails the input.
    int latency() const { return kHalfReach + kHalvesAhead + kHold + attack_ - 1; }
    // The peak follower's level (linear), for meters and tests.
    float envelope() const { return follower_.envelope; }

    // Sample i of channel c is at[c][i * stride], c below `count` (at most
    // channels()); the frames written are the input's frames latency() before,
    // at their gains.
    void process(float* const* at, int count, int stride, int frames);
    // Interleaved frames of channels() channels.
    void process_interleaved(float* samples, int frames);

private:
    int channels_ = 0;
    double sampleRate_ = 0.0;
    int attack_ = 1; // look-ahead over which the gain eases down
    // The halfway point's sinc, even about it: tap o - 1 weighs x[o] and
    // x[1 - o] for the point halfway past x[0], o from 1 to kHalfReach.
    alignas(32) float halfTaps_[kHalfReach] = {};
    // A short sinc for the same point: how far the two disagree tells how
    // much of the point the far taps carry, and so how much more lies past
    // the long one's reach.
    static constexpr int kShortReach = 64;
    alignas(32) float shortTaps_[kShortReach] = {};
    // The points a quarter, a half and three quarters of the way between two
    // samples of the doubled signal y: tap k weighs y[k - kQuarterReach + 1]
    // (the last lane is zero).
    static constexpr int kQuarterTaps = 2 * kQuarterReach;
    TruePeakFloat4 quarterTaps_[kQuarterTaps] = {};
    // The common meter's points between x[0] and x[1]: tap t of lane p weighs
    // x[meterNewest_ - t]; unused lanes are zero.
    static constexpr int kMeterTaps = 24;
    TruePeakFloat4 meterTaps_[kMeterTaps] = {};
    int meterTapCount_ = 0, meterNewest_ = 0;
    MasterLimiter follower_;
    float thresholdDb_ = 0.0f, ceilingDb_ = 0.0f, releaseMs_ = -1.0f;
    // Per channel: the last kHistory input samples twice over, so that a
    // window of them is always contiguous; the same for the doubled signal
    // (frames and halfway points in turn); then the delay line to the output.
    static constexpr int kHistory = 2 * kHalfReach;
    static constexpr int kDoubled = 2 * kQuarterTaps;
    int historyAt_ = 0;
    std::vector<float> history_;
    int doubledAt_ = 0;
    std::vector<float> doubled_;
    int delaySize_ = 1, delayAt_ = 0;
    std::vector<float> delay_;
    float lastBetween_ = 0.0f;           // the points between the previous frame and this one
    float lastPoint_[kMaxChannels] = {}; // per channel, the last of those points

    // The halfway point between x[0] and x[1], where x[-kHalfReach + 1] ...
    // x[kHalfReach] are readable.
    float halfway(const float* x, const float* taps, int reach) const;
    // The peak between x[0] and x[1] as the limiter finds it: the largest of
    // the points, the refined top of the largest and the short meter filters'
    // points. y is the doubled signal at x[0] (y[1] the halfway point), readable
    // from y[-kQuarterReach + 1] to y[kQuarterReach + 1]. `lastPoint` holds the
    // magnitude of the last point before x[0] and is given the last one before x[1].
    float between(const float* x, const float* y, float& lastPoint) const;
    // The reduction 1 - gain per frame, held over the window, then averaged over attack_.
    WindowMaximum hold_;
    int64_t position_ = 0;
    std::vector<float> box_;
    int boxAt_ = 0;
    double boxSum_ = 0.0;
    int boxNonZero_ = 0;
};

} // namespace vireon::engine::dsp
