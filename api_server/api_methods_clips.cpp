// The clip and note methods. Every one names the track with "trackId".
#include "api_server/api_methods.h"

#include "app/project_controller.h"

namespace vireon::api_server::api_methods {

namespace {
namespace clips_calls {

struct Target {
    QVariantMap track;
    QVariantMap clip;
    QString trackId() const { return track.value("id").toString(); }
    QString clipId() const { return clip.value("id").toString(); }
};

Target clip_target(ApiContext& context, const json& params, bool midiOnly) {
    Target target;
    target.track = require_track(context, params, "trackId");
    const std::string clipId = require_text_param(params, "clipId");
    target.clip =
        midiOnly ? require_midi_clip(target.track, clipId) : require_clip(target.track, clipId);
    return target;
}

[[noreturn]] void no_note(const Target& target, const std::string& noteId) {
    throw_invalid_params("clip \"" + target.clipId().toStdString() + "\" has no note with id \"" +
                         noteId + "\" (clips.notes shows the ids)");
}

void require_positive_length(double length) {
    if (!(length > 0.0)) throw_invalid_params("lengthBeats must be greater than 0");
}

json list(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    json clips = json::array();
    for (const QVariant& entry : track.value("clipList").toList()) {
        const QVariantMap clip = entry.toMap();
        clips.push_back({{"audio", clip.value("audio").toBool()},
                         {"id", map_text(clip, "id")},
                         {"length", clip.value("length").toDouble()},
                         {"name", map_text(clip, "name")},
                         {"start", clip.value("start").toDouble()}});
    }
    return json{{"clips", clips}};
}

json add(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const double length = require_number_param(params, "lengthBeats");
    if (is_audio_track(track))
        throw_invalid_params("empty clips are MIDI: use a MIDI track (audio clips come from "
                             "tracks.addAudioClip)");
    require_positive_length(length);
    const double start = require_number_param(params, "startBeats");
    const QString clip = context.project->addEmptyClip(track.value("id").toString(), start, length);
    if (clip.isEmpty()) throw_invalid_params("the clip could not be added");
    return json{{"clipId", clip.toStdString()}};
}

json move(ApiContext& context, const json& params) {
    const Target source = clip_target(context, params, false);
    const std::string toTrackId = optional_text_param(params, "toTrackId", "");
    QVariantMap target = source.track;
    if (!toTrackId.empty()) target = track_description_by_id(*context.project, toTrackId);
    const double start = require_number_param(params, "startBeats");
    context.project->moveClip(source.trackId(), source.clipId(), qs(toTrackId), start);
    const QVariantMap after = track_description_by_id(*context.project, map_text(target, "id"));
    if (find_entry_by_id(after, "clipList", source.clipId().toStdString()).isEmpty())
        throw_invalid_params("the clip could not be moved there (an audio clip needs an audio "
                             "track, a MIDI clip a MIDI track)");
    return ok();
}

json resize(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    const double length = require_number_param(params, "lengthBeats");
    require_positive_length(length);
    context.project->resizeClip(target.trackId(), target.clipId(), length);
    return ok();
}

json split(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    const double at = require_number_param(params, "atBeats");
    const double start = target.clip.value("start").toDouble();
    const double end = start + target.clip.value("length").toDouble();
    if (!(at > start && at < end))
        throw_invalid_params(
            "atBeats must be inside the clip (between its start and its end, in song beats)");
    const QString right = context.project->splitClip(target.trackId(), target.clipId(), at);
    if (right.isEmpty()) throw_invalid_params("the clip could not be split there");
    return json{{"clipId", right.toStdString()}};
}

json remove(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    context.project->removeClip(target.trackId(), target.clipId());
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed the clip \"%1\" from track \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(target.clip.value("name").toString(), target.track.value("name").toString()),
        true);
    return ok();
}

json duplicate(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    const QString copy = context.project->duplicateClip(target.trackId(), target.clipId());
    if (copy.isEmpty()) throw_invalid_params("the clip could not be duplicated");
    return json{{"clipId", copy.toStdString()}};
}

json rename(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const std::string name = require_text_param(params, "name");
    if (name.empty()) throw_invalid_params("the clip name must not be empty");
    const QVariantMap clip = require_clip(track, require_text_param(params, "clipId"));
    context.project->setClipName(track.value("id").toString(), clip.value("id").toString(),
                                 qs(name));
    return ok();
}

json set_warp(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const bool warp = require_bool_param(params, "warp");
    const QVariantMap clip = require_clip(track, require_text_param(params, "clipId"));
    context.project->setClipWarp(track.value("id").toString(), clip.value("id").toString(), warp);
    return ok();
}

json set_swing(ApiContext& context, const json& params) {
    const QVariantMap track = require_track(context, params, "trackId");
    const double swing = require_number_param(params, "swing");
    const QVariantMap clip = require_clip(track, require_text_param(params, "clipId"));
    context.project->setClipSwing(track.value("id").toString(), clip.value("id").toString(), swing);
    return ok();
}

json notes(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const QStringList texts = context.project->clipNotes(target.trackId(), target.clipId());
    json list = json::array();
    for (qsizetype i = 0; i + 5 <= texts.size(); i += 5) {
        list.push_back({{"id", texts[i].toStdString()},
                        {"length", texts[i + 4].toDouble()},
                        {"pitch", texts[i + 1].toInt()},
                        {"start", texts[i + 3].toDouble()},
                        {"velocity", texts[i + 2].toInt()}});
    }
    return json{{"notes", list}};
}

struct NoteValues {
    double pitch = 0, velocity = 100, start = 0, length = 0;
};

NoteValues read_note(const json& params) {
    NoteValues note;
    note.pitch = require_number_param(params, "pitch");
    note.velocity = optional_number_param(params, "velocity", 100.0);
    note.start = require_number_param(params, "startBeats");
    note.length = require_number_param(params, "lengthBeats");
    if (note.pitch < 0 || note.pitch > 127)
        throw_invalid_params("pitch must be a MIDI note number from 0 to 127 (60 = middle C)");
    if (note.velocity < 1 || note.velocity > 127)
        throw_invalid_params("velocity must be from 1 to 127");
    if (note.start < 0) throw_invalid_params("startBeats must not be negative");
    require_positive_length(note.length);
    return note;
}

// The index of the note's group of five in `texts`, or -1.
qsizetype find_note(const QStringList& texts, const std::string& noteId) {
    const QString wanted = qs(noteId);
    for (qsizetype i = 0; i + 5 <= texts.size(); i += 5)
        if (texts[i] == wanted) return i;
    return -1;
}

json add_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const NoteValues note = read_note(params);
    const QString id =
        context.project->addNote(target.trackId(), target.clipId(), truncated(note.pitch),
                                 truncated(note.velocity), note.start, note.length);
    if (id.isEmpty()) throw_invalid_params("the note could not be added");
    return json{{"noteId", id.toStdString()}};
}

json edit_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const NoteValues note = read_note(params);
    const std::string noteId = require_text_param(params, "noteId");
    if (find_note(context.project->clipNotes(target.trackId(), target.clipId()), noteId) < 0)
        no_note(target, noteId);
    // The note keeps its play probability unless the request names one.
    double probability =
        context.project->noteProbability(target.trackId(), target.clipId(), qs(noteId));
    probability = optional_number_param(params, "probability", probability);
    if (probability < 0.0 || probability > 1.0)
        throw_invalid_params("probability must be from 0 to 1");
    context.project->editNote(target.trackId(), target.clipId(), qs(noteId), truncated(note.pitch),
                              truncated(note.velocity), note.start, note.length, probability);
    return ok();
}

