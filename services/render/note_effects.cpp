/*
 * Rewrites lists of notes through a chain of six effects, each a function from one list to a new
 * one. The chain feeds every enabled effect the previous one's output, and a dispatcher picks the
 * algorithm by id. Settings come from the spec's map and are clamped to the ranges in a static
 * parameter table, which also bounds the indexes into the scale and chord tables. Random choices
 * are hashes of note positions and keys, with no generator state, so equal input gives equal
 * output. The same static tables supply the catalogue, names and parameter lists.
 */
#include "services/render/note_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace vireon::services {

namespace {

// The values index parameter_lists(), so they must run from 0 without gaps and Count must stay
// last.
enum class NoteEffectKind { Arp, Chord, Scale, Length, Velocity, Random, Count };

struct CatalogueRow {
    NoteEffectKind kind;
    const char* id;
    const char* name;
    const char* description;
};

// Row order is the order of the catalogue and id lists. Each id must also be matched in
// apply_note_effect, or the effect is listed but passes notes through unchanged.
const CatalogueRow kCatalogue[] = {
    {NoteEffectKind::Arp, "vireon.note.arp", "Arpeggiator",
     "Turns a held chord into a running pattern, in time with the song. Overlapping notes are "
     "treated as one held chord."},
    {NoteEffectKind::Chord, "vireon.note.chord", "Chord",
     "Adds harmony notes to every note you play, so one key press becomes a chord."},
    {NoteEffectKind::Scale, "vireon.note.scale", "Scale",
     "Nudges every note onto the nearest note of a chosen key, so nothing lands outside it."},
    {NoteEffectKind::Length, "vireon.note.length", "Note Length",
     "Stretches or shortens how long every note is held."},
    {NoteEffectKind::Velocity, "vireon.note.velocity", "Velocity",
     "Scales how hard every note is hit, with a curve that can lift quiet notes more than loud "
     "ones."},
    {NoteEffectKind::Random, "vireon.note.random", "Random",
     "Leaves some notes out and can scatter their timing, so a part stops sounding mechanical."},
};

// Parameters, keyed by the effect they belong to, in list order.
enum Param {
    // Each value is a direct index into kParams, so a new entry needs its row at the same position
    // there.
    kArpRate,
    kArpMode,
    kArpOctaves,
    kArpGate,
    kChordShape,
    kChordNotes,
    kScaleRoot,
    kScaleScale,
    kLengthFactor,
    kLengthGate,
    kVelocityAmount,
    kVelocityCurve,
    kRandomKeep,
    kRandomScatter,
    kParamCount
};

struct ParamRow {
    NoteEffectKind kind;
    NoteEffectParameter parameter;
};

// Rows must follow the order of Param. The ranges also guard array access: shape stops at 5 for
// the six rows of kChordShapes, scale at 4 for the five rows of kScales, and notes at 4 for the
// four intervals of a shape. Change a table and its range together.
const ParamRow kParams[kParamCount] = {
    {NoteEffectKind::Arp,
     {"rate", "Rate",
      "How many steps per beat: 4 is sixteenth notes, 8 is thirty-seconds, 1 is one step per "
      "beat.",
      4, 1, 16}},
    {NoteEffectKind::Arp, {"mode", "Mode", "0 = up, 1 = down, 2 = up-down, 3 = random.", 0, 0, 3}},
    {NoteEffectKind::Arp,
     {"octaves", "Octaves", "How many octaves above the chord the pattern climbs through.", 1, 1,
      4}},
    {NoteEffectKind::Arp,
     {"gate", "Gate",
      "How much of each step the note fills: 1.0 holds it right up to the next step.", 0.8, 0.05,
      1.0}},
    {NoteEffectKind::Chord,
     {"shape", "Shape", "0 = Major, 1 = Minor, 2 = Fifth, 3 = Sus4, 4 = Major 7, 5 = Minor 7.", 0,
      0, 5}},
    {NoteEffectKind::Chord,
     {"notes", "Notes", "How many notes of the shape to add: 3 is a triad, 4 adds the seventh.", 3,
      2, 4}},
    {NoteEffectKind::Scale,
     {"root", "Root", "The key's root note, as a pitch class: 0 = C, 1 = C#, 2 = D, and so on.", 0,
      0, 11}},
    {NoteEffectKind::Scale,
     {"scale", "Scale",
      "0 = Major, 1 = Natural Minor, 2 = Dorian, 3 = Mixolydian, 4 = Pentatonic Minor.", 0, 0, 4}},
    {NoteEffectKind::Length,
     {"factor", "Length",
      "Multiplies how long each note is held: 2.0 is twice as long, 0.5 is half.", 1.0, 0.05, 8.0}},
    {NoteEffectKind::Length,
     {"gate", "Gate", "An extra shortening on top of Length, for staccato.", 1.0, 0.05, 1.0}},
    {NoteEffectKind::Velocity,
     {"amount", "Amount", "Scales how hard the notes are hit: 1.0 leaves them as they are.", 1.0,
      0.0, 2.0}},
    {NoteEffectKind::Velocity,
     {"curve", "Curve",
      "Above 0 lifts the quiet notes more; below 0 lifts the loud ones more; 0 is a plain scale.",
      0.0, -1.0, 1.0}},
    {NoteEffectKind::Random,
     {"keep", "Keep", "The share of notes that survive: 0.7 keeps about seven in ten.", 0.7, 0.0,
      1.0}},
    {NoteEffectKind::Random,
     {"scatter", "Scatter", "How far notes may drift off the grid, as a fraction of a beat.", 0.0,
      0.0, 0.5}},
};

struct ScaleRow {
    const char* name;
    // Semitones above the root. Only the first count entries belong to the scale; the rest is
    // padding that must not be read as degrees.
    std::array<int, 7> intervals;
    int count;
};

// Indexed by the scale parameter, so reordering rows changes what stored values select.
const ScaleRow kScales[] = {
    {"Major", {0, 2, 4, 5, 7, 9, 11}, 7},
    {"Natural Minor", {0, 2, 3, 5, 7, 8, 10}, 7},
    {"Dorian", {0, 2, 3, 5, 7, 9, 10}, 7},
    {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}, 7},
    {"Pentatonic Minor", {0, 3, 5, 7, 10, 0, 0}, 5},
};

