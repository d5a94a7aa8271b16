/*
 * Edits and lists the effect devices of a track's chain and of the master chain. An edit looks up
 * the id texts, checks its values against the device type's knob table, and then hands one command
 * or a transaction to the Editor; an unknown device, type or knob is refused before a command is
 * made. Pointers found on the way lead into the document and are good only until a command runs,
 * so what is needed afterwards is kept as ids. Both chains get new devices from newEffect, and the
 * listings only read.
 */
#include "app/project/effects.h"

#include "app/project/knobs.h"
#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/node.h"
#include "model/automation_commands.h"
#include "model/device_commands.h"
#include "services/export/mastering_starters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace vireon::app::project {

namespace {

// Returns a pointer into the table, so knob_table has to hand out storage that outlives this call.
// Null means the type has no knob with that id, which the setters treat as a refusal.
const engine::KnobSpec* findEffectKnob(const std::string& typeId, const std::string& key) {
    for (const engine::KnobSpec& entry : knob_table(typeId))
        if (key == entry.id) return &entry;
    return nullptr;
}

// What the knob plays at: its stored value, else its default.
double effectiveValue(const model::Device& device, const engine::KnobSpec& knob) {
    auto stored = device.parameters.find(knob.id);
    return stored != device.parameters.end() ? stored->second
                                             : static_cast<double>(knob.defaultValue);
}

// Every knob of the type at its default.
model::ParameterMap knobDefaults(const std::string& typeId) {
    model::ParameterMap values;
    for (const engine::KnobSpec& entry : knob_table(typeId))
        values[entry.id] = static_cast<double>(entry.defaultValue);
    return values;
}

// Used both for the choices offered in the key lists and for the check in keySource, so a track
// that is offered is also accepted.
bool canKey(const model::Track& track) {
    return track.kind != model::TrackKind::Group && track.kind != model::TrackKind::Return;
}

// A fresh enabled device of an effect type, named after the type; none for
// a type outside the effect list or unknown to the registry.
std::optional<model::Device> newEffect(const std::string& typeId) {
    if (!is_effect_type(typeId)) return std::nullopt;
    // The node is made only to learn whether the registry knows the type and what it is called; it
    // is dropped when this function returns, and the document keeps just the type id and name.
    std::unique_ptr<engine::DeviceNode> created = engine::create_device(typeId);
    if (!created) return std::nullopt;
    model::Device device;
    device.id = model::generate_uuid();
    device.typeId = typeId;
    device.name = created->displayName();
    return device;
}

const engine::EffectPreset* findEffectPreset(const std::string& typeId, const std::string& name) {
    // Type and name must both match, so presets of two effects may share a name. A name that
    // matches nothing gives null, and the callers then add the device without a preset instead of
    // refusing.
    for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
        if (preset.deviceId == typeId && preset.name == name) return &preset;
    return nullptr;
}

// A device of a track's chain with the parsed ids of both.
struct ChainDevice {
    const model::Track* track = nullptr;
    const model::Device* device = nullptr;
    // The ids are copies, so they stay usable after a command has changed the chain and left the
    // two pointers above dangling. Each is filled in only when its item was found.
    model::Uuid trackId;
    model::Uuid deviceId;
};

// The device is searched only on a track that was found, so a device that is not null implies a
// track that is not null, and callers need to test the device alone.
ChainDevice chainDevice(const Editor& editor, const std::string& track_id,
                        const std::string& device_id) {
    ChainDevice found;
    found.track = editor.track(track_id, &found.trackId);
    if (found.track != nullptr)
        found.device = find_device(*found.track, device_id, &found.deviceId);
    return found;
}

std::size_t clampChainIndex(int index, std::size_t count) {
    // An index of -2 gives 0, and 9 in a chain of three gives 2. The test for an empty chain keeps
    // the unsigned count - 1 from wrapping round to a huge number.
    if (index <= 0 || count == 0) return 0;
    return std::min(static_cast<std::size_t>(index), count - 1);
}

// The key source's stored text for a track id text: "" for none; no value
// when the track is missing or cannot key.
std::optional<std::string> keySource(const Editor& editor, const std::string& source_track_id,
                                     model::Uuid* parsed) {
    // Choosing no key is a valid answer, not a failure, and it leaves parsed untouched; callers
    // must check for the empty text before they use the id.
    if (source_track_id.empty()) return std::string();
    const model::Track* keyer = editor.track(source_track_id, parsed);
    if (keyer == nullptr || !canKey(*keyer)) return std::nullopt;
    // Written out again from the parsed id, so the stored text has the one form that later text
    // comparisons, such as the one in master_chain, are made with.
    return model::to_string(*parsed);
}

} // namespace

const model::Device* find_device(const model::Track& track, const std::string& device_id,
                                 model::Uuid* parsed) {
    return item_with_id(track.devices, device_id, parsed);
}

