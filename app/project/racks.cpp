/*
 * Edits the layers and level that a track keeps as JSON in its instrument configuration, turns
 * such a rack into a custom instrument, and carries effect chains to and from rack files. A layer
 * edit finds the configuration through rack_config, changes a copy of it and stores the copy with
 * a command, so a refused edit leaves the document as it was. Layers are known by their position,
 * and automation lanes name that position in their keys. Edits that shift positions therefore go
 * through storeRackEdit, which renumbers the lanes in the same transaction; the others use
 * storeRackConfig.
 */
#include "app/project/racks.h"

#include "app/project/knobs.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/instruments/patch_builders.h"
#include "model/automation_commands.h"
#include "model/clip_file.h"
#include "model/device_commands.h"
#include "model/track_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace vireon::app::project {

namespace {

using nlohmann::json;

// Applied when a gain or the level is set. The readers don't clamp, so a larger number already in
// a configuration is read as it stands.
constexpr double kMaxRackGain = 2.0;

// A value of another JSON type counts as missing, so a text such as "0.5" gives the fallback and
// is not converted.
double rackNumberOr(const json& object, const char* key, double fallback) {
    if (!object.is_object()) return fallback;
    auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

// Both users of this have made sure that the layer is an object before they call it.
std::string rackTextOr(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The layer array of a configuration, or null when it has none.
json* layersOf(json& config) {
    // The result points into `config`, so it must not be used after something replaces the
    // "layers" value there.
    if (!config.is_object()) return nullptr;
    auto found = config.find("layers");
    return found != config.end() && found->is_array() ? &*found : nullptr;
}

// The sign is tested before the cast, because a negative int turns into a huge unsigned number.
bool layerInRange(int index, const json& layers) {
    return index >= 0 && static_cast<std::size_t>(index) < layers.size();
}

// One lane rewrite: `key` gets `points` (none: the lane goes).
struct RackLaneWrite {
    model::Uuid deviceId;
    // The full lane key, such as "layer2:gain", not just the part behind the colon.
    std::string key;
    std::vector<model::AutomationPoint> points;
};

// The layer number of a "layer<n>:<knob>" lane key and the knob part.
bool rackLaneLayer(const std::string& key, int* layer, std::string* knob) {
    if (key.rfind("layer", 0) != 0) return false;
    const std::size_t colon = key.find(':');
    // A colon at position 5 means that no digits stand between "layer" and the colon, so
    // "layer:gain" is no layer lane.
    if (colon == std::string::npos || colon == 5) return false;
    int number = 0;
    for (std::size_t i = 5; i < colon; ++i) {
        // The size is tested before the multiplication, so the number can reach 1000009 at most
        // and the int does not overflow.
        if (key[i] < '0' || key[i] > '9' || number > 100000) return false;
        number = number * 10 + (key[i] - '0');
    }
    *layer = number;
    *knob = key.substr(colon);
    // The knob part keeps its colon: "layer12:gain" gives 12 and ":gain", so a new key is just
    // "layer", the number and this part. The two outputs are written on success alone.
    return true;
}

// Layer lanes follow their layer: `moved(n)` is the layer's new number, or
// -1 when it is gone. Every old key is cleared before any new one is written.
std::vector<RackLaneWrite> rackLaneWrites(const model::Track& track,
                                          const std::function<int(int)>& moved) {
    // Kept apart because lanes can trade keys. When layers 0 and 1 swap, "layer0:gain" becomes
    // "layer1:gain" and the other way round; clearing the old "layer1:gain" after the new one was
    // written would lose the points just moved there.
    std::vector<RackLaneWrite> clears;
    std::vector<RackLaneWrite> writes;
    for (const model::AutomationLane& lane : track.automation) {
        int layer = 0;
        std::string knob;
        if (lane.kind != model::AutomationTargetKind::Instrument ||
            !rackLaneLayer(lane.key, &layer, &knob))
            continue;
        const int target = moved(layer);
        // A lane whose layer keeps its number needs no command at all.
        if (target == layer) continue;
        // The empty point list is what removes the lane. A deleted layer gets this entry and no
        // write, so its automation ends here.
        clears.push_back({lane.deviceId, lane.key, {}});
        if (target >= 0)
            writes.push_back({lane.deviceId, "layer" + std::to_string(target) + knob, lane.points});
    }
    // The points were copied out of the track above, so the writes still hold them after the
    // clears have run.
    clears.insert(clears.end(), writes.begin(), writes.end());
    return clears;
}

// Works on an id that is already parsed, for the helpers that get a Uuid from their callers. The
// result points into the editor's document.
const model::Track* trackWithId(const Editor& editor, const model::Uuid& id) {
    for (const model::Track& track : editor.document().tracks)
        if (track.id == id) return &track;
    return nullptr;
}

// Stores `config` as the rack's settings unless it holds them already.
Result<> storeRackConfig(const Editor& editor, const model::Uuid& track_id,
                         model::JsonValue config) {
    // Setting a value that is there already is refused without a text, which keeps an empty step
    // out of the history. A track that isn't found is not stopped here and goes on to the command.
    const model::Track* track = trackWithId(editor, track_id);
    if (track != nullptr && track->instrumentConfig == config) return refused();
    return editor.run(
        std::make_unique<model::SetTrackInstrumentConfigCommand>(track_id, std::move(config)));
}

// Stores a rack with layers removed or reordered in one step, its
// "layer<n>:" lanes renumbered by `moved` (-1: deleted) with it.
Result<> storeRackEdit(const Editor& editor, const model::Uuid& track_id, json config,
                       const std::function<int(int)>& moved) {
    // The lane changes are worked out from the automation as it stands before the transaction,
    // while its keys still match the old layer order.
    const model::Track* track = trackWithId(editor, track_id);
    if (track == nullptr) return refused();
    const std::vector<RackLaneWrite> lanes = rackLaneWrites(*track, moved);
    // Configuration and lanes change as one step, so an undo can't bring back the old layers with
    // the new lane numbers.
    editor.transaction("Set instrument settings", [&] {
        editor.execute(
            std::make_unique<model::SetTrackInstrumentConfigCommand>(track_id, std::move(config)));
        // The list must be run in its order, clears first, as rackLaneWrites has built it.
        for (const RackLaneWrite& lane : lanes)
            editor.execute(std::make_unique<model::SetAutomationCommand>(
                track_id, model::AutomationTargetKind::Instrument, lane.deviceId, lane.key,
                lane.points));
    });
    return done();
}

// The rack's layer at `index` as an object to edit, in a copy of its
// configuration; null when there is none.
json* editableLayer(json& copy, int index) {
    // The index counts the raw entries of the array. An entry that is no object yields null, since
    // setting a key on it by name would throw.
    json* layers = layersOf(copy);
    if (layers == nullptr || !layerInRange(index, *layers) ||
        !(*layers)[static_cast<std::size_t>(index)].is_object())
        return nullptr;
    return &(*layers)[static_cast<std::size_t>(index)];
}

} // namespace

// The way in for the layer functions: it turns away an unknown track and a track with another kind
// of instrument alike. The edits pass `parsed` to get the Uuid that their commands need. What
// comes back is the document's own configuration, so they copy it before they change it.
const model::JsonValue* rack_config(const Editor& editor, const std::string& track_id,
                                    model::Uuid* parsed) {
    const model::Track* track = editor.track(track_id, parsed);
    if (track == nullptr ||
        engine::instrument_kind(track->instrumentPatch) != engine::InstrumentKind::InstrumentRack)
        return nullptr;
    return &track->instrumentConfig;
}

Result<RackLayers> rack_layers(const Editor& editor, const std::string& track_id) {
    const model::JsonValue* config = rack_config(editor, track_id);
    if (config == nullptr) return refused();
    const json& rack = config->get();
    // The level is read first and copes with a configuration that is no object, so a rack without
    // settings reads as level 1 and no layers.
    RackLayers read{rackNumberOr(rack, "level", 1.0), {}};
    // The order of the tests matters: on a const object, operator[] may only be used with a key
    // that exists.
    if (!rack.is_object() || !rack.contains("layers") || !rack["layers"].is_array()) return read;
    for (const json& layer : rack["layers"]) {
        if (!layer.is_object()) continue;
        read.layers.push_back({rackTextOr(layer, "instrument"), rackNumberOr(layer, "gain", 1.0)});
    }
    return read;
}

Result<> add_rack_layer(const Editor& editor, const std::string& track_id,
                        const std::string& instrument) {
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr || instrument.empty()) return refused();
    // A fresh rack may have no object as its configuration yet; it starts from an empty one here,
    // so the first layer can be added.
    json copy = config->is_object() ? config->get() : json::object();
    // This also replaces a "layers" value of the wrong type, as push_back would throw on a text or
    // a number.
    if (layersOf(copy) == nullptr) copy["layers"] = json::array();
    copy["layers"].push_back({{"instrument", instrument}, {"gain", 1.0}});
    // The new layer goes to the end and no other layer changes its number, so no lanes need
    // rewriting.
    return storeRackConfig(editor, id, std::move(copy));
}

Result<> remove_rack_layer(const Editor& editor, const std::string& track_id, int index) {
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr) return refused();
    json copy = config->get();
    json* layers = layersOf(copy);
    if (layers == nullptr || !layerInRange(index, *layers)) return refused();
    layers->erase(static_cast<std::size_t>(index));
    // Removing layer 1 of three leaves 0 as 0, turns 1 into -1 so that its lanes go, and makes 2
    // into 1.
    return storeRackEdit(editor, id, std::move(copy), [index](int layer) {
        return layer == index ? -1 : layer > index ? layer - 1 : layer;
    });
}

