#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {

// A whole note in ticks as the note effects see it.
struct EffectNote {
    std::int64_t startTick = 0;
    std::int64_t endTick = 0; // greater than startTick on entry
    std::int32_t key = 60;
    std::int32_t velocity = 100;
    std::int32_t reserved = 0; // carried unchanged through every effect

    bool operator==(const EffectNote&) const = default;
};

// One active note effect handed to the chain.
struct NoteEffectSpec {
    std::string id;
    bool enabled = true;
    std::string name;
    std::map<std::string, double> parameters;
};

struct NoteEffectInfo {
    std::string id;
    std::string name;
    std::string description;
};

struct NoteEffectParameter {
    std::string key;
    std::string label;
    std::string help;
    double defaultValue = 0.0;
    double min = 0.0;
    double max = 0.0;
};

const std::vector<NoteEffectInfo>& note_effect_catalogue();
const std::vector<std::string>& note_effect_ids();
// Empty for an unknown id.
std::string note_effect_name(const std::string& id);
// The empty list for an unknown id.
const std::vector<NoteEffectParameter>& note_effect_parameters(const std::string& id);
double note_effect_param(const NoteEffectSpec& spec, const std::string& key, double fallback);

// Runs the enabled effects in order; the input is never changed.
std::vector<EffectNote> apply_note_effects(const std::vector<NoteEffectSpec>& specs,
                                           const std::vector<EffectNote>& notes,
                                           std::int64_t ticksPerBeat);
// One effect by id; an unknown id returns the notes unchanged.
std::vector<EffectNote> apply_note_effect(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat);

// The six algorithms, called through apply_note_effect.
std::vector<EffectNote> apply_arpeggiator(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat);
std::vector<EffectNote> apply_chord(const NoteEffectSpec& spec,
                                    const std::vector<EffectNote>& notes);
std::vector<EffectNote> apply_scale(const NoteEffectSpec& spec,
                                    const std::vector<EffectNote>& notes);
std::vector<EffectNote> apply_note_length(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat);
std::vector<EffectNote> apply_velocity(const NoteEffectSpec& spec,
                                       const std::vector<EffectNote>& notes);
std::vector<EffectNote> apply_random(const NoteEffectSpec& spec,
                                     const std::vector<EffectNote>& notes,
                                     std::int64_t ticksPerBeat);

} // namespace vireon::services
