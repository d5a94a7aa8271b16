/*
 * Turns a Project into the JSON text of a project file and back. Writing builds one JSON document
 * from nested records and streams it out, with the sounds added as a "samples" member on the way.
 * Reading parses the text, checks the format mark, upgrades old versions, reads the records and
 * hands over the Project at the end. A member at its default may be left out, and the reader fills
 * in the same value. Unknown members travel in a record's extras and are put back on writing, so
 * known names, readers and writers have to change together.
 */
#include "model/project_json.h"

#include "core/base64.h"
#include "core/fail_with.h"
#include "core/file_read.h"
#include "core/json_text.h"
#include "core/text_cap.h"
#include "model/device_json.h"
#include "model/document_io.h"
#include "model/document_text.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vireon::model {

using nlohmann::json;
using namespace document_io;
using core::fail_with;

namespace {

// Names kept out of a project's extras because they are handled by name. A member that is read but
// not listed would also stay in extras; once its value went back to the default, the writer would
// leave it out and the old value from extras would return to the file. "samples" is listed so that
// the text of the sounds does not stay with the project's unknown members.
const std::set<std::string>& document_known() {
    static const std::set<std::string> known{"format",
                                             "format_version",
                                             "id",
                                             "name",
                                             "tempo_bpm",
                                             "tempo_events",
                                             "time_signature_events",
                                             "loop_enabled",
                                             "loop_start_beats",
                                             "loop_end_beats",
                                             "master_volume",
                                             "master_devices",
                                             "editor_playhead_beats",
                                             "timeline_view_start_beats",
                                             "session_view_scroll",
                                             "active_view",
                                             "samples",
                                             "tracks"};
    return known;
}

// The same for a track. "kind" is listed although read_track puts a kind it does not know back
// into extras by hand.
const std::set<std::string>& track_known() {
    static const std::set<std::string> known{"id",
                                             "name",
                                             "clips",
                                             "devices",
                                             "instrument_patch",
                                             "instrument_config",
                                             "muted",
                                             "solo",
                                             "volume",
                                             "pan",
                                             "kind",
                                             "group_id",
                                             "sends",
                                             "automation",
                                             "note_effects",
                                             "macros"};
    return known;
}

// The same for an automation lane. "device_id" and "key" are listed for lanes of every kind,
// though lane_to_json writes them only for some.
const std::set<std::string>& lane_known() {
    static const std::set<std::string> known{"target", "device_id", "key", "points"};
    return known;
}

const std::set<std::string>& point_known() {
    static const std::set<std::string> known{"beat", "value"};
    return known;
}

const std::set<std::string>& clip_known() {
    static const std::set<std::string> known{
        "id",   "name",  "start_beats", "length_beats", "audio_source", "audio_offset_seconds",
        "warp", "swing", "notes",       "controls"};
    return known;
}

const std::set<std::string>& note_known() {
    static const std::set<std::string> known{"id",          "pitch",        "velocity",
                                             "start_beats", "length_beats", "probability"};
    return known;
}

const std::set<std::string>& control_known() {
    static const std::set<std::string> known{"id", "controller", "beat", "value"};
    return known;
}

// A member of the wrong type counts as absent. For the lists inside a track or a clip that means
// an empty list, while project_from_json refuses a document without a usable "tracks".
const json* array_member(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

// Sample names become file names in the samples folder.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is given because the set ends in a zero byte, which a plain C string would
    // lose. "kick.wav" passes, while "a/kick.wav" does not.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
    // Leaves to the platform's path rules whether the name has a root of its own, which would lead
    // out of the folder it is joined to.
    const std::filesystem::path path(name);
    return !path.is_absolute() && !path.has_root_name() && !path.has_root_directory();
}

// Used for a name shown in a warning, so that a line break in it becomes "?" and does not split
// the message. The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
// there and be replaced too.
std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return shown;
}

// --- Track -----------------------------------------------------------------