Result<> move_rack_layer(const Editor& editor, const std::string& track_id, int from, int to) {
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr) return refused();
    json copy = config->get();
    json* layers = layersOf(copy);
    // A move onto its own place is refused here, since storeRackEdit makes a step without
    // comparing the old and new settings.
    if (layers == nullptr || from == to || !layerInRange(from, *layers) ||
        !layerInRange(to, *layers))
        return refused();
    // The layer is taken out before the erase; what is left at `from` is an empty value that the
    // erase then removes.
    json moved = std::move((*layers)[static_cast<std::size_t>(from)]);
    layers->erase(static_cast<std::size_t>(from));
    // `to` is the layer's final position, counted after the erase. With A B C D, moving 0 to 2
    // leaves B C D and then gives B C A D. The largest valid `to` equals the shortened size, which
    // inserts at the end.
    layers->insert(layers->begin() + to, std::move(moved));
    // Must describe the same shift as the erase and insert above. For 0 to 2, layer 0 becomes 2,
    // layers 1 and 2 become 0 and 1, and 3 stays. For 2 to 0, layer 2 becomes 0 while 0 and 1
    // become 1 and 2.
    return storeRackEdit(editor, id, std::move(copy), [from, to](int layer) {
        if (layer == from) return to;
        if (from < to && layer > from && layer <= to) return layer - 1;
        if (to < from && layer >= to && layer < from) return layer + 1;
        return layer;
    });
}

