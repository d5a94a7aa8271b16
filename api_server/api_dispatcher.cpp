#include "api_server/api_dispatcher.h"

#include "api_server/api_methods.h"
#include "app/project_controller.h"
#include "engine/instruments/instrument_kind.h"
#include "model/records.h"

#include <QStringList>

#include <set>
#include <string_view>
#include <unordered_map>

namespace vireon::api_server {

using namespace api_methods;

namespace {

const json* member(const json& params, const char* key) {
    if (!params.is_object()) return nullptr;
    const auto found = params.find(key);
    return found == params.end() ? nullptr : &*found;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string reader_message(const char* key, const char* kind) {
    return "the parameter \"" + std::string(key) + "\" (" + kind + ") is missing or wrong";
}

const std::unordered_map<std::string, Method>& method_table() {
    static const std::unordered_map<std::string, Method> table = [] {
        std::unordered_map<std::string, Method> all;
        for (const Rows* rows :
             {&project_rows(), &track_rows(), &clip_rows(), &device_rows(), &rack_rows()})
            for (const auto& [name, method] : *rows) all.emplace(name, method);
        return all;
    }();
    return table;
}

} // namespace

bool api_method_only_reads(std::string_view method) {
    static const std::set<std::string_view> reads = {
        "app.ping",       "project.get",       "history.info",     "transport.position",
        "tracks.list",    "tracks.rackLayers", "tracks.sampler",   "tracks.drumPads",
        "tracks.samples", "clips.list",        "clips.notes",      "devices.catalogue",
        "devices.knobs",  "devices.list",      "instruments.list", "instruments.banks"};
    return reads.count(method) > 0;
}

std::string handle_api_call(ApiContext& context, const std::string& method,
                            const std::string& paramsJson) {
    json params = json::parse(paramsJson, nullptr, false, false);
    if (params.is_discarded()) params = json::object();
    const auto& table = method_table();
    const auto found = table.find(method);
    if (found == table.end()) throw ApiError(-32601, "unknown method: " + method);
    if (context.project != nullptr && context.project->recoveryQuestionOpen() &&
        !api_method_only_reads(method))
        throw ApiError(-32005, "Vireon is asking whether to recover unsaved work; nothing is "
                               "changed until that is answered in its window");
    // Paths a client names stay inside the program's own folders.
    std::optional<app::ProjectController::PathCallerScope> scope;
    if (context.project != nullptr)
        scope.emplace(*context.project, app::project::PathCaller::ControlApi);
    return dump_compact(found->second(context, params));
}

void throw_invalid_params(const std::string& message) {
    throw ApiError(-32602, message);
}

std::string require_text_param(const json& params, const char* key) {
    const json* value = member(params, key);
    if (value == nullptr || !value->is_string())
        throw_invalid_params(reader_message(key, "a text"));
    return value->get<std::string>();
}

double require_number_param(const json& params, const char* key) {
    const json* value = member(params, key);
    if (value == nullptr || !value->is_number())
        throw_invalid_params(reader_message(key, "a number"));
    return value->get<double>();
}

bool require_bool_param(const json& params, const char* key) {
    const json* value = member(params, key);
    if (value == nullptr || !value->is_boolean())
        throw_invalid_params(reader_message(key, "a yes/no"));
    return value->get<bool>();
}

json optional_param(const json& params, const std::string& key, json fallbackValue) {
    const json* value = member(params, key.c_str());
    if (value == nullptr || value->is_null()) return fallbackValue;
    return *value;
}

std::string optional_text_param(const json& params, const char* key, const std::string& fallback) {
    const json value = optional_param(params, key, fallback);
    if (!value.is_string()) throw_invalid_params(reader_message(key, "a text"));
    return value.get<std::string>();
}

double optional_number_param(const json& params, const char* key, double fallback) {
    const json value = optional_param(params, key, fallback);
    if (!value.is_number()) throw_invalid_params(reader_message(key, "a number"));
    return value.get<double>();
}

QVariantMap track_description_by_id(app::ProjectController& project, const std::string& id) {
    const QString wanted = qs(id);
    for (const QVariant& entry : project.tracks()) {
        const QVariantMap track = entry.toMap();
        if (track.value("id").toString() == wanted) return track;
    }
    throw_invalid_params("no track with id " + quoted(id) + " (tracks.list shows the ids)");
}

QVariantMap require_track(ApiContext& context, const json& params, const char* key) {
    const std::string id = require_text_param(params, key);
    return track_description_by_id(*context.project, id);
}

QVariantMap require_track_by_either_key(ApiContext& context, const json& params) {
    const bool byTrackId = params.is_object() && params.contains("trackId");
    return require_track(context, params, byTrackId ? "trackId" : "id");
}

QVariantMap find_entry_by_id(const QVariantMap& track, const char* listKey, const std::string& id) {
    const QString wanted = qs(id);
    for (const QVariant& entry : track.value(listKey).toList()) {
        const QVariantMap map = entry.toMap();
        if (map.value("id").toString() == wanted) return map;
    }
    return {};
}

QVariantMap require_clip(const QVariantMap& track, const std::string& clipId) {
    QVariantMap clip = find_entry_by_id(track, "clipList", clipId);
    if (clip.isEmpty())
        throw_invalid_params("track " + quoted(map_text(track, "name")) + " has no clip with id " +
                             quoted(clipId) + " (clips.list shows the ids)");
    return clip;
}

QVariantMap require_midi_clip(const QVariantMap& track, const std::string& clipId) {
    QVariantMap clip = require_clip(track, clipId);
    if (clip.value("audio").toBool())
        throw_invalid_params("clip " + quoted(clipId) + " is an audio clip: it has no notes");
    return clip;
}

QVariantMap require_effect(const QVariantMap& track, const std::string& refId) {
    QVariantMap effect = find_entry_by_id(track, "deviceList", refId);
    if (effect.isEmpty())
        throw_invalid_params("track " + quoted(map_text(track, "name")) +
                             " has no effect with id " + quoted(refId) +
                             " (devices.list shows the chain)");
    return effect;
}

namespace {

void require_instrument(const QVariantMap& track, engine::InstrumentKind kind,
                        const char* article) {
    const std::string instrument = engine::instrument_name(kind);
    if (map_text(track, "instrument") == instrument) return;
    throw_invalid_params("track " + quoted(map_text(track, "name")) + " is not " + article + " " +
                         instrument + " (tracks.setInstrument " + quoted(instrument) + " first)");
}

} // namespace

void require_instrument_rack(const QVariantMap& track) {
    require_instrument(track, engine::InstrumentKind::InstrumentRack, "an");
}
void require_sampler(const QVariantMap& track) {
    require_instrument(track, engine::InstrumentKind::Sampler, "a");
}
void require_drum_rack(const QVariantMap& track) {
    require_instrument(track, engine::InstrumentKind::DrumRack, "a");
}

void require_sample_file(const app::ProjectController& project, const std::string& fileName) {
    if (!project.sampleFiles().contains(qs(fileName), Qt::CaseSensitive))
        throw_invalid_params("no sound file " + quoted(fileName) +
                             " in the samples folder (tracks.samples lists the files)");
}

std::string map_text(const QVariantMap& map, const char* key) {
    return map.value(key).toString().toStdString();
}

bool is_audio_track(const QVariantMap& track) {
    return model::parse_track_kind(map_text(track, "kind")) == model::TrackKind::Audio;
}

json variant_to_json(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        json object = json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object[it.key().toStdString()] = variant_to_json(it.value());
        return object;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant& item : value.toList()) array.push_back(variant_to_json(item));
        return array;
    }
    case QMetaType::QStringList: {
        json array = json::array();
        for (const QString& item : value.toStringList()) array.push_back(item.toStdString());
        return array;
    }
    default:
        return value.toString().toStdString();
    }
}

