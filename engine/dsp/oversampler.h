#pragma once

#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// Integer-factor interpolator and decimator around a 64-tap windowed-sinc
// low-pass (Hann window, cut-off at the base rate's Nyquist frequency, unity
// gain at DC). Up- and down-sampling keep separate histories. Interpolation is
// polyphase: the stuffed zeros are skipped and the result is scaled by the
// factor so that the pass band keeps its level.
class Oversampler {
public:
    static constexpr int kTaps = 64;

    // Allocates the filter and its histories; clears them.
    void prepare(int factor, int maxFrames);
    // Clears both histories and the decimation phase.
    void reset();

    int factor() const { return factor_; }
    // Base-rate frames by which down(curve(up(x))) lags x when the curve is the identity.
    int latency() const { return factor_ > 1 ? (kTaps - factor_) / factor_ : 0; }

    // Writes n * factor samples of the interpolated stream; returns that count.
    int upsample(const float* in, int n, float* out);
    // Filters `count` oversampled samples and keeps every factor-th one; returns
    // the number of base-rate samples written.
    int decimate(const float* in, int count, float* out);

    const std::vector<float>& coefficients() const { return coefficients_; }

private:
    int factor_ = 1;
    int phaseTaps_ = kTaps; // taps of one interpolation phase
    int decimationPhase_ = 0;
    std::vector<float> coefficients_;
    std::vector<float> phases_;      // factor rows of phaseTaps_ scaled coefficients
    std::vector<float> interleaved_; // the same, tap-major: all phases of tap i together
    std::vector<float> upHistory_;   // base-rate inputs, newest first, doubled ring
    std::vector<float> downHistory_; // oversampled samples, newest first, doubled ring
    int upPos_ = 0;
    int downPos_ = 0;
};

} // namespace vireon::engine::dsp
