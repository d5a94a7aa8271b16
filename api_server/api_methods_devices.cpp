// The effect methods and the instrument catalogues.
#include "api_server/api_methods.h"

#include "app/project/effects.h"
#include "app/project/knobs.h"
#include "app/project/track_list.h"
#include "app/project_controller.h"
#include "engine/node.h"

namespace vireon::api_server::api_methods {

namespace {
namespace devices_calls {

namespace project = app::project;

// What a method still needs of the effect after its edit.
struct EffectTarget {
    // Copied text rather than references into the model, so a method can still name the effect and
    // its track once the edit has changed or deleted them.
    std::string trackId, trackName, refId, typeId, name;
    // Number of effects on the track before the edit; move checks newIndex against it.
    std::size_t chainSize = 0;
    const model::Device* device = nullptr; // until the edit
};

// Finds one effect in the track's chain and copies out what the edit and its message need. Here
// "deviceId" names that single effect, whereas in knobs and add the same key names a type from the
// catalogue. Call it before any edit, since the device pointer it returns refers into the project
// model.
EffectTarget effect_target(const model::Track& track, const json& params) {
    const model::Device& effect = require_effect(track, require_text_param(params, "deviceId"));
    return {id_text(track.id),    track.name, id_text(effect.id), effect.typeId, effect.name,
            track.devices.size(), &effect};
}

// A knob table's text; a text left out reads as "".
std::string table_text(const char* text) {
    // Building a std::string from a null pointer is undefined behaviour, so null has to be sorted
    // out first.
    return text == nullptr ? std::string() : std::string(text);
}

// The ids and preset names sent here are the texts that add compares its "deviceId" and "preset"
// with, character for character.
json catalogue(ApiContext&, const json&) {
    json devices = json::array();
    for (const project::CatalogueEffect& effect : project::effect_catalogue()) {
        json presets = json::array();
        for (const project::CatalogueEffectPreset& preset : effect.presets)
            presets.push_back({{"name", preset.name}, {"tags", preset.tags}});
        devices.push_back({{"id", effect.id}, {"name", effect.name}, {"presets", presets}});
    }
    return json{{"devices", devices}};
}

// Describes the knobs of an effect type, so no track or added effect is needed. The kind goes out
// as a bare integer, which means renumbering its values changes what clients read.
json knobs(ApiContext&, const json& params) {
    const std::string deviceId = require_text_param(params, "deviceId");
    json list = json::array();
    for (const engine::KnobSpec& knob : project::knob_table(deviceId))
        list.push_back({{"key", table_text(knob.id)},
                        {"name", table_text(knob.label)},
                        {"unit", table_text(knob.unit)},
                        {"min", static_cast<double>(knob.min)},
                        {"max", static_cast<double>(knob.max)},
                        {"def", static_cast<double>(knob.defaultValue)},
                        {"kind", static_cast<int>(knob.kind)},
                        {"help", table_text(knob.description)}});
    // The table itself is the test for existence: a type with no rows counts as unknown.
    if (list.empty())
        throw_invalid_params("unknown device \"" + deviceId +
                             "\" (devices.catalogue lists the effects)");
    return json{{"knobs", list}};
}

json list(ApiContext& context, const json& params) {
    return json{{"devices", effects_json(require_track(context, params, "trackId"))}};
}

// Adds an effect after checking its type and preset against the catalogue. The checks come first
// so that the caller learns which of the two names is wrong; a failure of the edit itself gives
// only a general message.
json add(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const std::string deviceId = require_text_param(params, "deviceId");
    const std::string preset = optional_text_param(params, "preset", "");
    bool typeFound = false;
    // No preset asked for counts as found, so only a name that was given has to match.
    bool presetFound = preset.empty();
    for (const project::CatalogueEffect& type : project::effect_catalogue()) {
        if (type.id != deviceId) continue;
        typeFound = true;
        for (const project::CatalogueEffectPreset& candidate : type.presets)
            if (!preset.empty() && candidate.name == preset) presetFound = true;
    }
    // The type is tested before the preset. With an unknown type no preset is ever compared, so
    // the other order would blame the preset for a wrong "deviceId".
    if (!typeFound)
        throw_invalid_params("unknown effect \"" + deviceId +
                             "\" (devices.catalogue lists the effects)");
    if (!presetFound)
        throw_invalid_params("the effect \"" + deviceId + "\" has no preset \"" + preset +
                             "\" (devices.catalogue lists them)");
    // report hands the result back, so the same value serves the controller and the reply below.
    const project::Result<model::Uuid> added = context.project->report(
        project::add_device(context.project->editor(), id_text(track.id), deviceId, preset));
    if (!added) throw_invalid_params("the effect could not be added");
    // The new effect's own id, not the catalogue id that came in as "deviceId".
    return json{{"refId", id_text(added.value())}};
}

json remove(ApiContext& context, const json& params) {
    // Taken before the edit because the message below still needs both names when the effect is
    // gone.
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    context.project->report(
        project::remove_device(context.project->editor(), target.trackId, target.refId));
    // Both names go into one arg call, which fills %1 and %2 in a single pass. An effect named
    // "Mix %2" therefore keeps its own "%2" instead of having the track name put into it.
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed the effect \"%1\" from track \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(qs(target.name), qs(target.trackName)),
        true);
    return ok();
}

// The flag states the wanted condition rather than toggling it, so repeating a request asks for
// the same state again.
json set_enabled(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const bool enabled = require_bool_param(params, "enabled");
    const EffectTarget target = effect_target(track, params);
    context.project->report(project::set_device_enabled(context.project->editor(), target.trackId,
                                                        target.refId, enabled));
    return ok();
}

// Moves an effect to a position counted from 0 in the chain as it stood before the move.
json move(ApiContext& context, const json& params) {
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    const double newIndex = require_number_param(params, "newIndex");
    const auto count = static_cast<qsizetype>(target.chainSize);
    // The range is tested on the number as sent, before its fraction is cut off. With three
    // effects 2.9 passes and becomes 2, while 3 and -0.5 are refused. The chain holds at least the
    // effect just found, so the upper bound in the message cannot fall below 0.
    if (newIndex < 0 || newIndex >= static_cast<double>(count))
        throw_invalid_params("newIndex must be a position in the chain (0 to " +
                             std::to_string(count - 1) + ")");
    context.project->report(project::move_device(context.project->editor(), target.trackId,
                                                 target.refId, truncated(newIndex)));
    return ok();
}

json set_parameter(ApiContext& context, const json& params) {
    const EffectTarget target = effect_target(require_track(context, params, "trackId"), params);
    const std::string key = require_text_param(params, "key");
    // Reads through the device pointer, which is allowed only because no edit has run yet. The key
    // must be one of this effect's values; the number itself is passed on below without a range
    // check here.
    if (!project::device_values(*target.device).contains(key))
        throw_invalid_params("the effect \"" + target.typeId + "\" has no knob \"" + key +
                             "\" (devices.knobs lists them)");
    const double value = require_number_param(params, "value");
    context.project->report(project::set_device_parameter(context.project->editor(), target.trackId,
                                                          target.refId, key, value));
    return ok();
}

// Shared by instruments and banks. A QVariant that holds no list converts to an empty one, so an
// entry without "presets" is sent as an empty array and not as an error.
json presets_json(const QVariant& presets) {
    json list = json::array();
    for (const QVariant& preset : presets.toList()) list.push_back(preset_json(preset.toMap()));
    return list;
}

json instruments(ApiContext& context, const json&) {
    json list = json::array();
    for (const QVariant& entry : context.project->instrumentCatalogue()) {
        const QVariantMap instrument = entry.toMap();
        list.push_back({{"category", map_text(instrument, "category")},
                        {"name", map_text(instrument, "name")},
                        {"presets", presets_json(instrument.value("presets"))}});
    }
    return json{{"instruments", list}};
}

// The track is named by "id" here, while the effect methods above read it from "trackId".
json banks(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    json list = json::array();
    for (const QVariant& entry : context.project->presetBanks(qs(id_text(track.id)))) {
        const QVariantMap bank = entry.toMap();
        list.push_back({{"bank_name", map_text(bank, "bank_name")},
                        {"presets", presets_json(bank.value("presets"))},
                        {"source", map_text(bank, "source")}});
    }
    return json{{"banks", list}};
}

} // namespace devices_calls
} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. A new method is reachable through this table only once it has a row here.
const Rows& device_rows() {
    using namespace devices_calls;
    static const Rows rows = {
        {"devices.catalogue", catalogue},
        {"devices.knobs", knobs},
        {"devices.list", list},
        {"devices.add", add},
        {"devices.remove", remove},
        {"devices.setEnabled", set_enabled},
        {"devices.move", move},
        {"devices.setParameter", set_parameter},
        {"instruments.list", instruments},
        {"instruments.banks", banks},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