bool read_track(const json& value, Track& out, std::string* error) {
    // Fills out step by step, so after a false it may hold part of a track and has to be thrown
    // away. Devices are read before macros and automation because those two are checked against
    // the device ids collected on the way. The lists differ in strictness: a clip, device, note
    // effect or macro that cannot be read fails the track, while an unusable send or automation
    // lane is skipped.
    if (!value.is_object()) return fail_with(error, "a track must be an object");

    out.extras = as_kept(extras_from_json(value, track_known()));
    out.id = id_from_json(value, "id");
    out.name = read_name(value, "name", "", core::kMaxNameCharacters);
    // An instrument's name: a name, after a prefix such as "Custom: ".
    out.instrumentPatch =
        read_name(value, "instrument_patch", "", 2 * core::kMaxNameCharacters);
    const json* config = member(value, "instrument_config");
    // Anything but an object is dropped here. track_to_json in turn leaves out a value that is no
    // object or is an empty one.
    out.instrumentConfig = config && config->is_object() ? JsonValue(*config) : JsonValue();
    out.muted = read_bool(value, "muted", false);
    out.solo = read_bool(value, "solo", false);
    out.volume = read_double(value, "volume", 1.0);
    out.pan = read_double(value, "pan", 0.0);
    out.kind = TrackKind::Midi;
    if (const json* kind = member(value, "kind"); kind && kind->is_string()) {
        const std::string& name = kind->get_ref<const std::string&>();
        // A kind this version does not know plays as MIDI; its text is kept
        // with the other unknown members so that saving writes it back.
        if (const std::optional<TrackKind> known = parse_track_kind(name)) {
            out.kind = *known;
        } else {
            // track_to_json writes "kind" only for a track that is not MIDI, so this text survives
            // a save as long as the track stays MIDI. Giving the track another kind writes over
            // it.
            out.extras.get_mutable()["kind"] = name;
        }
    }
    const json* group = member(value, "group_id");
    out.groupId = Uuid{};
    if (group && group->is_string()) {
        // Parsed into a variable of its own, so a text that is no id leaves the group nil whatever
        // the parser did with its output.
        Uuid parsed;
        if (parse_uuid(group->get_ref<const std::string&>(), parsed)) out.groupId = parsed;
    }

    out.sends.clear();
    if (const json* sends = array_member(value, "sends")) {
        for (const json& element : *sends) {
            if (!element.is_object()) continue;
            Send send;
            const json* target = member(element, "target");
            // A send without a usable target or with a level below zero is dropped. Level 0 with
            // pan 0.3 stays, level 0 with nothing else goes, and level -0.5 goes even when pre is
            // set.
            const bool targetOk = target && target->is_string() &&
                                  parse_uuid(target->get_ref<const std::string&>(), send.target);
            send.level = number_only(element, "level").value_or(0.0);
            const json* pre = member(element, "pre");
            send.pre = pre && pre->is_boolean() && pre->get<bool>();
            send.pan = number_only(element, "pan").value_or(0.0);
            // A silent send is kept only for the pan or pre it carries.
            const bool carries = send.level > 0.0 || send.pre || send.pan != 0.0;
            if (targetOk && send.level >= 0.0 && carries) out.sends.push_back(send);
        }
    }

    out.clips.clear();
    if (const json* clips = array_member(value, "clips")) {
        std::set<Uuid> seen;
        for (const json& element : *clips) {
            Clip clip;
            // With Reject a repeated note or control id fails the clip. No ids are renewed then,
            // so there is no warning to collect and the last argument can be null.
            if (!clip_from_object(element, clip, error, DuplicateIds::Reject, nullptr))
                return false;
            if (!seen.insert(clip.id).second)
                return fail_with(error, "two clips on the same track share an id");
            out.clips.push_back(std::move(clip));
        }
    }

    out.devices.clear();
    // Declared outside the block because macros and automation look up their devices in it further
    // down.
    std::set<Uuid> deviceIds;
    if (const json* devices = array_member(value, "devices")) {
        for (const json& element : *devices) {
            Device device;
            if (!device_from_json(element, device, error)) return false;
            if (!deviceIds.insert(device.id).second)
                return fail_with(error, "two devices on the same track share an id");
            out.devices.push_back(std::move(device));
        }
    }

    out.noteEffects.clear();
    if (const json* effects = array_member(value, "note_effects")) {
        std::set<Uuid> seen;
        for (const json& element : *effects) {
            NoteEffect effect;
            if (!note_effect_from_json(element, effect, error)) return false;
            if (!seen.insert(effect.id).second)
                return fail_with(error, "two note effects on the same track share an id");
            out.noteEffects.push_back(std::move(effect));
        }
    }

    out.macros.clear();
    if (const json* macros = array_member(value, "macros")) {
        for (const json& element : *macros) {
            Macro macro;
            if (!macro_from_json(element, macro, error)) return false;
            for (const MacroTarget& target : macro.targets) {
                // A mapping to a device that is not on the track fails the whole track, unlike an
                // automation lane, which is merely dropped for the same reason.
                if (!deviceIds.count(target.deviceId))
                    return fail_with(error, "a macro mapping points at a device this track does "
                                            "not have (macro \"" +
                                                macro.name + "\")");
            }
            out.macros.push_back(std::move(macro));
        }
    }

    out.automation.clear();
    if (const json* lanes = array_member(value, "automation")) {
        for (const json& element : *lanes) {
            if (!element.is_object()) continue;
            AutomationLane lane;
            // A missing target is read as empty text and parse_automation_target settles the kind.
            // What else the lane must have depends on that kind: a device lane needs a device id
            // and a key, an instrument lane a key.
            lane.kind = parse_automation_target(read_string(element, "target", ""));
            const json* key = member(element, "key");
            if (key && key->is_string()) lane.key = text_value(*key, "key");
            if (lane.kind == AutomationTargetKind::Device) {
                const json* device = member(element, "device_id");
                if (!device || !device->is_string() ||
                    !parse_uuid(device->get_ref<const std::string&>(), lane.deviceId))
                    continue;
            }
            if ((lane.kind == AutomationTargetKind::Device ||
                 lane.kind == AutomationTargetKind::Instrument) &&
                lane.key.empty())
                continue;
            if (const json* points = array_member(element, "points")) {
                for (const json& p : *points) {
                    if (!p.is_object()) continue;
                    const json* beat = member(p, "beat");
                    const json* v = member(p, "value");
                    // A point without two numbers is skipped by itself. The lane goes only when no
                    // point is left.
                    if (!beat || !v || !beat->is_number() || !v->is_number()) continue;
                    lane.points.push_back(
                        AutomationPoint{number_value(*beat, "beat"), number_value(*v, "value"),
                                        as_kept(extras_from_json(p, point_known()))});
                }
            }
            lane.extras = as_kept(extras_from_json(element, lane_known()));
            if (lane.points.empty()) continue;
            // Here the id is well formed but names no device of this track. The lane is left out
            // of the track, so the next save does not write it either.
            if (lane.kind == AutomationTargetKind::Device && !deviceIds.count(lane.deviceId))
                continue;
            // Points leave here in order of beat, whatever their order in the file. The sort is
            // stable, so points on the same beat keep their order: beats 4, 0, 4 with values 0.2,
            // 1, 0.9 become 0 (1), 4 (0.2), 4 (0.9).
            std::stable_sort(
                lane.points.begin(), lane.points.end(),
                [](const AutomationPoint& a, const AutomationPoint& b) { return a.beat < b.beat; });
            out.automation.push_back(std::move(lane));
        }
    }
    return true;
}

