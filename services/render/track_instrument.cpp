/*
 * Turns an instrument's name and its stored JSON configuration into an engine patch.
 * build_track_instrument picks a builder by the kind of the name, or looks the name up among the
 * factory patches and then the presets, and lays the stored "params" over the result; a variant
 * gets its preset's knobs instead. The small config readers give a fallback for a missing or
 * mistyped value, so a bad setting does not fail the build, while an unknown name or an unreadable
 * custom graph does. The remaining functions check names without keeping a patch, or give a new
 * instrument its first configuration in the same keys the builders read.
 */
#include "services/render/track_instrument.h"

#include "core/fail_with.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/instruments/patch_builders.h"
#include "engine/instruments/sampler_node.h"
#include "services/render/automation.h"
#include "services/render/instrument_sounds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace vireon::services {

namespace {

using engine::InstrumentKind;

// The pads of a new "Drum Rack": the ready-made kit's sounds.
struct DefaultPad {
    int note;
    const char* sample;
    double releaseMs;
    int choke; // 0: no choke group
};

// The two hats share choke group 1, the only group in the table. Rows with 0 get no "choke" key in
// the configuration made from them.
constexpr DefaultPad kDefaultPads[] = {
    {36, "Kick.wav", 150.0, 0},     {38, "Snare.wav", 150.0, 0},
    {39, "Clap.wav", 150.0, 0},     {40, "Rim.wav", 80.0, 0},
    {41, "Low Tom.wav", 200.0, 0},  {47, "Mid Tom.wav", 200.0, 0},
    {45, "High Tom.wav", 200.0, 0}, {42, "Closed Hat.wav", 60.0, 1},
    {46, "Open Hat.wav", 260.0, 1}, {51, "Ride.wav", 450.0, 0},
    {49, "Crash.wav", 500.0, 0},    {56, "Cowbell.wav", 300.0, 0},
    {82, "Shaker.wav", 120.0, 0},   {54, "Tambourine.wav", 160.0, 0},
    {75, "Claves.wav", 100.0, 0},   {80, "Mute Triangle.wav", 200.0, 0},
};

// The Sampler's settings a track stores as numbers (besides its sound and
// the loop switch); their defaults are the sampler module's.
constexpr const char* kSamplerSettings[] = {"gain",       "root_note", "tune_cents", "attack_ms",
                                            "release_ms", "start",     "end"};

// A key the sampler module does not have gives 0.0 without any report, so the names in
// kSamplerSettings must match the module's knob ids exactly.
double sampler_default(std::string_view key) {
    for (const engine::KnobSpec& knob : engine::sampler_knobs())
        if (key == knob.id) return knob.defaultValue;
    return 0.0;
}

// The layers of a new "Instrument Rack".
struct DefaultLayer {
    const char* instrument;
    double gain;
};

// These must be names of factory patches: build_rack skips a layer with any other name, a
// variant's included.
constexpr DefaultLayer kDefaultLayers[] = {{"Modular Lead", 0.8}, {"Modular Pad", 0.55}};

// The first item named `name` of a list built once per process and shared;
// each list gets its own index on first use.
template <class Item, const std::vector<Item>& (*List)()>
const Item* first_named(const std::string& name) {
    // Each instantiation has its own static index, filled once even if several threads arrive
    // together. It stores positions, so the list must not be reordered or shortened after the
    // first call.
    static const std::unordered_map<std::string, std::size_t> index = [] {
        std::unordered_map<std::string, std::size_t> byName;
        const std::vector<Item>& items = List();
        // emplace leaves an existing entry alone, so of two items with the same name the earlier
        // one is found.
        for (std::size_t i = 0; i < items.size(); ++i) byName.emplace(items[i].name, i);
        return byName;
    }();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : &List()[found->second];
}

const engine::Patch* find_factory_patch(const std::string& name) {
    return first_named<engine::Patch, engine::shared_builtin_patches>(name);
}

const engine::PatchPreset* find_preset(const std::string& name) {
    return first_named<engine::PatchPreset, engine::builtin_presets>(name);
}

bool build_custom(const std::string& name, const nlohmann::json& config, engine::Patch& out,
                  std::vector<std::string>* warnings, std::string* error) {
    const auto zano = config.is_object() ? config.find("zano") : config.end();
    if (!config.is_object() || zano == config.end() || !zano->is_object())
        return core::fail_with(error, "custom instrument \"" + name + "\" has no embedded graph");
    engine::GraphDocument document;
    // The graph is read into a local document, so `out` is untouched when reading fails.
    if (!engine::read_graph_object(*zano, document, error, warnings)) return false;
    out = std::move(document.patch);
    return true;
}

engine::Patch build_sampler(const nlohmann::json& config, const std::filesystem::path& samplesDir,
                            std::vector<std::string>* warnings) {
    auto sound =
        load_instrument_sample(config_text(config, "sample"), samplesDir, "the Sampler", warnings);
    engine::KnobMap knobs;
    // A setting missing from the configuration, or not a number, takes the sampler module's own
    // default, so every key in the list ends up with a value.
    for (const char* key : kSamplerSettings)
        knobs[key] = config_number(config, key, sampler_default(key));
    // The module's loop knob is a number, so the stored switch becomes 1 or 0. A missing switch
    // counts as off.
    knobs["loop"] = config_bool(config, "loop") ? 1.0 : 0.0;
    return engine::build_sampler_patch(std::move(sound), knobs,
                                       engine::instrument_name(InstrumentKind::Sampler));
}

engine::Patch build_drum_rack(const nlohmann::json& config, const std::filesystem::path& samplesDir,
                              std::vector<std::string>* warnings) {
    std::vector<DrumPad> pads;
    // One sound named by many pads is decoded once and shared.
    InstrumentSoundCache sounds;
    const auto list = config.is_object() ? config.find("pads") : config.end();
    if (config.is_object() && list != config.end() && list->is_array()) {
        for (const nlohmann::json& element : *list)
            if (element.is_object())
                pads.push_back(read_drum_pad(element, samplesDir, warnings, &sounds));
    }
    // Without a "pads" list the kit is built from no pads at all. The ready-made sounds are not
    // filled in here; they come from default_instrument_config, which writes them into the
    // configuration.
    return engine::build_sampled_drum_kit(pads, engine::instrument_name(InstrumentKind::DrumRack));
}

// Places the rack's own layers in their stored order, then the fading ones at gain 0, and has the
// engine build one patch from them all. Entries that are not objects or name no instrument are
// dropped silently, while an unknown instrument is dropped with a warning.
engine::Patch build_rack(const nlohmann::json& config, const nlohmann::json& layers,
                         std::vector<std::string>* warnings,
                         const std::vector<std::string>* fadingLayers) {
    std::vector<engine::RackPatchLayer> placed;
    std::map<std::string, int> seen; // layers of each instrument so far
    for (const nlohmann::json& element : layers) {
        if (!element.is_object()) continue;
        const std::string instrument = config_text(element, "instrument");
        if (instrument.empty()) continue;
        const engine::Patch* patch = find_factory_patch(instrument);
        if (!patch) {
            if (warnings)
                warnings->push_back("rack layer \"" + instrument +
                                    "\" is not a built-in instrument and was skipped");
            continue;
        }
        // A layer is known by its instrument and how many layers of it come
        // before: removing or moving another layer leaves it its nodes.
        const int occurrence = seen[instrument]++;
        // Layers Pad, Lead, Pad become "layer 0 Pad", "layer 0 Lead" and "layer 1 Pad", so taking
        // out the Lead changes neither Pad. A layer's number shifts only when an earlier layer of
        // the same instrument goes. The count rises only for layers that are placed, so skipped
        // ones leave no gaps.
        placed.push_back({*patch, config_number(element, "gain", 1.0),
                          rack_layer_identity(instrument, occurrence)});
    }
    // Layers that left, silent after the rack's own: their gain stages glide to 0.
    std::vector<std::string> fading;
    // A null `fadingLayers` means none. The conditional yields a temporary vector that lives until
    // the loop ends.
    for (const std::string& identity : fadingLayers ? *fadingLayers : std::vector<std::string>{}) {
        const engine::Patch* patch = find_factory_patch(rack_layer_instrument(identity));
        if (!patch) continue;
        placed.push_back({*patch, 0.0, identity});
        // This has to equal the uuid the built rack gives the layer's gain stage, because the
        // relabelling below finds the modules by it.
        fading.push_back(identity + "/gain");
    }
    // The level is held to 0 through 2, so a stored 3.5 plays as 2.0 and a missing one as 1.0.
    const double level = std::clamp(config_number(config, "level", 1.0), 0.0, 2.0);
    engine::Patch rack = engine::build_instrument_rack(
        placed, engine::instrument_name(InstrumentKind::InstrumentRack), level);
    // No stored knob of the rack's own layers reaches them.
    for (engine::NodeSpec& module : rack.nodes)
        if (std::find(fading.begin(), fading.end(), module.uuid) != fading.end())
            module.label = "Fading layer";
    return rack;
}

// The knob values stored under "params", keyed as the instrument's parameter
// keys are (a bare knob id, or "pad<note>:", "racklevel:" or "layer<N>:" and a
// knob id). Every key is resolved on the patch as built before any value is
// written, so a key that moves a pad's note cannot redirect the keys after it.
void apply_stored_params(engine::Patch& patch, const nlohmann::json& config,
                         std::vector<std::string>* warnings) {
    const auto params = config.is_object() ? config.find("params") : config.end();
    if (!config.is_object() || params == config.end() || !params->is_object()) return;
    // The map sorts the keys, so the values are written in key order. If two keys reach the same
    // knob of the same module, the later key wins.
    std::map<std::string, double> values;
    for (const auto& [key, value] : params->items())
        if (value.is_number()) values[key] = value.get<double>();
    std::vector<std::tuple<std::size_t, std::string, double>> targets;
    for (const auto& [key, value] : values) {
        std::string modulePart;
        std::string knobId;
        split_knob_key(key, &modulePart, &knobId);
        const std::vector<const engine::NodeSpec*> modules =
            instrument_target_modules(patch, modulePart, knobId);
        // Turns the module's pointer into its index in `patch.nodes`, which is valid only because
        // the returned pointers point into that vector. One key may reach several modules, and
        // each gets the value.
        for (const engine::NodeSpec* module : modules)
            targets.emplace_back(static_cast<std::size_t>(module - patch.nodes.data()), knobId,
                                 value);
        if (modules.empty() && warnings) {
            warnings->push_back("this instrument has no knob called \"" + key + "\"; skipped");
        }
    }
    // Only knob values change here and no node is added or removed, so the indexes taken above
    // still hold.
    for (const auto& [module, knobId, value] : targets) patch.nodes[module].knobs[knobId] = value;
}

} // namespace