Result<> set_rack_layer_gain(const Editor& editor, const std::string& track_id, int index,
                             double gain) {
    // A NaN passes the clamp and would silence or blow up the rack.
    if (!std::isfinite(gain)) return refused();
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr) return refused();
    json copy = config->get();
    json* layer = editableLayer(copy, index);
    if (layer == nullptr) return refused();
    (*layer)["gain"] = std::clamp(gain, 0.0, kMaxRackGain);
    // The clamped value is what gets compared: asking for 5 when the gain is already 2 changes
    // nothing and is refused.
    return storeRackConfig(editor, id, std::move(copy));
}

Result<> set_rack_layer_instrument(const Editor& editor, const std::string& track_id, int index,
                                   const std::string& instrument) {
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    // The name is not looked up here. A layer may name something that isn't built in, and
    // save_rack_as_zano then leaves it out.
    if (config == nullptr || instrument.empty()) return refused();
    json copy = config->get();
    json* layer = editableLayer(copy, index);
    if (layer == nullptr) return refused();
    (*layer)["instrument"] = instrument;
    // Just the "instrument" key was changed, so the layer keeps its gain, its position and its
    // lanes.
    return storeRackConfig(editor, id, std::move(copy));
}

Result<> set_rack_level(const Editor& editor, const std::string& track_id, double level) {
    if (!std::isfinite(level)) return refused();
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr) return refused();
    // As in add_rack_layer, a missing configuration becomes an object, so the level can be set
    // before there are any layers.
    json copy = config->is_object() ? config->get() : json::object();
    copy["level"] = std::clamp(level, 0.0, kMaxRackGain);
    return storeRackConfig(editor, id, std::move(copy));
}

Result<> save_rack_as_zano(const Editor& editor, const std::string& track_id,
                           const std::string& name) {
    model::Uuid id;
    const model::JsonValue* config = rack_config(editor, track_id, &id);
    if (config == nullptr) return refused("");
    if (name.empty()) return refused("Give the rack a name first.");
    // A reference into the document, so everything needed from it is read before the transaction
    // below replaces the configuration.
    const json& settings = config->get();
    const std::vector<engine::Patch>& builtins = engine::shared_builtin_patches();
    std::vector<engine::RackPatchLayer> layers;
    engine::GraphDocument document;
    int leftOut = 0;
    if (settings.is_object() && settings.contains("layers") && settings["layers"].is_array())
        for (const json& layer : settings["layers"]) {
            if (!layer.is_object()) continue;
            const std::string instrument = rackTextOr(layer, "instrument");
            const double gain = rackNumberOr(layer, "gain", 1.0);
            auto builtin =
                std::find_if(builtins.begin(), builtins.end(),
                             [&](const engine::Patch& p) { return p.name == instrument; });
            // A layer has to match a built-in patch by its exact name. Entries that are no objects
            // are passed over earlier and are not part of this count.
            if (builtin == builtins.end()) {
                ++leftOut;
                continue;
            }
            // The two lists grow together and stay in the same order: this one holds whole patches
            // for building the sound, the other holds names and gains for the stored document.
            layers.push_back({*builtin, gain});
            document.layers.push_back({instrument, gain});
        }
    const double level = rackNumberOr(settings, "level", 1.0);
    document.patch = engine::build_instrument_rack(layers, name, level);
    document.level = level;
    document.has_level = true;
    json zano = engine::graph_document_object(document);

    const std::string instrumentName = engine::custom_instrument_name(name);
    // Compared before the transaction, while the track still has its old instrument. The track
    // exists, since rack_config has found it by the same id.
    const bool renamed = editor.track(track_id)->instrumentPatch != instrumentName;
    model::JsonValue newConfig(json{{"zano", std::move(zano)}});
    editor.transaction("Save rack as instrument", [&] {
        if (renamed)
            editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(id, instrumentName));
        (void)storeRackConfig(editor, id, std::move(newConfig));
    });
    if (leftOut > 0) {
        // The layers naming no built-in instrument cannot be played by the
        // custom instrument: say so rather than drop them quietly.
        Result<> saved = done("Saved the rack “" + name + "” as a custom instrument on this "
                              "track, without " +
                              std::to_string(leftOut) +
                              " layer(s) that name no built-in instrument.");
        // The save has gone through; the flag just marks the result as one with a problem.
        return saved.flagProblem();
    }
    return done("Saved the rack “" + name + "” as a custom instrument on this track.");
}