const model::Device* find_master_device(const model::Project& project,
                                        const std::string& device_id, model::Uuid* parsed) {
    return item_with_id(project.masterDevices, device_id, parsed);
}

// Track chains

Result<model::Uuid> add_device(const Editor& editor, const std::string& track_id,
                               const std::string& type_id, const std::string& preset_name) {
    model::Uuid trackId;
    if (editor.track(track_id, &trackId) == nullptr) return refused();
    std::optional<model::Device> device = newEffect(type_id);
    if (!device) return refused();
    if (const engine::EffectPreset* preset = findEffectPreset(type_id, preset_name)) {
        // Only the preset's knobs are stored. The others stay absent from the map and play at
        // their defaults, as effectiveValue reads them.
        device->parameters = model::ParameterMap(preset->knobs.begin(), preset->knobs.end());
        device->name += " - " + preset->name;
    }
    // Copied before the device is moved into the command, since the id is what the caller gets
    // back.
    const model::Uuid id = device->id;
    if (!editor.execute(std::make_unique<model::AddDeviceCommand>(trackId, std::move(*device))))
        return refused();
    return id;
}

Result<> remove_device(const Editor& editor, const std::string& track_id,
                       const std::string& device_id) {
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr) return refused();
    // Both commands form one undo step, so a single undo takes back the whole removal. They use
    // only the copied ids, because at.device may dangle once the first command has run.
    editor.transaction("Remove device", [&] {
        editor.execute(
            std::make_unique<model::RemoveDeviceAutomationCommand>(at.trackId, at.deviceId));
        editor.execute(std::make_unique<model::RemoveDeviceCommand>(at.trackId, at.deviceId));
    });
    return done();
}

Result<> move_device(const Editor& editor, const std::string& track_id,
                     const std::string& device_id, int new_index) {
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr) return refused();
    const std::size_t target = clampChainIndex(new_index, at.track->devices.size());
    // The device lies inside the chain's vector, so the pointer difference is its present index.
    // Moving the last of three devices to index 9 clamps to 2, where it already is, and is refused
    // rather than leaving an empty undo step.
    if (static_cast<std::size_t>(at.device - at.track->devices.data()) == target) return refused();
    return editor.run(std::make_unique<model::MoveDeviceCommand>(at.trackId, at.deviceId, target));
}

Result<> set_device_enabled(const Editor& editor, const std::string& track_id,
                            const std::string& device_id, bool enabled) {
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr || at.device->enabled == enabled) return refused();
    return editor.run(
        std::make_unique<model::SetDeviceEnabledCommand>(at.trackId, at.deviceId, enabled));
}

Result<> set_device_parameter(const Editor& editor, const std::string& track_id,
                              const std::string& device_id, const std::string& key, double value) {
    // A NaN would pass the clamp below and reach the device.
    if (!std::isfinite(value)) return refused();
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr) return refused();
    const engine::KnobSpec* knob = findEffectKnob(at.device->typeId, key);
    if (knob == nullptr) return refused();
    // Clamped before the comparison below, so turning a knob past its end counts as no change:
    // with a range of 0 to 10, a value of 12 becomes 10 and is refused if the knob already plays
    // at 10.
    value = std::clamp(value, static_cast<double>(knob->min), static_cast<double>(knob->max));
    if (effectiveValue(*at.device, *knob) == value) return refused(); // no empty undo step
    return editor.run(std::make_unique<model::SetDeviceParameterCommand>(
        at.trackId, at.deviceId, key, value, knob->label != nullptr ? knob->label : ""));
}

// Maps 0..1 linearly onto the knob's range: 0.75 on a knob from -12 to 12 gives 6. A toggle gets
// one of its two ends instead, with 0.5 already counting as on; other kinds are not rounded to
// steps.
Result<> set_device_parameter_normalized(const Editor& editor, const std::string& track_id,
                                         const std::string& device_id, const std::string& key,
                                         double value01) {
    if (!std::isfinite(value01)) return refused();
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr) return refused();
    const engine::KnobSpec* knob = findEffectKnob(at.device->typeId, key);
    if (knob == nullptr) return refused();
    const double v = std::clamp(value01, 0.0, 1.0);
    const double min = knob->min;
    const double max = knob->max;
    double value = 0.0;
    if (knob->kind == engine::KnobKind::Toggle)
        value = v >= 0.5 ? max : min;
    else
        value = min + static_cast<double>(knob->max - knob->min) * v;
    if (effectiveValue(*at.device, *knob) == value) return refused();
    return editor.run(std::make_unique<model::SetDeviceParameterCommand>(
        at.trackId, at.deviceId, key, value, knob->label != nullptr ? knob->label : ""));
}