struct ChordShape {
    const char* name;
    std::array<int, 4> intervals; // positions past the shape's own notes hold 0
};

// Semitones above the played note, indexed by the shape parameter. Each shape starts with 0, which
// keeps the played note itself in the chord.
const ChordShape kChordShapes[] = {
    {"Major", {0, 4, 7, 0}}, {"Minor", {0, 3, 7, 0}},    {"Fifth", {0, 7, 0, 0}},
    {"Sus4", {0, 5, 7, 0}},  {"Major 7", {0, 4, 7, 11}}, {"Minor 7", {0, 3, 7, 10}},
};

// Both constants feed the hashes of the arpeggiator's random mode and of apply_random; changing
// one changes which notes songs already using them play.
constexpr std::uint64_t kHashPrime = 1099511628211ull;
constexpr std::uint64_t kHashBasis = 1469598103934665603ull;

std::vector<NoteEffectParameter> parameters_of(NoteEffectKind kind) {
    std::vector<NoteEffectParameter> list;
    for (const ParamRow& row : kParams)
        if (row.kind == kind) list.push_back(row.parameter);
    return list;
}

// Built once on first use, one list per kind in enum order, so callers can index by kind and hold
// references to the lists.
const std::vector<std::vector<NoteEffectParameter>>& parameter_lists() {
    static const std::vector<std::vector<NoteEffectParameter>> lists = [] {
        std::vector<std::vector<NoteEffectParameter>> out;
        for (std::size_t k = 0; k < static_cast<std::size_t>(NoteEffectKind::Count); ++k)
            out.push_back(parameters_of(static_cast<NoteEffectKind>(k)));
        return out;
    }();
    return lists;
}

