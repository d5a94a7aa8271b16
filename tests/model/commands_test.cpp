/*
 * Runs the model's edit commands through a History on a fixture project and judges them mainly by
 * comparing whole Project values. Each fixture test starts with its own project, a frozen copy
 * taken before the first command, and a history that executes on that project. Two tables carry
 * much of the work: one lists commands with bad ids and the exception they must raise, the other
 * lists command pairs and says whether they fold into a single undo step. A typical test runs a
 * command, checks the spot it touched, undoes it and compares with the copy. Steps pile up in one
 * history, so the number of undo calls has to match the steps recorded since the compared state.
 */
#include "model/commands.h"

#include "model_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vireon::model {
namespace {

using testing::Ids;
using testing::make_project;
using Kind = AutomationTargetKind;
using Factory = std::function<std::unique_ptr<Command>(const Ids&)>;

// Returns the base pointer type so that the factories and run() can share one signature. The
// arguments are deduced, and a bare braced list has no type to deduce, which is why callers spell
// out std::vector<TempoEvent>{...} or Note{} in full.
template <class T, class... Args>
std::unique_ptr<Command> make(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...);
}

// Writes to the device directly and so bypasses the history: no undo takes this change back. A
// test that uses it needs a new baseline copy afterwards instead of start.
void edit_extras(Device& device, nlohmann::json extras) {
    device.extras = std::move(extras);
}

// GoogleTest builds a new fixture object for each test, so neither edits nor undo steps carry over
// from one test to the next.
class CommandsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, whatever the order written here. ids has to
    // exist before make_project works on it, start has to copy the project before a command
    // touches it, and history comes last because it works on the finished project.
    CommandsTest() : project(make_project(ids)), start(project), history(project, 200) {}
    // Shows that a copy compares equal to its original before any test relies on that. If it did
    // not, the later comparisons with start would mean nothing; a fatal failure here keeps the
    // test body from running.
    void SetUp() override { ASSERT_EQ(project, start); }

    // Hands ownership of the command to the history. Exceptions pass straight through to the
    // caller, which the refusal tests depend on.
    void run(std::unique_ptr<Command> command) { history.execute(std::move(command)); }
    // Looks the track up again on each call. A reference kept across a command that adds or
    // removes tracks could dangle, because the tracks vector may move its elements.
    Track& track0() { return project.tracks[0]; }

    // Keep these four fields in this order, since the constructor depends on it.
    Ids ids;
    Project project;
    // Const, so a test cannot shift its own baseline by accident.
    const Project start;
    History history;
};

// Check before change: a bad id gives the exact error and leaves the project
// exactly as it was.

enum class Error { InvalidArgument, OutOfRange };

// One row of the refusal table: a command aimed at an id that cannot be found, with the exception
// type and the exact text it must produce.
struct RefusedCommand {
    const char* name;
    // Building is put off until the loop calls the factory inside its try block, so an exception
    // from the constructor would be caught just like one from execution.
    Factory make;
    // Kept apart from the message because both exception types derive from std::logic_error; the
    // text alone would not show which one was thrown.
    Error error;
    const char* message;
};

// A freshly generated id that belongs to nothing in the fixture. It sits at namespace scope so
// that the table's lambdas can use it without a capture.
const Uuid stranger = generate_uuid();
// These texts are compared character by character, so rewording a message in the model means
// changing it here too.
constexpr const char* noTrack = "no track with that id";
constexpr const char* noClip = "no clip with that id";
constexpr const char* noNote = "no note with that id";
constexpr const char* noDevice = "no device with that id";
constexpr const char* noEffect = "no note effect with that id";