Result<> set_device_sidechain(const Editor& editor, const std::string& track_id,
                              const std::string& device_id, const std::string& source_track_id) {
    const ChainDevice at = chainDevice(editor, track_id, device_id);
    if (at.device == nullptr || !engine::device_accepts_sidechain(at.device->typeId))
        return refused();
    model::Uuid sourceId;
    const std::optional<std::string> source = keySource(editor, source_track_id, &sourceId);
    // A track cannot key its own device. The empty text is tested first because sourceId is filled
    // in only when a source track was named.
    if (!source || (!source->empty() && sourceId == at.trackId)) return refused();
    if (model::sidechain_source(*at.device) == *source) return refused(); // no empty undo step
    return editor.run(
        std::make_unique<model::SetDeviceSidechainCommand>(at.trackId, at.deviceId, *source));
}

std::string track_label(const model::Track& track) {
    return track.name.empty() ? "(unnamed track)" : track.name;
}

std::vector<KeyChoice> sidechain_key_choices(const model::Project& project,
                                             const model::Track* own, bool keyable) {
    // This first entry is there even when nothing can be keyed, and its empty id is the text
    // keySource accepts as no key.
    std::vector<KeyChoice> choices{{"No key (listen to itself)", ""}};
    if (!keyable) return choices;
    for (const model::Track& track : project.tracks) {
        // Compares addresses, so own must point into this project's tracks and not at a copy; null
        // leaves no track out.
        if (&track == own || !canKey(track)) continue;
        choices.push_back({track_label(track), model::to_string(track.id)});
    }
    return choices;
}

std::vector<KeyChoice> device_key_choices(const model::Project& project, const model::Track* track,
                                          const std::string& device_id) {
    // A missing track or device ends up as not keyable, so the list still holds its first entry
    // and is never empty.
    const model::Device* device = track == nullptr ? nullptr : find_device(*track, device_id);
    return sidechain_key_choices(
        project, track, device != nullptr && engine::device_accepts_sidechain(device->typeId));
}

std::vector<KeyChoice> master_key_choices(const model::Project& project,
                                          const std::string& device_id) {
    const model::Device* device = find_master_device(project, device_id);
    // The master chain belongs to no track, so there is no own track to leave out.
    return sidechain_key_choices(
        project, nullptr, device != nullptr && engine::device_accepts_sidechain(device->typeId));
}

// Master chain

Result<model::Uuid> add_master_device(const Editor& editor, const std::string& type_id,
                                      const std::string& preset_name) {
    std::optional<model::Device> device = newEffect(type_id);
    if (!device) return refused();
    // Unlike a track device, a master device stores a value for each of its knobs: first the
    // defaults, then the preset's values written over them.
    device->parameters = knobDefaults(type_id);
    if (const engine::EffectPreset* preset = findEffectPreset(type_id, preset_name))
        for (const auto& [key, value] : preset->knobs) device->parameters[key] = value;
    const model::Uuid id = device->id;
    if (!editor.execute(std::make_unique<model::AddMasterDeviceCommand>(std::move(*device))))
        return refused();
    return id;
}

Result<> remove_master_device(const Editor& editor, const std::string& device_id) {
    model::Uuid id;
    if (find_master_device(editor.document(), device_id, &id) == nullptr) return refused();
    return editor.run(std::make_unique<model::RemoveMasterDeviceCommand>(id));
}

Result<> move_master_device(const Editor& editor, const std::string& device_id, int new_index) {
    const model::Project& project = editor.document();
    const model::Device* device = find_master_device(project, device_id);
    if (device == nullptr) return refused();
    // The move command for the master chain takes positions rather than ids, so the index is
    // worked out here from the device's place in the vector.
    const std::size_t from = static_cast<std::size_t>(device - project.masterDevices.data());
    const std::size_t target = clampChainIndex(new_index, project.masterDevices.size());
    if (from == target) return refused();
    return editor.run(std::make_unique<model::MoveMasterDeviceCommand>(from, target));
}

Result<> set_master_device_enabled(const Editor& editor, const std::string& device_id,
                                   bool enabled) {
    model::Uuid id;
    if (find_master_device(editor.document(), device_id, &id) == nullptr) return refused();
    return editor.run(std::make_unique<model::SetMasterDeviceEnabledCommand>(id, enabled));
}

Result<> set_master_device_parameter(const Editor& editor, const std::string& device_id,
                                     const std::string& key, double value) {
    if (!std::isfinite(value)) return refused();
    model::Uuid id;
    const model::Device* device = find_master_device(editor.document(), device_id, &id);
    if (device == nullptr) return refused();
    const engine::KnobSpec* entry = findEffectKnob(device->typeId, key);
    if (entry == nullptr) return refused();
    value = std::clamp(value, static_cast<double>(entry->min), static_cast<double>(entry->max));
    return editor.run(std::make_unique<model::SetMasterDeviceParameterCommand>(id, key, value));
}

