#pragma once

// Rows of the factory instruments, one table per kind, and the list order.

#include "engine/instruments/patch.h"
#include "engine/instruments/patch_builders.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

namespace vireon::engine::factory {

// A knob that a row leaves out (the module keeps its default).
inline constexpr double kNotSet = std::numeric_limits<double>::quiet_NaN();

struct Envelope {
    double attack_ms;
    double decay_ms;
    double sustain;
    double release_ms;
};

// One one-oscillator instrument: the arguments of build_synth_patch.
struct SynthRow {
    const char* name;
    int waveform;
    double coarse;      // kNotSet or semitones
    double fine;        // kNotSet or cents
    double pulse_width; // kNotSet or share of the cycle
    double level;
    double cutoff_hz;
    double resonance;
    Envelope amp;
    Envelope filter;
    double sweep; // octaves, the filter's cv_amount
};

// One two-oscillator pad: the arguments of build_two_osc_synth_patch.
struct PadRow {
    const char* name;
    int waveform;
    double detune_cents;
    double cutoff_hz;
    double resonance;
    double attack_ms;
    double release_ms;
    double lfo_rate_hz;
    double cv_amount;
};

struct FmOperator {
    double ratio;
    double level;
    double decay_ms; // kNotSet keeps the default
    double sustain;
};

// One FM instrument: the knobs of its FM module.
struct FmRow {
    const char* name;
    int algorithm;
    double feedback; // kNotSet keeps the default
    double release_ms;
    std::array<FmOperator, 4> ops;
    std::array<double, 4> attack_ms; // all kNotSet or all set
};

struct KitPad {
    const char* name;
    int32_t note;
    int voice_count; // 1 or 2
    std::array<DrumVoiceSpec, 2> voices;
};

struct KitRow {
    const char* name;
    double level;
    std::span<const KitPad> pads;
};

struct ModuleRow {
    int32_t id;
    const char* device;
    const char* label;
    std::array<std::pair<const char*, double>, 4> knobs;
    int knob_count;
};

enum class Kind : uint8_t { Synth, Bass, Pad, Fm, Kit, ModularPad, Rack };

struct Entry {
    Kind kind;
    uint16_t row; // index into the kind's table
};

inline constexpr const char* kModularPadName = "Modular Pad";

// The name of the instrument an entry makes, without building it.
const char* entry_name(const Entry& entry);

constexpr DrumVoiceSpec tone(double coarse, double pitch_amount, double pitch_decay_ms,
                             double decay_ms, double level) {
    DrumVoiceSpec v;
    v.tonal = true;
    v.coarse = coarse;
    v.pitch_amount = pitch_amount;
    v.pitch_decay_ms = pitch_decay_ms;
    v.decay_ms = decay_ms;
    v.level = level;
    return v;
}

constexpr DrumVoiceSpec noise(int32_t mode, double cutoff_hz, double resonance, double decay_ms,
                              double level) {
    DrumVoiceSpec v;
    v.tonal = false;
    v.filter_mode = mode;
    v.cutoff_hz = cutoff_hz;
    v.resonance = resonance;
    v.decay_ms = decay_ms;
    v.level = level;
    return v;
}

extern const std::array<SynthRow, 157> kSynthRows;
extern const std::array<PadRow, 61> kPadRows;
extern const std::array<FmRow, 45> kFmRows;
extern const std::array<KitRow, 24> kKitRows;
extern const std::array<ModuleRow, 11> kModularPadModules;
extern const std::array<Cable, 11> kModularPadCables;
extern const std::array<Entry, 289> kEntries;

} // namespace vireon::engine::factory