// The rows share one project and one history. That works only because a refused command leaves
// both untouched; a row that did change something would also make the rows after it fail.
TEST_F(CommandsTest, RefusedCommandsChangeNothing) {
    // Lookups go from the outside in: track first, then clip or device, then note. A row with a
    // valid track and a bad clip therefore expects the clip message. Ids that exist but belong to
    // another track count as missing, as with clip0 looked up in track1.
    const RefusedCommand cases[] = {
        {"RemoveTrack", [](const Ids&) { return make<RemoveTrackCommand>(stranger); },
         Error::InvalidArgument, noTrack},
        {"RenameTrack", [](const Ids&) { return make<RenameTrackCommand>(stranger, "x"); },
         Error::InvalidArgument, noTrack},
        {"SetTrackInstrument",
         [](const Ids&) { return make<SetTrackInstrumentCommand>(stranger, "x"); },
         Error::InvalidArgument, noTrack},
        {"SetTrackInstrumentConfig",
         [](const Ids&) {
             return make<SetTrackInstrumentConfigCommand>(stranger, nlohmann::json{{"a", 1}});
         },
         Error::InvalidArgument, noTrack},
        {"SetTrackMuted", [](const Ids&) { return make<SetTrackMutedCommand>(stranger, true); },
         Error::InvalidArgument, noTrack},
        {"SetTrackSolo", [](const Ids&) { return make<SetTrackSoloCommand>(stranger, true); },
         Error::InvalidArgument, noTrack},
        {"SetTrackVolume", [](const Ids&) { return make<SetTrackVolumeCommand>(stranger, 0.1); },
         Error::InvalidArgument, noTrack},
        {"SetTrackPan", [](const Ids&) { return make<SetTrackPanCommand>(stranger, 0.1); },
         Error::InvalidArgument, noTrack},
        {"SetTrackGroup",
         [](const Ids& ids) { return make<SetTrackGroupCommand>(stranger, ids.track0); },
         Error::InvalidArgument, noTrack},
        {"SetTrackSend",
         [](const Ids& ids) { return make<SetTrackSendCommand>(stranger, ids.returnTrack, 0.5); },
         Error::InvalidArgument, noTrack},
        {"SetTrackSendPre",
         [](const Ids& ids) {
             return make<SetTrackSendPreCommand>(stranger, ids.returnTrack, true);
         },
         Error::InvalidArgument, noTrack},
        {"SetTrackSendPan",
         [](const Ids& ids) { return make<SetTrackSendPanCommand>(stranger, ids.returnTrack, 1); },
         Error::InvalidArgument, noTrack},
        {"AddClip", [](const Ids&) { return make<AddClipCommand>(stranger, Clip{}); },
         Error::InvalidArgument, noTrack},
        {"RemoveClip", [](const Ids& ids) { return make<RemoveClipCommand>(ids.track0, stranger); },
         Error::InvalidArgument, noClip},
        {"RemoveClip of another track",
         [](const Ids& ids) { return make<RemoveClipCommand>(ids.track1, ids.clip0); },
         Error::InvalidArgument, noClip},
        {"UpdateClip",
         [](const Ids& ids) { return make<UpdateClipCommand>(ids.track0, stranger, 1.0, 2.0); },
         Error::InvalidArgument, noClip},
        {"SetClipName",
         [](const Ids& ids) { return make<SetClipNameCommand>(ids.track0, stranger, "x"); },
         Error::InvalidArgument, noClip},
        {"SetClipWarp",
         [](const Ids& ids) { return make<SetClipWarpCommand>(stranger, ids.clip0, true); },
         Error::InvalidArgument, noTrack},
        {"SetClipSwing",
         [](const Ids& ids) { return make<SetClipSwingCommand>(ids.track0, stranger, 0.5); },
         Error::InvalidArgument, noClip},
        {"AddNote",
         [](const Ids& ids) { return make<AddNoteCommand>(ids.track0, stranger, Note{}); },
         Error::InvalidArgument, noClip},
        {"RemoveNote",
         [](const Ids& ids) { return make<RemoveNoteCommand>(ids.track0, ids.clip0, stranger); },
         Error::InvalidArgument, noNote},
        {"RemoveNote with another track's clip",
         [](const Ids& ids) { return make<RemoveNoteCommand>(ids.track1, ids.clip0, ids.note0); },
         Error::InvalidArgument, noClip},
        {"UpdateNote",
         [](const Ids& ids) {
             // Track and clip both exist here, but note0 lives in clip0 and not in clip1. The
             // search has to stay inside the named clip, so the error is about the note.
             return make<UpdateNoteCommand>(ids.track0, ids.clip1, ids.note0, Note{});
         },
         Error::InvalidArgument, noNote},
        {"AddDevice", [](const Ids&) { return make<AddDeviceCommand>(stranger, Device{}); },
         Error::InvalidArgument, noTrack},
        {"RemoveDevice",
         [](const Ids& ids) { return make<RemoveDeviceCommand>(ids.track0, stranger); },
         Error::InvalidArgument, noDevice},
        {"MoveDevice",
         [](const Ids& ids) { return make<MoveDeviceCommand>(ids.track1, ids.device0, 0); },
         Error::InvalidArgument, noDevice},
        {"SetDeviceEnabled",
         [](const Ids& ids) { return make<SetDeviceEnabledCommand>(ids.track0, stranger, false); },
         Error::InvalidArgument, noDevice},
        {"SetDeviceParameter",
         [](const Ids& ids) {
             // The device has to be found before the parameter is written; the key and value play
             // no part in the refusal.
             return make<SetDeviceParameterCommand>(ids.track0, stranger, "mix", 1.0);
         },
         Error::InvalidArgument, noDevice},
        {"SetDeviceSidechain",
         [](const Ids& ids) { return make<SetDeviceSidechainCommand>(ids.track0, stranger, "x"); },
         Error::InvalidArgument, noDevice},
        {"RemoveMasterDevice", [](const Ids&) { return make<RemoveMasterDeviceCommand>(stranger); },
         Error::OutOfRange, "index out of range"},
        {"AddNoteEffect",
         [](const Ids&) { return make<AddNoteEffectCommand>(stranger, NoteEffect{}); },
         Error::InvalidArgument, noTrack},
        {"RemoveNoteEffect",
         [](const Ids& ids) { return make<RemoveNoteEffectCommand>(ids.track0, stranger); },
         Error::InvalidArgument, noEffect},
        {"MoveNoteEffect",
         [](const Ids& ids) { return make<MoveNoteEffectCommand>(ids.track0, stranger, 0); },
         Error::InvalidArgument, noEffect},
        {"SetNoteEffectEnabled",
         [](const Ids& ids) {
             // effect0 is real but sits on track0, so looking it up through track1 must fail and
             // leave it enabled as it was.
             return make<SetNoteEffectEnabledCommand>(ids.track1, ids.effect0, false);
         },
         Error::InvalidArgument, noEffect},
        {"SetNoteEffectParameter",
         [](const Ids& ids) {
             return make<SetNoteEffectParameterCommand>(ids.track0, stranger, "rate", 2.0);
         },
         Error::InvalidArgument, noEffect},
        {"SetAutomationPoint missing track",
         [](const Ids&) {
             // A volume lane belongs to the track itself, so the device id is left null and the
             // track is the only thing that can be missing.
             return make<SetAutomationPointCommand>(stranger, Kind::TrackVolume, Uuid{},
                                                    "track_volume", 1.0, 1.0);
         },
         Error::InvalidArgument, noTrack},
        {"SetAutomationPoint missing device",
         [](const Ids& ids) {
             // With Kind::Device the device id is checked as well. The same command with
             // Kind::Instrument and a null id is accepted in a later test, so the check depends on
             // the kind.
             return make<SetAutomationPointCommand>(ids.track0, Kind::Device, stranger, "mix", 1.0,
                                                    1.0);
         },
         Error::InvalidArgument, noDevice},
        {"MoveAutomationPoint missing track",
         [](const Ids& ids) {
             // The device id is a real one, but without its track there is no chain to search, so
             // the track error is the one reported.
             return make<MoveAutomationPointCommand>(stranger, Kind::Device, ids.device0, "mix",
                                                     1.0, 2.0, 0.5);
         },
         Error::InvalidArgument, noTrack},
        {"EraseAutomationPoint missing track",
         [](const Ids&) {
             return make<EraseAutomationPointCommand>(stranger, Kind::TrackVolume, Uuid{},
                                                      "track_volume", 0.0);
         },
         Error::InvalidArgument, noTrack},
        {"SetAutomation missing device",
         [](const Ids& ids) {
             // An empty point list does not skip the check: clearing the automation of an unknown
             // device is refused just like setting it.
             return make<SetAutomationCommand>(ids.track0, Kind::Device, stranger, "mix",
                                               std::vector<AutomationPoint>{});
         },
         Error::InvalidArgument, noDevice},
        {"RemoveDeviceAutomation missing track",
         [](const Ids& ids) { return make<RemoveDeviceAutomationCommand>(stranger, ids.device0); },
         Error::InvalidArgument, noTrack},
    };
    // An exception of a type other than the two caught below would leave the loop and fail the
    // whole test, so the remaining rows would not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run(c.make(ids));
            // Records a failure without leaving the test, so the rows that follow still run.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            // Each handler also checks the expected type. A row that wants OutOfRange but gets
            // invalid_argument fails here even if the text happened to match.
            EXPECT_EQ(c.error, Error::InvalidArgument);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(c.error, Error::OutOfRange);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(project, start);
        // A refused command must not leave a step behind, or the user's next undo would appear to
        // do nothing.
        EXPECT_FALSE(history.undoLabel());
    }
}

