#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <string>
#include <utility>
#include <vector>

namespace vireon::app::project {

// Note effects in front of a track's instrument. Instance ids match only in
// their lower-case text.

// The track's note effect with that instance id, or null.
const model::NoteEffect* find_note_effect(const model::Track& track, const std::string& id);

// Types are the ids of the note effect catalogue.
Result<model::Uuid> add_note_effect(const Editor& editor, const std::string& track_id,
                                    const std::string& type_id);
Result<> remove_note_effect(const Editor& editor, const std::string& track_id,
                            const std::string& effect_id);
// The index is held inside the list.
Result<> move_note_effect(const Editor& editor, const std::string& track_id,
                          const std::string& effect_id, int new_index);
Result<> set_note_effect_enabled(const Editor& editor, const std::string& track_id,
                                 const std::string& effect_id, bool enabled);
// Declared keys only, held in the declared range.
Result<> set_note_effect_parameter(const Editor& editor, const std::string& track_id,
                                   const std::string& effect_id, const std::string& key,
                                   double value);

// The track's note effects as the list shows them: the name (the type's
// when the effect has none of its own) and each declared knob with the value
// it plays at (stored, else the default), in declared order.
struct NoteEffectEntry {
    const model::NoteEffect* effect = nullptr;
    std::string name;
    std::vector<std::pair<std::string, double>> values;
};
std::vector<NoteEffectEntry> note_effect_list(const model::Track& track);

} // namespace vireon::app::project