Result<> set_master_device_sidechain(const Editor& editor, const std::string& device_id,
                                     const std::string& source_track_id) {
    model::Uuid id;
    const model::Device* device = find_master_device(editor.document(), device_id, &id);
    if (device == nullptr || !engine::device_accepts_sidechain(device->typeId)) return refused();
    model::Uuid sourceId;
    const std::optional<std::string> source = keySource(editor, source_track_id, &sourceId);
    // Only a missing track or one that cannot key is refused here; the empty text goes on to the
    // command and stands for no key. No test against an own track is needed on the master.
    if (!source) return refused();
    return editor.run(std::make_unique<model::SetMasterDeviceSidechainCommand>(id, *source));
}

Result<> apply_mastering_template(const Editor& editor, const std::string& template_id) {
    const services::MasteringStarter* starter = services::find_mastering_starter(template_id);
    // Checked before the transaction opens, so an unknown template leaves the present chain as it
    // was.
    if (starter == nullptr) return refused();
    editor.transaction("Apply mastering template", [&] {
        // Empties the chain from its end, reading the document afresh on each round because the
        // command before may have moved its devices.
        while (!editor.document().masterDevices.empty()) {
            const model::Uuid last = editor.document().masterDevices.back().id;
            // A refused removal changes nothing, so without this break the loop would meet the
            // same last device for ever.
            if (!editor.execute(std::make_unique<model::RemoveMasterDeviceCommand>(last))) break;
        }
        for (const services::MasteringStep& step : starter->steps) {
            std::optional<model::Device> device = newEffect(step.deviceId);
            // A step whose type cannot be made is left out, and the rest of the template is still
            // added in order.
            if (!device) continue;
            device->parameters = knobDefaults(step.deviceId);
            // Written over the defaults, so a step needs to name only the knobs it sets
            // differently.
            for (const auto& [key, value] : step.parameters) device->parameters[key] = value;
            device->enabled = step.enabled;
            editor.execute(std::make_unique<model::AddMasterDeviceCommand>(std::move(*device)));
        }
    });
    return done();
}

// Listings

std::vector<CatalogueEffect> effect_catalogue() {
    const std::vector<engine::DeviceInfo> listing = engine::list_devices();
    std::vector<CatalogueEffect> effects;
    for (const std::string& id : engine::effect_ids_in_catalogue_order()) {
        // The name starts as the id and stays so when the registry's listing has no entry for it;
        // the effect is listed either way.
        CatalogueEffect effect{id, id, {}};
        for (const engine::DeviceInfo& info : listing)
            if (info.id == id) effect.name = info.name;
        for (const engine::EffectPreset& preset : engine::builtin_effect_presets())
            if (preset.deviceId == id) effect.presets.push_back({preset.name, preset.tags});
        effects.push_back(std::move(effect));
    }
    return effects;
}

std::string device_type_name(const std::string& type_id) {
    std::unique_ptr<engine::DeviceNode> device = engine::create_device(type_id);
    return device ? std::string(device->displayName()) : type_id;
}

std::vector<DeviceKnob> device_knobs(const model::Track& track, const model::Device& device) {
    std::vector<DeviceKnob> knobs;
    for (const engine::KnobSpec& entry : knob_table(device.typeId)) {
        // A lane counts only once it holds a point, so an empty lane does not mark its knob as
        // automated.
        const bool automated =
            std::any_of(track.automation.begin(), track.automation.end(), [&](const auto& lane) {
                return lane.kind == model::AutomationTargetKind::Device &&
                       lane.deviceId == device.id && lane.key == entry.id && !lane.points.empty();
            });
        knobs.push_back({&entry, automated});
    }
    return knobs;
}

std::vector<KnobValue> master_device_knobs(const model::Project& project,
                                           const std::string& device_id) {
    const model::Device* device = find_master_device(project, device_id);
    if (device == nullptr) return {};
    std::vector<KnobValue> knobs;
    for (const engine::KnobSpec& entry : knob_table(device->typeId))
        knobs.push_back({&entry, effectiveValue(*device, entry)});
    return knobs;
}

std::vector<MasterChainEntry> master_chain(const model::Project& project) {
    std::vector<MasterChainEntry> chain;
    for (const model::Device& device : project.masterDevices) {
        const std::string source = model::sidechain_source(device);
        const auto keyer =
            std::find_if(project.tracks.begin(), project.tracks.end(), [&](const model::Track& t) {
                // An empty source matches no track. A device without a key and one whose key track
                // is no longer in the project therefore both get a null keyer.
                return !source.empty() && model::to_string(t.id) == source;
            });
        // Device and keyer point into the project, so the list must be used before the next change
        // to the document.
        chain.push_back({&device, device_type_name(device.typeId),
                         keyer == project.tracks.end() ? nullptr : &*keyer});
    }
    return chain;
}

} // namespace vireon::app::project
