#pragma once

#include "engine/dsp/oversampler.h"
#include "engine/effects/effect_block.h"

#include <array>
#include <cmath>
#include <vector>

namespace vireon::engine {

// The 4x oversampled path shared by Distortion, Saturator and Wavefolder: one
// oversampler per channel, scratch sized in prepare, and a short delay on the
// dry path so that dry and wet stay aligned when they are mixed.
class ShaperStage {
public:
    static constexpr int kFactor = 4;

    // Allocates; maxFrames below 1 counts as 512.
    void prepare(int maxFrames);
    // Clears the filter histories and the dry delays.
    void reset();

    // Oversampling knob: 1 is off, 2..4 all select the 4x filters.
    bool selects_oversampling(float knob) const {
        const long f = std::lround(knob);
        const int factor = f < 1 ? 1 : (f > 4 ? 4 : static_cast<int>(f));
        return factor > 1 && preparedFactor_ >= factor;
    }
    // Call once per block; clears stale histories when oversampling switches on.
    void begin_block(bool oversampling);
    // Base-rate frames by which the oversampled path lags its input.
    int latency() const { return oversamplers_[0].latency(); }
    // Largest chunk `run` accepts.
    int chunk_frames() const { return chunkFrames_; }

    // Runs `count` (<= chunk_frames()) samples of channel ch through
    // up-sampling, `curve` and decimation; src null reads silence. Returns the
    // wet samples, valid until the next call.
    template <class Curve>
    const float* run(int ch, const float* src, int count, Curve&& curve) {
        float* up = scratchA_.data();
        const int dense = oversamplers_[ch].upsample(src ? src : zeros_.data(), count, up);
        for (int k = 0; k < dense; ++k) up[k] = curve(up[k]);
        oversamplers_[ch].decimate(up, dense, scratchB_.data());
        return scratchB_.data();
    }

    // As `run`, with a curve that transforms a whole oversampled chunk in place.
    template <class BlockCurve>
    const float* run_block(int ch, const float* src, int count, BlockCurve&& curve) {
        float* up = scratchA_.data();
        const int dense = oversamplers_[ch].upsample(src ? src : zeros_.data(), count, up);
        curve(up, dense);
        oversamplers_[ch].decimate(up, dense, scratchB_.data());
        return scratchB_.data();
    }

    // The dry sample that lines up with the wet sample of this frame.
    float delay_dry(int ch, float x) {
        DryDelay& d = dry_[ch];
        d.ring[d.pos] = x;
        const int delay = latency();
        const int read = (d.pos - delay) & (kDryRing - 1);
        d.pos = (d.pos + 1) & (kDryRing - 1);
        return d.ring[read];
    }

private:
    static constexpr int kDryRing = 64; // power of two above the oversampler's latency
    struct DryDelay {
        std::array<float, kDryRing> ring{};
        int pos = 0;
    };

    dsp::Oversampler oversamplers_[2];
    int preparedFactor_ = 0;
    int chunkFrames_ = 0;
    bool wasOversampling_ = false;
    std::vector<float> scratchA_, scratchB_, zeros_;
    DryDelay dry_[2];
};

} // namespace vireon::engine
