#pragma once

#include "api_server/rpc_envelope.h"
#include "model/records.h"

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

// The document's tracks, clips and devices, named by the exact id texts that
// tracks.list, clips.list and devices.list show; -32602 with the sentence
// that points to the listing when there is none. The references are valid
// until the next edit: a method copies what it still needs before it edits.
const model::Track& track_by_id(const app::ProjectController& project, const std::string& id);
const model::Track& require_track(ApiContext& context, const json& params, const char* key);
const model::Track& require_track_by_either_key(ApiContext& context, const json& params);
// The clip of the track with that id text, or null.
const model::Clip* clip_by_id(const model::Track& track, const std::string& id);
const model::Clip& require_clip(const model::Track& track, const std::string& clipId);
const model::Clip& require_midi_clip(const model::Track& track, const std::string& clipId);
const model::Device& require_effect(const model::Track& track, const std::string& refId);
void require_instrument_rack(const model::Track& track);
void require_sampler(const model::Track& track);
void require_drum_rack(const model::Track& track);
void require_sample_file(const app::ProjectController& project, const std::string& fileName);

std::string id_text(const model::Uuid& id);
std::string map_text(const QVariantMap& map, const char* key);
bool is_audio_track(const model::Track& track);
bool is_audio_clip(const model::Clip& clip);
json variant_to_json(const QVariant& value);
// A track's instrument configuration as the views read it: numbers written
// with a fraction stay fractional, null reads as "".
json config_json(const model::Track& track);
json effects_json(const model::Track& track);
json rack_json(ApiContext& context, const model::Track& track);
json preset_json(const QVariantMap& preset);
std::set<std::string> clip_id_set(const model::Track& track);

// OSC senders may name a track by its 1-based position in the track list.
std::optional<std::string> api_track_param_name(std::string_view method);
std::string rewrite_osc_track_numbers(ApiContext& context, const std::string& method,
                                      const std::string& paramsJson);

} // namespace vireon::api_server
