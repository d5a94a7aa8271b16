/*
 * Edits the JSON settings of Drum Rack and Sampler tracks: single pads, whole kits, knobs, and the
 * slicing of a sampler's sound into pads. Edits of one setting find the track, check which
 * instrument it plays, change a copy of its configuration and hand that copy to the editor as a
 * command, so the track itself is not written to here. Kits and slicing may also switch the
 * instrument, and therefore run their commands inside one transaction. A refusal without text
 * means the edit does not apply or would change nothing.
 */
#include "app/project/drums.h"

#include "app/project/knobs.h"
#include "engine/instruments/instrument_kind.h"
#include "engine/wav_reader.h"
#include "model/track_commands.h"
#include "services/analysis/transient_slicing.h"
#include "services/content/folder_paths.h"
#include "services/render/track_instrument.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vireon::app::project {

namespace {

using engine::InstrumentKind;
using nlohmann::json;

// Knob ranges of pads and of the Sampler are both looked up under this module.
constexpr const char* kSamplerModule = "vireon.mod.sampler";
// Both ends count, giving 51 - 36 + 1 = 16 pads, the same number as kMaxSlices. Only set_pad
// checks this range; clear_pad and set_pad_parameter refuse a note simply because no pad has it.
constexpr int kFirstPad = 36;
constexpr int kLastPad = 51;
constexpr int kMaxSlices = 16;

// The pads array of a configuration, or null.
const json* padsOf(const json& config) {
    if (!config.is_object()) return nullptr;
    auto found = config.find("pads");
    return found != config.end() && found->is_array() ? &*found : nullptr;
}

// The type is checked first because get<double>() throws on text. Comparing as doubles lets a
// stored 36.0 match note 36, while 36.5 matches no pad.
bool padHasNote(const json& pad, int note) {
    if (!pad.is_object()) return false;
    auto found = pad.find("note");
    return found != pad.end() && found->is_number() && found->get<double>() == note;
}

// Returns the first match, pointing into `config`: the pointer is good only while that object
// lives and its pads array is not resized.
json* findPad(json& config, int note) {
    if (!config.is_object()) return nullptr;
    auto pads = config.find("pads");
    if (pads == config.end() || !pads->is_array()) return nullptr;
    for (json& pad : *pads)
        if (padHasNote(pad, note)) return &pad;
    return nullptr;
}

// The configuration to edit: the current one when it is an object, else the
// instrument's starting configuration.
json editableConfig(const model::Track& track, InstrumentKind instrument) {
    // The reference is into the track, but the function returns by value, so callers can change
    // the result without touching the track.
    const json& current = track.instrumentConfig.get();
    return current.is_object()
               ? current
               : services::default_instrument_config(engine::instrument_name(instrument));
}

// The track when it exists and plays an instrument of that kind.
const model::Track* trackPlaying(const Editor& editor, const std::string& track_id,
                                 InstrumentKind kind, model::Uuid* parsed) {
    const model::Track* track = editor.track(track_id, parsed);
    return track != nullptr && engine::instrument_kind(track->instrumentPatch) == kind ? track
                                                                                       : nullptr;
}

// Stores `config` as the track's settings unless it holds them already (no
// empty undo step).
Result<> storeInstrumentConfig(const Editor& editor, const model::Uuid& trackId,
                               const model::Track& track, json config) {
    // JSON numbers compare by value, so 1 and 1.0 count as equal. Putting the same sound on a pad
    // again, or pushing a knob past the end it already sits at, is refused here.
    if (config == track.instrumentConfig.get()) return refused();
    return editor.run(
        std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

} // namespace

// Pads

Result<> set_pad(const Editor& editor, const std::string& track_id, int note,
                 const std::string& file_name, const SoundCheck& check) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::DrumRack, &trackId);
    if (track == nullptr || note < kFirstPad || note > kLastPad) return refused();
    if (std::string error = check(file_name); !error.empty()) return refused(std::move(error));
    json config = editableConfig(*track, InstrumentKind::DrumRack);
    // An existing pad changes only its sound and keeps its gain, tuning and other settings; the
    // starting values below are for a new pad.
    if (json* pad = findPad(config, note)) {
        (*pad)["sample"] = file_name;
    } else {
        // A "pads" entry of another type is replaced, since push_back throws on text or an object
        // that is not a key and value pair.
        if (!config.contains("pads") || !config["pads"].is_array()) config["pads"] = json::array();
        config["pads"].push_back({{"note", note},
                                  {"sample", file_name},
                                  {"gain", 1.0},
                                  {"tune_cents", 0.0},
                                  {"release_ms", 80.0}});
    }
    return storeInstrumentConfig(editor, trackId, *track, std::move(config));
}

Result<> clear_pad(const Editor& editor, const std::string& track_id, int note) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::DrumRack, &trackId);
    // Proves that the configuration is an object with a pads array, which the config["pads"]
    // lookups below rely on.
    if (track == nullptr || padsOf(track->instrumentConfig.get()) == nullptr) return refused();
    json config = track->instrumentConfig.get();
    json kept = json::array();
    // Removes every pad with this note, duplicates included, where findPad would reach only the
    // first. Entries that are not objects are kept.
    for (const json& pad : config["pads"])
        if (!padHasNote(pad, note)) kept.push_back(pad);
    // Equal sizes mean no pad was removed. Past this point the configuration surely differs, so
    // the command runs without the comparison in storeInstrumentConfig.
    if (kept.size() == config["pads"].size()) return refused();
    config["pads"] = std::move(kept);
    return editor.run(
        std::make_unique<model::SetTrackInstrumentConfigCommand>(trackId, std::move(config)));
}