// Whole and fractional numbers are both accepted. Text such as "5" is not converted and gives the
// fallback, as does a configuration that is not an object.
double config_number(const nlohmann::json& config, const std::string& key, double fallback) {
    if (!config.is_object()) return fallback;
    const auto found = config.find(key);
    return found != config.end() && found->is_number() ? found->get<double>() : fallback;
}

// Empty text stands both for a stored empty string and for a missing or mistyped key; callers
// cannot tell them apart.
std::string config_text(const nlohmann::json& config, const std::string& key) {
    if (!config.is_object()) return {};
    const auto found = config.find(key);
    return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a JSON true counts; a stored number 1 reads as false.
bool config_bool(const nlohmann::json& config, const std::string& key) {
    if (!config.is_object()) return false;
    const auto found = config.find(key);
    return found != config.end() && found->is_boolean() && found->get<bool>();
}

// rack_layer_instrument takes this text apart again, so the two must change together. The number
// comes before the name because names may hold spaces.
std::string rack_layer_identity(const std::string& instrument, int occurrence) {
    return "layer " + std::to_string(occurrence) + " " + instrument;
}

// For "layer 1 Modular Pad" the search starts at position 6, on the digit, and finds the space at
// 7, so the name comes back whole as "Modular Pad". Text without the prefix or the second space
// gives an empty name.
std::string rack_layer_instrument(const std::string& identity) {
    if (identity.rfind("layer ", 0) != 0) return {};
    const std::size_t space = identity.find(' ', 6);
    return space == std::string::npos ? std::string() : identity.substr(space + 1);
}

// Builds into a local patch and writes `out` only once nothing can fail any more, so a false
// return leaves `out` as it was. Problems that still leave a playable patch, such as an unknown
// knob or rack layer, go to `warnings` and do not fail the build.
bool build_track_instrument(const std::string& name, const nlohmann::json& config,
                            const std::filesystem::path& samplesDir, engine::Patch& out,
                            std::vector<std::string>* warnings, std::string* error,
                            const std::vector<std::string>* fadingLayers) {
    engine::Patch patch;
    const InstrumentKind kind = engine::instrument_kind(name);
    if (kind == InstrumentKind::Custom) {
        if (!build_custom(name, config, patch, warnings, error)) return false;
    } else if (kind == InstrumentKind::Sampler) {
        patch = build_sampler(config, samplesDir, warnings);
    } else if (kind == InstrumentKind::DrumRack) {
        patch = build_drum_rack(config, samplesDir, warnings);
    } else if (const auto layers = config.is_object() ? config.find("layers") : config.end();
               kind == InstrumentKind::InstrumentRack && config.is_object() &&
               layers != config.end() && layers->is_array()) {
        // An Instrument Rack without a "layers" list does not come here but goes on to the lookups
        // by name below. An empty list does come here and gives a rack with no layers of its own.
        patch = build_rack(config, *layers, warnings, fadingLayers);
    } else if (const engine::Patch* factory = find_factory_patch(name)) {
        // This copies the shared factory patch, so the knob settings written later stay out of the
        // built-in list.
        patch = *factory;
    } else if (const engine::PatchPreset* preset = find_preset(name)) {
        // A preset holds only the name of its factory patch and the knobs to change, so that patch
        // needs a second lookup.
        const engine::Patch* presetFactory = find_factory_patch(preset->patch);
        if (!presetFactory)
            return core::fail_with(error, "variant \"" + name + "\" names instrument \"" +
                                              preset->patch +
                                              "\", which is not a built-in factory patch");
        // A variant is its preset: the configuration is not read.
        out = *presetFactory;
        apply_instrument_knobs(out, preset->knobs, warnings);
        return true;
    } else {
        return core::fail_with(error, "unknown instrument \"" + name + "\"");
    }
    // The user's knob settings come last, over whatever the kind itself set.
    apply_stored_params(patch, config, warnings);
    out = std::move(patch);
    return true;
}

// Returns an empty string when the instrument can be built. The Sampler and both racks pass by
// kind alone, with no look at their configuration. Plain patches and variants are checked by the
// same two lookups the build makes. Any other kind, such as Custom, is built in full and thrown
// away, and the message then carries only the name, not the build's own reason.
std::string instrument_problem(const std::string& name, const nlohmann::json& config) {
    const InstrumentKind kind = engine::instrument_kind(name);
    if (kind == InstrumentKind::Sampler || kind == InstrumentKind::DrumRack ||
        kind == InstrumentKind::InstrumentRack)
        return {};
    if (kind == InstrumentKind::Patch) {
        // Looked up, not built: the track rows ask at every rebuild.
        if (find_factory_patch(name) != nullptr) return {};
        const engine::PatchPreset* preset = find_preset(name);
        if (preset != nullptr && find_factory_patch(preset->patch) != nullptr) return {};
    } else if (engine::Patch patch; build_track_instrument(name, config, {}, patch)) {
        return {};
    }
    return "unknown instrument patch \"" + name + "\"";
}

// The keys written here are the ones the builders above read, so a renamed key must change in both
// places. A kind with no settings of its own starts as an empty object.
nlohmann::json default_instrument_config(const std::string& name) {
    const InstrumentKind kind = engine::instrument_kind(name);
    if (kind == InstrumentKind::Sampler) {
        nlohmann::json config = {{"sample", ""}, {"loop", sampler_default("loop") >= 0.5}};
        for (const char* key : kSamplerSettings) config[key] = sampler_default(key);
        // Overwrites the fractional value from the loop, so the note is stored as a whole number.
        config["root_note"] = static_cast<int>(sampler_default("root_note"));
        return config;
    }
    if (kind == InstrumentKind::DrumRack) {
        nlohmann::json pads = nlohmann::json::array();
        for (const DefaultPad& row : kDefaultPads) {
            nlohmann::json pad = {{"note", row.note},
                                  {"sample", row.sample},
                                  {"gain", 1.0},
                                  {"tune_cents", 0.0},
                                  {"release_ms", row.releaseMs}};
            if (row.choke != 0) pad["choke"] = row.choke;
            pads.push_back(std::move(pad));
        }
        return {{"pads", std::move(pads)}};
    }
    if (kind == InstrumentKind::InstrumentRack) {
        nlohmann::json layers = nlohmann::json::array();
        for (const DefaultLayer& row : kDefaultLayers)
            layers.push_back({{"instrument", row.instrument}, {"gain", row.gain}});
        return {{"layers", std::move(layers)}};
    }
    return nlohmann::json::object();
}

// Sample players and custom instruments count as known by kind alone, even if their configuration
// is unusable. The presets are not searched, so being the name of a variant is not enough.
bool is_known_instrument(const std::string& name) {
    const InstrumentKind kind = engine::instrument_kind(name);
    return engine::plays_samples(kind) || kind == InstrumentKind::Custom ||
           find_factory_patch(name) != nullptr;
}

bool instrument_uses_samples(const std::string& name) {
    return engine::plays_samples(engine::instrument_kind(name));
}

// Gives each knob to the first module, in node order, whose device type has it; later modules with
// the same knob keep their value. apply_stored_params differs in that it writes to all the modules
// a key resolves to.
void apply_instrument_knobs(engine::Patch& patch, const std::map<std::string, double>& knobs,
                            std::vector<std::string>* warnings) {
    // One throw-away device per device type, asked for every knob of the map.
    std::unordered_map<std::string, std::unique_ptr<engine::DeviceNode>> devices;
    const auto has_knob = [&devices](const engine::NodeSpec& module, const std::string& knob) {
        // A type is created on its first use and kept for the rest of the call, so ten knobs tried
        // on four modules of one type need one device, not forty. A type that cannot be created is
        // kept as null and has no knobs.
        auto [slot, added] = devices.try_emplace(module.device);
        if (added) slot->second = engine::create_device(module.device);
        std::uint32_t index = 0;
        return slot->second && slot->second->find_knob(knob.c_str(), &index);
    };
    for (const auto& [knob, value] : knobs) {
        const auto module = std::find_if(
            patch.nodes.begin(), patch.nodes.end(),
            [&has_knob, &knob = knob](const auto& node) { return has_knob(node, knob); });
        if (module != patch.nodes.end()) {
            module->knobs[knob] = value;
        } else if (warnings) {
            warnings->push_back("this instrument has no knob called \"" + knob + "\"; skipped");
        }
    }
}

} // namespace vireon::services
