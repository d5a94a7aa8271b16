#pragma once

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/fast_math.h"

#include <cmath>

namespace vireon::engine::dsp {

// State-variable filter with trapezoidal integration (Simper's SVF): low,
// band and high outputs from one pair of integrators, stable at any cutoff
// below Nyquist. Damping k = 2 is no resonance; k near 0 rings.
class StateVariableFilter {
public:
    struct Outputs {
        double low, band, high;
    };

    void prepare(double sampleRate) {
        sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
        reset();
    }
    void reset() { ic1eq_ = ic2eq_ = 0.0; }

    // Cutoff in Hz, below half the rate. Cheap enough to call every sample.
    void set(double cutoffHz, double damping) {
        k_ = damping;
        const double g = tan_pi(cutoffHz / sampleRate_);
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }

    Outputs process(double x) {
        const double d = x - ic2eq_;
        const double band = a1_ * ic1eq_ + a2_ * d;
        const double low = ic2eq_ + a2_ * ic1eq_ + a3_ * d;
        ic1eq_ = flush(2.0 * band - ic1eq_);
        ic2eq_ = flush(2.0 * low - ic2eq_);
        return {low, band, x - k_ * band - low};
    }

    double sample_rate() const { return sampleRate_; }

private:
    static double flush(double v) { return std::fabs(v) < 1e-20 ? 0.0 : v; }

    double sampleRate_ = 48000.0;
    double k_ = 2.0, a1_ = 1.0, a2_ = 0.0, a3_ = 0.0;
    double ic1eq_ = 0.0, ic2eq_ = 0.0;
};

} // namespace vireon::engine::dsp
