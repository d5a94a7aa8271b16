/*
 * Turns a track's clips into a sorted list of note start and end events in ticks, then applies the
 * track's note effects. collect_note_events places, swings and trims the notes and hands the
 * sorted events on. Effects work on whole notes, so the events are paired up, run through the
 * chain, split again and sorted once more.
 */
#include "services/render/note_events.h"

#include "core/fnv1a.h"
#include "model/ids.h"
#include "services/render/render_records.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vireon::services {

namespace {

constexpr std::int64_t kTicksPerBeat = 960;

// A chance note decides by hashing its id and its place in the clip, so every
// render makes the same choice.
bool chance_note_sounds(const model::Note& note) {
    if (note.probability >= 1.0) return true;
    const std::uint64_t h = core::fnv1a(model::to_string(note.id));
    const auto t = static_cast<std::uint64_t>(beats_to_ticks(note.startBeats));
    const std::uint64_t x = (t * 2654435761ull) ^ h;
    const double r = static_cast<double>(x % 100000ull) / 100000.0;
    // r lies in 0 up to but not including 1, so a probability of 0 never sounds.
    return r < note.probability;
}

double swing_delay(const model::Clip& clip, double start) {
    if (!(clip.swing > 0.0)) return 0.0;
    // Delays notes nearest the second or fourth sixteenth of a beat. A start of 0.27 rounds to 1
    // and with swing 0.5 moves by 0.125 beat; 0.9 rounds to 4, the next beat, and stays.
    const double sixteenth = std::round(4.0 * (start - std::floor(start)));
    return sixteenth == 1.0 || sixteenth == 3.0 ? clip.swing * 0.25 : 0.0;
}

// Tick ascending; at one tick an end comes before a start.
void sort_events(std::vector<NoteEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        // Lets a repeated key be released before it is struck again, and pair_notes depends on it
        // to close the earlier note first.
        return a.off && !b.off;
    });
}

bool is_known_note_effect(const std::string& id) {
    const std::vector<std::string>& ids = note_effect_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Needs sorted events. An end closes the oldest open note of its key, and an end with no open note
// is ignored.
std::vector<EffectNote> pair_notes(const std::vector<NoteEvent>& events) {
    std::vector<EffectNote> notes;
    std::vector<std::size_t> open; // indexes into notes, oldest first
    for (const NoteEvent& event : events) {
        if (!event.off) {
            open.push_back(notes.size());
            notes.push_back({event.tick, event.tick, event.key, event.velocity, 0});
            continue;
        }
        const auto found = std::find_if(open.begin(), open.end(), [&](std::size_t index) {
            return notes[index].key == event.key;
        });
        if (found == open.end()) continue;
        EffectNote& note = notes[*found];
        note.endTick = std::max(event.tick, note.startTick + 1);
        open.erase(found);
    }
    // Notes that never got an end last one tick, keeping the end after the start as the effects
    // expect.
    for (const std::size_t index : open) notes[index].endTick = notes[index].startTick + 1;
    return notes;
}

} // namespace

std::vector<NoteEvent> collect_note_events(const model::Track& track,
                                           std::vector<std::string>& warnings) {
    std::vector<NoteEvent> events;
    for (const model::Clip& clip : track.clips) {
        for (const model::Note& note : clip.notes) {
            // Notes starting at or past the clip's end are skipped.
            if (!(note.startBeats < clip.lengthBeats) || !chance_note_sounds(note)) continue;
            const double delay = swing_delay(clip, note.startBeats);
            const std::int64_t startTick =
                beats_to_ticks(note.startBeats + clip.startBeats + delay);
            // In a clip of 4 beats, a note at 3.5 lasting 1 beat ends at 4. Swing shifts both
            // ends, so it does not alter the length.
            const std::int64_t endTick =
                beats_to_ticks(clip.startBeats + delay +
                               std::min(clip.lengthBeats, note.startBeats + note.lengthBeats));
            events.push_back({startTick, false, note.pitch, note.velocity});
            events.push_back({endTick, true, note.pitch, 0});
        }
    }
    sort_events(events);
    return apply_track_note_effects(track, std::move(events), warnings);
}

std::vector<NoteEvent> apply_track_note_effects(const model::Track& track,
                                                std::vector<NoteEvent> events,
                                                std::vector<std::string>& warnings) {
    std::vector<NoteEffectSpec> active;
    for (const model::NoteEffect& effect : track.noteEffects) {
        if (!effect.enabled) continue;
        // An unknown effect costs only a warning; the others still run.
        if (!is_known_note_effect(effect.typeId)) {
            warnings.push_back("track \"" + track.name + "\": unknown note effect \"" +
                               effect.typeId + "\"; skipped");
            continue;
        }
        NoteEffectSpec spec;
        spec.id = effect.typeId;
        spec.parameters = effect.parameters;
        active.push_back(std::move(spec));
    }
    // Without active effects the events skip the pairing and return untouched.
    if (active.empty()) return events;

    const std::vector<EffectNote> notes =
        apply_note_effects(active, pair_notes(events), kTicksPerBeat);
    std::vector<NoteEvent> out;
    out.reserve(notes.size() * 2);
    for (const EffectNote& note : notes) {
        out.push_back({note.startTick, false, note.key, note.velocity});
        out.push_back({note.endTick, true, note.key, 0});
    }
    // Effects can move, add or overlap notes, so the order must be rebuilt.
    sort_events(out);
    return out;
}

} // namespace vireon::services
