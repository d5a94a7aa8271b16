// Instrument Rack layers, a rack turned into a custom instrument, and rack
// files that carry a track's effect chain.
#include "app/project_controller.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_builders.h"
#include "model/automation_commands.h"
#include "model/clip_file.h"
#include "model/device_commands.h"
#include "model/track_commands.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kRackInstrument = "Instrument Rack";
constexpr double kMaxRackGain = 2.0;
const QString kRackExtension = QStringLiteral(".virrack");

// A rack file is written only over a readable rack file.
PathRule rackWriteRule() {
    return {PathUse::Write, {kRackExtension}, [](const std::filesystem::path& file) {
                model::Rack rack;
                return model::load_rack_file(file, rack, nullptr, nullptr);
            }};
}

QString rackText(const std::string& s) {
    return QString::fromStdString(s);
}

double numberOr(const nlohmann::json& object, const char* key, double fallback) {
    if (!object.is_object()) return fallback;
    auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

std::string textOr(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The layer array of a configuration, or null when it has none.
nlohmann::json* layersOf(nlohmann::json& config) {
    if (!config.is_object()) return nullptr;
    auto found = config.find("layers");
    return found != config.end() && found->is_array() ? &*found : nullptr;
}

bool inRange(int index, const nlohmann::json& layers) {
    return index >= 0 && static_cast<std::size_t>(index) < layers.size();
}

// One lane rewrite: `key` gets `points` (none: the lane goes).
struct RackLaneWrite {
    model::Uuid deviceId;
    std::string key;
    std::vector<model::AutomationPoint> points;
};

// The layer number of a "layer<n>:<knob>" lane key and the knob part.
bool rackLaneLayer(const std::string& key, int* layer, std::string* knob) {
    if (key.rfind("layer", 0) != 0) return false;
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 5) return false;
    int number = 0;
    for (std::size_t i = 5; i < colon; ++i) {
        if (key[i] < '0' || key[i] > '9' || number > 100000) return false;
        number = number * 10 + (key[i] - '0');
    }
    *layer = number;
    *knob = key.substr(colon);
    return true;
}

// Layer lanes follow their layer: `moved(n)` is the layer's new number, or
// -1 when it is gone. Every old key is cleared before any new one is written.
std::vector<RackLaneWrite> rackLaneWrites(const model::Track& track,
                                          const std::function<int(int)>& moved) {
    std::vector<RackLaneWrite> clears;
    std::vector<RackLaneWrite> writes;
    for (const model::AutomationLane& lane : track.automation) {
        int layer = 0;
        std::string knob;
        if (lane.kind != model::AutomationTargetKind::Instrument ||
            !rackLaneLayer(lane.key, &layer, &knob))
            continue;
        const int target = moved(layer);
        if (target == layer) continue;
        clears.push_back({lane.deviceId, lane.key, {}});
        if (target >= 0)
            writes.push_back({lane.deviceId, "layer" + std::to_string(target) + knob, lane.points});
    }
    clears.insert(clears.end(), writes.begin(), writes.end());
    return clears;
}

} // namespace

void ProjectController::storeRackEdit(const model::Uuid& track_id, nlohmann::json config,
                                      const std::function<int(int)>& moved) {
    const model::Track* track = nullptr;
    for (const model::Track& t : project_.tracks)
        if (t.id == track_id) track = &t;
    if (track == nullptr) return;
    const std::vector<RackLaneWrite> lanes = rackLaneWrites(*track, moved);
    transaction("Set instrument settings", [&] {
        execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(track_id, std::move(config)));
        for (const RackLaneWrite& lane : lanes)
            execute(std::make_unique<model::SetAutomationCommand>(
                track_id, model::AutomationTargetKind::Instrument, lane.deviceId, lane.key,
                lane.points));
    });
}

const model::JsonValue* ProjectController::rackConfig(const QString& track_id,
                                                      model::Uuid* parsed) const {
    const model::Track* track = findTrack(track_id, parsed);
    if (track == nullptr || track->instrumentPatch != kRackInstrument) return nullptr;
    return &track->instrumentConfig;
}

void ProjectController::storeRackConfig(const model::Uuid& track_id, model::JsonValue config) {
    for (const model::Track& track : project_.tracks)
        if (track.id == track_id && track.instrumentConfig == config) return;
    execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(track_id, std::move(config)));
}

QVariantMap ProjectController::rackLayers(const QString& track_id) const {
    const model::JsonValue* config = rackConfig(track_id, nullptr);
    if (config == nullptr) return {};
    QVariantList layers;
    const nlohmann::json& json = config->get();
    if (json.is_object() && json.contains("layers") && json["layers"].is_array())
        for (const nlohmann::json& layer : json["layers"]) {
            if (!layer.is_object()) continue;
            layers.append(QVariantMap{{"instrument", rackText(textOr(layer, "instrument"))},
                                      {"gain", numberOr(layer, "gain", 1.0)}});
        }
    return QVariantMap{{"level", numberOr(json, "level", 1.0)}, {"layers", layers}};
}