// Loads the whole file and throws the rack away, without asking for the reason of a failure.
bool is_rack_file(const std::string& path) {
    model::Rack rack;
    return model::load_rack_file(path, rack, nullptr, nullptr);
}

PathRule rack_file_rule(PathUse use) {
    PathRule rule{use, {".virrack"}, {}};
    // A read gets no such test, because load_rack_file loads the file itself and passes on the
    // reason when that fails.
    if (use == PathUse::Write)
        rule.readable = [](const std::filesystem::path& file) {
            return is_rack_file(file.string());
        };
    return rule;
}

Result<> save_rack_file(const Editor& editor, const std::string& track_id,
                        const std::string& path, const PathCheck& check) {
    const model::Track* track = editor.track(track_id);
    if (track == nullptr) return refused("Rack not saved: no track with that id.");
    if (track->devices.empty()) return refused("Rack not saved: this track has no effects on it.");
    // An empty text from `check` means that the path may be used; anything else is the refusal to
    // show. It runs before the file is touched.
    if (std::string refusal = check(path); !refusal.empty()) return refused(std::move(refusal));
    const model::Rack rack{track->name, track->devices};
    std::string error;
    if (!model::save_rack_file(path, rack, &error)) return refused(std::move(error));
    return done("Saved " + std::to_string(rack.devices.size()) + " effect(s) from \"" +
                track->name + "\" to " + path + ".");
}

Result<int> load_rack_file(const Editor& editor, const std::string& track_id,
                           const std::string& path, const PathCheck& check) {
    model::Uuid id;
    if (editor.track(track_id, &id) == nullptr) return refused();
    if (std::string refusal = check(path); !refusal.empty()) return refused(std::move(refusal));
    model::Rack rack;
    std::string error;
    if (!model::load_rack_file(path, rack, &error, nullptr)) return refused(std::move(error));
    std::vector<model::Device> taken;
    std::vector<std::string> skipped;
    for (model::Device& device : rack.devices) {
        // The type must be an effect and the registry must be able to make one. The device made
        // for this test is dropped at once.
        const bool known =
            is_effect_type(device.typeId) && engine::create_device(device.typeId) != nullptr;
        if (!known) {
            // One entry for each device, so an unknown type that stands in the rack twice is added
            // twice.
            skipped.push_back(device.typeId);
            continue;
        }
        // A new id keeps the devices apart from those of the track the rack was saved from, and
        // from an earlier load of the same file.
        device.id = model::generate_uuid();
        taken.push_back(std::move(device));
    }
    // Up to here the document is untouched, so a rack with nothing usable in it leaves no step
    // behind.
    if (taken.empty()) {
        const std::string reason =
            skipped.empty() ? "the rack has no effects in it"
                            : "none of its effects are known to this version of Vireon (" +
                                  joined_names(skipped) + ")";
        return refused("Rack not loaded: " + reason + ".");
    }
    const int count = static_cast<int>(taken.size());
    editor.transaction("Load effect rack", [&] {
        for (model::Device& device : taken)
            editor.execute(std::make_unique<model::AddDeviceCommand>(id, std::move(device)));
    });
    if (skipped.empty())
        return Result<int>(count, "Added " + std::to_string(count) + " effect(s) from " + path + ".");
    Result<int> added(count, "Added " + std::to_string(count) + " effect(s) from " + path +
                                 "; skipped " + std::to_string(skipped.size()) +
                                 " this version does not know: " + joined_names(skipped) + ".");
    // A partial load still returns the number added, but is marked as a problem.
    return added.flagProblem();
}

} // namespace vireon::app::project
