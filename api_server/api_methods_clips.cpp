// The clip and note methods. Every one names the track with "trackId".
#include "api_server/api_methods.h"

#include "app/project/clips.h"
#include "app/project_controller.h"

#include <cstdio>
#include <cstdlib>

namespace vireon::api_server::api_methods {

namespace {
namespace clips_calls {

namespace project = app::project;

// The ids and names a method still needs after its edit, which may move the
// document's records.
struct Target {
    std::string trackId, trackName, clipId, clipName;
    // In beats, as they stood when the target was read; an edit does not update them.
    double start = 0.0, length = 0.0;
};

// The common start of most methods here. It checks the track, then the clip, and with midiOnly
// also refuses audio clips, all before anything is edited.
Target clip_target(ApiContext& context, const json& params, bool midiOnly) {
    const model::Track& track = require_track(context, params, "trackId");
    const std::string clipId = require_text_param(params, "clipId");
    const model::Clip& clip =
        midiOnly ? require_midi_clip(track, clipId) : require_clip(track, clipId);
    // Filled by position, so the order must follow the fields of Target. The first four are all
    // texts, and a swap would compile without complaint.
    return {id_text(track.id), track.name, clipId, clip.name, clip.startBeats, clip.lengthBeats};
}

// The clip the target names; it stands until the next edit.
const model::Clip& target_clip(ApiContext& context, const Target& target) {
    // Looks the clip up afresh and dereferences without a test. Call it only with a Target from
    // clip_target and before any edit that could remove or move the clip.
    return *clip_by_id(track_by_id(*context.project, target.trackId), target.clipId);
}

[[noreturn]] void no_note(const Target& target, const std::string& noteId) {
    throw_invalid_params("clip \"" + target.clipId + "\" has no note with id \"" + noteId +
                         "\" (clips.notes shows the ids)");
}

// Written as a negation so that NaN is refused along with zero and negative lengths.
void require_positive_length(double length) {
    if (!(length > 0.0)) throw_invalid_params("lengthBeats must be greater than 0");
}

// The note of the clip with that exact id text, or null.
const model::Note* note_by_text(const model::Clip& clip, const std::string& noteId) {
    // Follows the same rule as the track and clip lookups: the text must be exactly what id_text
    // prints for the id it parses to.
    model::Uuid wanted;
    if (!model::parse_uuid(noteId, wanted) || id_text(wanted) != noteId) return nullptr;
    for (const model::Note& note : clip.notes)
        if (note.id == wanted) return &note;
    return nullptr;
}

// Note positions as the notes list has always shown them: six significant digits.
double six_digits(double value) {
    // For example 1234.5678 becomes 1234.57, and a third becomes 0.333333. The value is printed
    // and read back under the same locale, so a decimal comma does no harm. "%.6g" needs far fewer
    // than 32 characters for any double.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::strtod(text, nullptr);
}

// The new clip's or note's id, or the refusal's sentence.
json new_id(ApiContext& context, const project::Result<model::Uuid>& result, const char* key,
            const char* refusal) {
    // The result is reported before it is tested, so a refused edit is reported too and not lost
    // to the throw.
    context.project->report(result);
    if (!result) throw_invalid_params(refusal);
    return json{{key, id_text(result.value())}};
}

json list(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    json clips = json::array();
    for (const model::Clip& clip : track.clips) {
        // Start and length go out as stored, without the rounding that clips.notes applies to note
        // positions.
        clips.push_back({{"audio", is_audio_clip(clip)},
                         {"id", id_text(clip.id)},
                         {"length", clip.lengthBeats},
                         {"name", clip.name},
                         {"start", clip.startBeats}});
    }
    return json{{"clips", clips}};
}

json add(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const double length = require_number_param(params, "lengthBeats");
    if (is_audio_track(track))
        throw_invalid_params("empty clips are MIDI: use a MIDI track (audio clips come from "
                             "tracks.addAudioClip)");
    require_positive_length(length);
    const double start = require_number_param(params, "startBeats");
    // id_text(track.id) makes its copy before add_empty_clip runs, so the track reference is not
    // used once the edit has begun.
    return new_id(
        context,
        project::add_empty_clip(context.project->editor(), id_text(track.id), start, length),
        "clipId", "the clip could not be added");
}

json move(ApiContext& context, const json& params) {
    const Target source = clip_target(context, params, false);
    const std::string toTrackId = optional_text_param(params, "toTrackId", "");
    // An absent, null or empty toTrackId means the clip's own track. Any other id is looked up
    // here, so an unknown one is refused before the clip moves.
    const std::string targetId =
        toTrackId.empty() ? source.trackId : id_text(track_by_id(*context.project, toTrackId).id);
    const double start = require_number_param(params, "startBeats");
    context.project->report(project::move_clip(context.project->editor(), source.trackId,
                                               source.clipId, toTrackId, start));
    // The outcome is judged by the document: the clip must now be found, under its old id, on the
    // target track. Track and clip are looked up again by id, since references from before the
    // edit may no longer hold.
    if (clip_by_id(track_by_id(*context.project, targetId), source.clipId) == nullptr)
        throw_invalid_params("the clip could not be moved there (an audio clip needs an audio "
                             "track, a MIDI clip a MIDI track)");
    return ok();
}

json resize(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    const double length = require_number_param(params, "lengthBeats");
    require_positive_length(length);
    context.project->report(
        project::resize_clip(context.project->editor(), target.trackId, target.clipId, length));
    return ok();
}

json split(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    const double at = require_number_param(params, "atBeats");
    const double end = target.start + target.length;
    // atBeats counts from the start of the song, not of the clip. A clip from 4 with length 4 ends
    // at 8, so 6 is accepted while 4 and 8 are refused: a cut at either edge would leave a part
    // without length.
    if (!(at > target.start && at < end))
        throw_invalid_params(
            "atBeats must be inside the clip (between its start and its end, in song beats)");
    return new_id(context,
                  project::split_clip(context.project->editor(), target.trackId, target.clipId, at),
                  "clipId", "the clip could not be split there");
}

json remove(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    context.project->report(
        project::remove_clip(context.project->editor(), target.trackId, target.clipId));
    // The names come from the copies in target, because the clip is gone by now. Giving both to
    // one arg() call fills the two places in a single pass, so a clip name that contains "%2" is
    // not itself filled in.
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed the clip \"%1\" from track \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(qs(target.clipName), qs(target.trackName)),
        true);
    return ok();
}

json duplicate(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, false);
    // The answer holds the id of the copy; the original keeps its own.
    return new_id(context,
                  project::duplicate_clip(context.project->editor(), target.trackId, target.clipId),
                  "clipId", "the clip could not be duplicated");
}

// Does without a Target: the track and clip references only serve to build the arguments, which
// are complete before the edit starts. set_warp and set_swing work the same way.
json rename(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const std::string name = require_text_param(params, "name");
    if (name.empty()) throw_invalid_params("the clip name must not be empty");
    const model::Clip& clip = require_clip(track, require_text_param(params, "clipId"));
    // Trimmed as the clip's name field trims it.
    context.project->report(project::set_clip_name(context.project->editor(), id_text(track.id),
                                                   id_text(clip.id),
                                                   qs(name).trimmed().toStdString()));
    return ok();
}

json set_warp(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const bool warp = require_bool_param(params, "warp");
    // Uses require_clip, so this method itself turns down neither audio nor MIDI clips.
    const model::Clip& clip = require_clip(track, require_text_param(params, "clipId"));
    context.project->report(project::set_clip_warp(context.project->editor(), id_text(track.id),
                                                   id_text(clip.id), warp));
    return ok();
}

json set_swing(ApiContext& context, const json& params) {
    const model::Track& track = require_track(context, params, "trackId");
    const double swing = require_number_param(params, "swing");
    const model::Clip& clip = require_clip(track, require_text_param(params, "clipId"));
    context.project->report(project::set_clip_swing(context.project->editor(), id_text(track.id),
                                                    id_text(clip.id), swing));
    return ok();
}

json notes(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    json list = json::array();
    // The loop runs directly over the document's notes, not over a copy, so nothing in its body
    // may edit the document.
    for (const model::Note& note : target_clip(context, target).notes) {
        list.push_back({{"id", id_text(note.id)},
                        {"length", six_digits(note.lengthBeats)},
                        {"pitch", note.pitch},
                        {"start", six_digits(note.startBeats)},
                        {"velocity", note.velocity}});
    }
    return json{{"notes", list}};
}

// The values stay doubles until the edit call, so the range tests see what was sent and not the
// truncated number.
struct NoteValues {
    double pitch = 0, velocity = 100, start = 0, length = 0;
};

// Reads all four members before testing any range, so a missing lengthBeats is reported ahead of a
// pitch that is too high. The tests come before truncation: pitch 60.9 passes and is later stored
// as 60, while 127.5 and -0.5 are refused.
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

json add_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const NoteValues note = read_note(params);
    return new_id(context,
                  project::add_note(context.project->editor(), target.trackId, target.clipId,
                                    truncated(note.pitch), truncated(note.velocity), note.start,
                                    note.length),
                  "noteId", "the note could not be added");
}