// --- Clip, note, control event ---------------------------------------------

bool read_note(const json& value, Note& out, std::string* error) {
    if (!value.is_object()) return fail_with(error, "a note must be an object");
    out.extras = as_kept(extras_from_json(value, note_known()));
    out.id = id_from_json(value, "id");
    out.pitch = read_int32(value, "pitch", 60);
    out.velocity = read_int32(value, "velocity", 100);
    out.startBeats = read_double(value, "start_beats", 0.0);
    out.lengthBeats = read_double(value, "length_beats", 1.0);
    // The probability is the one member brought into range by this function, so 1.5 reads as 1.
    // Pitch and velocity are passed on as read_int32 gives them.
    out.probability = std::clamp(read_double(value, "probability", 1.0), 0.0, 1.0);
    return true;
}

bool read_control_event(const json& value, ControlEvent& out, std::string* error) {
    if (!value.is_object()) return fail_with(error, "a control event must be an object");
    out.extras = as_kept(extras_from_json(value, control_known()));
    out.id = id_from_json(value, "id");
    out.controller = read_int32(value, "controller", -1);
    out.beat = read_double(value, "beat", 0.0);
    // Controller -1, which is also what a missing controller reads as, has values from -1 to 1,
    // and the others run from 0 to 1. A value of -0.5 therefore stays with controller -1 and
    // becomes 0 with controller 7.
    const double low = out.controller == -1 ? -1.0 : 0.0;
    out.value = std::clamp(read_double(value, "value", 0.0), low, 1.0);
    return true;
}

// Reads one list of a clip (notes or control events), checking or renewing ids.
template <class Record, class ReadOne>
bool read_clip_list(const json* list, std::vector<Record>& out, std::string* error,
                    DuplicateIds duplicates, std::vector<std::string>* warnings,
                    const char* rejectMessage, const char* renewWarning, ReadOne readOne) {
    // An absent list is an empty one, not an error. Ids have to be unique within one list only: a
    // call has its own set of seen ids, so a note and a control event of one clip may share an id.
    out.clear();
    if (!list) return true;
    out.reserve(list->size());
    std::set<Uuid> seen;
    bool renewed = false;
    for (const json& element : *list) {
        Record record;
        if (!readOne(element, record, error)) return false;
        if (!seen.insert(record.id).second) {
            if (duplicates == DuplicateIds::Reject) return fail_with(error, rejectMessage);
            // The first record with an id keeps it and the later one gets the new id. The new id
            // goes into seen as well, so a record further down the list that happens to carry it
            // is renewed in its turn.
            do record.id = generate_uuid();
            while (!seen.insert(record.id).second);
            renewed = true;
        }
        out.push_back(std::move(record));
    }
    // One warning stands for the whole list, however many ids were renewed.
    if (renewed && warnings) warnings->push_back(renewWarning);
    return true;
}

// Mirrors the tests in read_track: a device lane carries "device_id" and "key", an instrument lane
// only "key", and a lane of another kind neither.
json lane_to_json(const AutomationLane& lane) {
    json object = object_base(lane.extras);
    object["target"] = automation_target_name(lane.kind);
    if (lane.kind == AutomationTargetKind::Device) object["device_id"] = to_string(lane.deviceId);
    if (lane.kind == AutomationTargetKind::Device || lane.kind == AutomationTargetKind::Instrument)
        object["key"] = lane.key;
    json points = json::array();
    for (const AutomationPoint& point : lane.points) {
        json p = object_base(point.extras);
        // JSON has no NaN or infinity, and the library writes them as null. read_track would take
        // such a point for one without a number and skip it, so finite_or puts 0 in their place.
        p["beat"] = finite_or(point.beat, 0.0);
        p["value"] = finite_or(point.value, 0.0);
        points.push_back(std::move(p));
    }
    object["points"] = std::move(points);
    return object;
}

} // namespace