// A stored value (or its default when absent or not a number), clamped into range.
double read_param(const NoteEffectSpec& spec, Param param) {
    const NoteEffectParameter& row = kParams[param].parameter;
    double value = note_effect_param(spec, row.key, row.defaultValue);
    // NaN has to be caught before the clamp: its comparisons are all false, so it would come out
    // as NaN. Infinities need no check, as the clamp brings them to a limit.
    if (std::isnan(value)) value = row.defaultValue;
    return std::clamp(value, row.min, row.max);
}

// Counting parameters: nearest whole number, halves away from zero, then clamped.
int read_count(const NoteEffectSpec& spec, Param param) {
    const NoteEffectParameter& row = kParams[param].parameter;
    double value = note_effect_param(spec, row.key, row.defaultValue);
    // A NaN would survive both the rounding and the clamp, and converting it to int is undefined.
    if (std::isnan(value)) value = row.defaultValue;
    return static_cast<int>(std::clamp(std::round(value), row.min, row.max));
}

// Stable, so notes that start together keep the order they came in.
void sort_by_start(std::vector<EffectNote>& notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const EffectNote& a, const EffectNote& b) {
        return a.startTick < b.startTick;
    });
}

void sort_by_start_then_key(std::vector<EffectNote>& notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const EffectNote& a, const EffectNote& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.key < b.key;
    });
}

// Keeps the hash's remainder modulo a million, giving a value from 0 up to 0.999999. It never
// reaches 1, which the callers rely on.
double unit_fraction(std::uint64_t hash) {
    return static_cast<double>(hash % 1000000ull) / 1000000.0;
}

// Replaces one held chord with single notes, one per step from spanStart to spanEnd. The keys are
// laid out from low to high over the octaves, then the mode chooses a position in that list for
// each step number k. The caller must pass a step of at least 1, or the loop would not advance.
std::vector<EffectNote> arpeggiate_group(std::vector<EffectNote> group, std::int64_t spanStart,
                                         std::int64_t spanEnd, std::int64_t step,
                                         std::int64_t gateLength, int mode, int octaves) {
    std::stable_sort(group.begin(), group.end(),
                     [](const EffectNote& a, const EffectNote& b) { return a.key < b.key; });
    // A lone note no longer than one step has nothing to run through, so it passes with its own
    // length and no gate.
    if (group.size() == 1 && spanEnd - spanStart <= step) return group;
    std::vector<std::int32_t> pitches;
    // The octave is the outer loop, so the whole chord is climbed before the next octave: 60, 64,
    // 67 over two octaves gives 60, 64, 67, 72, 76, 79. Keys past 127 are left out.
    for (int octave = 0; octave < octaves; ++octave)
        for (const EffectNote& note : group)
            if (static_cast<std::int64_t>(note.key) + 12 * octave < 128)
                pitches.push_back(note.key + 12 * octave);
    // Happens only when every key in the group is already above 127; returning here also keeps the
    // modulo by n below from dividing by zero.
    if (pitches.empty()) return group;

    const std::int64_t n = static_cast<std::int64_t>(pitches.size());
    // Every step copies this note, so velocity and the reserved field come from the lowest key,
    // whichever pitch is played.
    const EffectNote& lowest = group.front();
    std::vector<EffectNote> steps;
    std::int64_t k = 0;
    for (std::int64_t t = spanStart; t < spanEnd; t += step, ++k) {
        std::int64_t index = 0;
        switch (mode) {
        case 0:
            index = k % n;
            break;
        case 1:
            index = n - 1 - (k % n);
            break;
        case 2: {
            // The turning points are not repeated: three pitches give a cycle of 4 and the indexes
            // 0, 1, 2, 1. For a single pitch the formula yields 0, and the floor of 1 keeps the
            // modulo valid.
            const std::int64_t cycle = std::max<std::int64_t>(2 * n - 2, 1);
            const std::int64_t r = k % cycle;
            index = r < n ? r : cycle - r;
            break;
        }
        default: {
            // The step's tick and the lowest pitch decide the choice, so a chord at the same place
            // in the song draws the same pattern on each run.
            std::uint64_t h = (static_cast<std::uint64_t>(t) ^ kHashBasis) * kHashPrime;
            h = (h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(pitches.front()))) *
                kHashPrime;
            h = (h ^ 2654435769ull) * kHashPrime;
            // Scales the fraction to an index: 0.5 with six pitches picks index 3.
            index = static_cast<std::int64_t>(unit_fraction(h) * static_cast<double>(n)) % n;
            break;
        }
        }
        index = std::clamp<std::int64_t>(index, 0, n - 1);
        EffectNote out = lowest;
        out.startTick = t;
        // The last step is cut where the chord ends. For a span of 0 to 500, a step of 240 and a
        // gate length of 192, the third note starts at 480 and ends at 500, not 672.
        out.endTick = std::min(t + gateLength, spanEnd);
        out.key = pitches[static_cast<std::size_t>(index)];
        steps.push_back(out);
    }
    return steps;
}

} // namespace

