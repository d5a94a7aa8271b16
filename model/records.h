#pragma once

#include "model/edit_key.h"
#include "model/ids.h"
#include "model/json_value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::model {

// Every record owns what it holds by value, copies deeply and compares all of
// its fields (doubles with ==, so a NaN never compares equal).

struct Note {
    Uuid id;
    std::int32_t pitch = 60;
    std::int32_t velocity = 100;
    double startBeats = 0.0;
    double lengthBeats = 1.0;
    double probability = 1.0;
    JsonValue extras;

    friend bool operator==(const Note&, const Note&) = default;
};

struct ControlEvent {
    Uuid id;
    std::int32_t controller = -1; // -1 is pitch bend (-1..1); others run 0..1
    double beat = 0.0;
    double value = 0.0;
    JsonValue extras;

    friend bool operator==(const ControlEvent&, const ControlEvent&) = default;
};

struct Clip {
    Uuid id;
    std::string name;
    double startBeats = 0.0;
    double lengthBeats = 4.0;
    std::string audioSource;
    double audioOffsetSeconds = 0.0;
    bool warp = false;
    double swing = 0.0;
    std::vector<Note> notes;
    std::vector<ControlEvent> controls;
    JsonValue extras;

    friend bool operator==(const Clip&, const Clip&) = default;
};

using ParameterMap = std::map<std::string, double>;

struct Device {
    Uuid id;
    std::string typeId;
    std::string name;
    ParameterMap parameters;
    bool enabled = true;
    JsonValue extras; // "sidechain": the keying track's id as text

    friend bool operator==(const Device&, const Device&) = default;
};

struct NoteEffect {
    Uuid id;
    std::string typeId;
    std::string name;
    ParameterMap parameters;
    bool enabled = true;
    JsonValue extras;

    friend bool operator==(const NoteEffect&, const NoteEffect&) = default;
};

struct Send {
    Uuid target;
    double level = 0.0;
    bool pre = false;
    double pan = 0.0;

    friend bool operator==(const Send&, const Send&) = default;
};

struct MacroTarget {
    Uuid deviceId;
    std::string parameter;
    double low = 0.0;
    double high = 1.0;
    JsonValue extras;

    friend bool operator==(const MacroTarget&, const MacroTarget&) = default;
};

struct Macro {
    Uuid id;
    std::string name;
    double value = 0.0;
    std::vector<MacroTarget> targets;
    JsonValue extras;

    friend bool operator==(const Macro&, const Macro&) = default;
};

enum class AutomationTargetKind : std::int32_t {
    Device = 0,
    Instrument = 1,
    TrackVolume = 2,
    TrackPan = 3,
};

// "instrument", "track_volume", "track_pan"; any other text gives Device.
AutomationTargetKind parse_automation_target(const std::string& text);
// "device", "instrument", "track_volume", "track_pan"; unknown values give "device".
const char* automation_target_name(AutomationTargetKind kind);

enum class TrackKind : std::int32_t {
    Midi = 0,   // plays notes through its instrument
    Audio = 1,  // plays audio clips
    Group = 2,  // a bus that other tracks are routed into
    Return = 3, // a bus fed by sends
};

// "midi", "audio", "group" or "return": the text files, QML and the Control
// API carry. Values outside the enum give "midi".
const char* track_kind_name(TrackKind kind);
// The kind a name stands for, exactly as written; nothing for any other text.
std::optional<TrackKind> parse_track_kind(std::string_view name);

struct AutomationPoint {
    double beat = 0.0;
    double value = 0.0;
    JsonValue extras;

    friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

struct AutomationLane {
    AutomationTargetKind kind = AutomationTargetKind::Device;
    Uuid deviceId;
    std::string key;
    std::vector<AutomationPoint> points; // ascending beat
    JsonValue extras;

    // Compares all three parts of the target, whatever the kind.
    bool matches(AutomationTargetKind otherKind, const Uuid& otherDeviceId,
                 const std::string& otherKey) const {
        return kind == otherKind && deviceId == otherDeviceId && key == otherKey;
    }

