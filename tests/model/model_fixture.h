/*
 * A test's callable travels inside a ProbeCommand into a short-lived History, which calls it with
 * the key the edit primitives require; whatever it throws reaches the test. The project is put
 * together from plain records that are copied into their parents, so each record must be finished
 * before it is added. Ids are random on every call, which is why tests find records through the
 * Ids struct or by position.
 */
#pragma once

// Shared fixtures of the model tests: a small but complete project, and a way
// to run an edit primitive through a history (the only holder of EditKey).

#include "model/command.h"
#include "model/history.h"
#include "model/records.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace vireon::model::testing {

// A command that runs a function with the history's key; reverts nothing.
class ProbeCommand final : public Command {
public:
    using Body = std::function<void(Project&, EditKey)>;
    explicit ProbeCommand(Body body) : body_(std::move(body)) {}
    // The body gets the very project the history edits, along with the key for this call.
    void apply(Project& project, EditKey key) override { body_(project, key); }
    // Undoing a probe would change nothing, so it suits edits that a test doesn't mean to take
    // back.
    void revert(Project&, EditKey) override {}
    std::string label() const override { return "probe"; }

private:
    Body body_;
};

// The history is gone when this returns, and the step with it. The body runs before that, so it
// may capture the caller's locals by reference and pass results out through them.
inline void edit(Project& project, ProbeCommand::Body body) {
    History history(project, 0);
    history.execute(std::make_unique<ProbeCommand>(std::move(body)));
}

// Filled in by make_project. Records without a field here, such as track1's device or clip1's
// note, have to be reached by position.
struct Ids {
    Uuid track0, track1, returnTrack;
    Uuid clip0, clip1, otherTrackClip;
    Uuid note0, note1, note2;
    Uuid device0, device1, device2;
    Uuid effect0, effect1;
    Uuid master0, master1, master2;
};

inline Note make_note(int pitch, double start) {
    Note note;
    note.id = generate_uuid();
    note.pitch = pitch;
    note.startBeats = start;
    return note;
}

// Every device starts with the parameters "mix" and "time", the keys that the automation lanes and
// the macro below refer to.
inline Device make_device(const std::string& type) {
    Device device;
    device.id = generate_uuid();
    device.typeId = type;
    device.name = type;
    device.parameters = {{"mix", 0.5}, {"time", 0.25}};
    return device;
}

// Two MIDI tracks and a return track, with clips, notes, devices, note
// effects, sends, automation (with kept members) and a master chain.
inline Project make_project(Ids& ids) {
    Project project;
    // Extras at several levels carry made-up members, so a copy or an edit that loses them makes
    // projects compare unequal.
    project.extras = nlohmann::json{{"x-doc", 1}};

    Track track0;
    track0.id = ids.track0 = generate_uuid();
    track0.name = "Lead";
    track0.extras = nlohmann::json{{"x-color", "teal"}};
    track0.instrumentConfig = nlohmann::json{{"voices", 8}};
    Clip clip0;
    clip0.id = ids.clip0 = generate_uuid();
    clip0.name = "A";
    clip0.extras = nlohmann::json{{"x-clip", true}};
    Note n0 = make_note(60, 0.0), n1 = make_note(64, 1.0), n2 = make_note(67, 2.0);
    // Must come before the notes are copied into the clip; a later change to n1 would not reach
    // the project.
    n1.extras = nlohmann::json{{"x-note", "kept"}};
    ids.note0 = n0.id;
    ids.note1 = n1.id;
    ids.note2 = n2.id;
    clip0.notes = {n0, n1, n2};
    ControlEvent control;
    control.id = generate_uuid();
    control.value = 0.3;
    clip0.controls.push_back(control);
    Clip clip1;
    clip1.id = ids.clip1 = generate_uuid();
    clip1.name = "B";
    clip1.startBeats = 4.0;
    clip1.notes = {make_note(48, 0.5)};
    track0.clips = {clip0, clip1};
    Device d0 = make_device("vireon.delay"), d1 = make_device("vireon.reverb"),
           d2 = make_device("vireon.eq");
    d1.extras = nlohmann::json{{"x-dev", 2}};
    ids.device0 = d0.id;
    ids.device1 = d1.id;
    ids.device2 = d2.id;
    track0.devices = {d0, d1, d2};
    NoteEffect e0, e1;
    e0.id = ids.effect0 = generate_uuid();
    e0.typeId = "vireon.note.arp";
    e0.parameters = {{"rate", 4.0}};
    e1.id = ids.effect1 = generate_uuid();
    e1.typeId = "vireon.note.chord";
    e1.extras = nlohmann::json{{"x-fx", 1}};
    track0.noteEffects = {e0, e1};
    Macro macro;
    macro.id = generate_uuid();
    // The macro and two of the lanes below point at d0 by id, so the device has to be made first.
    macro.targets.push_back(MacroTarget{d0.id, "mix", 0.0, 1.0, {}});
    track0.macros.push_back(macro);
    // The order matters to tests that use positions: the volume lane comes first, then two lanes
    // for d0. Removing d0's automation therefore takes two lanes and leaves one.
    track0.automation.push_back(AutomationLane{AutomationTargetKind::TrackVolume,
                                               Uuid{},
                                               "track_volume",
                                               {{0.0, 0.5, {}}, {4.0, 1.0, {}}},
                                               nlohmann::json{{"x-lane", 1}}});
    track0.automation.push_back(AutomationLane{AutomationTargetKind::Device,
                                               d0.id,
                                               "mix",
                                               {{1.0, 0.2, nlohmann::json{{"x-pt", 1}}}},
                                               nlohmann::json{{"x-lane", 2}}});
    track0.automation.push_back(AutomationLane{
        AutomationTargetKind::Device, d0.id, "time", {{2.0, 0.7, {}}, {3.0, 0.1, {}}}, {}});

    Track track1;
    track1.id = ids.track1 = generate_uuid();
    track1.name = "Bass";
    Clip other;
    other.id = ids.otherTrackClip = generate_uuid();
    other.notes = {make_note(36, 0.0)};
    track1.clips = {other};
    track1.devices = {make_device("vireon.chorus")};

    Track ret;
    ret.id = ids.returnTrack = generate_uuid();
    ret.kind = TrackKind::Return;
    ret.name = "Verb";
    // The sends wait until here because they need the return track's id. Both tracks are still
    // locals and are copied into the project just below.
    track0.sends.push_back(Send{ret.id, 0.3, true, -0.5});
    track1.sends.push_back(Send{ret.id, 0.6, false, 0.0});

    project.tracks = {track0, track1, ret};

    Device m0 = make_device("vireon.compressor"), m1 = make_device("vireon.limiter"),
           m2 = make_device("vireon.eq");
    // This member holds track1's id as text, so that track must already have its id.
    m1.extras = nlohmann::json{{"sidechain", to_string(track1.id)}, {"x-m", 1}};
    ids.master0 = m0.id;
    ids.master1 = m1.id;
    ids.master2 = m2.id;
    project.masterDevices = {m0, m1, m2};
    return project;
}

} // namespace vireon::model::testing