// A move takes a point away at one beat and sets one at another. The device check has to come
// before the first half, otherwise a refusal would already have lost the point.
TEST_F(CommandsTest, MoveAutomationPointChecksTheDeviceBeforeErasing) {
    // The device went from the chain but its lanes stayed.
    run(make<RemoveDeviceCommand>(ids.track0, ids.device0));
    // The removal above is a legitimate change, so the state to preserve is this one and not
    // start.
    const Project before = project;
    try {
        // The "mix" lane does hold a point at beat 1.0. If erasing came first, that point would be
        // gone by the time the error is thrown, and the comparison at the end would fail.
        run(make<MoveAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "mix", 1.0, 2.0,
                                             0.5));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), noDevice);
    }
    EXPECT_EQ(project, before);
}

// These helpers return positions counted from zero, so the return track, third in the project,
// gives 2. An unknown id throws and does not return a marker value.
TEST_F(CommandsTest, SharedLookups) {
    EXPECT_EQ(index_of_track(project, ids.returnTrack), 2u);
    EXPECT_EQ(index_of_clip(track0(), ids.clip1), 1u);
    EXPECT_EQ(index_of_device(track0(), ids.device2), 2u);
    EXPECT_EQ(index_of_note_effect(track0(), ids.effect1), 1u);
    EXPECT_EQ(index_of_note(track0().clips[0], ids.note2), 2u);
    EXPECT_THROW(index_of_note(track0().clips[0], stranger), std::invalid_argument);

    const auto points = lane_points(project, ids.track0, Kind::Device, ids.device0, "time");
    // Fatal on purpose, because the next line dereferences the result and that is undefined when
    // it is empty.
    ASSERT_TRUE(points);
    EXPECT_EQ(points->size(), 2u);
    // The kind is part of a lane's identity: the same device and key under Kind::Instrument name a
    // different lane. A lane that does not exist gives an empty result, while an unknown track, as
    // below, throws.
    EXPECT_FALSE(lane_points(project, ids.track0, Kind::Instrument, ids.device0, "time"));
    EXPECT_THROW(lane_points(project, stranger, Kind::Device, ids.device0, "time"),
                 std::invalid_argument);

    EXPECT_EQ(lane_display_name(Kind::TrackVolume, "track_volume"), "track volume");
    // For the two track kinds the name comes from the kind and the key is ignored, so even "x"
    // reads "track pan". For an instrument the key itself is the name.
    EXPECT_EQ(lane_display_name(Kind::TrackPan, "x"), "track pan");
    EXPECT_EQ(lane_display_name(Kind::Instrument, "cutoff"), "cutoff");
}

// Merging: which pairs merge, and the label of the step.

struct MergeCase {
    const char* name;
    // Both factories take Ids as a parameter because each row runs against a project of its own,
    // whose ids are not those of the fixture.
    Factory first;
    Factory second;
    // True when the second command folds into the step of the first, so that one undo takes both
    // back.
    bool merges;
    const char* label; // label of the newest step after both
};