    friend bool operator==(const AutomationLane&, const AutomationLane&) = default;
};

struct Track {
    Uuid id;
    std::string name;
    std::vector<Clip> clips;
    std::vector<Device> devices;
    std::string instrumentPatch;
    JsonValue instrumentConfig;
    bool muted = false;
    bool solo = false;
    double volume = 1.0;
    double pan = 0.0;
    TrackKind kind = TrackKind::Midi;
    Uuid groupId; // nil: routed to the master
    std::vector<Send> sends;
    std::vector<NoteEffect> noteEffects;
    std::vector<Macro> macros;
    std::vector<AutomationLane> automation;
    JsonValue extras;

    friend bool operator==(const Track&, const Track&) = default;
};

struct TempoEvent {
    std::int64_t tick = 0;
    double bpm = 120.0;

    friend bool operator==(const TempoEvent&, const TempoEvent&) = default;
};

struct TimeSignatureEvent {
    std::int64_t tick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;

    friend bool operator==(const TimeSignatureEvent&, const TimeSignatureEvent&) = default;
};

// The sidechain source stored in a device's extras ("sidechain"), or "".
std::string sidechain_source(const Device& device);
// Stores (non-empty) or removes (empty) the sidechain source. Extras that are
// not a JSON object are replaced by an empty object first.
void set_sidechain_source(Device& device, const std::string& trackId);

// The document. Fields are read directly; they change only through the edit
// primitives below, which take the history's EditKey. Every primitive checks
// its ids and indexes before its first change and throws
// std::invalid_argument ("no track with that id", ...) or std::out_of_range
// ("index out of range") with the project untouched.
class Project {
public:
    Uuid id;
    std::string name = "Untitled";
    double tempoBpm = 120.0; // always the bpm of tempoEvents.front()
    std::vector<TempoEvent> tempoEvents{TempoEvent{0, 120.0}};
    std::vector<TimeSignatureEvent> timeSignatureEvents{TimeSignatureEvent{0, 4, 4}};
    bool loopEnabled = false;
    double loopStartBeats = 0.0;
    double loopEndBeats = 16.0;
    double editorPlayheadBeats = 0.0;
    double timelineViewStartBeats = 0.0;
    double sessionViewScroll = 0.0;
    std::int32_t activeView = 0; // 0 timeline, 1 session, 2 mixer, 3 node view
    std::vector<Device> masterDevices;
    double masterVolume = 1.0;
    std::vector<Track> tracks;
    JsonValue extras;

    // A new document with a fresh id.
    Project();
    // The member-wise form used by readers. A non-object `extras` gives an
    // empty object; a non-empty tempo list sets tempoBpm from its first event.
    Project(Uuid id, std::string name, double tempoBpm, std::vector<Track> tracks,
            nlohmann::json extras, bool loopEnabled, double loopStartBeats, double loopEndBeats,
            double masterVolume, std::vector<Device> masterDevices,
            std::vector<TempoEvent> tempoEvents,
            std::vector<TimeSignatureEvent> timeSignatureEvents, double editorPlayheadBeats,
            double timelineViewStartBeats, double sessionViewScroll, std::int32_t activeView);

    friend bool operator==(const Project&, const Project&) = default;

    // Tracks.
    void insertTrack(EditKey, std::size_t index, Track track);
    Track removeTrack(EditKey, std::size_t index);
    void renameTrack(EditKey, const Uuid& trackId, std::string name);
    void setTrackMuted(EditKey, const Uuid& trackId, bool muted);
    void setTrackSolo(EditKey, const Uuid& trackId, bool solo);
    void setTrackVolume(EditKey, const Uuid& trackId, double volume);
    void setTrackPan(EditKey, const Uuid& trackId, double pan);
    void setTrackGroup(EditKey, const Uuid& trackId, const Uuid& groupId);
    void setTrackInstrument(EditKey, const Uuid& trackId, std::string patch);
    void setTrackInstrumentConfig(EditKey, const Uuid& trackId, JsonValue config);

