/*
 * Generates one of four waveforms from a phase that runs from 0 to 1 per cycle, then copies the
 * result to the other channels. Each block adds the pitch input, the tuning knobs and the scaled
 * FM input in octaves, converts the sum to a phase step and evaluates the wave at the current
 * phase. The phase carries over between blocks, and the last step is kept so that skip_rest() can
 * move the phase over frames that were not rendered.
 */
#include "engine/instruments/vco_node.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/poly_blep.h"
#include "engine/instruments/module_io.h"
#include "engine/instruments/oscillator_pitch.h"

#include <cmath>

namespace vireon::engine {
namespace vco_local {
namespace {

enum Knob : uint32_t { kWaveform, kCoarse, kFine, kPulseWidth, kLevel, kFmDepth };

constexpr KnobSpec kKnobs[] = {
    {kWaveform, "waveform", "Wave", "", 0.0f, 3.0f, 2.0f, KnobKind::Stepped,
     "The shape of the tone: 0 = sine (pure), 1 = triangle (soft), 2 = saw (bright, buzzy), 3 = "
     "square (hollow)."},
    {kCoarse, "coarse", "Coarse", "st", -36.0f, 36.0f, 0.0f, KnobKind::Continuous,
     "Shifts the pitch up or down in semitones (12 = one octave)."},
    {kFine, "fine", "Fine", "ct", -100.0f, 100.0f, 0.0f, KnobKind::Continuous,
     "Fine tuning in cents (100 cents = one semitone). Detune two oscillators slightly for a fat "
     "sound."},
    {kPulseWidth, "pulse_width", "Pulse width", "%", 0.05f, 0.95f, 0.5f, KnobKind::Continuous,
     "Changes the hollowness of the square wave."},
    {kLevel, "level", "Level", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How loud this oscillator is."},
    {kFmDepth, "fm_depth", "FM depth", "oct", 0.0f, 4.0f, 0.0f, KnobKind::Continuous,
     "How strongly the signal plugged into the FM input bends the pitch (in octaves)."},
};

enum Waveform { kSine = 0, kTriangle = 1, kSaw = 2, kSquare = 3 };

} // namespace
} // namespace vco_local

VcoNode::VcoNode() : DeviceNode(vco_local::kKnobs) {}
VcoNode::~VcoNode() = default;

void VcoNode::prepare(double sampleRate, int /*maxFrames*/) {
    // A rate of zero or less is replaced, since process() divides by it.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    phase_ = 0.0;
}

void VcoNode::reset() {
    phase_ = 0.0;
    lastIncrement_ = 0.0;
}

void VcoNode::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                      AudioBuffer& out) {
    using namespace vco_local;
    const int n = begin_module_block(knobs, ctx, out);
    if (n < 1) return;

    // Semitones and cents both become octaves, so they can be added to the pitch input: 7
    // semitones and 50 cents give 0.583 + 0.042 = 0.625.
    const double offset = knobs.value(kCoarse) / 12.0 + knobs.value(kFine) / 1200.0;
    const int waveform = whole(knobs.value(kWaveform));
    const double width = knobs.value(kPulseWidth);
    // The level comes as a per-sample ramp; the other knobs hold one value for the block.
    const KnobRamp level = knob_ramp(knobs, kLevel, n);
    const float fmDepth = knobs.value(kFmDepth);
    const ModuleSignal pitchIn = module_signal(inputs, 0, n);
    const ModuleSignal fmIn = module_signal(inputs, 1, n);
    const auto pitch_at = [&](int i) {
        return (pitchIn ? pitchIn[i] : 0.0) + offset + (fmIn ? fmDepth * fmIn[i] : 0.0f);
    };
    // A pitch held for the block (a keyboard between events) is converted
    // once; otherwise the step is worked out again whenever the pitch moves.
    const bool steady = (!pitchIn || pitchIn.constant) && (!fmIn || fmIn.constant);

    float* signal = out.channel(0);
    double phase = phase_;
    // Renders the block with the given wave function and returns the last phase step, which the
    // caller stores for skip_rest().
    const auto render = [&](auto wave) {
        if (steady) {
            const double dt = oscillator_frequency(pitch_at(0), sampleRate_) / sampleRate_;
            for (int i = 0; i < n; ++i) {
                signal[i] = static_cast<float>(wave(phase, dt)) * level[i];
                advance_phase(phase, dt);
            }
            return dt;
        }
        // The starting pitch and step belong together: if the first pitch is exactly 0, the
        // comparison below finds no change and this step is already right.
        double lastPitch = 0.0;
        double dt = oscillator_frequency(lastPitch, sampleRate_) / sampleRate_;
        for (int i = 0; i < n; ++i) {
            const double pitch = pitch_at(i);
            if (pitch != lastPitch) {
                dt = oscillator_frequency(pitch, sampleRate_) / sampleRate_;
                lastPitch = pitch;
            }
            signal[i] = static_cast<float>(wave(phase, dt)) * level[i];
            advance_phase(phase, dt);
        }
        return dt;
    };
    switch (waveform) {
    case kSine:
        lastIncrement_ = render([](double t, double) { return std::sin(dsp::kTwoPi * t); });
        break;
    case kTriangle:
        // The triangle runs from -1 at phase 0 up to 1 at 0.5 and back. Like the sine it has no
        // jump, so it needs no edge correction.
        lastIncrement_ = render([](double t, double) { return 1.0 - 4.0 * std::fabs(t - 0.5); });
        break;
    // The ramp rises from -1 to 1 and drops at the wrap; the correction is subtracted because that
    // jump goes down.
    case kSaw:
        lastIncrement_ =
            render([](double t, double dt) { return 2.0 * t - 1.0 - dsp::poly_blep(t, dt); });
        break;
    default:
        lastIncrement_ = render([width](double t, double dt) {
            // `u` is the phase counted from the falling edge, wrapped into 0..1: at width 0.3, t =
            // 0.1 gives -0.2 and so 0.8. The rising edge at 0 adds its correction and the falling
            // edge at `width` subtracts its own.
            double u = t - width;
            if (u < 0.0) u += 1.0;
            return (t < width ? 1.0 : -1.0) + dsp::poly_blep(t, dt) - dsp::poly_blep(u, dt);
        });
        break;
    }
    phase_ = phase;
    copy_to_other_channels(out, n);
}

void VcoNode::skip_rest(int64_t frames) {
    // Whole cycles leave the phase unchanged, so only the fraction is applied: a step of 0.01 over
    // 250 frames is 2.5 cycles, which advances the phase by 0.5.
    advance_phase(phase_, std::fmod(lastIncrement_ * static_cast<double>(frames), 1.0));
}

} // namespace vireon::engine