// Each pair is checked in both directions. The undo count shows whether the pair merged, and
// redoing to the end must give the same project as the first run, which catches a merge that keeps
// the wrong old or new value.
TEST_F(CommandsTest, MergeTable) {
    // The row lambdas capture this by reference, so it has to stay in scope until the loop has run
    // them.
    auto vol = [](const Uuid& t, double v) { return make<SetTrackVolumeCommand>(t, v); };
    // A pair merges when command class and target both match, the target being the track, clip,
    // note, device, key or beat that the command addresses. Mute, solo, send pre, send pan, add
    // note, master device parameter and erase point stay separate steps even then.
    const MergeCase cases[] = {
        {"volume same track", [&](const Ids& i) { return vol(i.track0, 0.5); },
         [&](const Ids& i) { return vol(i.track0, 0.2); }, true, "Set track volume"},
        {"volume other track", [&](const Ids& i) { return vol(i.track0, 0.5); },
         [&](const Ids& i) { return vol(i.track1, 0.2); }, false, "Set track volume"},
        {"volume then pan", [&](const Ids& i) { return vol(i.track0, 0.5); },
         [](const Ids& i) { return make<SetTrackPanCommand>(i.track0, 0.2); }, false,
         "Set track pan"},
        {"rename track", [](const Ids& i) { return make<RenameTrackCommand>(i.track0, "a"); },
         [](const Ids& i) { return make<RenameTrackCommand>(i.track0, "b"); }, true,
         "Rename track"},
        {"pan", [](const Ids& i) { return make<SetTrackPanCommand>(i.track1, 0.1); },
         [](const Ids& i) { return make<SetTrackPanCommand>(i.track1, 0.3); }, true,
         "Set track pan"},
        {"group", [](const Ids& i) { return make<SetTrackGroupCommand>(i.track1, i.track0); },
         [](const Ids& i) { return make<SetTrackGroupCommand>(i.track1, Uuid{}); }, true,
         "Route track to group"},
        {"muted never", [](const Ids& i) { return make<SetTrackMutedCommand>(i.track0, true); },
         [](const Ids& i) { return make<SetTrackMutedCommand>(i.track0, false); }, false,
         "Unmute track"},
        {"solo never", [](const Ids& i) { return make<SetTrackSoloCommand>(i.track0, true); },
         [](const Ids& i) { return make<SetTrackSoloCommand>(i.track0, false); }, false,
         "Unsolo track"},
        {"send same target",
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.returnTrack, 0.1); },
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.returnTrack, 0.2); }, true,
         "Set send level"},
        {"send removed then made again",
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.returnTrack, 0.0); },
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.returnTrack, 0.4); }, true,
         "Set send level"},
        {"send other target",
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.returnTrack, 0.1); },
         [](const Ids& i) { return make<SetTrackSendCommand>(i.track0, i.track1, 0.2); }, false,
         "Set send level"},
        {"send pre never",
         [](const Ids& i) { return make<SetTrackSendPreCommand>(i.track0, i.returnTrack, false); },
         [](const Ids& i) { return make<SetTrackSendPreCommand>(i.track0, i.returnTrack, true); },
         false, "Set send pre/post"},
        {"send pan never",
         [](const Ids& i) { return make<SetTrackSendPanCommand>(i.track0, i.returnTrack, 0.1); },
         [](const Ids& i) { return make<SetTrackSendPanCommand>(i.track0, i.returnTrack, 0.2); },
         false, "Set send pan"},
        {"project name", [](const Ids&) { return make<SetProjectNameCommand>("a"); },
         [](const Ids&) { return make<SetProjectNameCommand>("b"); }, true, "Rename project"},
        {"tempo", [](const Ids&) { return make<SetTempoCommand>(90.0); },
         [](const Ids&) { return make<SetTempoCommand>(100.0); }, true, "Set tempo"},
        {"tempo track",
         [](const Ids&) {
             // The first command gives only tempo events and the second only time signatures, yet
             // they merge: the target is the project's tempo track as a whole. One undo has to
             // bring back both lists.
             return make<SetTempoTrackCommand>(std::vector<TempoEvent>{{0, 90.0}},
                                               std::vector<TimeSignatureEvent>{});
         },
         [](const Ids&) {
             return make<SetTempoTrackCommand>(std::vector<TempoEvent>{},
                                               std::vector<TimeSignatureEvent>{{0, 3, 4}});
         },
         true, "Set tempo track"},
        {"loop", [](const Ids&) { return make<SetProjectLoopCommand>(true, 0.0, 4.0); },
         [](const Ids&) { return make<SetProjectLoopCommand>(false, 1.0, 8.0); }, true, "Set loop"},
        {"editor state", [](const Ids&) { return make<SetEditorStateCommand>(1.0, 2.0, 3.0, 1); },
         [](const Ids&) { return make<SetEditorStateCommand>(4.0, 5.0, 6.0, 2); }, true,
         "Set editor state"},
        {"master volume", [](const Ids&) { return make<SetMasterVolumeCommand>(0.5); },
         [](const Ids&) { return make<SetMasterVolumeCommand>(0.7); }, true, "Set master volume"},
        {"update clip",
         [](const Ids& i) { return make<UpdateClipCommand>(i.track0, i.clip0, 1.0, 2.0); },
         [](const Ids& i) { return make<UpdateClipCommand>(i.track0, i.clip0, 3.0, 4.0); }, true,
         "Edit clip"},
        {"update other clip",
         [](const Ids& i) { return make<UpdateClipCommand>(i.track0, i.clip0, 1.0, 2.0); },
         [](const Ids& i) { return make<UpdateClipCommand>(i.track0, i.clip1, 3.0, 4.0); }, false,
         "Edit clip"},
        {"clip name", [](const Ids& i) { return make<SetClipNameCommand>(i.track0, i.clip0, "a"); },
         [](const Ids& i) { return make<SetClipNameCommand>(i.track0, i.clip0, "b"); }, true,
         "Rename clip"},
        {"clip warp",
         [](const Ids& i) { return make<SetClipWarpCommand>(i.track0, i.clip1, true); },
         [](const Ids& i) { return make<SetClipWarpCommand>(i.track0, i.clip1, false); }, true,
         "Set clip warp"},
        {"clip swing",
         [](const Ids& i) { return make<SetClipSwingCommand>(i.track0, i.clip1, 0.2); },
         [](const Ids& i) { return make<SetClipSwingCommand>(i.track0, i.clip1, 0.4); }, true,
         "Set clip swing"},
        {"update note",
         [](const Ids& i) {
             // Merging goes by the id of the edited note, note1 in both commands. The notes built
             // here only carry the new contents.
             return make<UpdateNoteCommand>(i.track0, i.clip0, i.note1, testing::make_note(70, 1));
         },
         [](const Ids& i) {
             return make<UpdateNoteCommand>(i.track0, i.clip0, i.note1, testing::make_note(72, 1));
         },
         true, "Edit note"},
        {"update other note",
         [](const Ids& i) {
             // Same clip but two different notes, so each edit keeps its own undo step.
             return make<UpdateNoteCommand>(i.track0, i.clip0, i.note1, testing::make_note(70, 1));
         },
         [](const Ids& i) {
             return make<UpdateNoteCommand>(i.track0, i.clip0, i.note2, testing::make_note(72, 1));
         },
         false, "Edit note"},
        {"add note never",
         [](const Ids& i) {
             // Two additions to one clip are two separate notes. Merging them would make a single
             // undo remove both.
             return make<AddNoteCommand>(i.track0, i.clip0, testing::make_note(1, 0));
         },
         [](const Ids& i) {
             return make<AddNoteCommand>(i.track0, i.clip0, testing::make_note(2, 0));
         },
         false, "Add note"},
        {"device parameter",
         [](const Ids& i) {
             return make<SetDeviceParameterCommand>(i.track0, i.device1, "mix", 0.1);
         },
         [](const Ids& i) {
             return make<SetDeviceParameterCommand>(i.track0, i.device1, "mix", 0.9);
         },
         true, "Set mix"},
        {"device parameter other key",
         [](const Ids& i) {
             // The parameter key belongs to the target: "mix" and "time" on one device are two
             // knobs and need two steps. The label follows the newest step, hence "Set time".
             return make<SetDeviceParameterCommand>(i.track0, i.device1, "mix", 0.1);
         },
         [](const Ids& i) {
             return make<SetDeviceParameterCommand>(i.track0, i.device1, "time", 0.9);
         },
         false, "Set time"},
        {"device then master parameter",
         [](const Ids& i) {
             // The same device id and key are used twice, but one command addresses a track's
             // chain and the other the master chain. The class differs, so they stay apart; the
             // master label is fixed text and does not name the parameter.
             return make<SetDeviceParameterCommand>(i.track0, i.device1, "mix", 0.1);
         },
         [](const Ids& i) { return make<SetMasterDeviceParameterCommand>(i.device1, "mix", 0.9); },
         false, "Set master device parameter"},
        {"master parameter never",
         [](const Ids& i) { return make<SetMasterDeviceParameterCommand>(i.master0, "mix", 0.1); },
         [](const Ids& i) { return make<SetMasterDeviceParameterCommand>(i.master0, "mix", 0.9); },
         false, "Set master device parameter"},
        {"note effect parameter",
         [](const Ids& i) {
             return make<SetNoteEffectParameterCommand>(i.track0, i.effect0, "rate", 1.0);
         },
         [](const Ids& i) {
             return make<SetNoteEffectParameterCommand>(i.track0, i.effect0, "rate", 2.0);
         },
         true, "Set rate"},
        {"automation point same beat",
         [](const Ids& i) {
             // Both commands write the point at beat 1.0, as when a value is dragged up and down,
             // so 0.1 then 0.2 becomes one step that ends at 0.2.
             return make<SetAutomationPointCommand>(i.track0, Kind::TrackVolume, Uuid{},
                                                    "track_volume", 1.0, 0.1);
         },
         [](const Ids& i) {
             return make<SetAutomationPointCommand>(i.track0, Kind::TrackVolume, Uuid{},
                                                    "track_volume", 1.0, 0.2);
         },
         true, "Automate track volume"},
        {"automation point other beat",
         [](const Ids& i) {
             // Beats 1.0 and 1.5 are two points of one lane. Each undo has to remove just one of
             // them.
             return make<SetAutomationPointCommand>(i.track0, Kind::TrackVolume, Uuid{},
                                                    "track_volume", 1.0, 0.1);
         },
         [](const Ids& i) {
             return make<SetAutomationPointCommand>(i.track0, Kind::TrackVolume, Uuid{},
                                                    "track_volume", 1.5, 0.2);
         },
         false, "Automate track volume"},
        {"automation point other kind",
         [](const Ids& i) {
             // The key "cutoff" is the same on purpose, so that only the kind tells the two lanes
             // apart.
             return make<SetAutomationPointCommand>(i.track0, Kind::Instrument, Uuid{}, "cutoff",
                                                    1.0, 0.1);
         },
         [](const Ids& i) {
             return make<SetAutomationPointCommand>(i.track0, Kind::TrackPan, Uuid{}, "cutoff", 1.0,
                                                    0.2);
         },
         false, "Automate track pan"},
        {"move automation point chained",
         [](const Ids& i) {
             // The second move starts at 2.5, just where the first one ended, so it continues the
             // same drag. Together they form one step from 2.0 to 2.75.
             return make<MoveAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time", 2.0,
                                                     2.5, 0.4);
         },
         [](const Ids& i) {
             return make<MoveAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time", 2.5,
                                                     2.75, 0.5);
         },
         true, "Move time automation point"},
        {"move automation point not chained",
         [](const Ids& i) {
             // The second move starts at 3.0 while the first ended at 2.5, so it picks up another
             // point and must not be joined to the first.
             return make<MoveAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time", 2.0,
                                                     2.5, 0.4);
         },
         [](const Ids& i) {
             return make<MoveAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time", 3.0,
                                                     3.5, 0.5);
         },
         false, "Move time automation point"},
        {"erase never",
         [](const Ids& i) {
             // Beats 2.0 and 3.0 are the two points of this lane, so the second erase also empties
             // it. The undo steps then have to bring the lane back first with one point and then
             // with both.
             return make<EraseAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time",
                                                      2.0);
         },
         [](const Ids& i) {
             return make<EraseAutomationPointCommand>(i.track0, Kind::Device, i.device0, "time",
                                                      3.0);
         },
         false, "Erase time automation point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project and history for each row, so a command cannot merge with a step left by
        // the previous row.
        Ids localIds;
        Project local = make_project(localIds);
        const Project before = local;
        History localHistory(local, 200);
        localHistory.execute(c.first(localIds));
        // Needed for pairs that do not merge: one undo must stop exactly here, not at the
        // beginning.
        const Project middle = local;
        localHistory.execute(c.second(localIds));
        const Project after = local;
        EXPECT_EQ(localHistory.undoLabel(), c.label);
        localHistory.undo();
        if (c.merges) {
            EXPECT_EQ(local, before);
            // Nothing is left to undo, which proves there was one step and not a second one that
            // happens to change nothing.
            EXPECT_FALSE(localHistory.undoLabel());
        } else {
            EXPECT_EQ(local, middle);
            localHistory.undo();
            EXPECT_EQ(local, before);
        }
        while (localHistory.redoLabel()) localHistory.redo();
        // For a merged pair this is a single redo, which must reach the state that two separate
        // executions produced.
        EXPECT_EQ(local, after);
    }
}

