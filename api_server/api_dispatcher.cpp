/*
 * Turns a Control API call, a method name plus JSON text, into a handler call and its compact JSON
 * answer. handle_api_call parses the parameters, looks the name up in one table built from the
 * five row groups, holds back changes while the recovery question is open, and runs the handler
 * inside a path scope. Handlers come back here for the parameter readers, the lookups by id text
 * and the JSON converters. The readers and lookups refuse by throwing ApiError, so a handler that
 * reads everything first has changed nothing when a parameter is refused.
 * rewrite_osc_track_numbers works on the parameter text alone, turning a track position into an id
 * text.
 */
#include "api_server/api_dispatcher.h"

#include "api_server/api_methods.h"
#include "app/project/racks.h"
#include "app/project/track_list.h"
#include "app/project_controller.h"
#include "engine/instruments/instrument_kind.h"
#include "model/records.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>

namespace vireon::api_server {

using namespace api_methods;

namespace {

// Gives null when params is not an object, so an array or a bare number reads as if every
// parameter were missing. A member that holds JSON null is still found; the callers decide what
// null means. The pointer goes into params and lives no longer than it.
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

// Built on the first call and kept for the life of the program. emplace keeps the first entry for
// a name, so if two groups used the same method name, the group listed earlier would win.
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

// A method that is not in this set counts as a change. A new read method must be added here as
// well as to its rows, or it is refused with -32005 while the recovery question is open.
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
    // Parsing runs with exceptions off, so malformed text gives a discarded value instead of a
    // throw. It is then treated as an empty object: a method without required parameters still
    // runs, and any other answers with its own "missing or wrong" sentence.
    json params = json::parse(paramsJson, nullptr, false, false);
    if (params.is_discarded()) params = json::object();
    const auto& table = method_table();
    const auto found = table.find(method);
    // Tested before the recovery question, so an unknown name answers -32601 even while that
    // question is open.
    if (found == table.end()) throw ApiError(-32601, "unknown method: " + method);
    if (context.project != nullptr && context.project->recoveryQuestionOpen() &&
        !api_method_only_reads(method))
        throw ApiError(-32005, "Vireon is asking whether to recover unsaved work; nothing is "
                               "changed until that is answered in its window");
    // Paths a client names stay inside the program's own folders.
    std::optional<app::ProjectController::PathCallerScope> scope;
    // The scope is an optional because it can only be built with a project. Declared at function
    // level, it lasts through the handler call in the return statement and also ends when the
    // handler throws.
    if (context.project != nullptr)
        scope.emplace(*context.project, app::project::PathCaller::ControlApi);
    return dump_compact(found->second(context, params));
}

// Marked noreturn in the header. The readers and lookups rely on that: they dereference their
// pointer straight after the test that calls this.
void throw_invalid_params(const std::string& message) {
    throw ApiError(-32602, message);
}

std::string require_text_param(const json& params, const char* key) {
    const json* value = member(params, key);
    if (value == nullptr || !value->is_string())
        throw_invalid_params(reader_message(key, "a text"));
    return value->get<std::string>();
}

// Integers and fractions both pass and come back as double. A number sent as text, such as "3", is
// refused, not converted.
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

// Treats JSON null like a missing member and returns a copy, not a pointer. The type is not tested
// here; a caller that needs a certain kind tests the result, as the two readers below do.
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

namespace {

// The item whose id text is exactly `id`: the lower-case text the listings
// show, never another spelling of the same id.
template <typename Item>
const Item* item_by_text(const std::vector<Item>& items, const std::string& id) {
    // The text is parsed and printed again, and must come out identical. A spelling that parses to
    // the same id but prints differently is refused. After that the items are compared as Uuid
    // values, so no text is built for each item.
    model::Uuid wanted;
    if (!model::parse_uuid(id, wanted) || model::to_string(wanted) != id) return nullptr;
    for (const Item& item : items)
        if (item.id == wanted) return &item;
    return nullptr;
}

} // namespace

const model::Track& track_by_id(const app::ProjectController& project, const std::string& id) {
    const model::Track* track = item_by_text(project.document().tracks, id);
    if (track == nullptr)
        throw_invalid_params("no track with id " + quoted(id) + " (tracks.list shows the ids)");
    return *track;
}

const model::Track& require_track(ApiContext& context, const json& params, const char* key) {
    const std::string id = require_text_param(params, key);
    return track_by_id(*context.project, id);
}

// The mere presence of "trackId" decides, even when its value is null or of the wrong type; "id"
// is then ignored. With neither member present, the refusal names "id".
const model::Track& require_track_by_either_key(ApiContext& context, const json& params) {
    const bool byTrackId = params.is_object() && params.contains("trackId");
    return require_track(context, params, byTrackId ? "trackId" : "id");
}

const model::Clip* clip_by_id(const model::Track& track, const std::string& id) {
    return item_by_text(track.clips, id);
}

const model::Clip& require_clip(const model::Track& track, const std::string& clipId) {
    const model::Clip* clip = clip_by_id(track, clipId);
    if (clip == nullptr)
        throw_invalid_params("track " + quoted(track.name) + " has no clip with id " +
                             quoted(clipId) + " (clips.list shows the ids)");
    return *clip;
}

// The test looks at the clip itself, not at the kind of its track.
const model::Clip& require_midi_clip(const model::Track& track, const std::string& clipId) {
    const model::Clip& clip = require_clip(track, clipId);
    if (is_audio_clip(clip))
        throw_invalid_params("clip " + quoted(clipId) + " is an audio clip: it has no notes");
    return clip;
}

const model::Device& require_effect(const model::Track& track, const std::string& refId) {
    const model::Device* effect = item_by_text(track.devices, refId);
    if (effect == nullptr)
        throw_invalid_params("track " + quoted(track.name) + " has no effect with id " +
                             quoted(refId) + " (devices.list shows the chain)");
    return *effect;
}

namespace {

// Compares the track's stored patch text with the engine's name for the kind. The same name goes
// into the sentence, so the call it suggests uses exactly the text that would pass this test.
void require_instrument(const model::Track& track, engine::InstrumentKind kind,
                        const char* article) {
    const std::string instrument = engine::instrument_name(kind);
    if (track.instrumentPatch == instrument) return;
    throw_invalid_params("track " + quoted(track.name) + " is not " + article + " " + instrument +
                         " (tracks.setInstrument " + quoted(instrument) + " first)");
}

} // namespace

void require_instrument_rack(const model::Track& track) {
    require_instrument(track, engine::InstrumentKind::InstrumentRack, "an");
}
void require_sampler(const model::Track& track) {
    require_instrument(track, engine::InstrumentKind::Sampler, "a");
}
void require_drum_rack(const model::Track& track) {
    require_instrument(track, engine::InstrumentKind::DrumRack, "a");
}

// Only an exact entry of sampleFiles() passes. A name that differs in case is refused, even on a
// file system that would open it.
void require_sample_file(const app::ProjectController& project, const std::string& fileName) {
    if (!project.sampleFiles().contains(qs(fileName), Qt::CaseSensitive))
        throw_invalid_params("no sound file " + quoted(fileName) +
                             " in the samples folder (tracks.samples lists the files)");
}

std::string id_text(const model::Uuid& id) {
    return model::to_string(id);
}

bool is_audio_track(const model::Track& track) {
    return track.kind == model::TrackKind::Audio;
}

// A clip is audio when it names an audio source; one with an empty source is treated as a MIDI
// clip throughout these methods.
bool is_audio_clip(const model::Clip& clip) {
    return !clip.audioSource.empty();
}

// A missing key gives an invalid QVariant, whose text is empty, so the answer is "" and not an
// error.
std::string map_text(const QVariantMap& map, const char* key) {
    return map.value(key).toString().toStdString();
}

// Maps and lists are converted recursively. A type without a case of its own goes out as its
// toString() text, which is "" for an invalid variant.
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

namespace {

// A number as the views' JSON reader keeps it: an integral value that fits
// 64 bits becomes an integer, any other a double.
json view_number(double value) {
    // 2^63 is exact as a double while INT64_MAX is not, hence the strict upper bound: 2^63 itself
    // would overflow the cast. So 3.0 becomes the integer 3 and 2.5 stays 2.5. NaN fails the first
    // comparison and infinity the range test, so neither reaches the cast.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (std::trunc(value) == value && value >= -kLimit && value < kLimit)
        return static_cast<std::int64_t>(value);
    return value;
}

// Rebuilds the value from the inside out, so the number and null rules hold at every depth. Texts
// and booleans pass through unchanged.
json view_json(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "";
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        // Unsigned values up to INT64_MAX become signed integers. Larger ones become doubles and
        // may lose their lowest digits.
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(number);
        return static_cast<double>(number);
    }
    case json::value_t::number_float:
        return view_number(value.get<double>());
    case json::value_t::object: {
        json object = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            object[it.key()] = view_json(it.value());
        return object;
    }
    case json::value_t::array: {
        json array = json::array();
        for (const json& item : value) array.push_back(view_json(item));
        return array;
    }
    default:
        return value;
    }
}

} // namespace

