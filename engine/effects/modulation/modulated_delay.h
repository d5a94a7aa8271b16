#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/lfo.h"
#include "engine/dsp/smoother.h"
#include "engine/effects/effect_block.h"

namespace vireon::engine {

// The shared body of Chorus and Flanger: a stereo delay swept by a sine LFO,
// the right side a quarter cycle ahead, with feedback around each line.
class ModulatedDelay {
public:
    struct Settings {
        float rateHz, depthMs, delayMs;
        KnobRamp feedback; // through the block
        float mix;
    };

    // `lineSeconds` is the longest delay the knobs reach.
    void prepare(double sampleRate, double lineSeconds);
    void reset();
    void process(const Settings& s, const EffectBlock& block, float* outL, float* outR);
    bool prepared() const { return !lines_.empty(); }

private:
    double sampleRate_ = 48000.0;
    dsp::StereoDelayLine lines_;
    dsp::RadianPhase phase_;
    dsp::Smoother delay_{kDelayGlide};
    dsp::Smoother mix_{kMixGlide};
};

} // namespace vireon::engine
