#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vireon::services {

struct LoudnessReading {
    double samplePeakDb = -120.0;
    double interSamplePeakDb = -120.0; // 4x oversampled true peak, never below the sample peak
    double rmsDb = -120.0;
    double integratedLufs = -120.0; // gated programme loudness
    bool clipped = false;           // some sample reached full scale
};

// Peaks, RMS and integrated loudness of interleaved samples. The loudness is
// the ITU-R BS.1770-4 / EBU R 128 measure: K-weighting per channel, channel
// powers summed (every channel weighted 1, as the standard's front channels
// are), 400 ms blocks every 100 ms, the -70 LUFS absolute gate and the -10 LU
// relative gate. A rate of 0 or less is taken as 48 kHz.
LoudnessReading measure_loudness(const std::vector<float>& samples, size_t frames, int channels,
                                 double sampleRate);

// The same measure taken as the audio arrives, block by block: after the
// whole of it, the reading equals measure_loudness of those samples.
class LoudnessMeter {
public:
    LoudnessMeter(int channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    // `frames` interleaved frames of the channel count given at construction.
    void add(const float* samples, size_t frames);
    size_t frames() const;
    LoudnessReading reading() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vireon::services
