#pragma once

namespace vireon::engine::dsp {

// Two-sample polynomial band-limited step (PolyBLEP): the correction to add
// to a naive step of height 2 (falling from +1 to -1) at phase 0 of a cycle,
// for phase t in [0, 1) advancing by dt per sample. Zero away from the step.
inline double poly_blep(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

} // namespace vireon::engine::dsp
