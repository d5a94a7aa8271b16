/*
 * Looks up, changes and lists the note effects of a track. An edit turns its id texts into the
 * parsed track id and, where it changes an existing effect, a pointer into the track's list; it
 * refuses when something is not found or the call would change nothing, and only then hands the
 * editor one command. The listing works on the track alone and falls back on a knob's default just
 * as the parameter edit does, so both agree on the value a knob has.
 */
#include "app/project/note_effects.h"

#include "model/device_commands.h"
#include "services/render/note_effects.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vireon::app::project {

namespace {

// A note effect of a track with the parsed track id.
struct TrackNoteEffect {
    const model::Track* track = nullptr;
    // Points into track->noteEffects, so it holds only until a command changes that list.
    const model::NoteEffect* effect = nullptr;
    model::Uuid trackId;
};

// The effect is found only through a track, so callers need to test `effect` alone before using
// all three fields.
TrackNoteEffect trackNoteEffect(const Editor& editor, const std::string& track_id,
                                const std::string& effect_id) {
    TrackNoteEffect found;
    found.track = editor.track(track_id, &found.trackId);
    if (found.track != nullptr) found.effect = find_note_effect(*found.track, effect_id);
    return found;
}

} // namespace

const model::NoteEffect* find_note_effect(const model::Track& track, const std::string& id) {
    for (const model::NoteEffect& effect : track.noteEffects)
        if (model::to_string(effect.id) == id) return &effect;
    return nullptr;
}

Result<model::Uuid> add_note_effect(const Editor& editor, const std::string& track_id,
                                    const std::string& type_id) {
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr) return refused();
    const std::vector<std::string>& ids = services::note_effect_ids();
    // An id the catalogue does not list is refused here, before an effect is made for it.
    if (std::find(ids.begin(), ids.end(), type_id) == ids.end()) return refused();
    model::NoteEffect effect;
    effect.id = model::generate_uuid();
    effect.typeId = type_id;
    // Copied out first, because the effect is moved into the command and the caller still needs
    // its id.
    const model::Uuid id = effect.id;
    if (!editor.execute(std::make_unique<model::AddNoteEffectCommand>(trackId, std::move(effect))))
        return refused();
    return id;
}

Result<> remove_note_effect(const Editor& editor, const std::string& track_id,
                            const std::string& effect_id) {
    const TrackNoteEffect at = trackNoteEffect(editor, track_id, effect_id);
    if (at.effect == nullptr) return refused();
    return editor.run(std::make_unique<model::RemoveNoteEffectCommand>(at.trackId, at.effect->id));
}

Result<> move_note_effect(const Editor& editor, const std::string& track_id,
                          const std::string& effect_id, int new_index) {
    const TrackNoteEffect at = trackNoteEffect(editor, track_id, effect_id);
    if (at.effect == nullptr) return refused();
    const std::size_t count = at.track->noteEffects.size();
    // Zero and negative indexes mean the first place, larger ones stop at the last: of three
    // effects, -4 gives 0 and 7 gives 2. The effect was found, so count is at least 1 and count -
    // 1 cannot wrap.
    const std::size_t target =
        new_index <= 0 ? 0 : std::min(static_cast<std::size_t>(new_index), count - 1);
    // The pointer's distance from the start of the vector is the effect's present index; a move to
    // the same place is refused.
    if (static_cast<std::size_t>(at.effect - at.track->noteEffects.data()) == target)
        return refused();
    return editor.run(
        std::make_unique<model::MoveNoteEffectCommand>(at.trackId, at.effect->id, target));
}

Result<> set_note_effect_enabled(const Editor& editor, const std::string& track_id,
                                 const std::string& effect_id, bool enabled) {
    const TrackNoteEffect at = trackNoteEffect(editor, track_id, effect_id);
    if (at.effect == nullptr || at.effect->enabled == enabled) return refused();
    return editor.run(
        std::make_unique<model::SetNoteEffectEnabledCommand>(at.trackId, at.effect->id, enabled));
}

Result<> set_note_effect_parameter(const Editor& editor, const std::string& track_id,
                                   const std::string& effect_id, const std::string& key,
                                   double value) {
    // Checked before the clamp, since std::clamp would hand NaN through unchanged.
    if (!std::isfinite(value)) return refused();
    const TrackNoteEffect at = trackNoteEffect(editor, track_id, effect_id);
    if (at.effect == nullptr) return refused();
    // Only declared keys, inside their range: an unbounded arpeggiator rate
    // would flood the render with notes.
    for (const services::NoteEffectParameter& parameter :
         services::note_effect_parameters(at.effect->typeId)) {
        if (parameter.key != key) continue;
        const double clamped = std::clamp(value, parameter.min, parameter.max);
        auto stored = at.effect->parameters.find(key);
        // Without a stored value the default counts as current. With a range of 0 to 1, a default
        // of 0.5 and nothing stored, setting 0.5 is refused, while 3.0 is held to 1.0 and written.
        const double current =
            stored != at.effect->parameters.end() ? stored->second : parameter.defaultValue;
        if (current == clamped) return refused(); // no empty undo step
        return editor.run(std::make_unique<model::SetNoteEffectParameterCommand>(
            at.trackId, at.effect->id, key, clamped));
    }
    // Reached when the effect's type declares no knob of that key.
    return refused();
}

std::vector<NoteEffectEntry> note_effect_list(const model::Track& track) {
    std::vector<NoteEffectEntry> list;
    for (const model::NoteEffect& effect : track.noteEffects) {
        // The entry points into the track's own list, so it must not outlive a change to that
        // list.
        NoteEffectEntry entry{&effect,
                              effect.name.empty() ? services::note_effect_name(effect.typeId)
                                                  : effect.name,
                              {}};
        // Walks the declared knobs, not the stored ones: a stored key that the type does not
        // declare stays out of the list.
        for (const services::NoteEffectParameter& parameter :
             services::note_effect_parameters(effect.typeId)) {
            auto stored = effect.parameters.find(parameter.key);
            entry.values.emplace_back(parameter.key, stored != effect.parameters.end()
                                                         ? stored->second
                                                         : parameter.defaultValue);
        }
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace vireon::app::project