const std::vector<NoteEffectInfo>& note_effect_catalogue() {
    static const std::vector<NoteEffectInfo> catalogue = [] {
        std::vector<NoteEffectInfo> out;
        for (const CatalogueRow& row : kCatalogue)
            out.push_back({row.id, row.name, row.description});
        return out;
    }();
    return catalogue;
}

const std::vector<std::string>& note_effect_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const CatalogueRow& row : kCatalogue) out.emplace_back(row.id);
        return out;
    }();
    return ids;
}

std::string note_effect_name(const std::string& id) {
    for (const CatalogueRow& row : kCatalogue)
        if (id == row.id) return row.name;
    return {};
}

const std::vector<NoteEffectParameter>& note_effect_parameters(const std::string& id) {
    // Static, so the reference returned for an unknown id stays valid after the call.
    static const std::vector<NoteEffectParameter> empty;
    for (const CatalogueRow& row : kCatalogue)
        if (id == row.id) return parameter_lists()[static_cast<std::size_t>(row.kind)];
    return empty;
}

// Hands back the stored number as it is; range and NaN are dealt with by read_param and
// read_count.
double note_effect_param(const NoteEffectSpec& spec, const std::string& key, double fallback) {
    const auto found = spec.parameters.find(key);
    return found == spec.parameters.end() ? fallback : found->second;
}

std::vector<EffectNote> apply_note_effects(const std::vector<NoteEffectSpec>& specs,
                                           const std::vector<EffectNote>& notes,
                                           std::int64_t ticksPerBeat) {
    std::vector<EffectNote> out = notes;
    for (const NoteEffectSpec& spec : specs)
        if (spec.enabled) out = apply_note_effect(spec, out, ticksPerBeat);
    return out;
}

std::vector<EffectNote> apply_note_effect(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat) {
    // A resolution of zero or less falls back to 960 before any algorithm derives tick lengths
    // from it.
    if (ticksPerBeat <= 0) ticksPerBeat = 960;
    if (spec.id == "vireon.note.arp") return apply_arpeggiator(spec, notes, ticksPerBeat);
    if (spec.id == "vireon.note.chord") return apply_chord(spec, notes);
    if (spec.id == "vireon.note.scale") return apply_scale(spec, notes);
    if (spec.id == "vireon.note.length") return apply_note_length(spec, notes, ticksPerBeat);
    if (spec.id == "vireon.note.velocity") return apply_velocity(spec, notes);
    if (spec.id == "vireon.note.random") return apply_random(spec, notes, ticksPerBeat);
    return notes;
}

