// The track methods: list, add, rename, remove, instrument, mix, patterns,
// audio clips and preset banks.
#include "api_server/api_methods.h"

#include "app/project/clips.h"
#include "app/project/instruments.h"
#include "app/project/presets.h"
#include "app/project/tracks.h"
#include "app/project_controller.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "services/render/instrument_sounds.h"
#include "services/render/track_instrument.h"

namespace vireon::api_server::api_methods {

namespace {
namespace tracks_calls {

namespace project = app::project;

json list(ApiContext& context, const json&) {
    json tracks = json::array();
    for (const model::Track& track : context.project->document().tracks) {
        // Summed over all clips of the track: two clips with 8 and 4 notes give a noteCount of 12.
        int notes = 0;
        for (const model::Clip& clip : track.clips) notes += static_cast<int>(clip.notes.size());
        tracks.push_back({{"clipCount", static_cast<int>(track.clips.size())},
                          {"effects", effects_json(track)},
                          {"id", id_text(track.id)},
                          {"instrument", track.instrumentPatch},
                          {"kind", model::track_kind_name(track.kind)},
                          {"muted", track.muted},
                          {"name", track.name},
                          {"noteCount", notes},
                          {"solo", track.solo},
                          {"volume", track.volume}});
    }
    return json{{"tracks", tracks}};
}

// A failed add is answered with an empty id and not with an error, so a client has to test the id
// before using it. The value is read only when the result holds one.
json add(ApiContext& context, const json&) {
    const project::Result<model::Uuid> added =
        context.project->report(project::add_track(context.project->editor()));
    return json{{"id", added ? id_text(added.value()) : std::string()}};
}

json rename(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    const std::string name = require_text_param(params, "name");
    if (name.empty()) throw_invalid_params("the track name must not be empty");
    // Trimmed as the track's name field trims it.
    context.project->report(project::rename_track(context.project->editor(), id_text(track.id),
                                                  qs(name).trimmed().toStdString()));
    return ok();
}

// Removes the track and leaves a message on the screen, so that the user can see what a client
// took away and how to get it back.
json remove(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    // The counts and the name are copied now because track refers into the document, which no
    // longer holds it after the edit. The message uses only these copies.
    const int clips = static_cast<int>(track.clips.size());
    const int effects = static_cast<int>(track.devices.size());
    const QString name = qs(track.name);
    context.project->report(project::remove_track(context.project->editor(), id_text(track.id)));
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed track \"%1\" (%2 clips, %3 effects) via the API. Press Ctrl+Z to undo.")
            .arg(name)
            .arg(clips)
            .arg(effects),
        true);
    return ok();
}

// Sets the instrument, with or without a preset. Every check comes before the edit, so a wrong
// preset does not leave the track with the new instrument and the old sound.
json set_instrument(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    const std::string patch = require_text_param(params, "patch");
    if (is_audio_track(track))
        throw_invalid_params("audio tracks have no instrument (add a MIDI track with tracks.add)");
    // An empty patch is let through to the edit, where a rack layer would refuse it.
    if (!patch.empty() && !services::is_known_instrument(patch))
        throw_invalid_params("unknown instrument \"" + patch +
                             "\" (instruments.list shows the names)");
    // The presence of the key picks the edit, not its value. With "preset" set to "Default" the
    // request goes through set_instrument_preset; without the key it goes through
    // set_track_instrument.
    if (params.contains("preset")) {
        const std::string preset = require_text_param(params, "preset");
        // "Default" is accepted for every patch without being looked up among the built-in
        // presets.
        if (preset != "Default") {
            bool found = false;
            // Patch and name must match in the same entry, so a preset that exists only for
            // another instrument is refused.
            for (const engine::PatchPreset& candidate : engine::builtin_presets())
                if (candidate.patch == patch && candidate.name == preset) found = true;
            if (!found)
                throw_invalid_params("unknown preset \"" + preset + "\" for instrument \"" + patch +
                                     "\" (instruments.list shows the presets)");
        }
        context.project->report(project::set_instrument_preset(context.project->editor(),
                                                               id_text(track.id), patch, preset));
    } else {
        context.project->report(
            project::set_track_instrument(context.project->editor(), id_text(track.id), patch));
    }
    return ok();
}

// The flag is read before the track is looked up, so a request with both wrong hears about the
// flag. Only the id text is kept for the edit.
json set_muted(ApiContext& context, const json& params) {
    const bool muted = require_bool_param(params, "muted");
    const std::string id = id_text(require_track(context, params, "id").id);
    context.project->report(project::set_track_muted(context.project->editor(), id, muted));
    return ok();
}

json set_solo(ApiContext& context, const json& params) {
    const bool solo = require_bool_param(params, "solo");
    const std::string id = id_text(require_track(context, params, "id").id);
    context.project->report(project::set_track_solo(context.project->editor(), id, solo));
    return ok();
}

// The volume goes to the edit as sent; no range is tested here.
json set_volume(ApiContext& context, const json& params) {
    const double volume = require_number_param(params, "volume");
    const std::string id = id_text(require_track(context, params, "id").id);
    context.project->report(project::set_track_volume(context.project->editor(), id, volume));
    return ok();
}

// Finds the new clip by comparing the track's clip ids before and after the edit. With a and b
// before and a, b and c after, the reply names c.
json add_pattern(ApiContext& context, const json& params) {
    const model::Track& track = require_track_by_either_key(context, params);
    if (is_audio_track(track))
        throw_invalid_params("patterns are MIDI: use a MIDI track (tracks.add)");
    const std::string id = id_text(track.id);
    // Must be taken before the edit; afterwards the new id would be in both sets and none would
    // stand out.
    const std::set<std::string> before = clip_id_set(track);
    context.project->report(project::add_pattern(context.project->editor(), id));
    // The track is looked up again by its id, because the earlier reference may not outlive the
    // edit.
    for (const std::string& clip : clip_id_set(track_by_id(*context.project, id)))
        if (!before.contains(clip)) return json{{"clipId", clip}, {"ok", true}};
    // Reached when no new id turned up. The call throws, so the function needs no return after it.
    throw_invalid_params("no pattern was added");
}

json samples(ApiContext& context, const json&) {
    json files = json::array();
    for (const QString& file : context.project->sampleFiles()) files.push_back(file.toStdString());
    return json{{"samples", files}};
}

// The counterpart of add_pattern: that one refuses audio tracks, this one refuses all others. A
// clip without "startBeats" begins at beat 0.
json add_audio_clip(ApiContext& context, const json& params) {
    const model::Track& track = require_track_by_either_key(context, params);
    if (!is_audio_track(track))
        throw_invalid_params("sound files go on an audio track (tracks.add makes a MIDI track; "
                             "Edit > Add audio track makes an audio one)");
    const std::string file = require_text_param(params, "file");
    require_sample_file(*context.project, file);
    const double start = optional_number_param(params, "startBeats", 0.0);
    const QString clip = context.project->addAudioClip(qs(id_text(track.id)), qs(file), start);
    // An empty id is how the controller call shows failure. The file has already passed
    // require_sample_file, so the message points to its contents.
    if (clip.isEmpty())
        throw_invalid_params("the sound file \"" + file +
                             "\" could not be added (is it a valid WAV?)");
    return json{{"clipId", clip.toStdString()}};
}

json save_preset_bank(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "id");
    const std::string name = require_text_param(params, "name");
    // The name becomes part of a file name in the presets folder.
    if (!name.empty() && !services::is_plain_file_name(name))
        throw_invalid_params("the bank name must be a plain file name "
                             "(no \"/\", \"\\\", \":\" or \"..\")");
    // Filled by the controller when saving fails. Its text is preferred for the reply, and the
    // general sentence is used only when it stays empty.
    QString error;
    if (!context.project->saveInstrumentPresetBank(qs(id_text(track.id)), qs(name), &error))
        throw_invalid_params(error.isEmpty() ? std::string("could not save the preset bank")
                                             : error.toStdString());
    return ok();
}

// Takes no parameters and answers with the controller's text alone, so the reply has no separate
// flag for success.
json import_preset_bank(ApiContext& context, const json&) {
    return json{{"message", context.project->importPresetBank().toStdString()}};
}

} // namespace tracks_calls
} // namespace

// The first call builds the table and later calls return the same one. The methods for racks,
// samplers and drum pads also begin with "tracks." but have their rows in rack_rows.
const Rows& track_rows() {
    using namespace tracks_calls;
    static const Rows rows = {
        {"tracks.list", list},
        {"tracks.add", add},
        {"tracks.rename", rename},
        {"tracks.remove", remove},
        {"tracks.setInstrument", set_instrument},
        {"tracks.setMuted", set_muted},
        {"tracks.setSolo", set_solo},
        {"tracks.setVolume", set_volume},
        {"tracks.addPattern", add_pattern},
        {"tracks.samples", samples},
        {"tracks.addAudioClip", add_audio_clip},
        {"tracks.savePresetBank", save_preset_bank},
        {"tracks.importPresetBank", import_preset_bank},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