// Project, track and send commands.

TEST_F(CommandsTest, AddAndRemoveTracksKeepPositions) {
    const Uuid added = generate_uuid();
    run(make<AddTrackCommand>(added, "Pad", TrackKind::Audio));
    // Fatal, because the lines below index the fourth track.
    ASSERT_EQ(project.tracks.size(), 4u);
    EXPECT_EQ(project.tracks[3].id, added);
    EXPECT_EQ(project.tracks[3].kind, TrackKind::Audio);
    EXPECT_EQ(project.tracks[3].volume, 1.0);
    history.undo();
    EXPECT_EQ(project, start);
    history.redo();
    // The id is given to the command and not generated on execution, so redo makes a track with
    // the same id and later steps that refer to it still find it.
    EXPECT_EQ(project.tracks[3].id, added);

    const Project withFour = project;
    run(make<RemoveTrackCommand>(ids.track1));
    // Taking out index 1 moves the return track from 2 to 1. The undo below has to insert at 1
    // again.
    EXPECT_EQ(project.tracks[1].id, ids.returnTrack);
    history.undo();
    EXPECT_EQ(project, withFour);
}

// A label states what was asked for, not whether anything changed. It therefore needs the
// command's new value only, never the state before it.
TEST_F(CommandsTest, LabelsFollowTheNewFlag) {
    run(make<SetTrackMutedCommand>(ids.track0, true));
    run(make<SetTrackMutedCommand>(ids.track0, true));
    EXPECT_EQ(history.undoLabel(), "Mute track"); // even when already muted
    run(make<SetTrackSoloCommand>(ids.track0, true));
    EXPECT_EQ(history.undoLabel(), "Solo track");
    run(make<SetDeviceEnabledCommand>(ids.track0, ids.device0, true));
    EXPECT_EQ(history.undoLabel(), "Switch device on");
    run(make<SetDeviceEnabledCommand>(ids.track0, ids.device0, false));
    EXPECT_EQ(history.undoLabel(), "Bypass device");
    run(make<SetNoteEffectEnabledCommand>(ids.track0, ids.effect0, false));
    EXPECT_EQ(history.undoLabel(), "Bypass note effect");
    run(make<SetMasterDeviceEnabledCommand>(ids.master0, true));
    EXPECT_EQ(history.undoLabel(), "Bypass master device");
    // A sidechain source is passed as the text form of a track id, so that an empty string can
    // stand for no source.
    run(make<SetMasterDeviceSidechainCommand>(ids.master0, to_string(ids.track0)));
    EXPECT_EQ(history.undoLabel(), "Key master device to a track");
    run(make<SetDeviceSidechainCommand>(ids.track0, ids.device2, ""));
    EXPECT_EQ(history.undoLabel(), "Clear device sidechain");
    // Clearing must erase the member itself. Leaving an empty string in the extras would make them
    // non-empty.
    EXPECT_TRUE(track0().devices[2].extras.is_empty_object());
}

