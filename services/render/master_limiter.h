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
// as they are, just as limit_master then skips it. A pass whose gain rests at
// 1 passes its input on with the true peaks it found, and the next pass takes
// those peaks instead of finding them again, so a resting pass costs a copy.
class StreamedMasterLimiter {
public:
    StreamedMasterLimiter(const RenderSettings& settings, std::uint32_t channels);

    // Takes the next interleaved frames; appends the frames that are final to `out`.
    void push(std::span<const float> in, std::vector<float>& out);
    // The song has ended: appends the frames still held.
    void finish(std::vector<float>& out);
    // Frames taken but not yet handed out (the look-ahead).
    static constexpr int kHeldFrames = 5 * 12;
    // Frames whose true peak some pass found by interpolation since the
    // start (the rest were taken from the pass before): for tests and benches.
    std::int64_t peaks_found() const;

private:
    // What one pass hands the next besides the samples: per frame, the true
    // peak of the pass's input and whether its gain was other than 1.
    struct Handed {
        std::vector<float> samples;
        std::vector<float> peaks;
        std::vector<char> changed;
        void clear() {
            samples.clear();
            peaks.clear();
            changed.clear();
        }
    };

    // One pass of limit_master, streamed.
    class Pass {
    public:
        void setup(const RenderSettings& settings, std::uint32_t channels, bool atCeiling);
        // `from` null: the song itself, every frame new. The peaks and the
        // changed flags of the frames handed out go to `handed` when given.
        void push(std::span<const float> in, const Handed* from, bool last,
                  std::vector<float>& out, Handed* handed);
        std::int64_t peaks_found() const { return found_; }

    private:
        void find_peaks(std::int64_t end);
        void interpolate_peaks(std::int64_t first, std::int64_t end);

        std::uint32_t channels_ = 2;
        bool first_ = true; // fed the song itself
        engine::dsp::MasterLimiter limiter_;
        // The gain is exactly 1 while the envelope and the peak stay at or below this.
        double rest_ = 0.0;
        bool resting_ = true;
        engine::dsp::WindowMaximum reach_;
        std::vector<float> held_;       // input frames [heldStart_, taken_)
        std::vector<char> heldChanged_; // per held frame: the pass before changed it
        std::vector<float> heldPeaks_;  // per held frame: its peak in the pass before
        std::int64_t heldStart_ = 0;
        std::int64_t taken_ = 0;
        std::vector<float> peaks_; // per-frame true peaks of [peakStart_, peakEnd_)
        std::int64_t peakStart_ = 0;
        std::int64_t peakEnd_ = 0;
        std::int64_t step_ = 0; // frames whose peak the window has seen
        std::int64_t found_ = 0;
        std::vector<float> gains_; // of the frames handed out by one push
    };

    void run(std::span<const float> in, bool last, std::vector<float>& out);

    std::array<Pass, 5> passes_;
    std::array<Handed, 4> between_;
};

} // namespace vireon::services