// Overlapping notes form one held chord whose keys are walked in steps of the rate.
std::vector<EffectNote> apply_arpeggiator(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat) {
    const int rate = read_count(spec, kArpRate);
    const int mode = read_count(spec, kArpMode);
    const int octaves = read_count(spec, kArpOctaves);
    const double gate = read_param(spec, kArpGate);
    // With 960 ticks per beat, rate 4 gives steps of 240 ticks, and a gate of 0.8 makes each note
    // 192 long. The floors of 1 keep the step loop moving and every note longer than zero at very
    // low resolutions.
    const std::int64_t step = std::max<std::int64_t>(ticksPerBeat / rate, 1);
    const std::int64_t gateLength =
        std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(step) * gate), 1);
    if (notes.empty()) return {};

    std::vector<EffectNote> sorted = notes;
    sort_by_start_then_key(sorted);
    std::vector<EffectNote> out;
    std::size_t next = 0;
    while (next < sorted.size()) {
        const std::int64_t spanStart = sorted[next].startTick;
        std::int64_t spanEnd = sorted[next].endTick;
        std::size_t last = next + 1;
        // Grows the group while the next note starts before the latest end so far. Notes at 0-480,
        // 240-960 and 960-1200 form two groups: the second stretches the span to 960, and the
        // third starts exactly there, so it opens a new chord. This needs the list sorted by
        // start.
        while (last < sorted.size() && sorted[last].startTick < spanEnd) {
            spanEnd = std::max(spanEnd, sorted[last].endTick);
            ++last;
        }
        std::vector<EffectNote> group(sorted.begin() + static_cast<std::ptrdiff_t>(next),
                                      sorted.begin() + static_cast<std::ptrdiff_t>(last));
        std::vector<EffectNote> steps =
            arpeggiate_group(std::move(group), spanStart, spanEnd, step, gateLength, mode, octaves);
        out.insert(out.end(), steps.begin(), steps.end());
        next = last;
    }
    // Spans do not overlap, so steps already ascend; the sort matters for a group handed back
    // unchanged, which arpeggiate_group has put in key order.
    sort_by_start(out);
    return out;
}

// Emits count copies of each note, one per interval, with the same times and velocity. Major 7
// with four notes on key 60 gives 60, 64, 67, 71.
std::vector<EffectNote> apply_chord(const NoteEffectSpec& spec,
                                    const std::vector<EffectNote>& notes) {
    const ChordShape& shape = kChordShapes[read_count(spec, kChordShape)];
    const int count = read_count(spec, kChordNotes);
    std::vector<EffectNote> out;
    for (const EffectNote& note : notes) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t pitch = static_cast<std::int64_t>(note.key) + shape.intervals[i];
            // Pitches outside 0 to 127 are dropped, not folded back an octave, so chords near the
            // top come out thinner.
            if (pitch < 0 || pitch > 127) continue;
            EffectNote copy = note;
            copy.key = static_cast<std::int32_t>(pitch);
            out.push_back(copy);
        }
    }
    sort_by_start_then_key(out);
    return out;
}