json remove_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const std::string noteId = require_text_param(params, "noteId");
    const QStringList texts = context.project->clipNotes(target.trackId(), target.clipId());
    const qsizetype at = find_note(texts, noteId);
    if (at < 0) no_note(target, noteId);
    const int pitch = texts[at + 1].toInt();
    context.project->removeNote(target.trackId(), target.clipId(), qs(noteId));
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed a note (pitch %1) from clip \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(pitch)
            .arg(target.clip.value("name").toString()),
        true);
    return ok();
}

json quantize(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    return json{{"moved", context.project->quantizeClip(target.trackId(), target.clipId())}};
}

} // namespace clips_calls
} // namespace

const Rows& clip_rows() {
    using namespace clips_calls;
    static const Rows rows = {
        {"clips.list", list},           {"clips.add", add},
        {"clips.move", move},           {"clips.resize", resize},
        {"clips.split", split},         {"clips.remove", remove},
        {"clips.duplicate", duplicate}, {"clips.rename", rename},
        {"clips.setWarp", set_warp},    {"clips.setSwing", set_swing},
        {"clips.notes", notes},         {"clips.addNote", add_note},
        {"clips.editNote", edit_note},  {"clips.removeNote", remove_note},
        {"clips.quantize", quantize},
    };
    return rows;
}

} // namespace vireon::api_server::api_methods