json effects_json(const QVariantMap& track) {
    json effects = json::array();
    for (const QVariant& entry : track.value("deviceList").toList()) {
        const QVariantMap effect = entry.toMap();
        effects.push_back({{"refId", map_text(effect, "id")},
                           {"deviceId", map_text(effect, "deviceId")},
                           {"name", map_text(effect, "name")},
                           {"enabled", effect.value("enabled").toBool()},
                           {"parameters", variant_to_json(effect.value("values"))}});
    }
    return effects;
}

json rack_json(app::ProjectController& project, const QVariantMap& track) {
    const QVariantMap rack = project.rackLayers(track.value("id").toString());
    json layers = json::array();
    for (const QVariant& entry : rack.value("layers").toList()) {
        const QVariantMap layer = entry.toMap();
        layers.push_back({{"gain", layer.value("gain").toDouble()},
                          {"instrument", map_text(layer, "instrument")}});
    }
    return json{{"layers", layers}, {"level", rack.value("level").toDouble()}};
}

json preset_json(const QVariantMap& preset) {
    json tags = json::array();
    for (const QString& tag : preset.value("tags").toStringList())
        tags.push_back(tag.toStdString());
    return json{{"name", map_text(preset, "name")}, {"tags", tags}};
}

std::set<std::string> clip_id_set(const QVariantMap& track) {
    std::set<std::string> ids;
    for (const QVariant& entry : track.value("clipList").toList())
        ids.insert(entry.toMap().value("id").toString().toStdString());
    return ids;
}

std::optional<std::string> api_track_param_name(std::string_view method) {
    static const std::set<std::string_view> byId = {"tracks.remove",        "tracks.rename",
                                                    "tracks.setInstrument", "tracks.setMuted",
                                                    "tracks.setSolo",       "tracks.setVolume"};
    static const std::set<std::string_view> byTrackId = {"clips.quantize", "devices.add",
                                                         "devices.remove", "devices.setEnabled",
                                                         "devices.move",   "devices.setParameter"};
    if (byId.contains(method)) return "id";
    if (byTrackId.contains(method)) return "trackId";
    return std::nullopt;
}

std::string rewrite_osc_track_numbers(ApiContext& context, const std::string& method,
                                      const std::string& paramsJson) {
    const auto key = api_track_param_name(method);
    if (!key) return paramsJson;
    json params = json::parse(paramsJson, nullptr, false);
    if (!params.is_object() || !params.contains(*key) || !params[*key].is_string())
        return paramsJson;
    const std::string number = params[*key].get<std::string>();
    if (number.empty() || number.size() > 9) return paramsJson;
    for (const char c : number)
        if (c < '0' || c > '9') return paramsJson;
    const long position = std::stol(number);
    const json list = json::parse(handle_api_call(context, "tracks.list", "{}"), nullptr, false);
    if (!list.is_object() || !list.contains("tracks") || !list["tracks"].is_array())
        return paramsJson;
    const json& tracks = list["tracks"];
    if (position < 1 || position > static_cast<long>(tracks.size())) return paramsJson;
    const json& entry = tracks[static_cast<std::size_t>(position - 1)];
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) return paramsJson;
    params[*key] = entry["id"];
    return dump_compact(params);
}

} // namespace vireon::api_server
