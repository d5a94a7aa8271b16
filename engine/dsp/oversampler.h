#pragma once

#include <vector>

namespace vireon::engine::dsp {

// 2x and 4x interpolator and decimator built from polyphase half-band stages:
// each stage doubles (or halves) the rate with a linear-phase half-band FIR
// whose every other tap is zero, so the interpolator's odd outputs are the
// input itself and only the even ones are filtered, and the decimator computes
// only the samples it keeps. The first stage (next to the base rate) is a
// 27-tap Kaiser-windowed half-band (at 48 kHz: flat to 18 kHz, -0.4 dB at
// 20 kHz, 52 dB down from 30 kHz); the second, whose transition band is wide,
// an 11-tap minimax one (54 dB down from 3/8 of its rate). The interpolated stream keeps the
// input's level. Up- and down-sampling keep separate histories.
class Oversampler {
public:
    // Allocates the stages and their histories for blocks of up to maxFrames
    // base frames (longer ones are taken in pieces); clears them. Factors 2 and
    // 4; 3 runs at 4 and below 2 passes samples through.
    void prepare(int factor, int maxFrames);
    // Clears every history.
    void reset();

    int factor() const { return factor_; }
    // Base-rate frames by which decimate(upsample(x)) lags x.
    int latency() const { return factor_ == 4 ? 15 : (factor_ == 2 ? 13 : 0); }

    // Writes n * factor samples of the interpolated stream; returns that count.
    int upsample(const float* in, int n, float* out);
    // Filters `count` oversampled samples and keeps every factor-th one; returns
    // the number of base-rate samples written. A count that is not a multiple
    // of the factor leaves the rest for the next call.
    int decimate(const float* in, int count, float* out);

    // One half-band stage, up or down. `taps` holds the c + 1 nonzero taps of
    // even index (c odd is the centre's index, its tap one half).
    class Stage {
    public:
        void prepare(const std::vector<float>& taps, bool up, bool keepOdd, int maxInputs);
        void reset();
        // Up: n inputs give 2n outputs. Down: 2n inputs (whole pairs) give n.
        void process(const float* in, int n, float* out);

    private:
        std::vector<float> taps_; // doubled for the interpolator
        int centreIndex_ = 0;     // c
        bool up_ = true;
        int delay_ = 0;                   // centre stream's delay (down), or k (up)
        int block_ = 0;                   // largest block, in outputs (down) or inputs (up)
        bool keepOdd_ = false;            // down: keep the odd samples of each pair
        std::vector<float> main_;         // c samples of history, then the block
        std::vector<float> centreStream_; // delay_ samples of history, then the block (down)
        std::vector<float> sum_;          // filtered outputs of one block
    };

private:
    int factor_ = 1;
    int chunk_ = 512;
    Stage up_[2], down_[2];     // [0] next to the base rate, [1] next to 4x
    std::vector<float> middle_; // the 2x stream between the stages
    float pending_[4] = {};     // oversampled samples of an unfinished group
    int pendingCount_ = 0;

    void decimate_groups(const float* in, int groups, float* out);
};

} // namespace vireon::engine::dsp