bool clip_from_object(const json& value, Clip& out, std::string* error, DuplicateIds duplicates,
                      std::vector<std::string>* warnings) {
    // Runs without a guarded of its own; track_from_json and clip_object_from_json have one around
    // their calls. After a false, out may be partly filled. The two lists at the end are the only
    // part that uses duplicates and warnings.
    if (!value.is_object()) return fail_with(error, "a clip must be an object");
    out.extras = as_kept(extras_from_json(value, clip_known()));
    out.id = id_from_json(value, "id");
    out.name = read_name(value, "name", "", core::kMaxNameCharacters);
    out.startBeats = read_double(value, "start_beats", 0.0);
    // Four beats is also what clip_object_to_json writes for a length that is not finite, so a
    // missing length and a broken one come out alike.
    out.lengthBeats = read_double(value, "length_beats", 4.0);
    const json* source = member(value, "audio_source");
    out.audioSource = source && source->is_string() ? text_value(*source, "audio_source") : "";
    out.audioOffsetSeconds = read_double(value, "audio_offset_seconds", 0.0);
    out.warp = read_bool(value, "warp", false);
    out.swing = read_double(value, "swing", 0.0);
    if (!read_clip_list(array_member(value, "notes"), out.notes, error, duplicates, warnings,
                        "two notes in the same clip share an id",
                        "some notes of this clip shared an id and were given new ones",
                        note_from_json))
        return false;
    return read_clip_list(array_member(value, "controls"), out.controls, error, duplicates,
                          warnings, "two control events in the same clip share an id",
                          "some control events of this clip shared an id and were given new ones",
                          control_event_from_json);
}

// --- Record writers and readers --------------------------------------------

json note_to_json(const Note& note) {
    // Starts from the extras, so the members set afterwards win over any of the same name. The
    // probability is left out at 1, which is what read_note gives a note without one.
    json object = object_base(note.extras);
    object["id"] = to_string(note.id);
    object["pitch"] = note.pitch;
    object["velocity"] = note.velocity;
    object["start_beats"] = finite_or(note.startBeats, 0.0);
    object["length_beats"] = finite_or(note.lengthBeats, 1.0);
    const double probability = finite_or(note.probability, 1.0);
    if (probability != 1.0) object["probability"] = probability;
    return object;
}

bool note_from_json(const json& value, Note& out, std::string* error) {
    return guarded(error, [&] { return read_note(value, out, error); });
}

// The controller is written even when it is -1, the reader's default. The value is not clamped
// here; read_control_event does that on the way back, by the range of the controller.
json control_event_to_json(const ControlEvent& event) {
    json object = object_base(event.extras);
    object["id"] = to_string(event.id);
    object["controller"] = event.controller;
    object["beat"] = finite_or(event.beat, 0.0);
    object["value"] = finite_or(event.value, 0.0);
    return object;
}

bool control_event_from_json(const json& value, ControlEvent& out, std::string* error) {
    return guarded(error, [&] { return read_control_event(value, out, error); });
}

// Offset 0, warp off, swing 0, an empty audio source and an empty list of controls are left out,
// and clip_from_object fills in the same values. A default changed on one side only would alter
// clips that were saved without the member. The notes are written even when there are none.
json clip_object_to_json(const Clip& clip) {
    json object = object_base(clip.extras);
    object["id"] = to_string(clip.id);
    object["name"] = clip.name;
    object["start_beats"] = finite_or(clip.startBeats, 0.0);
    object["length_beats"] = finite_or(clip.lengthBeats, 4.0);
    if (!clip.audioSource.empty()) object["audio_source"] = clip.audioSource;
    const double offset = finite_or(clip.audioOffsetSeconds, 0.0);
    if (offset != 0.0) object["audio_offset_seconds"] = offset;
    if (clip.warp) object["warp"] = true;
    const double swing = finite_or(clip.swing, 0.0);
    if (swing != 0.0) object["swing"] = swing;
    json notes = json::array();
    // The JSON type has no reserve of its own, so it is done on the vector inside. A clip with
    // many notes then fills without reallocating on the way.
    notes.get_ref<json::array_t&>().reserve(clip.notes.size());
    for (const Note& note : clip.notes) notes.push_back(note_to_json(note));
    object["notes"] = std::move(notes);
    if (!clip.controls.empty()) {
        json controls = json::array();
        for (const ControlEvent& event : clip.controls)
            controls.push_back(control_event_to_json(event));
        object["controls"] = std::move(controls);
    }
    return object;
}

bool clip_object_from_json(const json& value, Clip& out, std::string* error) {
    // A clip read on its own is held to the same rule as one inside a track: ids shared within a
    // list fail it and are not renewed.
    return guarded(
        error, [&] { return clip_from_object(value, out, error, DuplicateIds::Reject, nullptr); });
}

// Clips and devices are written even when empty. Note effects, macros, sends and automation appear
// only when there are some, and read_track leaves an absent list empty, so both forms read back
// the same.
json track_to_json(const Track& track) {
    json object = object_base(track.extras);
    object["id"] = to_string(track.id);
    object["name"] = track.name;
    json clips = json::array();
    for (const Clip& clip : track.clips) clips.push_back(clip_object_to_json(clip));
    object["clips"] = std::move(clips);
    json devices = json::array();
    for (const Device& device : track.devices) devices.push_back(device_to_json(device));
    object["devices"] = std::move(devices);
    if (!track.noteEffects.empty()) {
        json effects = json::array();
        for (const NoteEffect& effect : track.noteEffects)
            effects.push_back(note_effect_to_json(effect));
        object["note_effects"] = std::move(effects);
    }
    if (!track.macros.empty()) {
        json macros = json::array();
        for (const Macro& macro : track.macros) macros.push_back(macro_to_json(macro));
        object["macros"] = std::move(macros);
    }
    if (!track.instrumentPatch.empty()) object["instrument_patch"] = track.instrumentPatch;
    if (track.instrumentConfig.is_object() && !track.instrumentConfig.is_empty_object())
        object["instrument_config"] = track.instrumentConfig.get();
    if (track.muted) object["muted"] = true;
    if (track.solo) object["solo"] = true;
    // The value is made finite before it is compared, so a volume of NaN becomes 1 and is left out
    // like the default.
    const double volume = finite_or(track.volume, 1.0);
    if (volume != 1.0) object["volume"] = volume;
    const double pan = finite_or(track.pan, 0.0);
    if (pan != 0.0) object["pan"] = pan;
    if (track.kind != TrackKind::Midi) object["kind"] = track_kind_name(track.kind);
    if (!is_nil(track.groupId)) object["group_id"] = to_string(track.groupId);
    if (!track.sends.empty()) {
        json sends = json::array();
        for (const Send& send : track.sends) {
            // Braces around pairs of name and value make a JSON object. The level is written even
            // at 0, but read_track keeps such a send only when pre or a pan comes with it.
            json s{{"target", to_string(send.target)}, {"level", finite_or(send.level, 0.0)}};
            if (send.pre) s["pre"] = true;
            const double sendPan = finite_or(send.pan, 0.0);
            if (sendPan != 0.0) s["pan"] = sendPan;
            sends.push_back(std::move(s));
        }
        object["sends"] = std::move(sends);
    }
    if (!track.automation.empty()) {
        json lanes = json::array();
        for (const AutomationLane& lane : track.automation) lanes.push_back(lane_to_json(lane));
        object["automation"] = std::move(lanes);
    }
    return object;
}