TEST_F(CommandsTest, TempoUndoRestoresProjectAndFirstEvent) {
    run(make<SetTempoTrackCommand>(std::vector<TempoEvent>{{0, 100.0}, {3840, 90.0}},
                                   std::vector<TimeSignatureEvent>{{0, 3, 4}}));
    const Project withTrack = project;
    // Sets the tempo of the first event only: the list 100, 90 becomes 140, 90. The old tempo has
    // to be restored in the project and in that event, which the comparison with withTrack covers.
    run(make<SetTempoCommand>(140.0));
    EXPECT_EQ(project.tempoEvents.front().bpm, 140.0);
    EXPECT_EQ(project.tempoEvents.back().bpm, 90.0);
    history.undo();
    EXPECT_EQ(project, withTrack);
    history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, SendUndoRestoresTheWholeSend) {
    // The send of track 0 is pre-fader with pan -0.5.
    run(make<SetTrackSendCommand>(ids.track0, ids.returnTrack, 0.0));
    // Level 0 removes the send and does not keep it as silent. Undo therefore needs the complete
    // old send; restoring just the level would lose its pre-fader flag and its pan.
    EXPECT_TRUE(track0().sends.empty());
    history.undo();
    EXPECT_EQ(project, start);

    // A send made by the command goes again on undo, for each send command.
    const Uuid target = generate_uuid();
    // The target is not a track of this project, and the commands accept it: only the track that
    // owns the send is checked. Each of the three makes a missing send on its own, whichever
    // setting comes first.
    const std::vector<Factory> creators = {
        [&](const Ids& i) { return make<SetTrackSendCommand>(i.track0, target, 0.5); },
        [&](const Ids& i) { return make<SetTrackSendPreCommand>(i.track0, target, true); },
        [&](const Ids& i) { return make<SetTrackSendPanCommand>(i.track0, target, 0.3); },
    };
    for (const auto& creator : creators) {
        run(creator(ids));
        // One send from the fixture plus the new one.
        EXPECT_EQ(track0().sends.size(), 2u);
        history.undo();
        EXPECT_EQ(project, start);
        history.redo();
        EXPECT_EQ(track0().sends.size(), 2u);
        // Undoes the redo, so that the next creator starts again from a project without the new
        // send.
        history.undo();
    }
    run(make<SetTrackSendCommand>(ids.track0, target, 0.5));
    // Whatever the command does not set gets a default: post-fader and centred pan.
    EXPECT_EQ(track0().sends.back(), (Send{target, 0.5, false, 0.0}));
}

// Clip and note commands.

TEST_F(CommandsTest, ClipsReturnToTheirPositions) {
    Clip clip;
    clip.id = generate_uuid();
    run(make<AddClipCommand>(ids.track0, clip));
    // The track already holds two clips, so an added one goes to index 2, the end of the list.
    EXPECT_EQ(track0().clips[2].id, clip.id);
    history.undo();
    EXPECT_EQ(project, start);

    run(make<RemoveClipCommand>(ids.track0, ids.clip0));
    EXPECT_EQ(track0().clips.size(), 1u);
    history.undo();
    EXPECT_EQ(project, start); // id, name, notes and extras are back in first place

    run(make<UpdateClipCommand>(ids.track0, ids.clip0, 100.0, 8.0));
    EXPECT_EQ(track0().clips[0].id, ids.clip0); // list order is not time order
    EXPECT_EQ(track0().clips[0].startBeats, 100.0);
    EXPECT_EQ(track0().clips[0].lengthBeats, 8.0);
    // Only start and length may change. Notes and extras are compared separately because an update
    // that rebuilt the clip would lose them.
    EXPECT_EQ(track0().clips[0].notes, start.tracks[0].clips[0].notes);
    EXPECT_EQ(track0().clips[0].extras, start.tracks[0].clips[0].extras);
    history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, UpdateNoteKeepsTheNoteId) {
    // This note brings an id of its own, which matters below: updating ignores it, adding keeps
    // it.
    Note replacement = testing::make_note(72, 3.0);
    replacement.velocity = 10;
    run(make<UpdateNoteCommand>(ids.track0, ids.clip0, ids.note1, replacement));
    const Note& edited = track0().clips[0].notes[1];
    // Keeping the old id lets selections, and later steps that name note1, still find the note
    // after the edit.
    EXPECT_EQ(edited.id, ids.note1);
    EXPECT_EQ(edited.pitch, 72);
    EXPECT_EQ(edited.velocity, 10);
    EXPECT_TRUE(edited.extras.is_empty_object()); // the whole note is replaced
    history.undo();
    EXPECT_EQ(project, start);

    run(make<RemoveNoteCommand>(ids.track0, ids.clip0, ids.note0));
    run(make<AddNoteCommand>(ids.track0, ids.clip0, replacement));
    EXPECT_EQ(track0().clips[0].notes.back().id, replacement.id);
    // The steps come back in reverse: first the added note leaves the end, then note0 returns to
    // the front. Note order is part of the comparison.
    history.undo();
    history.undo();
    EXPECT_EQ(project, start);
}

// Device, master-chain and note-effect commands.