std::vector<EffectNote> apply_scale(const NoteEffectSpec& spec,
                                    const std::vector<EffectNote>& notes) {
    const int root = read_count(spec, kScaleRoot);
    const ScaleRow& scale = kScales[read_count(spec, kScaleScale)];
    const auto fits = [&](std::int64_t pitch) {
        // Distance above the root, from 0 to 11. The added 12 is needed because the remainder can
        // be negative: pitch 60 with root 2 gives -2, which becomes 10.
        const std::int64_t pitchClass = ((pitch % 12 - root) % 12 + 12) % 12;
        return std::find(scale.intervals.begin(), scale.intervals.begin() + scale.count,
                         pitchClass) != scale.intervals.begin() + scale.count;
    };
    std::vector<EffectNote> out = notes;
    for (EffectNote& note : out) {
        std::int64_t best = -1;
        std::int64_t bestDistance = 0;
        // Six semitones each way cover a full octave, so any key from 0 to 127 finds a scale note
        // in reach.
        for (std::int64_t candidate = static_cast<std::int64_t>(note.key) - 6;
             candidate <= static_cast<std::int64_t>(note.key) + 6; ++candidate) {
            if (candidate < 0 || candidate > 127 || !fits(candidate)) continue;
            const std::int64_t distance = std::llabs(candidate - note.key);
            // Candidates rise and the comparison is strict, so a tie goes to the lower note: in C
            // major, key 61 is one away from both 60 and 62 and becomes 60.
            if (best < 0 || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
        // A key too far outside 0 to 127 can end with no candidate and is left as it was.
        if (best >= 0) note.key = static_cast<std::int32_t>(best);
    }
    return out;
}

std::vector<EffectNote> apply_note_length(const NoteEffectSpec& spec,
                                          const std::vector<EffectNote>& notes,
                                          std::int64_t ticksPerBeat) {
    const double factor = read_param(spec, kLengthFactor);
    const double gate = read_param(spec, kLengthGate);
    // A thirty-second of a beat, 30 ticks at 960. It applies to the result whatever the input, so
    // a note that was shorter than this is lengthened to it.
    const std::int64_t minimum = std::max<std::int64_t>(ticksPerBeat / 32, 1);
    std::vector<EffectNote> out = notes;
    for (EffectNote& note : out) {
        // Only the end moves. A 480-tick note with factor 0.5 and gate 0.5 becomes 120 ticks long.
        const std::int64_t length = static_cast<std::int64_t>(
            static_cast<double>(note.endTick - note.startTick) * factor * gate);
        note.endTick = note.startTick + (length < minimum ? minimum : length);
    }
    return out;
}

// Curve above 0 lifts quiet notes more (exponent below 1); below 0 the loud ones
// (exponent above 1), mirroring it.
std::vector<EffectNote> apply_velocity(const NoteEffectSpec& spec,
                                       const std::vector<EffectNote>& notes) {
    const double amount = read_param(spec, kVelocityAmount);
    const double curve = read_param(spec, kVelocityCurve);
    std::vector<EffectNote> out = notes;
    for (EffectNote& note : out) {
        const double b = std::clamp(static_cast<double>(note.velocity) / 127.0, 0.0, 1.0);
        double shaped = b;
        // The exponent runs from 0.3 at curve 1 to 3 at curve -1, and silence and full velocity
        // stay fixed. Velocity 32 becomes 52 at curve 0.5 (exponent 0.65) and 8 at curve -0.5
        // (exponent 2).
        if (curve > 0.0)
            shaped = std::pow(b, 1.0 - 0.7 * curve);
        else if (curve < 0.0)
            shaped = std::pow(b, 1.0 - 2.0 * curve);
        // The floor of 1 keeps every note sounding even at amount 0, since a MIDI note-on with
        // velocity 0 counts as a release.
        const double v = std::clamp(shaped * amount * 127.0, 1.0, 127.0);
        note.velocity = static_cast<std::int32_t>(std::round(v));
    }
    return out;
}

// The keep and scatter choices hash the note's own start and key, so every render agrees.
std::vector<EffectNote> apply_random(const NoteEffectSpec& spec,
                                     const std::vector<EffectNote>& notes,
                                     std::int64_t ticksPerBeat) {
    const double keep = read_param(spec, kRandomKeep);
    const double scatter = read_param(spec, kRandomScatter);
    std::vector<EffectNote> out;
    for (const EffectNote& note : notes) {
        // Start and key are the only inputs, so two notes that share both are kept or dropped
        // together and drift by the same amount.
        const std::uint64_t h1 =
            (((static_cast<std::uint64_t>(note.startTick) ^ kHashBasis) * kHashPrime) ^
             static_cast<std::uint64_t>(static_cast<std::int64_t>(note.key))) *
            kHashPrime;
        // The fraction stays below 1, so keep 1.0 drops nothing, and keep 0 drops everything. A
        // different constant is mixed in for the scatter below, which gives it a draw of its own.
        if (unit_fraction((h1 ^ 2246822507ull) * kHashPrime) >= keep) continue;
        EffectNote moved = note;
        if (scatter > 0.0) {
            const double s = unit_fraction((h1 ^ 3266489909ull) * kHashPrime);
            // Maps s from 0..1 to -1..1: at 960 ticks per beat with scatter 0.25, an s of 0.75
            // moves the note 120 ticks later.
            const auto shift = static_cast<std::int64_t>(static_cast<double>(ticksPerBeat) *
                                                         (2.0 * s - 1.0) * scatter);
            // Only the start is held at 0, so a note pushed before the song loses its front:
            // 100-340 shifted by -150 becomes 0-190. The end then stays at least one tick after
            // the start.
            moved.startTick = std::max<std::int64_t>(note.startTick + shift, 0);
            moved.endTick = std::max(moved.startTick + 1, note.endTick + shift);
        }
        out.push_back(moved);
    }
    // Scattered notes may now be out of start order. apply_arpeggiator sorts its own input, and
    // apply_track_note_effects sorts the final events.
    return out;
}

} // namespace vireon::services