// Replaces the note's values as a whole: pitch, start and length must be sent again. An omitted
// velocity becomes 100, not the note's present one; only the probability falls back to the stored
// value.
json edit_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const NoteValues note = read_note(params);
    const std::string noteId = require_text_param(params, "noteId");
    // Points into the document, so it is used only for the probability below and must not be read
    // after the edit.
    const model::Note* found = note_by_text(target_clip(context, target), noteId);
    if (found == nullptr) no_note(target, noteId);
    // The note keeps its play probability unless the request names one.
    const double probability = optional_number_param(params, "probability", found->probability);
    if (probability < 0.0 || probability > 1.0)
        throw_invalid_params("probability must be from 0 to 1");
    context.project->report(project::edit_note(
        context.project->editor(), target.trackId, target.clipId, noteId, truncated(note.pitch),
        truncated(note.velocity), note.start, note.length, probability));
    return ok();
}

json remove_note(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    const std::string noteId = require_text_param(params, "noteId");
    const model::Note* found = note_by_text(target_clip(context, target), noteId);
    if (found == nullptr) no_note(target, noteId);
    // Copied before the removal, because found points at the note that is about to go, and the
    // message still needs its pitch.
    const int pitch = found->pitch;
    context.project->report(
        project::remove_note(context.project->editor(), target.trackId, target.clipId, noteId));
    context.project->setMessage(
        app::ProjectController::tr(
            "Removed a note (pitch %1) from clip \"%2\" via the API. Press Ctrl+Z to undo.")
            .arg(pitch)
            .arg(qs(target.clipName)),
        true);
    return ok();
}

json quantize(ApiContext& context, const json& params) {
    const Target target = clip_target(context, params, true);
    // report hands the result on, so the count can be taken from it; a refused edit answers as 0
    // moved notes.
    const int moved = context.project
                          ->report(project::quantize_clip(context.project->editor(), target.trackId,
                                                          target.clipId, 0.25))
                          .valueOr(0);
    return json{{"moved", moved}};
}

} // namespace clips_calls
} // namespace

// A method can be called only through a row here. Those that change nothing, clips.list and
// clips.notes, must also be named in api_method_only_reads, and a method that is to accept a track
// position from OSC in api_track_param_name.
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
