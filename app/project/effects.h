#pragma once

#include "app/project/editor.h"
#include "app/project/result.h"

#include <string>
#include <vector>

namespace vireon::engine {
struct KnobSpec;
} // namespace vireon::engine

namespace vireon::app::project {

// Effect chains: each track's chain and the master chain with its
// mastering templates. Device type ids ("vireon.delay") name a kind of
// effect; instance ids (36-character text) name one device of a chain.

// The first device of the track's chain with that instance id (either
// letter case), or null.
const model::Device* find_device(const model::Track& track, const std::string& device_id,
                                 model::Uuid* parsed = nullptr);
const model::Device* find_master_device(const model::Project& project,
                                        const std::string& device_id,
                                        model::Uuid* parsed = nullptr);

// Track chains. A preset of the type's built-in presets sets its knobs and
// joins its name to the device's.
Result<model::Uuid> add_device(const Editor& editor, const std::string& track_id,
                               const std::string& type_id, const std::string& preset_name);
// Its automation goes with it, in the same step.
Result<> remove_device(const Editor& editor, const std::string& track_id,
                       const std::string& device_id);
// The index is held inside the chain.
Result<> move_device(const Editor& editor, const std::string& track_id,
                     const std::string& device_id, int new_index);
Result<> set_device_enabled(const Editor& editor, const std::string& track_id,
                            const std::string& device_id, bool enabled);
// Held in the knob's range; a value the knob plays at already is no step.
Result<> set_device_parameter(const Editor& editor, const std::string& track_id,
                              const std::string& device_id, const std::string& key, double value);
// 0..1 over the knob's range; a toggle is on from 0.5.
Result<> set_device_parameter_normalized(const Editor& editor, const std::string& track_id,
                                         const std::string& device_id, const std::string& key,
                                         double value01);
// An empty source takes the key away; a group, a return or the device's own
// track cannot key it.
Result<> set_device_sidechain(const Editor& editor, const std::string& track_id,
                              const std::string& device_id, const std::string& source_track_id);

// One entry of a key menu: a track's label and id text ("" for no key).
struct KeyChoice {
    std::string name;
    std::string id;
};
// "No key (listen to itself)" first, then, for a device that takes a key,
// every track but `own` that can key it.
std::vector<KeyChoice> sidechain_key_choices(const model::Project& project,
                                             const model::Track* own, bool keyable);
// "(unnamed track)" for a track without a name.
std::string track_label(const model::Track& track);
// The key menu of a device of `track`'s chain (null: no such track) or of
// the master chain: only "No key" for a device that takes no key or an id
// that names none.
std::vector<KeyChoice> device_key_choices(const model::Project& project, const model::Track* track,
                                          const std::string& device_id);
std::vector<KeyChoice> master_key_choices(const model::Project& project,
                                          const std::string& device_id);

// The master chain. A new device starts with every knob at its default,
// then the preset's.
Result<model::Uuid> add_master_device(const Editor& editor, const std::string& type_id,
                                      const std::string& preset_name);
Result<> remove_master_device(const Editor& editor, const std::string& device_id);
Result<> move_master_device(const Editor& editor, const std::string& device_id, int new_index);
Result<> set_master_device_enabled(const Editor& editor, const std::string& device_id,
                                   bool enabled);
Result<> set_master_device_parameter(const Editor& editor, const std::string& device_id,
                                     const std::string& key, double value);
Result<> set_master_device_sidechain(const Editor& editor, const std::string& device_id,
                                     const std::string& source_track_id);
// Replaces the master chain by the template's steps as one step.
Result<> apply_mastering_template(const Editor& editor, const std::string& template_id);

// What the panels list.

// The effects a chain can hold, in the catalogue's order, with their names
// and built-in presets.
struct CatalogueEffectPreset {
    std::string name;
    std::vector<std::string> tags;
};
struct CatalogueEffect {
    std::string id;
    std::string name;
    std::vector<CatalogueEffectPreset> presets;
};
std::vector<CatalogueEffect> effect_catalogue();

// The type's display name, or the type id when the registry does not know it.
std::string device_type_name(const std::string& type_id);

// Each knob of the device's type, and whether a lane of the track with
// points automates it.
struct DeviceKnob {
    const engine::KnobSpec* knob = nullptr;
    bool automated = false;
};
std::vector<DeviceKnob> device_knobs(const model::Track& track, const model::Device& device);

// Each knob of the master device with the value it plays at (stored, else
// the default); none for an id that names no master device.
struct KnobValue {
    const engine::KnobSpec* knob = nullptr;
    double value = 0.0;
};
std::vector<KnobValue> master_device_knobs(const model::Project& project,
                                           const std::string& device_id);

// The master chain in order: each device, its type's name and the track
// that keys it (null for none, or for a track since removed).
struct MasterChainEntry {
    const model::Device* device = nullptr;
    std::string typeName;
    const model::Track* keyTrack = nullptr;
};
std::vector<MasterChainEntry> master_chain(const model::Project& project);

} // namespace vireon::app::project