QStringList ProjectController::rackLayerChoices() const {
    QStringList names;
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        names.append(rackText(patch.name));
    return names;
}

void ProjectController::addRackLayer(const QString& track_id, const QString& instrument) {
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr || instrument.isEmpty()) return;
    nlohmann::json copy = config->is_object() ? config->get() : nlohmann::json::object();
    if (layersOf(copy) == nullptr) copy["layers"] = nlohmann::json::array();
    copy["layers"].push_back({{"instrument", instrument.toStdString()}, {"gain", 1.0}});
    storeRackConfig(id, std::move(copy));
}

void ProjectController::removeRackLayer(const QString& track_id, int index) {
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr) return;
    nlohmann::json copy = config->get();
    nlohmann::json* layers = layersOf(copy);
    if (layers == nullptr || !inRange(index, *layers)) return;
    layers->erase(static_cast<std::size_t>(index));
    // The curves of the layers after it move down with them; its own go.
    storeRackEdit(id, std::move(copy), [index](int layer) {
        return layer == index ? -1 : layer > index ? layer - 1 : layer;
    });
}

void ProjectController::moveRackLayer(const QString& track_id, int from, int to) {
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr) return;
    nlohmann::json copy = config->get();
    nlohmann::json* layers = layersOf(copy);
    if (layers == nullptr || from == to || !inRange(from, *layers) || !inRange(to, *layers)) return;
    nlohmann::json moved = std::move((*layers)[static_cast<std::size_t>(from)]);
    layers->erase(static_cast<std::size_t>(from));
    layers->insert(layers->begin() + to, std::move(moved));
    storeRackEdit(id, std::move(copy), [from, to](int layer) {
        if (layer == from) return to;
        if (from < to && layer > from && layer <= to) return layer - 1;
        if (to < from && layer >= to && layer < from) return layer + 1;
        return layer;
    });
}

void ProjectController::setRackLayerGain(const QString& track_id, int index, double gain) {
    // A NaN passes the clamp and would silence or blow up the rack.
    if (!std::isfinite(gain)) return;
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr) return;
    nlohmann::json copy = config->get();
    nlohmann::json* layers = layersOf(copy);
    if (layers == nullptr || !inRange(index, *layers) ||
        !(*layers)[static_cast<std::size_t>(index)].is_object())
        return;
    (*layers)[static_cast<std::size_t>(index)]["gain"] = std::clamp(gain, 0.0, kMaxRackGain);
    storeRackConfig(id, std::move(copy));
}

void ProjectController::setRackLayerInstrument(const QString& track_id, int index,
                                               const QString& instrument) {
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr || instrument.isEmpty()) return;
    nlohmann::json copy = config->get();
    nlohmann::json* layers = layersOf(copy);
    if (layers == nullptr || !inRange(index, *layers) ||
        !(*layers)[static_cast<std::size_t>(index)].is_object())
        return;
    (*layers)[static_cast<std::size_t>(index)]["instrument"] = instrument.toStdString();
    storeRackConfig(id, std::move(copy));
}

void ProjectController::setRackLevel(const QString& track_id, double level) {
    if (!std::isfinite(level)) return;
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr) return;
    nlohmann::json copy = config->is_object() ? config->get() : nlohmann::json::object();
    copy["level"] = std::clamp(level, 0.0, kMaxRackGain);
    storeRackConfig(id, std::move(copy));
}

