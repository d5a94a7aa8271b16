#pragma once

#include "engine/dsp/dsp_math.h"

namespace vireon::engine::dsp {

// A value that glides toward its target by one-pole steps (dsp_math.h): each
// process() moves it by `step` of the remaining distance. After reset() the
// next target is taken at once, so a device starts at its knob value instead
// of gliding from zero. Never allocates. In float the glide settles within
// about half an ulp divided by the step of its target, never past it.
//
//     prepare(...)       choose the step (once, or when the rate changes)
//     reset()            forget the glide; the next set_target() jumps
//     set_target(x)      where to glide (once per block is enough)
//     process()          one sample's step; returns the new value
//     settled()          further steps would change nothing
class Smoother {
public:
    Smoother() = default;
    explicit Smoother(float step) : step_(step) {}

    // A fixed step per sample, whatever the rate.
    void prepare(float step) { step_ = step; }
    // A time constant in seconds at a sample rate.
    void prepare(double seconds, double sampleRate) {
        step_ = static_cast<float>(smoothing_coefficient(seconds, sampleRate));
    }

    void reset() { jumpToTarget_ = true; }
    // Sets value and target at once.
    void reset(float value) {
        current_ = target_ = value;
        jumpToTarget_ = false;
    }

    void set_target(float target) {
        target_ = target;
        if (jumpToTarget_) reset(target);
    }

    float process() {
        current_ += (target_ - current_) * step_;
        return current_;
    }
    // `frames` steps at once, for values read once per block.
    float process(int frames) {
        for (int i = 0; i < frames; ++i) current_ += (target_ - current_) * step_;
        return current_;
    }

    // True when a step would leave the value where it is (it has arrived, or
    // lies within rounding of its target), so every further step returns
    // value() until the target or the step changes.
    bool settled() const { return current_ + (target_ - current_) * step_ == current_; }

    float value() const { return current_; }
    float target() const { return target_; }
    float step() const { return step_; }

private:
    float current_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 1.0f;
    bool jumpToTarget_ = true;
};

} // namespace vireon::engine::dsp