    // Sends, addressed by the first send of the track to targetId.
    void setTrackSend(EditKey, const Uuid& trackId, const Uuid& targetId, double level);
    void setTrackSendPan(EditKey, const Uuid& trackId, const Uuid& targetId, double pan);
    void setTrackSendPre(EditKey, const Uuid& trackId, const Uuid& targetId, bool pre);
    void removeTrackSend(EditKey, const Uuid& trackId, const Uuid& targetId);
    // Replaces the track's whole send list (undo of the send commands).
    void setTrackSends(EditKey, const Uuid& trackId, std::vector<Send> sends);

    // Clips and notes.
    void insertClip(EditKey, const Uuid& trackId, std::size_t index, Clip clip);
    Clip removeClip(EditKey, const Uuid& trackId, std::size_t index);
    void insertNote(EditKey, const Uuid& trackId, const Uuid& clipId, std::size_t index, Note note);
    Note removeNote(EditKey, const Uuid& trackId, const Uuid& clipId, std::size_t index);

    // Track devices and note effects.
    void insertDevice(EditKey, const Uuid& trackId, std::size_t index, Device device);
    Device removeDevice(EditKey, const Uuid& trackId, std::size_t index);
    void setDeviceParameter(EditKey, const Uuid& trackId, const Uuid& deviceId,
                            const std::string& key, double value);
    std::size_t eraseDeviceParameter(EditKey, const Uuid& trackId, const Uuid& deviceId,
                                     const std::string& key);
    void insertNoteEffect(EditKey, const Uuid& trackId, std::size_t index, NoteEffect effect);
    NoteEffect removeNoteEffect(EditKey, const Uuid& trackId, std::size_t index);
    void setNoteEffectParameter(EditKey, const Uuid& trackId, const Uuid& effectId,
                                const std::string& key, double value);
    std::size_t eraseNoteEffectParameter(EditKey, const Uuid& trackId, const Uuid& effectId,
                                         const std::string& key);

    // Master chain. The primitives that find a device by id do nothing when
    // there is none.
    void insertMasterDevice(EditKey, std::size_t index, Device device);
    Device removeMasterDevice(EditKey, std::size_t index);
    void moveMasterDevice(EditKey, std::size_t from, std::size_t to);
    void setMasterDeviceEnabled(EditKey, const Uuid& deviceId, bool enabled);
    void setMasterDeviceParameter(EditKey, const Uuid& deviceId, const std::string& key,
                                  double value);
    void eraseMasterDeviceParameter(EditKey, const Uuid& deviceId, const std::string& key);

    // Project settings.
    void setName(EditKey, std::string name);
    void setMasterVolume(EditKey, double volume);
    void setLoop(EditKey, bool enabled, double startBeats, double endBeats);
    void setEditorState(EditKey, double playheadBeats, double viewStartBeats, double sessionScroll,
                        std::int32_t activeView);
    void setTempo(EditKey, double bpm);
    void setTempoTrack(EditKey, std::vector<TempoEvent> tempo,
                       std::vector<TimeSignatureEvent> signatures);

    // Automation lanes of a track.
    void setAutomation(EditKey, const Uuid& trackId, AutomationTargetKind kind,
                       const Uuid& deviceId, const std::string& key,
                       std::vector<AutomationPoint> points);
    void setAutomationPoint(EditKey, const Uuid& trackId, AutomationTargetKind kind,
                            const Uuid& deviceId, const std::string& key, double beat,
                            double value);
    void eraseAutomationPoint(EditKey, const Uuid& trackId, AutomationTargetKind kind,
                              const Uuid& deviceId, const std::string& key, double beat);
    std::size_t removeDeviceAutomation(EditKey, const Uuid& trackId, const Uuid& deviceId);
    // Whole-lane insert and remove by position, so that undo can put lanes
    // back where they were with their kept members.
    void insertAutomationLane(EditKey, const Uuid& trackId, std::size_t index, AutomationLane lane);
    AutomationLane removeAutomationLane(EditKey, const Uuid& trackId, std::size_t index);

private:
    Track& trackById(const Uuid& trackId);
    AutomationLane* findAutomationLane(Track& track, AutomationTargetKind kind,
                                       const Uuid& deviceId, const std::string& key);
};

} // namespace vireon::model