std::vector<Uuid> ids_of(const auto& list) {
    // Works for any list whose items have an id, here devices and note effects. Comparing ids
    // alone shows a wrong order more clearly than comparing whole items.
    std::vector<Uuid> result;
    for (const auto& item : list) result.push_back(item.id);
    return result;
}

TEST_F(CommandsTest, MoveDeviceClampsToTheEnd) {
    // Position 10 lies past the end of a chain of three. Taking device0 out leaves two devices, so
    // it goes in at index 2 and the order becomes 1, 2, 0.
    run(make<MoveDeviceCommand>(ids.track0, ids.device0, 10));
    EXPECT_EQ(ids_of(track0().devices), (std::vector<Uuid>{ids.device1, ids.device2, ids.device0}));
    history.undo();
    EXPECT_EQ(project, start);
    // A move to the place the device already has changes nothing but still records a step.
    run(make<MoveDeviceCommand>(ids.track0, ids.device1, 1));
    EXPECT_EQ(project, start);
    EXPECT_EQ(history.undoLabel(), "Move device");
}

TEST_F(CommandsTest, MoveNoteEffectNeverLosesTheEffect) {
    // With two effects, taking one out leaves a list of length one, so 1 is the last valid place
    // to insert. Positions 2 and 50 have to be clamped to it; inserting past the end would be
    // undefined for a vector.
    for (std::size_t position : {std::size_t{1}, std::size_t{2}, std::size_t{50}}) {
        SCOPED_TRACE(position);
        run(make<MoveNoteEffectCommand>(ids.track0, ids.effect0, position));
        EXPECT_EQ(ids_of(track0().noteEffects), (std::vector<Uuid>{ids.effect1, ids.effect0}));
        history.undo();
        EXPECT_EQ(project, start);
    }
    // The other direction: moving the second effect to the front gives the same order as moving
    // the first to the end.
    run(make<MoveNoteEffectCommand>(ids.track0, ids.effect1, 0));
    EXPECT_EQ(ids_of(track0().noteEffects), (std::vector<Uuid>{ids.effect1, ids.effect0}));
    history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, ParameterUndoErasesANewKey) {
    // The fixture device has no "feedback" entry. Undo has to remember that the key was absent and
    // erase it, because writing 0 would leave an extra entry and the projects would differ.
    run(make<SetDeviceParameterCommand>(ids.track0, ids.device0, "feedback", 0.7));
    EXPECT_EQ(track0().devices[0].parameters.at("feedback"), 0.7);
    EXPECT_EQ(history.undoLabel(), "Set feedback");
    history.undo();
    EXPECT_EQ(project, start);

    run(make<SetNoteEffectParameterCommand>(ids.track0, ids.effect1, "spread", 2.0));
    history.undo();
    EXPECT_EQ(project, start);

    run(make<SetMasterDeviceParameterCommand>(ids.master2, "gain", 3.0));
    run(make<SetMasterDeviceParameterCommand>(ids.master2, "mix", 0.9));
    // Master parameter commands do not merge, so two edits take two undo calls.
    history.undo();
    history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, SidechainUndoRestoresTheExtras) {
    const std::string source = to_string(ids.track1);
    run(make<SetDeviceSidechainCommand>(ids.track0, ids.device1, source));
    EXPECT_EQ(sidechain_source(track0().devices[1]), source);
    // The source is stored among the device's extras, so setting it must leave the other members
    // there alone.
    EXPECT_EQ(track0().devices[1].extras.get().at("x-dev"), 2);
    EXPECT_EQ(history.undoLabel(), "Key device to another track");
    history.undo();
    EXPECT_EQ(project, start);

    // A non-string "sidechain" member is dropped by clearing, and comes back.
    edit_extras(project.masterDevices[0], nlohmann::json{{"sidechain", 5}});
    // The edit above did not go through the history, so this is the state that undo must return
    // to.
    const Project odd = project;
    run(make<SetMasterDeviceSidechainCommand>(ids.master0, ""));
    EXPECT_EQ(history.undoLabel(), "Clear master device sidechain");
    EXPECT_TRUE(project.masterDevices[0].extras.is_empty_object());
    history.undo();
    EXPECT_EQ(project, odd);
}

// These commands treat an unknown master device as nothing to do, unlike RemoveMasterDevice, which
// throws. They still count as steps, so callers cannot take a new step as proof of a change.
TEST_F(CommandsTest, MasterCommandsOnAMissingDeviceDoNothingButRecordAStep) {
    const Uuid missing = generate_uuid();
    run(make<SetMasterDeviceEnabledCommand>(missing, false));
    run(make<SetMasterDeviceParameterCommand>(missing, "mix", 1.0));
    run(make<SetMasterDeviceSidechainCommand>(missing, "abc"));
    // Takes positions, not ids. A target of 3 leaves this chain as it was, whereas MoveDevice
    // clamps to the end.
    run(make<MoveMasterDeviceCommand>(0, 3));
    EXPECT_EQ(project, start);
    EXPECT_EQ(history.undoLabel(), "Move master device");
    // One undo for each of the four steps, each of which must also cope with having changed
    // nothing.
    for (int i = 0; i < 4; ++i) history.undo();
    EXPECT_EQ(project, start);

    run(make<SetMasterDeviceEnabledCommand>(ids.master1, false));
    EXPECT_FALSE(project.masterDevices[1].enabled);
    run(make<MoveMasterDeviceCommand>(0, 2));
    // master1 no longer sits where it began, because the move above shifted the chain. Undo has to
    // put it back at its index at the time of removal, or undoing the move would then give a wrong
    // order.
    run(make<RemoveMasterDeviceCommand>(ids.master1));
    run(make<AddMasterDeviceCommand>(testing::make_device("vireon.gate")));
    for (int i = 0; i < 4; ++i) history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, RemovedDeviceComesBackWhole) {
    run(make<RemoveDeviceCommand>(ids.track0, ids.device1));
    // The gap closes and the others keep their order; undo has to reopen it in the middle with the
    // same id, parameters and extras.
    EXPECT_EQ(ids_of(track0().devices), (std::vector<Uuid>{ids.device0, ids.device2}));
    history.undo();
    EXPECT_EQ(project, start);
}

// Automation commands.

