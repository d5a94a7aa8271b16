#pragma once

#include "engine/audio_buffer.h"
#include "engine/instruments/drum_pad.h"
#include "engine/instruments/patch.h"

#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// The subtractive voice: oscillator, filter swept by its own envelope by up to
// `cv_amount` octaves, amplifier opened by a second envelope, velocity amplifier.
// Nine modules (ids 0..8, output 8); the maps become the modules' knobs unchecked.
Patch build_synth_patch(const char* name, KnobMap osc, KnobMap filter, KnobMap amp_env,
                        KnobMap filter_env, double cv_amount);

// The pad voice: two oscillators detuned by -/+ `detuneCents`, mixed, low-passed
// with the cutoff swept by a triangle LFO, then envelope and velocity amplifiers.
// Eleven modules (ids 0..10, output 10), category "pad".
Patch build_two_osc_synth_patch(const char* name, int waveform, double detuneCents, double cutoffHz,
                                double resonance, double attackMs, double releaseMs,
                                double lfoRateHz, double cvAmount);

// One synthesised sound layer of a drum pad: a sine whose pitch falls from
// `pitch_amount` octaves above `coarse` (tonal), or filtered noise.
struct DrumVoiceSpec {
    bool tonal = true;
    double coarse = 0.0;         // semitones; tonal only
    double pitch_amount = 0.0;   // octaves; tonal only
    double pitch_decay_ms = 0.0; // tonal only
    int32_t filter_mode = 0;     // noise only: 0 low-pass, 1 high-pass, 2 band-pass
    double cutoff_hz = 0.0;      // noise only
    double resonance = 0.0;      // noise only
    double decay_ms = 0.0;
    double level = 0.0;
};

// One pad of a synthesised drum kit: a note and its sound layers.
struct DrumPadSpec {
    const char* name = "";
    int32_t note = 36;
    std::vector<DrumVoiceSpec> voices;
};

// A one-voice kit in which each pad listens to its own note; every layer is a
// decaying hit summed through a mixer tree into "Kit level" (`level`).
Patch build_modular_drum_kit(const std::string& name, const std::vector<DrumPadSpec>& pads,
                             double level);

// One layer of an instrument rack: an instrument and its level. A layer with
// an identity gives its modules and its gain stage uuids made from it, so a
// live rebuild finds the layer's nodes under the same keys wherever the layer
// moves in the rack, and no other layer's.
struct RackPatchLayer {
    Patch patch;
    double gain = 1.0;
    std::string identity = {}; // empty: the modules keep the uuids they have
};

// One sampler playing `sample` across the keyboard.
Patch build_sampler_patch(std::shared_ptr<const AudioData> sample, const KnobMap& knobs,
                          const std::string& name);

// One one-shot sampler per pad with a sound and a note 0..127 ("Pad <note>"), or
// a silent "Empty" one, summed into "Rack level".
Patch build_sampled_drum_kit(const std::vector<DrumPad>& pads, const std::string& name);

// The layers with an output (those at gain 0 silent), each through "Layer <k> gain",
// summed into "Rack level" (`level` clamped to 0..2).
Patch build_instrument_rack(const std::vector<RackPatchLayer>& layers, const std::string& name,
                            double level);

} // namespace vireon::engine