Result<> set_pad_parameter(const Editor& editor, const std::string& track_id, int note,
                           const std::string& key, double value) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::DrumRack, &trackId);
    if (track == nullptr) return refused();
    const std::optional<double> clamped = clamped_knob_value(kSamplerModule, key, value);
    if (!clamped) return refused();
    // The starting configuration is not used here: a parameter can only be set on a pad the track
    // already stores, and findPad returns null when the settings are not an object.
    json config = track->instrumentConfig.get();
    json* pad = findPad(config, note);
    if (pad == nullptr) return refused();
    // A choke group is a whole number: 2.4 shows and chokes as group 2.
    (*pad)[key] = key == "choke" ? std::round(*clamped) : *clamped;
    return storeInstrumentConfig(editor, trackId, *track, std::move(config));
}

// Kits

Result<> play_kit(const Editor& editor, const model::Uuid& track_id, json pads,
                  const std::string& undo_text) {
    const model::Track* track = editor.track(model::to_string(track_id));
    if (track == nullptr) return refused();
    // A track already on the Drum Rack needs only the new settings, so the instrument command is
    // left out.
    const bool instrumentChanges =
        engine::instrument_kind(track->instrumentPatch) != InstrumentKind::DrumRack;
    // One transaction lets a single undo bring back both instrument and settings. The instrument
    // changes first, so the pads are not set while the track still plays something else. The new
    // settings hold nothing but "pads"; other entries of the old configuration are dropped.
    editor.transaction(undo_text, [&] {
        if (instrumentChanges)
            editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(
                track_id, engine::instrument_name(InstrumentKind::DrumRack)));
        editor.execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
            track_id, json{{"pads", std::move(pads)}}));
    });
    return done();
}

// Slicing

Result<> slice_to_drum_rack(const Editor& editor, const std::string& track_id, int slice_count,
                            bool use_transients, const std::string& samples_dir) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::Sampler, &trackId);
    if (track == nullptr)
        return refused("Slice to Drum Rack works on a Sampler track that has a sound loaded.");
    // Falls back to the Sampler's starting configuration when the track stores no object, so the
    // lookup has one to read.
    const std::string sample =
        services::config_text(editableConfig(*track, InstrumentKind::Sampler), "sample");
    if (sample.empty()) return refused("Drop a sound on the Sampler before slicing it.");
    auto sound = std::make_shared<engine::AudioData>();
    std::string error;
    // The name comes from the document: only a file of the samples folder is read.
    if (!services::is_plain_file_name(sample))
        error = sample + " is not a plain file name.";
    else
        engine::load_wav_file((std::filesystem::path(samples_dir) / sample).string(), *sound,
                              &error);
    // Covers both the name check and the loader: the error text, not a return value, tells whether
    // the sound was read.
    if (!error.empty()) return refused("Could not read the sound to slice: " + error);
    // A request for 0 slices becomes 1, and one for 40 becomes 16.
    const int count = std::clamp(slice_count, 1, kMaxSlices);
    const std::vector<engine::DrumPad> slices = use_transients
                                                    ? services::slice_at_transients(sound, count)
                                                    : services::slice_evenly(sound, count);
    // No audio is cut or written: each pad names the same file and differs by its note and its
    // start and end.
    json pads = json::array();
    for (const engine::DrumPad& slice : slices)
        pads.push_back({{"note", slice.note},
                        {"sample", sample},
                        {"gain", slice.gain},
                        {"tune_cents", slice.tuneCents},
                        {"release_ms", slice.releaseMs},
                        {"start", slice.start},
                        {"end", slice.end},
                        {"choke", 0}});
    // Unlike play_kit, this needs no test for an instrument change, as the track was found to play
    // a Sampler.
    editor.transaction("Slice to Drum Rack", [&] {
        editor.execute(std::make_unique<model::SetTrackInstrumentCommand>(
            trackId, engine::instrument_name(InstrumentKind::DrumRack)));
        editor.execute(std::make_unique<model::SetTrackInstrumentConfigCommand>(
            trackId, json{{"pads", std::move(pads)}}));
    });
    return done();
}

// Sampler

Result<> set_sampler_sample(const Editor& editor, const std::string& track_id,
                            const std::string& file_name, const SoundCheck& check) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::Sampler, &trackId);
    if (track == nullptr) return refused();
    // An empty name skips the check and takes the sound off the Sampler; slice_to_drum_rack then
    // asks for a sound first.
    if (!file_name.empty())
        if (std::string error = check(file_name); !error.empty()) return refused(std::move(error));
    json config = editableConfig(*track, InstrumentKind::Sampler);
    config["sample"] = file_name;
    return storeInstrumentConfig(editor, trackId, *track, std::move(config));
}

Result<> set_sampler_parameter(const Editor& editor, const std::string& track_id,
                               const std::string& key, double value) {
    model::Uuid trackId;
    const model::Track* track = trackPlaying(editor, track_id, InstrumentKind::Sampler, &trackId);
    if (track == nullptr) return refused();
    const std::optional<double> clamped = clamped_knob_value(kSamplerModule, key, value);
    if (!clamped) return refused();
    json config = editableConfig(*track, InstrumentKind::Sampler);
    // The value is clamped before it is converted to the type stored. "loop" becomes a boolean, so
    // 0.4 is off and 0.5 is on; "root_note" becomes a whole number with halves going up, so 59.4
    // gives 59 and 60.5 gives 61.
    if (key == "loop")
        config[key] = *clamped >= 0.5;
    else if (key == "root_note")
        config[key] = static_cast<int>(std::floor(*clamped + 0.5));
    else
        config[key] = *clamped;
    return storeInstrumentConfig(editor, trackId, *track, std::move(config));
}

} // namespace vireon::app::project