const AutomationLane* find_lane(const Track& track, Kind kind, const Uuid& device,
                                const std::string& key) {
    // A lane is identified by kind, device and key together. The pointer refers into
    // track.automation, so it is valid only until a command or an undo changes that list; the
    // result is null when nothing matches.
    for (const auto& lane : track.automation)
        if (lane.matches(kind, device, key)) return &lane;
    return nullptr;
}

TEST_F(CommandsTest, SetAutomationPointMakesAndRemovesALane) {
    run(make<SetAutomationPointCommand>(ids.track0, Kind::Instrument, Uuid{}, "cutoff", 2.0, 0.3));
    const AutomationLane* lane = find_lane(track0(), Kind::Instrument, Uuid{}, "cutoff");
    // Fatal, since the next line dereferences the pointer.
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->points.size(), 1u);
    EXPECT_EQ(history.undoLabel(), "Automate cutoff");
    history.undo();
    EXPECT_EQ(project, start);

    run(make<SetAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "mix", 1.0, 0.9));
    EXPECT_EQ(track0().automation[1].points[0].value, 0.9);
    // Beat 1.0 already has a point, so its value is replaced in place. Building a new point
    // instead would drop the member kept in its extras.
    EXPECT_EQ(track0().automation[1].points[0].extras.get().at("x-pt"), 1);
    history.undo();
    EXPECT_EQ(project, start);
}

TEST_F(CommandsTest, MoveAutomationPoint) {
    // Searches again on each call because commands and undo may move or remove the lane; a stored
    // pointer could dangle.
    auto lane = [&] { return find_lane(track0(), Kind::Device, ids.device0, "time"); };
    run(make<MoveAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "time", 2.0, 6.0,
                                         0.5));
    ASSERT_EQ(lane()->points.size(), 2u);
    // The point jumps from 2.0 over its neighbour at 3.0 to 6.0, so the list has to be put in beat
    // order again, giving 3.0, 6.0.
    EXPECT_EQ(lane()->points[0].beat, 3.0);
    EXPECT_EQ(lane()->points[1].beat, 6.0);
    EXPECT_EQ(lane()->points[1].value, 0.5);
    history.undo();
    EXPECT_EQ(project, start);

    // Onto an existing point: undo brings the overwritten point back.
    run(make<MoveAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "time", 2.0, 3.0,
                                         0.5));
    // The moved point replaces the one at beat 3.0, so two points become one. The moved value,
    // 0.5, wins.
    ASSERT_EQ(lane()->points.size(), 1u);
    EXPECT_EQ(lane()->points[0].value, 0.5);
    history.undo();
    EXPECT_EQ(project, start);

    // A drag over another point, merged, redoes to what the drag left.
    run(make<MoveAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "time", 2.0, 3.0,
                                         0.5));
    run(make<MoveAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "time", 3.0, 4.0,
                                         0.6));
    // The first move overwrites the point at 3.0, the second carries the result to 4.0, and one
    // point is left. Redoing the merged step as a plain move from 2.0 to 4.0 would spare the point
    // at 3.0 and leave two, so the step has to reproduce what the drag really left.
    const Project dragged = project;
    ASSERT_EQ(lane()->points.size(), 1u);
    history.undo();
    EXPECT_EQ(project, start);
    history.redo();
    EXPECT_EQ(project, dragged);
}

TEST_F(CommandsTest, EraseAndSetAutomationRestoreLanesInPlace) {
    // The lane of "mix" is second of three and has kept members.
    run(make<EraseAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "mix", 1.0));
    // The point at beat 1.0 was the only one in the lane, and a lane without points is removed.
    // Undo has to make the lane again at index 1, not at the end.
    EXPECT_EQ(track0().automation.size(), 2u);
    EXPECT_EQ(history.undoLabel(), "Erase mix automation point");
    history.undo();
    EXPECT_EQ(project, start);

    run(make<EraseAutomationPointCommand>(ids.track0, Kind::Device, ids.device0, "mix", 7.0));
    // There is no point at beat 7.0, so nothing changes, but the erase still records a step.
    EXPECT_EQ(project, start);
    EXPECT_EQ(history.undoLabel(), "Erase mix automation point");

    run(make<SetAutomationCommand>(ids.track0, Kind::TrackVolume, Uuid{}, "track_volume",
                                   std::vector<AutomationPoint>{}));
    // Setting an empty list removes the lane, just as erasing its last point does.
    EXPECT_EQ(track0().automation.size(), 2u);
    // This label uses the raw key, "track_volume", while the single-point command writes "track
    // volume".
    EXPECT_EQ(history.undoLabel(), "Set track_volume automation");
    history.undo();
    EXPECT_EQ(project, start);

    run(make<SetAutomationCommand>(ids.track0, Kind::TrackPan, Uuid{}, "track_pan",
                                   std::vector<AutomationPoint>{{3.0, 0.1, {}}, {1.0, 0.2, {}}}));
    // The points were given as 3.0, 1.0 and have to be stored by beat. The new lane goes to the
    // end of the list.
    EXPECT_EQ(track0().automation.back().points.front().beat, 1.0);
    history.undo();
    EXPECT_EQ(project, start);
}

// The two commands form one undo step, undone in reverse order: the device returns before its
// lanes do.
TEST_F(CommandsTest, RemoveDeviceAutomationUndoPutsLanesBackInPlace) {
    // A transaction as the controller builds it when removing a device.
    history.beginTransaction("Remove device");
    run(make<RemoveDeviceAutomationCommand>(ids.track0, ids.device0));
    run(make<RemoveDeviceCommand>(ids.track0, ids.device0));
    history.endTransaction();
    // Two of the three lanes belonged to device0, and only the volume lane stays. Undo has to put
    // both back at their own indexes, because lane order is compared.
    ASSERT_EQ(track0().automation.size(), 1u);
    EXPECT_EQ(track0().automation[0].kind, Kind::TrackVolume);
    history.undo();
    EXPECT_EQ(project, start); // both lanes at their places, with their kept members
}

} // namespace
} // namespace vireon::model

namespace vireon::model {
// The controller builds batches of note edits by value and moves them in.
static_assert(std::is_move_constructible_v<UpdateNoteCommand>);
// Checked at compile time: a const or reference member added to the command would delete its
// implicit assignment and stop the build here, not deep inside container code.
static_assert(std::is_move_assignable_v<UpdateNoteCommand>);
} // namespace vireon::model