bool track_from_json(const json& value, Track& out, std::string* error) {
    return guarded(error, [&] { return read_track(value, out, error); });
}

// --- The document ------------------------------------------------------------

namespace {

// Builds everything but the sounds, which the two write_project_json functions add while writing.
// The extras go in first, so members set here replace any of the same name.
json project_document(const Project& project) {
    json document = object_base(project.extras);
    document["format"] = "vireon-project";
    // This number has to stay in step with the limits in migrate_project_json and
    // project_from_json, and with the version that the last step of project_migrations leaves in
    // the document.
    document["format_version"] = 1;
    document["id"] = to_string(project.id);
    document["name"] = project.name;
    document["tempo_bpm"] = finite_or(project.tempoBpm, 120.0);
    // The bounds go out only with an enabled loop. When the three members are absent, the reader
    // gives a disabled loop from 0 to 16.
    if (project.loopEnabled) {
        document["loop_enabled"] = true;
        document["loop_start_beats"] = finite_or(project.loopStartBeats, 0.0);
        document["loop_end_beats"] = finite_or(project.loopEndBeats, 16.0);
    }
    const double playhead = finite_or(project.editorPlayheadBeats, 0.0);
    if (playhead != 0.0) document["editor_playhead_beats"] = playhead;
    const double viewStart = finite_or(project.timelineViewStartBeats, 0.0);
    if (viewStart != 0.0) document["timeline_view_start_beats"] = viewStart;
    const double scroll = finite_or(project.sessionViewScroll, 0.0);
    if (scroll != 0.0) document["session_view_scroll"] = scroll;
    if (project.activeView != 0) document["active_view"] = project.activeView;
    const double masterVolume = finite_or(project.masterVolume, 1.0);
    if (masterVolume != 1.0) document["master_volume"] = masterVolume;
    if (!project.masterDevices.empty()) {
        json devices = json::array();
        for (const Device& device : project.masterDevices)
            devices.push_back(device_to_json(device));
        document["master_devices"] = std::move(devices);
    }
    const auto& tempo = project.tempoEvents;
    // Only a single event at tick 0 with 120 is left out. The size is tested first, which keeps
    // tempo[0] off an empty list; such a list is not the default and goes out as [].
    if (!(tempo.size() == 1 && tempo[0].tick == 0 && tempo[0].bpm == 120.0)) {
        json events = json::array();
        for (const TempoEvent& event : tempo)
            events.push_back(json{{"tick", event.tick}, {"bpm", finite_or(event.bpm, 120.0)}});
        document["tempo_events"] = std::move(events);
    }
    const auto& signatures = project.timeSignatureEvents;
    // Likewise a single 4/4 at tick 0 is left out and any other list is written, an empty one
    // included.
    if (!(signatures.size() == 1 && signatures[0].tick == 0 && signatures[0].numerator == 4 &&
          signatures[0].denominator == 4)) {
        json events = json::array();
        for (const TimeSignatureEvent& event : signatures)
            events.push_back(json{{"tick", event.tick},
                                  {"numerator", event.numerator},
                                  {"denominator", event.denominator}});
        document["time_signature_events"] = std::move(events);
    }
    json tracks = json::array();
    for (const Track& track : project.tracks) tracks.push_back(track_to_json(track));
    document["tracks"] = std::move(tracks);
    return document;
}

// One member of the "samples" object: its name as JSON text, about how many
// bytes its value's text takes, and the writer of that text (false, with a
// message, to give up).
struct SampleEntry {
    std::string name;
    std::size_t size = 0;
    // The writers made below hold references into the caller's map of sounds, so an entry may be
    // used only while that map lives. Both functions that make entries use them up before they
    // return.
    std::function<bool(core::TextSink&)> write;
};

// The "samples" object written without the JSON library: megabytes of Base64
// would otherwise be escaped character by character. The text is the one the
// library gives.
bool write_with_samples(core::TextSink& out, const json& document,
                        const std::vector<SampleEntry>& entries) {
    // An entry counts its ",\n", four spaces, name, ": " and value. One entry with a name of 3
    // bytes and a value of 10 gives 6 + 21 = 27, while 25 are written: the first entry has no
    // ",\n", so the sum runs two over.
    std::size_t size = 2 + 4; // "{\n" ... "\n  }"
    for (const SampleEntry& entry : entries) size += 2 + 4 + entry.name.size() + 2 + entry.size;
    // Expects at least one entry. With none the text would be "{\n\n  }", where the library writes
    // "{}"; both callers write the document without "samples" in that case.
    const auto write = [&entries](core::TextSink& sink) {
        sink.append("{\n");
        std::string text;
        for (const SampleEntry& entry : entries) {
            // The separator goes before an entry, so no comma follows the last one. Comparing
            // addresses tells which entry is the first.
            text = &entry == &entries.front() ? "    " : ",\n    ";
            text += entry.name;
            text += ": ";
            sink.append(text);
            // A writer that gives up ends the member at once. What is already in the sink is then
            // a broken piece of JSON that the caller has to discard.
            if (!entry.write(sink)) return false;
        }
        sink.append("\n  }");
        return true;
    };
    // The document has no "samples" of its own when it comes from a file, since document_known
    // keeps that name out of the extras, so the member is not written twice.
    return core::write_json_indented(out, document, {"samples", size, write}, "\n");
}

// Gives the name with its quotes and escapes, ready to stand before the colon. Its size is
// therefore the size it takes in the file, as write_with_samples counts it.
std::string json_name(const std::string& name) {
    std::string text;
    core::append_json_string(text, name);
    return text;
}

// A sound's file as one Base64 string, read and encoded 48 KiB at a time.
bool write_sound_file(core::TextSink& out, const std::string& name, const CarriedSoundFile& sound,
                      std::uint64_t limit, std::string* error) {
    const auto cannot = [&](const std::string& reason) {
        return fail_with(error, "cannot read the sound " + name + ": " + reason);
    };
    core::RegularFile file;
    if (const core::FileReadResult opened = file.open(sound.path, limit); !opened)
        return cannot(opened.reason());
    // 3 << 14 is 49152, and three bytes make four characters, so a whole piece gives 65536
    // characters without "=" padding. Padding can come only from the last piece, which keeps the
    // joined text one valid Base64 string. A sound of 100000 bytes goes in pieces of 49152, 49152
    // and 1696 bytes and gives 65536 + 65536 + 2264 characters.
    constexpr std::size_t kPieceBytes = 3 << 14;
    std::string bytes(kPieceBytes, '\0');
    std::string text;
    text.reserve(core::base64_size(kPieceBytes));
    // From here on a failure leaves an unfinished string in the sink, so the false has to stop the
    // whole document. An empty file gives just the two quotes.
    out.append("\"");
    // Whole pieces (a multiple of three bytes) until the size it had when
    // opened; a file that ends sooner changed while it was read.
    for (std::uint64_t left = file.size(); left > 0;) {
        // The smaller of the two is taken in 64 bits and cast afterwards, so a large remainder is
        // not cut off where size_t is narrower.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, left));
        std::size_t filled = 0;
        // read may give fewer bytes than asked for. The piece is filled up before it is encoded,
        // because a short one in the middle would put padding inside the string. EINTR means that
        // a signal came before anything was read, and the call is simply made again.
        while (filled < want) {
            const ssize_t got = ::read(file.descriptor(), bytes.data() + filled, want - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return cannot(std::generic_category().message(errno));
            if (got == 0) return cannot("it changed while it was read");
            filled += static_cast<std::size_t>(got);
        }
        text.clear();
        core::append_base64(text, std::string_view(bytes.data(), filled));
        out.append(text);
        left -= filled;
    }
    out.append("\"");
    return true;
}

} // namespace

void write_project_json(core::TextSink& out, const Project& project, const SampleMap& samples,
                        SampleForm form) {
    const json document = project_document(project);
    // Without sounds the document goes out in one piece and has no "samples" member at all.
    if (samples.empty()) {
        out.append(dump_document(document));
        return;
    }
    std::vector<SampleEntry> entries;
    entries.reserve(samples.size());
    // A C++17 lambda cannot capture a structured binding by its name, so the writers take &value =
    // value, a reference to the element in the map. No sound is copied on the way to the sink.
    for (const auto& [name, value] : samples) {
        // In the Base64 form the map already holds the text to write, which only needs its quotes;
        // in the other form it holds the bytes, encoded while they are written. The 2 added to the
        // size stands for the quotes.
        if (form == SampleForm::Base64)
            entries.push_back(
                {json_name(name), value.size() + 2, [&value = value](core::TextSink& sink) {
                     core::write_json_string(sink, value);
                     return true;
                 }});
        else
            entries.push_back({json_name(name), core::base64_size(value.size()) + 2,
                               [&value = value](core::TextSink& sink) {
                                   sink.append("\"");
                                   core::write_base64(sink, value);
                                   sink.append("\"");
                                   return true;
                               }});
    }
    // The result is not looked at, as both kinds of writer above return true in any case.
    write_with_samples(out, document, entries);
}

// Unlike the form with a SampleMap, this one can fail halfway. write_sound_file has then put its
// message into error, and after a false the text in the sink is incomplete and must not be used.
bool write_project_json(core::TextSink& out, const Project& project,
                        const CarriedSoundFiles& sounds, std::uint64_t limit, std::string* error) {
    const json document = project_document(project);
    if (sounds.empty()) {
        out.append(dump_document(document));
        return true;
    }
    std::vector<SampleEntry> entries;
    entries.reserve(sounds.size());
    // Only names, paths and sizes are at hand here. A sound is opened when its turn to be written
    // comes, so the sounds are not in memory together. sound.size serves the size estimate alone;
    // the bytes written go by the size found on opening.
    for (const auto& [name, sound] : sounds)
        entries.push_back({json_name(name), core::base64_size(sound.size) + 2,
                           [&, &name = name, &sound = sound](core::TextSink& sink) {
                               return write_sound_file(sink, name, sound, limit, error);
                           }});
    return write_with_samples(out, document, entries);
}

// Holds the whole text in memory, the encoded sounds included, and has no failure to report, since
// the SampleMap form of write_project_json has none.
std::string project_to_json(const Project& project, const SampleMap& samples, SampleForm form) {
    std::string text;
    core::StringSink sink(text);
    write_project_json(sink, project, samples, form);
    return text;
}

// An entry takes a document from its fromVersion to a higher one. A new step also needs the
// current version raised in project_document, migrate_project_json and project_from_json, where it
// is written out as 1.
const std::vector<ProjectMigration>& project_migrations() {
    static const std::vector<ProjectMigration> migrations{{0, &migrate_project_v0_to_v1}};
    return migrations;
}

bool migrate_project_v0_to_v1(json& document, std::string* error) {
    return guarded(error, [&] {
        if (!document.is_object()) return fail_with(error, "the file is not valid JSON");
        // The new name wins. When both are present the old one stays where it is, and since
        // document_known does not list it, it ends up in the extras. A "bpm" that is no number
        // becomes 120.
        if (document.contains("bpm") && !document.contains("tempo_bpm")) {
            const json& bpm = document["bpm"];
            document["tempo_bpm"] = bpm.is_number() ? number_value(bpm, "bpm") : 120.0;
            document.erase("bpm");
        }
        // contains is asked first because operator[] would add a null "tracks" to a document that
        // has none.
        if (json* tracks = document.contains("tracks") ? &document["tracks"] : nullptr;
            tracks && tracks->is_array()) {
            for (json& track : *tracks) {
                if (!track.is_object()) continue;
                auto devices = track.find("devices");
                if (devices == track.end() || !devices->is_array()) continue;
                for (json& device : *devices) {
                    // A device that already has "parameters" is left as it is, so new values are
                    // not replaced by old ones.
                    if (!device.is_object() || !device.contains("knobs") ||
                        device.contains("parameters"))
                        continue;
                    // The values are moved, not copied, and the member they came from is then
                    // erased so that no emptied "knobs" stays in the device.
                    device["parameters"] = std::move(device["knobs"]);
                    device.erase("knobs");
                }
            }
        }
        // migrate_project_json reads this number back to see that the step got further; without it
        // the upgrade would end in an error.
        document["format_version"] = 1;
        return true;
    });
}

bool migrate_project_json(json& document, std::string* error) {
    return guarded(error, [&] {
        // A file without a version counts as 0. Version 0 finds the step for 0, that step sets 1,
        // next is 1 and the upgrade is done. A negative version finds no step and fails.
        std::int32_t version = read_int32(document, "format_version", 0);
        // A newer version is an error here, while project_from_json lets it through with a warning
        // and does not call this function for it.
        if (version > 1)
            return fail_with(error, "this project was saved by a newer version of Vireon (format " +
                                        std::to_string(version) + ")");
        if (version == 1) return true;
        for (;;) {
            const auto& migrations = project_migrations();
            const auto step = std::find_if(
                migrations.begin(), migrations.end(),
                [version](const ProjectMigration& m) { return m.fromVersion == version; });
            if (step == migrations.end())
                return fail_with(error,
                                 "don't know how to upgrade a project file from format version " +
                                     std::to_string(version));
            // Steps work on the document in place, so a failure may leave it partly upgraded and
            // it should not be read further.
            if (!step->step(document, error)) return false;
            // Falls back to the old version when the step left no number, which then counts as no
            // progress. Asking for a strictly larger number also keeps the loop from running
            // forever.
            const std::int32_t next = read_int32(document, "format_version", version);
            if (next <= version)
                return fail_with(error, "internal error: the migration from version " +
                                            std::to_string(version) +
                                            " did not advance the version");
            if (next >= 1) return true;
            version = next;
        }
    });
}

bool project_from_json(std::string_view text, Project& out, std::string* error,
                       std::vector<std::string>* warnings, SampleMap* samples) {
    // Owns the text that the view may point to from here on, so it is declared outside the if and
    // lives through the parsing.
    std::string cut;
    if (cut_long_texts(text, "samples", cut)) text = cut;
    auto parsed = parse_document(text, error);
    if (!parsed) return false;
    json& document = *parsed;
    // out is assigned only at the very end, so a failure on the way leaves the caller's project as
    // it was. samples and warnings are filled as the reading goes on and may have changed by then.
    return guarded(error, [&] {
        if (read_string(document, "format", "") != "vireon-project")
            return fail_with(error, "this is not a Vireon project file");

        const std::int32_t version = read_int32(document, "format_version", 0);
        if (version > 1) {
            if (warnings)
                warnings->push_back("this project was saved by a newer version of Vireon; "
                                    "unknown parts are kept as they are");
        } else if (version < 1) {
            // The upgrade rewrites the document in place, so it has to come before the reading:
            // trackList points into the document, and the extras would otherwise pick up old names
            // such as "bpm".
            std::string migrationError;
            if (!migrate_project_json(document, &migrationError))
                return fail_with(error, "could not read this project file: " + migrationError);
            if (warnings)
                warnings->push_back(
                    "this project was upgraded from an older file format (was version " +
                    std::to_string(version) + ")");
        }

        const json* trackList = array_member(document, "tracks");
        // An empty list of tracks is accepted; a missing one, or a "tracks" that is no list, is
        // not.
        if (!trackList) return fail_with(error, "the project has no list of tracks");

        json extras = extras_from_json(document, document_known());

        // A null samples skips the sounds. Otherwise the old content goes even when the file
        // carries none. The values are kept as the text in the file, not decoded, which is what
        // SampleForm::Base64 expects when they are written again.
        if (samples) {
            samples->clear();
            const json* carried = member(document, "samples");
            if (carried && carried->is_object()) {
                for (auto it = carried->begin(); it != carried->end(); ++it) {
                    // A value that is no text is passed over in silence, while a name that cannot
                    // be used gets a warning.
                    if (!it.value().is_string()) continue;
                    if (!plain_file_name(it.key())) {
                        if (warnings)
                            warnings->push_back("the sound \"" + printable(it.key()) +
                                                "\" was left out: its name is not a plain "
                                                "file name");
                        continue;
                    }
                    samples->emplace(it.key(), it.value().get<std::string>());
                }
            }
        }

        std::vector<Track> tracks;
        tracks.reserve(trackList->size());
        std::set<Uuid> trackIds;
        for (const json& element : *trackList) {
            Track track;
            std::string trackError;
            // One track that cannot be read fails the whole project with the track's own message,
            // so a project is not opened with some of its tracks missing and then saved that way.
            if (!track_from_json(element, track, &trackError)) return fail_with(error, trackError);
            if (!trackIds.insert(track.id).second)
                return fail_with(error, "two tracks in the project share an id");
            tracks.push_back(std::move(track));
        }

        const Uuid id = id_from_json(document, "id");
        std::string name = read_name(document, "name", "Untitled", core::kMaxNameCharacters);
        const double tempoBpm = read_double(document, "tempo_bpm", 120.0);
        const json* loop = member(document, "loop_enabled");
        // Only a JSON true turns the loop on; a number or a text leaves it off.
        const bool loopEnabled = loop && loop->is_boolean() && loop->get<bool>();
        const double loopStart = read_double(document, "loop_start_beats", 0.0);
        const double loopEnd = read_double(document, "loop_end_beats", 16.0);
        const double masterVolume = read_double(document, "master_volume", 1.0);

        std::vector<Device> masterDevices;
        if (const json* devices = array_member(document, "master_devices")) {
            // These ids are compared among the master devices alone, so a device on a track may
            // carry the same one.
            std::set<Uuid> seen;
            for (const json& element : *devices) {
                Device device;
                if (!device_from_json(element, device, error)) return false;
                if (!seen.insert(device.id).second)
                    return fail_with(error, "two devices in the master chain share an id");
                masterDevices.push_back(std::move(device));
            }
        }

        std::vector<TempoEvent> tempoEvents;
        if (const json* events = array_member(document, "tempo_events")) {
            for (const json& event : *events) {
                const json* tick = member(event, "tick");
                const json* bpm = member(event, "bpm");
                // An event without two numbers is skipped and the others keep their order in the
                // file. When the list is absent, as project_document leaves it for the default
                // tempo, the vector passed to the constructor is empty.
                if (!tick || !bpm || !tick->is_number() || !bpm->is_number()) continue;
                tempoEvents.push_back(
                    TempoEvent{int64_value(*tick, "tick"), number_value(*bpm, "bpm")});
            }
        }

        std::vector<TimeSignatureEvent> signatureEvents;
        if (const json* events = array_member(document, "time_signature_events")) {
            for (const json& event : *events) {
                const json* tick = member(event, "tick");
                const json* numerator = member(event, "numerator");
                const json* denominator = member(event, "denominator");
                // All three members must be numbers; otherwise the event is dropped and the
                // project still loads.
                if (!tick || !numerator || !denominator || !tick->is_number() ||
                    !numerator->is_number() || !denominator->is_number())
                    continue;
                signatureEvents.push_back(TimeSignatureEvent{
                    int64_value(*tick, "tick"), int32_value(*numerator, "numerator"),
                    int32_value(*denominator, "denominator")});
            }
        }

        const double playhead = read_double(document, "editor_playhead_beats", 0.0);
        const double viewStart = read_double(document, "timeline_view_start_beats", 0.0);
        const double scroll = read_double(document, "session_view_scroll", 0.0);
        const std::int32_t activeView = read_int32(document, "active_view", 0);

        // The arguments go by position, and neighbours such as playhead, viewStart and scroll are
        // all doubles, so two of them swapped would still compile. The moved locals are empty or
        // unspecified afterwards and are not used again.
        out = Project(id, std::move(name), tempoBpm, std::move(tracks), std::move(extras),
                      loopEnabled, loopStart, loopEnd, masterVolume, std::move(masterDevices),
                      std::move(tempoEvents), std::move(signatureEvents), playhead, viewStart,
                      scroll, activeView);
        return true;
    });
}

} // namespace vireon::model