json config_json(const model::Track& track) {
    const json& config = track.instrumentConfig.get();
    // The object test comes first, so a configuration that is null as a whole reads as {}; only a
    // null inside it reads as "".
    return config.is_object() ? view_json(config) : json::object();
}

// The array keeps the order of the track's devices. Each refId is the text that require_effect
// accepts.
json effects_json(const model::Track& track) {
    json effects = json::array();
    for (const model::Device& device : track.devices) {
        json parameters = json::object();
        for (const auto& [key, value] : app::project::device_values(device))
            parameters[key] = value;
        effects.push_back({{"refId", id_text(device.id)},
                           {"deviceId", device.typeId},
                           {"name", device.name},
                           {"enabled", device.enabled},
                           {"parameters", parameters}});
    }
    return effects;
}

json rack_json(ApiContext& context, const model::Track& track) {
    // The rack is fetched by id text through the editor. If that fails, the answer is still
    // complete, with no layers and level 0.0, and nothing is thrown.
    const app::project::Result<app::project::RackLayers> rack =
        app::project::rack_layers(context.project->editor(), id_text(track.id));
    json layers = json::array();
    double level = 0.0;
    if (rack) {
        level = rack.value().level;
        for (const app::project::RackLayer& layer : rack.value().layers)
            layers.push_back({{"gain", layer.gain}, {"instrument", layer.instrument}});
    }
    return json{{"layers", layers}, {"level", level}};
}

