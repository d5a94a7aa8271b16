/*
 * Calls the edit primitives of Project directly, with edit() supplying the key and no real command
 * in between. A table of refused calls comes first, each run on a new project that must come out
 * unchanged. The later tests make accepted edits in sequence on one project, so each step builds
 * on the state left by the one before. They hold references into the project's tracks, which stay
 * valid because none of those edits adds or removes a track.
 */
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace vireon::model {
namespace {

using testing::edit;
using testing::Ids;
using testing::make_project;

using Kind = AutomationTargetKind;

// An id that can't be found gives an invalid argument, a position outside the list gives out of
// range. Both derive from std::logic_error, not from each other, so the two catch blocks below
// can't take each other's exceptions.
enum class PrimitiveError { InvalidArgument, OutOfRange };

// One refused call with the exact exception and text expected. The name is just for the failure
// trace.
struct RefusedPrimitive {
    const char* name;
    // Ids come in as an argument because every case gets its own project, made after this table,
    // and ids differ from one project to the next.
    std::function<void(Project&, EditKey, const Ids&)> call;
    PrimitiveError error;
    const char* message;
};

// Two rules run through the table. An insert accepts the position equal to the count and a removal
// doesn't: with three tracks, inserting at 4 and removing at 3 are both refused. Lookups go from
// the outside in, track first, then clip or device, then position, so a call with several wrong
// arguments reports the outermost.
TEST(PrimitivesTest, RefusedEditsThrowBeforeAnyChange) {
    // Belongs to nothing in any of the projects, so it can stand for a missing track, clip, device
    // or effect.
    const Uuid stranger = generate_uuid();
    const RefusedPrimitive cases[] = {
        {"insertTrack past the end",
         [](Project& p, EditKey k, const Ids&) { p.insertTrack(k, 4, Track{}); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeTrack at the count", [](Project& p, EditKey k, const Ids&) { p.removeTrack(k, 3); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"renameTrack", [&](Project& p, EditKey k, const Ids&) { p.renameTrack(k, stranger, "x"); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackVolume",
         [&](Project& p, EditKey k, const Ids&) { p.setTrackVolume(k, stranger, 0.1); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackSend",
         [&](Project& p, EditKey k, const Ids& ids) {
             // The target is a real track, so the refusal can come just from the unknown track
             // that would hold the send.
             p.setTrackSend(k, stranger, ids.returnTrack, 0);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackInstrumentConfig",
         [&](Project& p, EditKey k, const Ids&) {
             p.setTrackInstrumentConfig(k, stranger, nlohmann::json::array());
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackMuted",
         [&](Project& p, EditKey k, const Ids&) { p.setTrackMuted(k, stranger, true); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackSolo",
         [&](Project& p, EditKey k, const Ids&) { p.setTrackSolo(k, stranger, true); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackPan", [&](Project& p, EditKey k, const Ids&) { p.setTrackPan(k, stranger, 0.5); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackGroup",
         [&](Project& p, EditKey k, const Ids& ids) { p.setTrackGroup(k, stranger, ids.track0); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackInstrument",
         [&](Project& p, EditKey k, const Ids&) { p.setTrackInstrument(k, stranger, "x"); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackSendPan",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.setTrackSendPan(k, stranger, ids.returnTrack, 1);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackSendPre",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.setTrackSendPre(k, stranger, ids.returnTrack, 1);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeTrackSend",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.removeTrackSend(k, stranger, ids.returnTrack);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setTrackSends",
         [&](Project& p, EditKey k, const Ids&) { p.setTrackSends(k, stranger, {}); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeClip on a missing track",
         [&](Project& p, EditKey k, const Ids&) { p.removeClip(k, stranger, 0); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeNote missing clip",
         [&](Project& p, EditKey k, const Ids& ids) { p.removeNote(k, ids.track0, stranger, 0); },
         PrimitiveError::InvalidArgument, "no clip with that id"},
        {"insertDevice on a missing track",
         [&](Project& p, EditKey k, const Ids&) { p.insertDevice(k, stranger, 0, Device{}); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeDevice on a missing track",
         [&](Project& p, EditKey k, const Ids&) { p.removeDevice(k, stranger, 0); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setDeviceParameter on a missing track",
         [&](Project& p, EditKey k, const Ids& ids) {
             // The device exists, on track0, yet the missing track is what gets reported.
             p.setDeviceParameter(k, stranger, ids.device0, "mix", 1);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"insertNoteEffect on a missing track",
         [&](Project& p, EditKey k, const Ids&) {
             p.insertNoteEffect(k, stranger, 0, NoteEffect{});
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeNoteEffect on a missing track",
         [&](Project& p, EditKey k, const Ids&) { p.removeNoteEffect(k, stranger, 0); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"setAutomation missing track",
         [&](Project& p, EditKey k, const Ids&) {
             // An empty list of points for a lane that doesn't exist would change nothing, but the
             // track is still looked up first.
             p.setAutomation(k, stranger, Kind::TrackPan, Uuid{}, "track_pan", {});
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"insertClip past the end",
         [](Project& p, EditKey k, const Ids& ids) { p.insertClip(k, ids.track0, 3, Clip{}); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeClip at the count",
         [](Project& p, EditKey k, const Ids& ids) { p.removeClip(k, ids.track0, 2); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"insertClip on a missing track (track before index)",
         [&](Project& p, EditKey k, const Ids&) { p.insertClip(k, stranger, 99, Clip{}); },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"insertNote with another track's clip",
         [](Project& p, EditKey k, const Ids& ids) {
             // This clip exists on track1. The search stays within the named track, so a real id
             // under the wrong track counts as missing.
             p.insertNote(k, ids.track0, ids.otherTrackClip, 0, Note{});
         },
         PrimitiveError::InvalidArgument, "no clip with that id"},
        {"insertNote on a missing track",
         [&](Project& p, EditKey k, const Ids& ids) {
             // The clip is a real one on track0, which shows that the clip is not searched for
             // across tracks.
             p.insertNote(k, stranger, ids.clip0, 0, Note{});
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"insertNote missing clip before bad index",
         [&](Project& p, EditKey k, const Ids& ids) {
             // Position 99 is wrong as well, but the clip is checked before it.
             p.insertNote(k, ids.track0, stranger, 99, Note{});
         },
         PrimitiveError::InvalidArgument, "no clip with that id"},
        {"removeNote at the count",
         [](Project& p, EditKey k, const Ids& ids) { p.removeNote(k, ids.track0, ids.clip0, 3); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"insertDevice past the end",
         [](Project& p, EditKey k, const Ids& ids) { p.insertDevice(k, ids.track0, 4, Device{}); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeDevice at the count",
         [](Project& p, EditKey k, const Ids& ids) { p.removeDevice(k, ids.track0, 3); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"setDeviceParameter missing device",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.setDeviceParameter(k, ids.track0, stranger, "mix", 1);
         },
         PrimitiveError::InvalidArgument, "no device with that id"},
        {"setDeviceParameter with another track's device",
         [](Project& p, EditKey k, const Ids& ids) {
             // Devices follow the same rule as clips: device0 sits on track0 and can't be reached
             // through track1.
             p.setDeviceParameter(k, ids.track1, ids.device0, "mix", 1);
         },
         PrimitiveError::InvalidArgument, "no device with that id"},
        {"eraseDeviceParameter missing device",
         [&](Project& p, EditKey k, const Ids& ids) {
             // A missing device is an error, while a missing parameter on a real device is not:
             // that erase returns 0, as a later test shows.
             p.eraseDeviceParameter(k, ids.track0, stranger, "mix");
         },
         PrimitiveError::InvalidArgument, "no device with that id"},
        {"insertNoteEffect past the end",
         [](Project& p, EditKey k, const Ids& ids) {
             // Track0 has two note effects, so 2 would append and 3 is the first position refused.
             p.insertNoteEffect(k, ids.track0, 3, NoteEffect{});
         },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeNoteEffect at the count",
         [](Project& p, EditKey k, const Ids& ids) { p.removeNoteEffect(k, ids.track0, 2); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"setNoteEffectParameter missing effect",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.setNoteEffectParameter(k, ids.track0, stranger, "rate", 1);
         },
         PrimitiveError::InvalidArgument, "no note effect with that id"},
        {"eraseNoteEffectParameter missing effect",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.eraseNoteEffectParameter(k, ids.track0, stranger, "rate");
         },
         PrimitiveError::InvalidArgument, "no note effect with that id"},
        {"insertMasterDevice past the end",
         [](Project& p, EditKey k, const Ids&) { p.insertMasterDevice(k, 4, Device{}); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeMasterDevice at the count",
         [](Project& p, EditKey k, const Ids&) { p.removeMasterDevice(k, 3); },
         PrimitiveError::OutOfRange, "index out of range"},
        {"setAutomation device lane without the device",
         [&](Project& p, EditKey k, const Ids& ids) {
             // A lane for a device needs that device on the track. The volume kind has no such
             // check, as the lanes test shows below.
             p.setAutomation(k, ids.track0, Kind::Device, stranger, "mix", {{0.0, 1.0, {}}});
         },
         PrimitiveError::InvalidArgument, "no device with that id"},
        {"setAutomationPoint device lane without the device",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.setAutomationPoint(k, ids.track0, Kind::Device, stranger, "mix", 1.0, 1.0);
         },
         PrimitiveError::InvalidArgument, "no device with that id"},
        {"setAutomationPoint missing track",
         [&](Project& p, EditKey k, const Ids& ids) {
             // The device is real, so the error has to come from the track lookup.
             p.setAutomationPoint(k, stranger, Kind::Device, ids.device0, "mix", 1.0, 1.0);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"eraseAutomationPoint missing track",
         [&](Project& p, EditKey k, const Ids&) {
             p.eraseAutomationPoint(k, stranger, Kind::TrackVolume, Uuid{}, "track_volume", 0.0);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"removeDeviceAutomation missing track",
         [&](Project& p, EditKey k, const Ids& ids) {
             p.removeDeviceAutomation(k, stranger, ids.device0);
         },
         PrimitiveError::InvalidArgument, "no track with that id"},
        {"insertAutomationLane past the end",
         [](Project& p, EditKey k, const Ids& ids) {
             // Track0 has three lanes: 3 would append, 4 is past the end.
             p.insertAutomationLane(k, ids.track0, 4, AutomationLane{});
         },
         PrimitiveError::OutOfRange, "index out of range"},
        {"removeAutomationLane at the count",
         [](Project& p, EditKey k, const Ids& ids) { p.removeAutomationLane(k, ids.track0, 3); },
         PrimitiveError::OutOfRange, "index out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case keeps a primitive that wrongly changed something from
        // disturbing the cases after it.
        Ids ids;
        Project project = make_project(ids);
        const Project before = project;
        try {
            // The exception passes out through the history and edit() to the catch blocks here.
            edit(project, [&](Project& p, EditKey k) { c.call(p, k, ids); });
            // Not a fatal failure, so the remaining cases still run and the comparison below is
            // still made.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.error, PrimitiveError::InvalidArgument);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(c.error, PrimitiveError::OutOfRange);
            EXPECT_STREQ(e.what(), c.message);
        }
        // Compares the whole project, so a primitive that wrote something before it threw fails
        // here even with the right exception.
        EXPECT_EQ(project, before);
    }
}

// The removed record is returned whole, which is what lets a caller put it back later.
TEST(PrimitivesTest, InsertAtCountAppendsAndRemoveReturnsTheRecord) {
    Ids ids;
    Project project = make_project(ids);
    Clip extra;
    extra.id = generate_uuid();
    // Track0 has two clips, so position 2 is the end of the list.
    edit(project, [&](Project& p, EditKey k) { p.insertClip(k, ids.track0, 2, extra); });
    ASSERT_EQ(project.tracks[0].clips.size(), 3u);
    EXPECT_EQ(project.tracks[0].clips[2], extra);

    Clip removed;
    const Clip first = project.tracks[0].clips[0];
    // The result is carried out through a captured local, since the body itself returns nothing.
    edit(project, [&](Project& p, EditKey k) { removed = p.removeClip(k, ids.track0, 0); });
    EXPECT_EQ(removed, first);
    // The clips after the removed one move down, so clip1 is now at position 0. The note check
    // below relies on that.
    EXPECT_EQ(project.tracks[0].clips[0].id, ids.clip1);

    Note inserted = testing::make_note(70, 0.0);
    edit(project,
         [&](Project& p, EditKey k) { p.insertNote(k, ids.track0, ids.clip1, 0, inserted); });
    EXPECT_EQ(project.tracks[0].clips[0].notes.front(), inserted);
}

// Follows one send through its life. Setting a level above 0 creates or updates it, setting a
// level of 0 or less removes it, and setting pan or pre creates it silent if it isn't there.
TEST(PrimitivesTest, SendRules) {
    Ids ids;
    Project project = make_project(ids);
    // No track has this id, so the edits below also show that a send's target is not looked up,
    // unlike the track that holds it.
    const Uuid target = generate_uuid();
    // Refers to the list inside the project, so every check below sees the current sends. The
    // return track has none at the start.
    auto& sends = project.tracks[2].sends;
    const Uuid track = ids.returnTrack;

    edit(project, [&](Project& p, EditKey k) { p.setTrackSend(k, track, target, 0.5); });
    EXPECT_EQ(sends, (std::vector<Send>{{target, 0.5, false, 0.0}}));
    edit(project, [&](Project& p, EditKey k) { p.setTrackSend(k, track, target, 0.0); });
    EXPECT_TRUE(sends.empty());
    // Setting 0 where there is no send must not create a silent one.
    edit(project, [&](Project& p, EditKey k) { p.setTrackSend(k, track, target, 0.0); });
    EXPECT_TRUE(sends.empty());

    // The pan or pre of a send not made yet is kept, silent, until a level comes.
    edit(project, [&](Project& p, EditKey k) { p.setTrackSendPan(k, track, target, -0.25); });
    EXPECT_EQ(sends, (std::vector<Send>{{target, 0.0, false, -0.25}}));
    edit(project, [&](Project& p, EditKey k) { p.setTrackSendPre(k, track, target, true); });
    EXPECT_EQ(sends, (std::vector<Send>{{target, 0.0, true, -0.25}}));
    // The level fills in the waiting send and keeps the pre flag and pan set earlier, instead of
    // starting a new one with defaults.
    edit(project, [&](Project& p, EditKey k) { p.setTrackSend(k, track, target, 0.4); });
    EXPECT_EQ(sends, (std::vector<Send>{{target, 0.4, true, -0.25}}));

    const Uuid second = generate_uuid();
    edit(project, [&](Project& p, EditKey k) { p.setTrackSendPre(k, track, second, true); });
    EXPECT_EQ(sends.back(), (Send{second, 0.0, true, 0.0}));

    // A level of 0 removes every send to the target, duplicates included.
    sends.push_back(Send{target, 0.2, false, 0.0});
    // The duplicate was put in directly, without a primitive. The list is now target, second,
    // target, and a level of -1.0, treated like 0, has to clear both outer entries and keep the
    // middle one.
    edit(project, [&](Project& p, EditKey k) { p.setTrackSend(k, track, target, -1.0); });
    EXPECT_EQ(sends, (std::vector<Send>{{second, 0.0, true, 0.0}}));
    // Removing a send that isn't there is accepted and changes nothing.
    edit(project, [&](Project& p, EditKey k) { p.removeTrackSend(k, track, target); });
    EXPECT_EQ(sends.size(), 1u);
}

// The master chain is more lenient than a track: an unknown device id or an impossible move is
// ignored where the track primitives would throw.
TEST(PrimitivesTest, ParametersAndMasterChain) {
    Ids ids;
    Project project = make_project(ids);
    // Starts at a value the call can't return here, so the 0 checked below must come from the
    // erase.
    std::size_t erased = 99;
    edit(project, [&](Project& p, EditKey k) {
        // The fixture's devices have no "feedback", so setting a parameter also adds it.
        p.setDeviceParameter(k, ids.track0, ids.device0, "feedback", 0.4);
        erased = p.eraseDeviceParameter(k, ids.track0, ids.device0, "nothing");
    });
    EXPECT_EQ(project.tracks[0].devices[0].parameters.at("feedback"), 0.4);
    EXPECT_EQ(erased, 0u);

    const Project before = project;
    edit(project, [&](Project& p, EditKey k) {
        const Uuid stranger = generate_uuid();
        p.setMasterDeviceEnabled(k, stranger, false);
        p.setMasterDeviceParameter(k, stranger, "x", 1.0);
        p.eraseMasterDeviceParameter(k, stranger, "mix");
        // Three devices give positions 0 to 2, so a move to 3 is ignored, and so is a move from 1
        // to 1.
        p.moveMasterDevice(k, 0, 3);
        p.moveMasterDevice(k, 1, 1);
    });
    EXPECT_EQ(project, before);

    // Reads the chain anew on each call, so it shows the order after the latest move.
    auto order = [&] {
        std::vector<Uuid> result;
        for (const auto& d : project.masterDevices) result.push_back(d.id);
        return result;
    };
    // The second position is where the device ends up once it has been taken out: 0, 1, 2 becomes
    // 1, 2, 0. A swap would give 2, 1, 0.
    edit(project, [&](Project& p, EditKey k) { p.moveMasterDevice(k, 0, 2); });
    EXPECT_EQ(order(), (std::vector<Uuid>{ids.master1, ids.master2, ids.master0}));
    // Exchanging the two positions undoes a move, which brings the first order back.
    edit(project, [&](Project& p, EditKey k) { p.moveMasterDevice(k, 2, 0); });
    EXPECT_EQ(order(), (std::vector<Uuid>{ids.master0, ids.master1, ids.master2}));
    // Moving towards the front shifts the others up by one: 0, 1, 2 becomes 2, 0, 1.
    edit(project, [&](Project& p, EditKey k) { p.moveMasterDevice(k, 2, 0); });
    EXPECT_EQ(order(), (std::vector<Uuid>{ids.master2, ids.master0, ids.master1}));
}

// The project holds its tempo twice, as a list of events and as the single tempoBpm, and both
// primitives have to keep the two in step.
TEST(PrimitivesTest, TempoPrimitives) {
    Project project;
    edit(project, [](Project& p, EditKey k) {
        p.setTempoTrack(k, {{0, 120.0}, {3840, 90.0}}, {{0, 3, 4}});
        // Changes the event at 0 from 120.0 to 100.0 and leaves the later one at 3840 alone.
        p.setTempo(k, 100.0);
    });
    EXPECT_EQ(project.tempoEvents, (std::vector<TempoEvent>{{0, 100.0}, {3840, 90.0}}));
    EXPECT_EQ(project.tempoBpm, 100.0);

    // An empty list is not stored as such. The tempo list falls back to one event at 0 with the
    // current tempo, 100.0 here, and the time signatures to a single 4/4.
    edit(project, [](Project& p, EditKey k) { p.setTempoTrack(k, {}, {}); });
    EXPECT_EQ(project.tempoEvents, (std::vector<TempoEvent>{{0, 100.0}}));
    EXPECT_EQ(project.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 4, 4}}));

    edit(project, [](Project& p, EditKey k) { p.setTempoTrack(k, {{960, 70.0}, {0, 80.0}}, {}); });
    EXPECT_EQ(project.tempoBpm, 70.0); // the first entry as given, unsorted
}

// Gives the beats in stored order, without sorting, so the checks below see how the primitives
// arranged the points.
std::vector<double> beats_of(const AutomationLane& lane) {
    std::vector<double> beats;
    for (const auto& point : lane.points) beats.push_back(point.beat);
    return beats;
}

// A lane is found by its kind, device id and parameter key. It appears with its first point and
// goes away with its last, so a lane without points isn't left behind.
TEST(PrimitivesTest, AutomationLanes) {
    Ids ids;
    Project project = make_project(ids);
    // Refers to the track inside the project, so it follows each edit. Track1 has no lanes in the
    // fixture.
    const Track& track = project.tracks[1];
    const Uuid bass = ids.track1;
    const Uuid bassDevice = track.devices[0].id;

    edit(project, [&](Project& p, EditKey k) {
        // The points are given as 4, 1, 2 and must be stored by rising beat.
        p.setAutomation(k, bass, Kind::Device, bassDevice, "mix",
                        {{4.0, 0.4, {}}, {1.0, 0.1, {}}, {2.0, 0.2, {}}});
    });
    ASSERT_EQ(track.automation.size(), 1u);
    EXPECT_EQ(beats_of(track.automation[0]), (std::vector<double>{1.0, 2.0, 4.0}));
    EXPECT_TRUE(track.automation[0].extras.is_empty_object());

    edit(project, [&](Project& p, EditKey k) {
        // Beat 2.0 has a point already, so its value is replaced. Beat 3.0 has none and is
        // inserted between 2.0 and 4.0, so the count goes from three to four.
        p.setAutomationPoint(k, bass, Kind::Device, bassDevice, "mix", 2.0, 0.9);
        p.setAutomationPoint(k, bass, Kind::Device, bassDevice, "mix", 3.0, 0.3);
    });
    EXPECT_EQ(beats_of(track.automation[0]), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(track.automation[0].points[1].value, 0.9);

    // Any device id is taken for the volume kind.
    edit(project, [&](Project& p, EditKey k) {
        p.setAutomationPoint(k, bass, Kind::TrackVolume, generate_uuid(), "track_volume", 0.0, 1.0);
    });
    EXPECT_EQ(track.automation.size(), 2u);

    edit(project, [&](Project& p, EditKey k) {
        // There is no point at 2.5, and the neighbours at 2.0 and 3.0 must not be taken for it.
        p.eraseAutomationPoint(k, bass, Kind::Device, bassDevice, "mix", 2.5);
    });
    EXPECT_EQ(track.automation[0].points.size(), 4u);
    edit(project, [&](Project& p, EditKey k) {
        // Setting a lane replaces all its points, leaving one here, and erasing that one removes
        // the lane. The volume lane then moves to position 0.
        p.setAutomation(k, bass, Kind::Device, bassDevice, "mix", {{1.0, 0.5, {}}});
        p.eraseAutomationPoint(k, bass, Kind::Device, bassDevice, "mix", 1.0);
    });
    ASSERT_EQ(track.automation.size(), 1u);
    EXPECT_EQ(track.automation[0].kind, Kind::TrackVolume);

    const Project before = project;
    edit(project, [&](Project& p, EditKey k) {
        // The lane doesn't exist and no points are given, so none may be created.
        p.setAutomation(k, bass, Kind::Instrument, Uuid{}, "cutoff", {});
    });
    EXPECT_EQ(project, before);

    std::size_t removed = 0;
    edit(project, [&](Project& p, EditKey k) {
        // Takes every lane of the device whatever the parameter, here "mix" and "time", and
        // returns how many went. The track's own volume lane stays.
        removed = p.removeDeviceAutomation(k, ids.track0, ids.device0);
    });
    EXPECT_EQ(removed, 2u);
    ASSERT_EQ(project.tracks[0].automation.size(), 1u);
    EXPECT_EQ(project.tracks[0].automation[0].kind, Kind::TrackVolume);
}

} // namespace
} // namespace vireon::model
