#pragma once

#include "api_server/rpc_envelope.h"

#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vireon::app {
class ProjectController;
class TransportController;
} // namespace vireon::app

namespace vireon::api_server {

// What the server handlers pass to the dispatcher; owns nothing.
struct ApiContext {
    app::ProjectController* project = nullptr;
    app::TransportController* transport = nullptr;
};

// The methods that change nothing: the only ones served while the program
// asks whether to recover unsaved work.
bool api_method_only_reads(std::string_view method);

// Runs one Control API method on the GUI thread and answers its result as
// compact JSON text. Throws api_server::ApiError for an unknown method
// (-32601), for every refused parameter (-32602) and for a method that is
// not a read while the recovery question is open (-32005).
std::string handle_api_call(ApiContext& context, const std::string& method,
                            const std::string& paramsJson);

// Parameter readers: -32602 with the parameter's sentence when the member is
// missing (or null) or of the wrong type.
[[noreturn]] void throw_invalid_params(const std::string& message);
std::string require_text_param(const json& params, const char* key);
double require_number_param(const json& params, const char* key);
bool require_bool_param(const json& params, const char* key);
json optional_param(const json& params, const std::string& key, json fallbackValue);
// Optional members that, when present and not null, must be of their kind.
std::string optional_text_param(const json& params, const char* key, const std::string& fallback);
double optional_number_param(const json& params, const char* key, double fallback);

QVariantMap track_description_by_id(app::ProjectController& project, const std::string& id);
QVariantMap require_track(ApiContext& context, const json& params, const char* key);
QVariantMap require_track_by_either_key(ApiContext& context, const json& params);
QVariantMap find_entry_by_id(const QVariantMap& track, const char* listKey, const std::string& id);
QVariantMap require_clip(const QVariantMap& track, const std::string& clipId);
QVariantMap require_midi_clip(const QVariantMap& track, const std::string& clipId);
QVariantMap require_effect(const QVariantMap& track, const std::string& refId);
void require_instrument_rack(const QVariantMap& track);
void require_sampler(const QVariantMap& track);
void require_drum_rack(const QVariantMap& track);
void require_sample_file(const app::ProjectController& project, const std::string& fileName);

std::string map_text(const QVariantMap& map, const char* key);
// Whether a track description's "kind" names an audio track.
bool is_audio_track(const QVariantMap& track);
json variant_to_json(const QVariant& value);
json effects_json(const QVariantMap& track);
json rack_json(app::ProjectController& project, const QVariantMap& track);
json preset_json(const QVariantMap& preset);
std::set<std::string> clip_id_set(const QVariantMap& track);

// OSC senders may name a track by its 1-based position in the track list.
std::optional<std::string> api_track_param_name(std::string_view method);
std::string rewrite_osc_track_numbers(ApiContext& context, const std::string& method,
                                      const std::string& paramsJson);

} // namespace vireon::api_server