json preset_json(const QVariantMap& preset) {
    json tags = json::array();
    for (const QString& tag : preset.value("tags").toStringList())
        tags.push_back(tag.toStdString());
    return json{{"name", map_text(preset, "name")}, {"tags", tags}};
}

// Holds copies of the id texts, not references to clips, so a set taken before an edit can still
// be used after it.
std::set<std::string> clip_id_set(const model::Track& track) {
    std::set<std::string> ids;
    for (const model::Clip& clip : track.clips) ids.insert(id_text(clip.id));
    return ids;
}

// Tells which parameter may hold a track position for the listed methods. For any other method the
// answer is empty, and rewrite_osc_track_numbers then leaves the parameters untouched.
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

// With three tracks, {"trackId":"2"} gets the id text of tracks[1]. Whatever does not fit is
// returned exactly as it came, so the method itself refuses it with its usual sentence.
// context.project must be set once the parameter holds a short text of digits.
std::string rewrite_osc_track_numbers(ApiContext& context, const std::string& method,
                                      const std::string& paramsJson) {
    const auto key = api_track_param_name(method);
    if (!key) return paramsJson;
    json params = json::parse(paramsJson, nullptr, false);
    // Only a text is rewritten; a JSON number such as 2 is left alone. Malformed JSON parses to a
    // discarded value, which is not an object and so also ends here.
    if (!params.is_object() || !params.contains(*key) || !params[*key].is_string())
        return paramsJson;
    const std::string number = params[*key].get<std::string>();
    // Nine digits give at most 999999999, which fits even a 32-bit long, so std::stol below cannot
    // overflow. Since only digits pass the loop, it cannot fail on other characters either.
    if (number.empty() || number.size() > 9) return paramsJson;
    for (const char c : number)
        if (c < '0' || c > '9') return paramsJson;
    const long position = std::stol(number);
    const auto& tracks = context.project->document().tracks;
    // Positions count from 1, so "0" and anything beyond the list are not rewritten. This also
    // keeps the index in range for the subtraction below.
    if (position < 1 || position > static_cast<long>(tracks.size())) return paramsJson;
    params[*key] = id_text(tracks[static_cast<std::size_t>(position - 1)].id);
    return dump_compact(params);
}

} // namespace vireon::api_server