bool ProjectController::saveRackAsZano(const QString& track_id, const QString& name) {
    model::Uuid id;
    const model::JsonValue* config = rackConfig(track_id, &id);
    if (config == nullptr) return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setMessage(tr("Give the rack a name first."), true);
        return false;
    }
    const nlohmann::json& json = config->get();
    const std::vector<engine::Patch>& builtins = engine::shared_builtin_patches();
    std::vector<engine::RackPatchLayer> layers;
    engine::GraphDocument document;
    int leftOut = 0;
    if (json.is_object() && json.contains("layers") && json["layers"].is_array())
        for (const nlohmann::json& layer : json["layers"]) {
            if (!layer.is_object()) continue;
            const std::string instrument = textOr(layer, "instrument");
            const double gain = numberOr(layer, "gain", 1.0);
            auto builtin =
                std::find_if(builtins.begin(), builtins.end(),
                             [&](const engine::Patch& p) { return p.name == instrument; });
            if (builtin == builtins.end()) {
                ++leftOut;
                continue;
            }
            layers.push_back({*builtin, gain});
            document.layers.push_back({instrument, gain});
        }
    const double level = numberOr(json, "level", 1.0);
    document.patch = engine::build_instrument_rack(layers, trimmed.toStdString(), level);
    document.level = level;
    document.has_level = true;
    nlohmann::json zano = nlohmann::json::parse(engine::write_graph_document_json(document));

    const std::string instrumentName = "Custom: " + trimmed.toStdString();
    const bool renamed = findTrack(track_id)->instrumentPatch != instrumentName;
    model::JsonValue newConfig(nlohmann::json{{"zano", std::move(zano)}});
    transaction("Save rack as instrument", [&] {
        if (renamed)
            execute(std::make_unique<model::SetTrackInstrumentCommand>(id, instrumentName));
        storeRackConfig(id, std::move(newConfig));
    });
    if (leftOut > 0)
        // The layers naming no built-in instrument cannot be played by the
        // custom instrument: say so rather than drop them quietly.
        setMessage(tr("Saved the rack “%1” as a custom instrument on this track, without %2 "
                      "layer(s) that name no built-in instrument.")
                       .arg(trimmed, QString::number(leftOut)),
                   true);
    else
        setMessage(tr("Saved the rack “%1” as a custom instrument on this track.").arg(trimmed),
                   false);
    return true;
}

bool ProjectController::saveRackToFile(const QString& track_id, const QString& path) {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) {
        setMessage(tr("Rack not saved: no track with that id."), true);
        return false;
    }
    if (track->devices.empty()) {
        setMessage(tr("Rack not saved: this track has no effects on it."), true);
        return false;
    }
    if (const QString refusal = checkPath(path, rackWriteRule()); !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    const model::Rack rack{track->name, track->devices};
    std::string error;
    if (!model::save_rack_file(path.toStdString(), rack, &error)) {
        setMessage(rackText(error), true);
        return false;
    }
    setMessage(tr("Saved %1 effect(s) from \"%2\" to %3.")
                   .arg(QString::number(rack.devices.size()), rackText(track->name), path),
               false);
    return true;
}

int ProjectController::loadRackFromFile(const QString& track_id, const QString& path) {
    model::Uuid id;
    if (findTrack(track_id, &id) == nullptr) return -1;
    if (const QString refusal = checkPath(path, {PathUse::Read, {kRackExtension}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return -1;
    }
    model::Rack rack;
    std::string error;
    if (!model::load_rack_file(path.toStdString(), rack, &error, nullptr)) {
        setMessage(rackText(error), true);
        return -1;
    }
    const std::vector<std::string>& effects = engine::effect_device_ids();
    std::vector<model::Device> taken;
    QStringList skipped;
    for (model::Device& device : rack.devices) {
        const bool known =
            std::find(effects.begin(), effects.end(), device.typeId) != effects.end() &&
            engine::create_device(device.typeId) != nullptr;
        if (!known) {
            skipped.append(rackText(device.typeId));
            continue;
        }
        device.id = model::generate_uuid();
        taken.push_back(std::move(device));
    }
    if (taken.empty()) {
        const QString reason =
            skipped.isEmpty() ? tr("the rack has no effects in it")
                              : tr("none of its effects are known to this version of Vireon (%1)")
                                    .arg(skipped.join(", "));
        setMessage(tr("Rack not loaded: %1.").arg(reason), true);
        return -1;
    }
    const int count = static_cast<int>(taken.size());
    transaction("Load effect rack", [&] {
        for (model::Device& device : taken)
            execute(std::make_unique<model::AddDeviceCommand>(id, std::move(device)));
    });
    if (skipped.isEmpty())
        setMessage(tr("Added %1 effect(s) from %2.").arg(QString::number(count), path), false);
    else
        setMessage(tr("Added %1 effect(s) from %2; skipped %3 this version does not know: %4.")
                       .arg(QString::number(count), path, QString::number(skipped.size()),
                            skipped.join(", ")),
                   true);
    return count;
}

QString ProjectController::rackFileTarget(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    return QDir(exportsDir_).filePath(fileBaseName(rackText(track->name)) + kRackExtension);
}

QStringList ProjectController::rackFiles() const {
    return QDir(exportsDir_).entryList({QStringLiteral("*") + kRackExtension}, QDir::Files,
                                       QDir::Name | QDir::IgnoreCase);
}

QString ProjectController::freeRackFilePath(const QString& track_id) const {
    const model::Track* track = findTrack(track_id);
    if (track == nullptr) return QString();
    return freeFilePath(exportsDir_, rackText(track->name), QStringLiteral(".virrack"))
        .value_or(QString());
}

} // namespace vireon::app
