#pragma once

#include "engine/dsp/dynamics.h"
#include "engine/dsp/window_maximum.h"
#include "services/render/render_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vireon::services {

// One pass of the master limiter over interleaved samples, fed per frame with
// the largest true peak within the interpolator's reach of the frame.
void limit_pass(std::vector<float>& samples, std::uint32_t channels, float thresholdDb,
                float ceilingDb, float releaseMs, double sampleRate);

// The master limiter on true peaks over a whole song. A gain that changes
// inside the interpolator's reach can leave a point a hair above the ceiling;
// up to four further passes at the ceiling alone take those down.
void limit_master(const RenderSettings& settings, std::uint32_t channels,
                  std::vector<float>& samples);

// The same limiter fed piece by piece, with a bounded look-ahead: the frames
// it hands out, joined, equal limit_master's result. The further passes run
// on every song; where nothing exceeds the ceiling a pass leaves the samples
// as they are, just as limit_master then skips it.
class StreamedMasterLimiter {
public:
    StreamedMasterLimiter(const RenderSettings& settings, std::uint32_t channels);

    // Takes the next interleaved frames; appends the frames that are final to `out`.
    void push(std::span<const float> in, std::vector<float>& out);
    // The song has ended: appends the frames still held.
    void finish(std::vector<float>& out);
    // Frames taken but not yet handed out (the look-ahead).
    static constexpr int kHeldFrames = 5 * 12;

private:
    // One pass of limit_master, streamed.
    class Pass {
    public:
        void setup(const RenderSettings& settings, std::uint32_t channels, bool atCeiling);
        void push(std::span<const float> in, bool last, std::vector<float>& out);

    private:
        void find_peaks(std::int64_t end);

        std::uint32_t channels_ = 2;
        engine::dsp::MasterLimiter limiter_;
        engine::dsp::WindowMaximum reach_;
        std::vector<float> held_; // input frames [heldStart_, taken_)
        std::int64_t heldStart_ = 0;
        std::int64_t taken_ = 0;
        std::vector<float> peaks_; // per-frame true peaks of [peakStart_, peakEnd_)
        std::int64_t peakStart_ = 0;
        std::int64_t peakEnd_ = 0;
        std::int64_t step_ = 0; // frames whose peak the window has seen
        std::vector<float> mono_;
    };

    std::array<Pass, 5> passes_;
    std::array<std::vector<float>, 4> between_;
};

} // namespace vireon::services
