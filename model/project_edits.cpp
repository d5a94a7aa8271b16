// The edit primitives of Project. Every check precedes the first change, so a
// primitive that throws leaves the project as it was.
#include "core/text_cap.h"
#include "model/records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace vireon::model {

namespace {

template <class Record>
void check_insert(const std::vector<Record>& list, std::size_t index) {
    // An index equal to the size is allowed and appends: a list of 3 takes 0 to 3.
    if (index > list.size()) throw std::out_of_range("index out of range");
}

template <class Record>
void check_remove(const std::vector<Record>& list, std::size_t index) {
    // Stricter than for inserting: a list of 3 gives up 0 to 2, and an empty list refuses every
    // index.
    if (index >= list.size()) throw std::out_of_range("index out of range");
}

// Records from the index on move up by one place, so pointers and references into the list must
// not be used after this call.
template <class Record>
void insert_at(std::vector<Record>& list, std::size_t index, Record record) {
    check_insert(list, index);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

template <class Record>
Record remove_at(std::vector<Record>& list, std::size_t index) {
    check_remove(list, index);
    // Moved out before the erase closes the gap, so the caller gets the whole record and can put
    // it back later at the same index.
    Record record = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return record;
}

// Searches in list order and returns the first match, or null. The pointer goes into the vector,
// so it holds only until the next insertion or removal there.
template <class Record>
Record* find_by_id(std::vector<Record>& list, const Uuid& id) {
    for (auto& record : list)
        if (record.id == id) return &record;
    return nullptr;
}

// For edits that need an existing clip: an unknown id throws here, before anything has changed.
// The reference goes stale when the track's clip list changes.
Clip& clip_by_id(Track& track, const Uuid& clipId) {
    if (auto* clip = find_by_id(track.clips, clipId)) return *clip;
    throw std::invalid_argument("no clip with that id");
}

Device& device_by_id(Track& track, const Uuid& deviceId) {
    if (auto* device = find_by_id(track.devices, deviceId)) return *device;
    throw std::invalid_argument("no device with that id");
}

NoteEffect& note_effect_by_id(Track& track, const Uuid& effectId) {
    if (auto* effect = find_by_id(track.noteEffects, effectId)) return *effect;
    throw std::invalid_argument("no note effect with that id");
}

// A send is identified by the track it feeds, not by an id of its own. Null means that the track
// has no send to that target.
Send* find_send(Track& track, const Uuid& targetId) {
    for (auto& send : track.sends)
        if (send.target == targetId) return &send;
    return nullptr;
}

void erase_sends(Track& track, const Uuid& targetId) {
    // Removes every send to the target, not just the first one that find_send would return;
    // without a match nothing happens.
    std::erase_if(track.sends, [&](const Send& send) { return send.target == targetId; });
}

void sort_points(std::vector<AutomationPoint>& points) {
    // The sort is stable, so points on the same beat keep the order they were given in. Two points
    // at beat 4 with values 0.2 and 0.8 stay in that order.
    std::stable_sort(
        points.begin(), points.end(),
        [](const AutomationPoint& a, const AutomationPoint& b) { return a.beat < b.beat; });
}

void erase_matching_lanes(Track& track, AutomationTargetKind kind, const Uuid& deviceId,
                          const std::string& key) {
    // A lane is identified by kind, device and key together; all lanes that match are dropped, so
    // a later findAutomationLane with the same three returns null.
    std::erase_if(track.automation,
                  [&](const AutomationLane& lane) { return lane.matches(kind, deviceId, key); });
}

} // namespace

// The common entry of the track edits: an unknown id throws before the calling primitive has
// changed anything.
Track& Project::trackById(const Uuid& trackId) {
    if (auto* track = find_by_id(tracks, trackId)) return *track;
    throw std::invalid_argument("no track with that id");
}

// Unlike trackById this returns null when nothing matches, because a missing lane is a normal case
// that setAutomation answers by making one.
AutomationLane* Project::findAutomationLane(Track& track, AutomationTargetKind kind,
                                            const Uuid& deviceId, const std::string& key) {
    for (auto& lane : track.automation)
        if (lane.matches(kind, deviceId, key)) return &lane;
    return nullptr;
}

// Tracks.

void Project::insertTrack(EditKey, std::size_t index, Track track) {
    insert_at(tracks, index, std::move(track));
}

Track Project::removeTrack(EditKey, std::size_t index) {
    return remove_at(tracks, index);
}

void Project::renameTrack(EditKey, const Uuid& trackId, std::string newName) {
    // The name passes through core::capped_text first, so the stored text need not equal the
    // argument.
    trackById(trackId).name = core::capped_text(std::move(newName));
}

void Project::setTrackMuted(EditKey, const Uuid& trackId, bool muted) {
    trackById(trackId).muted = muted;
}

void Project::setTrackSolo(EditKey, const Uuid& trackId, bool solo) {
    trackById(trackId).solo = solo;
}

void Project::setTrackVolume(EditKey, const Uuid& trackId, double volume) {
    trackById(trackId).volume = volume;
}

void Project::setTrackPan(EditKey, const Uuid& trackId, double pan) {
    trackById(trackId).pan = pan;
}

void Project::setTrackGroup(EditKey, const Uuid& trackId, const Uuid& groupId) {
    trackById(trackId).groupId = groupId;
}

void Project::setTrackInstrument(EditKey, const Uuid& trackId, std::string patch) {
    trackById(trackId).instrumentPatch = std::move(patch);
}

void Project::setTrackInstrumentConfig(EditKey, const Uuid& trackId, JsonValue config) {
    trackById(trackId).instrumentConfig = std::move(config);
}

// Sends.

void Project::setTrackSend(EditKey, const Uuid& trackId, const Uuid& targetId, double level) {
    Track& track = trackById(trackId);
    if (Send* send = find_send(track, targetId)) {
        // A level above zero updates the send and keeps its pan and pre flag. Zero or less removes
        // it together with those settings, so setting 0.5, then 0, then 0.5 again ends with pan 0
        // and pre off.
        if (level > 0.0) {
            send->level = level;
        } else {
            erase_sends(track, targetId);
        }
    } else if (level > 0.0) {
        track.sends.push_back(Send{targetId, level, false, 0.0});
    }
}

void Project::setTrackSendPan(EditKey, const Uuid& trackId, const Uuid& targetId, double pan) {
    Track& track = trackById(trackId);
    if (Send* send = find_send(track, targetId)) {
        send->pan = pan;
    } else {
        // A missing send is created at level 0 just to hold the pan. A later setTrackSend with 0.5
        // finds it and raises the level without losing the pan.
        track.sends.push_back(Send{targetId, 0.0, false, pan});
    }
}

void Project::setTrackSendPre(EditKey, const Uuid& trackId, const Uuid& targetId, bool pre) {
    Track& track = trackById(trackId);
    if (Send* send = find_send(track, targetId)) {
        send->pre = pre;
    } else {
        // As with the pan, the flag is kept in a silent send until a level is set.
        track.sends.push_back(Send{targetId, 0.0, pre, 0.0});
    }
}

void Project::removeTrackSend(EditKey, const Uuid& trackId, const Uuid& targetId) {
    erase_sends(trackById(trackId), targetId);
}

void Project::setTrackSends(EditKey, const Uuid& trackId, std::vector<Send> sends) {
    // Replaces the whole list as given, including sends at level 0, which setTrackSend would have
    // removed. This can restore a list exactly, order included.
    trackById(trackId).sends = std::move(sends);
}

// Clips and notes.

void Project::insertClip(EditKey, const Uuid& trackId, std::size_t index, Clip clip) {
    insert_at(trackById(trackId).clips, index, std::move(clip));
}

Clip Project::removeClip(EditKey, const Uuid& trackId, std::size_t index) {
    return remove_at(trackById(trackId).clips, index);
}

void Project::insertNote(EditKey, const Uuid& trackId, const Uuid& clipId, std::size_t index,
                         Note note) {
    // The index is a place in the clip's list, not a time; the note stays where it is put, as no
    // sorting follows.
    insert_at(clip_by_id(trackById(trackId), clipId).notes, index, std::move(note));
}

Note Project::removeNote(EditKey, const Uuid& trackId, const Uuid& clipId, std::size_t index) {
    return remove_at(clip_by_id(trackById(trackId), clipId).notes, index);
}

// Track devices and note effects.

void Project::insertDevice(EditKey, const Uuid& trackId, std::size_t index, Device device) {
    insert_at(trackById(trackId).devices, index, std::move(device));
}

Device Project::removeDevice(EditKey, const Uuid& trackId, std::size_t index) {
    return remove_at(trackById(trackId).devices, index);
}

void Project::setDeviceParameter(EditKey, const Uuid& trackId, const Uuid& deviceId,
                                 const std::string& key, double value) {
    // Adds the key when the device does not have it yet, so undoing a first write means erasing
    // the key, not writing some default.
    device_by_id(trackById(trackId), deviceId).parameters[key] = value;
}

std::size_t Project::eraseDeviceParameter(EditKey, const Uuid& trackId, const Uuid& deviceId,
                                          const std::string& key) {
    // Passes on the number of entries erased, so a caller can tell a removed parameter from one
    // that was not set. An unknown track or device still throws.
    return device_by_id(trackById(trackId), deviceId).parameters.erase(key);
}

void Project::insertNoteEffect(EditKey, const Uuid& trackId, std::size_t index, NoteEffect effect) {
    insert_at(trackById(trackId).noteEffects, index, std::move(effect));
}

NoteEffect Project::removeNoteEffect(EditKey, const Uuid& trackId, std::size_t index) {
    return remove_at(trackById(trackId).noteEffects, index);
}

void Project::setNoteEffectParameter(EditKey, const Uuid& trackId, const Uuid& effectId,
                                     const std::string& key, double value) {
    // Same rule as for devices: the effect must exist, the key need not.
    note_effect_by_id(trackById(trackId), effectId).parameters[key] = value;
}

std::size_t Project::eraseNoteEffectParameter(EditKey, const Uuid& trackId, const Uuid& effectId,
                                              const std::string& key) {
    return note_effect_by_id(trackById(trackId), effectId).parameters.erase(key);
}

// Master chain.

void Project::insertMasterDevice(EditKey, std::size_t index, Device device) {
    insert_at(masterDevices, index, std::move(device));
}

Device Project::removeMasterDevice(EditKey, std::size_t index) {
    return remove_at(masterDevices, index);
}

void Project::moveMasterDevice(EditKey, std::size_t from, std::size_t to) {
    // Bad or equal indexes are ignored here, whereas inserting and removing throw. Both are tested
    // against the full size before the removal, so the insertion below cannot fail its range check
    // after the device has been taken out.
    if (from >= masterDevices.size() || to >= masterDevices.size() || from == to) return;
    Device device = remove_at(masterDevices, from);
    // The target is the place in the finished list. Moving from 0 to 2 in A, B, C leaves B, C
    // after the removal, and inserting at 2 gives B, C, A.
    insert_at(masterDevices, to, std::move(device));
}

void Project::setMasterDeviceEnabled(EditKey, const Uuid& deviceId, bool enabled) {
    // The master setters skip an unknown id silently, while their track counterparts throw. A
    // caller that must know whether the device exists has to look it up itself.
    if (Device* device = find_by_id(masterDevices, deviceId)) device->enabled = enabled;
}

void Project::setMasterDeviceParameter(EditKey, const Uuid& deviceId, const std::string& key,
                                       double value) {
    if (Device* device = find_by_id(masterDevices, deviceId)) device->parameters[key] = value;
}

void Project::eraseMasterDeviceParameter(EditKey, const Uuid& deviceId, const std::string& key) {
    if (Device* device = find_by_id(masterDevices, deviceId)) device->parameters.erase(key);
}

// Project settings.

void Project::setName(EditKey, std::string newName) {
    name = core::capped_text(std::move(newName));
}

void Project::setMasterVolume(EditKey, double volume) {
    masterVolume = volume;
}

void Project::setLoop(EditKey, bool enabled, double startBeats, double endBeats) {
    loopEnabled = enabled;
    loopStartBeats = startBeats;
    loopEndBeats = endBeats;
}

void Project::setEditorState(EditKey, double playheadBeats, double viewStartBeats,
                             double sessionScroll, std::int32_t view) {
    editorPlayheadBeats = playheadBeats;
    timelineViewStartBeats = viewStartBeats;
    sessionViewScroll = sessionScroll;
    activeView = view;
}

void Project::setTempo(EditKey, double bpm) {
    tempoBpm = bpm;
    // tempoBpm repeats the tempo of the first event, so both are written together. The list must
    // not be empty, which setTempoTrack ensures. Later events stay: with 120 then 90, setting 100
    // gives 100 then 90.
    tempoEvents.front().bpm = bpm;
}

void Project::setTempoTrack(EditKey, std::vector<TempoEvent> tempo,
                            std::vector<TimeSignatureEvent> signatures) {
    // An empty list is filled with one event at 0 carrying the current tempo, so this must read
    // tempoBpm before the last line replaces it. Both arguments are completed before the project
    // is touched.
    if (tempo.empty()) tempo.push_back(TempoEvent{0, tempoBpm});
    if (signatures.empty()) signatures.push_back(TimeSignatureEvent{0, 4, 4});
    tempoEvents = std::move(tempo);
    timeSignatureEvents = std::move(signatures);
    // Restores the match with the first event. The list is not sorted here, so the event given
    // first decides the value.
    tempoBpm = tempoEvents.front().bpm;
}

// Automation.

void Project::setAutomation(EditKey, const Uuid& trackId, AutomationTargetKind kind,
                            const Uuid& deviceId, const std::string& key,
                            std::vector<AutomationPoint> points) {
    Track& track = trackById(trackId);
    // Called for its throw alone: a device lane needs a device on this track, even when the points
    // are empty and the lane is to go.
    if (kind == AutomationTargetKind::Device) device_by_id(track, deviceId);
    sort_points(points);
    if (AutomationLane* lane = findAutomationLane(track, kind, deviceId, key)) {
        if (!points.empty()) {
            // Only the points are replaced; the lane keeps its place in the list and its other
            // members.
            lane->points = std::move(points);
        } else {
            // An empty point list means no lane, so the lane itself goes. The lane pointer must
            // not be used after this.
            erase_matching_lanes(track, kind, deviceId, key);
        }
    } else if (!points.empty()) {
        track.automation.push_back(AutomationLane{kind, deviceId, key, std::move(points), {}});
    }
}

void Project::setAutomationPoint(EditKey key_, const Uuid& trackId, AutomationTargetKind kind,
                                 const Uuid& deviceId, const std::string& key, double beat,
                                 double value) {
    Track& track = trackById(trackId);
    if (kind == AutomationTargetKind::Device) device_by_id(track, deviceId);
    AutomationLane* lane = findAutomationLane(track, kind, deviceId, key);
    if (!lane) {
        // Delegates so that a new lane is made in one place. One point is passed, so the list is
        // not empty and a lane does result.
        setAutomation(key_, trackId, kind, deviceId, key, {AutomationPoint{beat, value, {}}});
        return;
    }
    for (auto& point : lane->points) {
        // Beats are compared exactly: 0.1 + 0.2 and 0.3 differ as doubles and give two points. On
        // a match the value alone changes, so the point keeps its place and other members.
        if (point.beat == beat) {
            point.value = value;
            return;
        }
    }
    lane->points.push_back(AutomationPoint{beat, value, {}});
    // Restores beat order after the append: points at 0 and 4 with a new one at 2 go from 0, 4, 2
    // to 0, 2, 4.
    sort_points(lane->points);
}

void Project::eraseAutomationPoint(EditKey, const Uuid& trackId, AutomationTargetKind kind,
                                   const Uuid& deviceId, const std::string& key, double beat) {
    Track& track = trackById(trackId);
    AutomationLane* lane = findAutomationLane(track, kind, deviceId, key);
    // Erasing from a lane that does not exist does nothing, and the device is not checked, so this
    // also works once the device is gone. The track must still exist.
    if (!lane) return;
    std::erase_if(lane->points,
                  [beat](const AutomationPoint& point) { return point.beat == beat; });
    // Taking the last point takes the lane with it, in line with setAutomation.
    if (lane->points.empty()) erase_matching_lanes(track, kind, deviceId, key);
}

std::size_t Project::removeDeviceAutomation(EditKey, const Uuid& trackId, const Uuid& deviceId) {
    // Returns how many lanes went. Lanes of other kinds stay, even if they carry the same device
    // id.
    return std::erase_if(trackById(trackId).automation, [&](const AutomationLane& lane) {
        return lane.kind == AutomationTargetKind::Device && lane.deviceId == deviceId;
    });
}

void Project::insertAutomationLane(EditKey, const Uuid& trackId, std::size_t index,
                                   AutomationLane lane) {
    // Puts a whole lane back at a given place, with its points in the order they have. Neither the
    // device nor an existing lane with the same target is checked, and findAutomationLane returns
    // the first match.
    insert_at(trackById(trackId).automation, index, std::move(lane));
}

AutomationLane Project::removeAutomationLane(EditKey, const Uuid& trackId, std::size_t index) {
    // Returns the complete lane, so inserting it again at the same index restores the list.
    return remove_at(trackById(trackId).automation, index);
}

} // namespace vireon::model
