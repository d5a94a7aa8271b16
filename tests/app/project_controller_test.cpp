/*
 * Checks the controller's central behaviour: edits and their undo steps, the unsaved mark, the
 * signals sent for each change, and the exchange of tempo, loop and start beat with the transport.
 * An edit raises the revision and is announced by projectChanged, then historyChanged; a
 * transaction does so once, at its end. Loading a document clears the history and leaves the
 * revision alone. Editor state, such as scroll positions and the playhead, counts for the unsaved
 * mark but stays outside the undo history. The last test checks by name that the methods called
 * from QML can be invoked.
 */
#include "app/project_controller.h"

#include "app/transport_controller.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QMetaMethod>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kNaN;

// Adds nothing of its own. The protected base keeps the fixture's project, transport, settings,
// logger and data within reach of the test bodies, which are classes derived from this one.
class ProjectCoreTest : public ::testing::Test, protected ProjectFixture {};

TEST_F(ProjectCoreTest, FreshControllerIsAnEmptyCleanDocument) {
    EXPECT_EQ(project->name(), "Untitled");
    EXPECT_EQ(project->tempo(), transport->tempo());
    EXPECT_TRUE(project->document().tracks.empty());
    EXPECT_EQ(project->lengthBeats(), 0.0);
    EXPECT_FALSE(project->canUndo());
    EXPECT_FALSE(project->canRedo());
    EXPECT_EQ(project->undoText(), "");
    EXPECT_EQ(project->filePath(), "");
    EXPECT_FALSE(project->dirty());
    EXPECT_EQ(project->revision(), 0);
}

TEST_F(ProjectCoreTest, EmptyFolderArgumentsDefaultInsideTheProjectsFolder) {
    TransportController& t = *transport;
    // A second controller on the fixture's own transport, settings and logger. As a local of the
    // test it is destroyed before they are.
    ProjectController other(t, settings, logger, data.folder("projects"), "", "", "", "", "");
    const QDir projects(data.folder("projects"));
    EXPECT_EQ(other.exportsDirectory(), projects.filePath("exports"));
    EXPECT_EQ(other.samplesDirectory(), projects.filePath("samples"));
}

TEST_F(ProjectCoreTest, ConstructionWritesTheReadyMadeKitIntoTheSamplesFolder) {
    // Reads the folder itself and not the controller's list, so it shows that the files are really
    // on disk.
    const QStringList wavs = QDir(project->samplesDirectory()).entryList({"*.wav"}, QDir::Files);
    EXPECT_EQ(wavs.size(), 33);
}

TEST_F(ProjectCoreTest, RenameTrimsAndIgnoresBlankOrSameNames) {
    SignalLog log(project.get());
    project->renameProject("  Song  ");
    EXPECT_EQ(project->name(), "Song");
    EXPECT_EQ(project->undoText(), "Rename project");
    // Cleared so that the check below sees only the signals of the two ignored calls.
    log.clear();
    project->renameProject("   ");
    project->renameProject("Song");
    EXPECT_TRUE(log.names().isEmpty());
    // A rename straight after another joins its undo step, so one undo takes back both.
    project->renameProject("Song 2");
    EXPECT_EQ(undoSteps(), 1) << "consecutive renames merge";
}

TEST_F(ProjectCoreTest, UndoRestoresCleanStateAndNewEditClearsRedo) {
    project->addTrack();
    EXPECT_TRUE(project->dirty());
    project->undo();
    // The mark is not simply set by any change: undoing back to the state the document started in
    // clears it again.
    EXPECT_FALSE(project->dirty());
    EXPECT_EQ(project->redoText(), "Add track");
    project->redo();
    EXPECT_EQ(project->document().tracks.size(), 1u);
    project->undo();
    // An edit made after an undo starts a new line of history, so the undone "Add track" can no
    // longer be redone.
    project->renameProject("Other");
    EXPECT_FALSE(project->canRedo());
}

// The unsaved mark after each step, from a saved song: it follows the
// history's steps back to the saved state, a knob step merged into the saved
// one, and the editor state written with the song.
TEST_F(ProjectCoreTest, UnsavedMarkFollowsTheSavedStateThroughUndoRedoAndMerges) {
    const QString track = project->addTrack();
    // Sets the saved state that the first steps below are measured against.
    ASSERT_TRUE(project->saveAs("Marked"));
    // Each entry is an action and the unsaved mark expected after it; every step continues from
    // the one before, so their order matters. Volume 0.4 is saved, then 0.3 merges into that same
    // undo step. The history then holds no state equal to the file: undo goes to before 0.4 and
    // redo to 0.3, both unsaved, until the next save. Editor state is compared by value, so moving
    // the playhead to 8.0 and back to 0.0 ends clean.
    const std::vector<std::pair<std::function<void()>, bool>> steps = {
        {[&] { project->setTrackVolume(track, 0.4); }, true},
        {[&] { project->undo(); }, false},
        {[&] { project->redo(); }, true},
        {[&] { ASSERT_TRUE(project->save()); }, false},
        {[&] { project->setTrackVolume(track, 0.3); }, true}, // merges into the saved step
        {[&] { project->undo(); }, true},                     // before the saved step
        {[&] { project->redo(); }, true},                     // the merged step
        {[&] { ASSERT_TRUE(project->save()); }, false},
        {[&] { project->renameProject("Other"); }, true},
        {[&] { project->undo(); }, false},
        {[&] { project->redo(); }, true},
        {[&] { project->undo(); }, false},
        {[&] { project->setEditorState(8.0, 0.0, 0.0, 0); }, true},
        {[&] { project->setEditorState(0.0, 0.0, 0.0, 0); }, false},
        {[&] { project->addTrack(); }, true},
        {[&] { project->undo(); }, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // An ASSERT that fails inside an action returns from that lambda only; the loop goes on,
        // and the later marks are then checked from a wrong state.
        steps[i].first();
        EXPECT_EQ(project->dirty(), steps[i].second) << "after step " << i;
    }
}

TEST_F(ProjectCoreTest, HistoryKeepsTheLast200Steps) {
    // One more than the limit, so the step of the first track is dropped.
    for (int i = 0; i < 201; ++i) project->addTrack();
    // undoSteps() counts by undoing, which leaves the document at the oldest state the history can
    // reach: the first track remains because its step is gone.
    EXPECT_EQ(undoSteps(), 200);
    EXPECT_EQ(project->document().tracks.size(), 1u);
}

TEST_F(ProjectCoreTest, ChangeSignalsFollowEveryNotification) {
    SignalLog log(project.get());
    const int before = project->revision();
    project->addTrack();
    EXPECT_EQ(project->revision(), before + 1);
    // The whole list is compared, so an additional signal or another order fails as well.
    EXPECT_EQ(log.names(), QStringList({"projectChanged", "historyChanged"}));
    // Each edit also leaves a line in the log, made from the same text that undo shows.
    const auto steps = core::testing::step_texts(logger);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "change: Add track"), steps.end());
}

// The window restores its views and the transport takes the song's time only
// when an edit changed them: restoring at every edit re-laid the views out.
TEST_F(ProjectCoreTest, AnEditPushesOnlyTheStateItChanged) {
    model::Project doc;
    doc.timelineViewStartBeats = 16.0;
    project->resetDocument(doc, "");
    const QString id = project->addTrack();
    // The window scrolled; the document holds what it shows.
    project->setEditorState(0.0, 32.0, 0.0, 0);
    // Both logs start after the set-up, so the load, the added track and the scrolling above are
    // not counted.
    SignalLog told(project.get());
    SignalLog transportTold(transport.get());

    // Two edits and an undo give three notifications, yet neither the loop, the position nor the
    // view may be pushed again, because none of them changed.
    project->setTrackVolume(id, 0.5);
    project->renameTrack(id, "Lead");
    project->undo();
    EXPECT_EQ(told.count("editorStateRestored"), 0);
    EXPECT_EQ(told.count("projectChanged"), 3);
    EXPECT_EQ(transportTold.count("loopChanged"), 0);
    EXPECT_EQ(transportTold.count("positionChanged"), 0);

    // An edit that does change the loop reaches the transport, and announces it once.
    project->setLoop(true, 4.0, 8.0);
    EXPECT_EQ(transportTold.count("loopChanged"), 1);
    EXPECT_TRUE(transport->loopEnabled());
    project->setTempo(90.0);
    EXPECT_EQ(transport->tempo(), 90.0);
    // The first undo takes back the tempo, the second the loop; the view stays at 32.0, where it
    // was scrolled to, through both.
    project->undo();
    project->undo();
    EXPECT_EQ(transport->tempo(), 120.0);
    EXPECT_FALSE(transport->loopEnabled());
    EXPECT_EQ(told.count("editorStateRestored"), 0);
    EXPECT_EQ(project->timelineViewStart(), 32.0);

    // Another document brings its own state.
    project->resetDocument(doc, "");
    // Loading is the one case here that restores the view: the start goes from the scrolled 32.0
    // to the 16.0 stored in the document.
    EXPECT_EQ(told.count("editorStateRestored"), 1);
    EXPECT_EQ(project->timelineViewStart(), 16.0);
}

TEST_F(ProjectCoreTest, TransactionIsOneStepAndOneNotification) {
    // The revision counts notifications, so a rise of exactly one shows that the parts of the
    // transaction were not announced singly.
    const int before = project->revision();
    SignalLog log(project.get());
    project->addGroupTrack(); // told at its end only
    EXPECT_EQ(project->revision(), before + 1);
    EXPECT_EQ(log.count("projectChanged"), 1);
    EXPECT_EQ(project->undoText(), "Add group");
    project->undo();
    // One undo has to remove everything the transaction did; a part left in the history would keep
    // canUndo() true.
    EXPECT_TRUE(project->document().tracks.empty());
    EXPECT_FALSE(project->canUndo());
}

TEST_F(ProjectCoreTest, TwoCommandTransactionIsOneUndoStep) {
    const QString from = project->addTrack();
    const QString to = project->addTrack();
    const QString clip = project->addEmptyClip(from, 2.0, 4.0);
    const int before = project->revision();
    // The move changes two tracks. If its two commands were separate steps, one undo would leave
    // the clip on neither track.
    project->moveClip(from, clip, to, 8.0); // removed and added, told at the end
    EXPECT_EQ(project->revision(), before + 1);
    ASSERT_EQ(project->document().tracks[1].clips.size(), 1u);
    EXPECT_EQ(project->undoText(), "Move clip");
    project->undo();
    ASSERT_EQ(project->document().tracks[0].clips.size(), 1u);
    EXPECT_EQ(project->document().tracks[0].clips[0].startBeats, 2.0);
    EXPECT_TRUE(project->document().tracks[1].clips.empty());
    // The next step to undo is the one before the move, so the move took up a single step.
    EXPECT_EQ(project->undoText(), "Add clip");
}

TEST_F(ProjectCoreTest, OffGridTempoPlaysRoundedAndLeavesTheDocumentAlone) {
    model::Project doc;
    doc.tempoBpm = 123.45;
    // The document holds its starting tempo twice, in tempoBpm and in the first tempo event, so
    // both are set to the same value.
    doc.tempoEvents.front().bpm = 123.45;
    project->resetDocument(doc, "/tmp/song.virproj");
    // The transport plays on a 0.1 BPM grid. If its rounded 123.5 came back as an edit, the
    // document would lose 123.45, become unsaved and gain an undo step.
    EXPECT_EQ(transport->tempo(), 123.5);
    EXPECT_EQ(project->tempo(), 123.45);
    EXPECT_FALSE(project->canUndo());
    EXPECT_FALSE(project->dirty());
    EXPECT_EQ(project->filePath(), "/tmp/song.virproj");
}

TEST_F(ProjectCoreTest, ResetDocumentKeepsTheRevisionAndEmitsInOrder) {
    project->addTrack();
    const int revision = project->revision();
    SignalLog log(project.get());
    project->resetDocument(model::Project(), "");
    // The revision counts edits and not loads, so code that must notice a new document cannot rely
    // on it and needs the signals below.
    EXPECT_EQ(project->revision(), revision);
    // The order is part of the contract: the editor state is restored before the views hear of the
    // new project, and the file name comes last.
    EXPECT_EQ(log.names(), QStringList({"editorStateRestored", "projectChanged", "historyChanged",
                                        "fileChanged"}));
    EXPECT_FALSE(project->canUndo());
}

TEST_F(ProjectCoreTest, TransportTempoDragLeavesOneStep) {
    // Ten settings as a drag would send them, the last being 120 + 0.8 * 10 = 128. They merge into
    // one step, so a single undo returns both sides to 120.
    for (int i = 1; i <= 10; ++i) transport->setTempo(120.0 + 0.8 * i);
    EXPECT_EQ(project->tempo(), 128.0);
    EXPECT_EQ(project->undoText(), "Set tempo");
    project->undo();
    EXPECT_FALSE(project->canUndo());
    EXPECT_EQ(project->tempo(), 120.0);
    EXPECT_EQ(transport->tempo(), 120.0);
}

TEST_F(ProjectCoreTest, DocumentLoopReachesTheTransport) {
    // The loop goes from the document to the transport, which reports loop changes back to the
    // project; that report must not be recorded as another edit.
    project->setLoop(true, 4.0, 12.0);
    EXPECT_TRUE(transport->loopEnabled());
    EXPECT_EQ(transport->loopStart(), 4.0);
    EXPECT_EQ(transport->loopEnd(), 12.0);
    EXPECT_EQ(project->undoText(), "Set loop") << "the echo made no second step";
    project->undo();
    EXPECT_FALSE(transport->loopEnabled());
}

TEST_F(ProjectCoreTest, EditorStateIsHeldInRangeAndNonFiniteIgnored) {
    vireon::testing::SignalLog log(project.get());
    // The arguments are playhead, timeline start, session scroll and view. Each is held in range
    // by itself: the playhead -5 becomes 0 and the view 7 becomes 3, while 2 and 1 are kept.
    project->setEditorState(-5, 2, 1, 7);
    EXPECT_EQ(project->editorPlayhead(), 0.0);
    EXPECT_EQ(project->timelineViewStart(), 2.0);
    EXPECT_EQ(project->sessionViewScroll(), 1.0);
    EXPECT_EQ(project->activeView(), 3);
    // One non-finite value drops the whole call. If the other three were still taken, a second
    // signal would be counted below.
    project->setEditorState(kNaN, 1, 1, 2);
    // Exactly the values held since the first call, so nothing is announced.
    project->setEditorState(0, 2, 1, 3);
    EXPECT_EQ(log.count("editorStateChanged"), 1) << "ignored, then held already";
}

TEST_F(ProjectCoreTest, EditorStateIsKeptOutOfTheHistory) {
    vireon::testing::SignalLog log(project.get());
    const int revision = project->revision();
    // A start beat set on the transport is stored as the document's playhead and accounts for the
    // first of the two editorStateChanged signals.
    transport->setStartBeat(4.0);
    // The playhead is already 4.0; the new scroll positions and view cause the second signal.
    project->setEditorState(4.0, 12.0, 3.0, 1);
    EXPECT_EQ(project->editorPlayhead(), 4.0);
    EXPECT_EQ(project->timelineViewStart(), 12.0);
    EXPECT_EQ(undoSteps(), 0) << "scrolling and ruler clicks are no undo steps";
    EXPECT_EQ(log.count("projectChanged"), 0) << "nothing is rebuilt";
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(log.count("editorStateChanged"), 2);

    // An edit undone later leaves the view where the person put it.
    project->addTrack();
    // Moved after the edit, so an undo that brought back the whole earlier document would put the
    // playhead at 4.0 again. It has to stay at 8.0 on both sides.
    transport->setStartBeat(8.0);
    project->undo();
    EXPECT_EQ(transport->startBeat(), 8.0);
    EXPECT_EQ(project->editorPlayhead(), 8.0);
}

TEST_F(ProjectCoreTest, FindTrackNeedsAWellFormedIdInEitherCase) {
    const QString id = project->addTrack();
    model::Uuid parsed;
    EXPECT_NE(project->findTrack(id.toUpper(), &parsed), nullptr);
    // The upper-case text is parsed to the same id, which is written back in the form addTrack()
    // returned.
    EXPECT_EQ(QString::fromStdString(model::to_string(parsed)), id);
    // One character short of the 36 in a UUID's text, so it is refused as malformed and not
    // matched by its beginning.
    EXPECT_EQ(project->findTrack(id.left(35)), nullptr);
    EXPECT_EQ(project->findTrack(""), nullptr);
    // Well formed, but the id of no track: the lookup ends in null as well.
    EXPECT_EQ(project->findTrack(QString::fromStdString(model::to_string(model::generate_uuid()))),
              nullptr);
}

TEST_F(ProjectCoreTest, SetMessageAlwaysEmits) {
    SignalLog log(project.get());
    // The same text twice is two signals, unlike a rename to the same name, so a view hears of an
    // outcome that repeats itself.
    project->setMessage("Saved", false);
    project->setMessage("Saved", false);
    EXPECT_EQ(log.count("messageChanged"), 2);
    EXPECT_EQ(project->message(), "Saved");
    EXPECT_FALSE(project->problem());
}


// Views, the start-up and outside checks call these from script by name: each
// stays an invokable of the controller's meta-object.
TEST(ProjectControllerSurface, OffersEveryInvokableTheViewsCall) {
    // QML finds these by their text at run time, so a renamed method would still compile and fail
    // only when a view calls it. A name that the views begin to use has to be added here by hand.
    const char* const names[] = {
    "abSource", "activeView", "addAudioClip", "addAudioTrack", "addDevice", "addEmptyClip",
    "addGroupTrack", "addMasterDevice", "addNote", "addNoteEffect", "addPattern", "addRackLayer",
    "addReturnTrack", "addTrack", "applyBankPreset", "applyExportSetup",
    "applyMasteringTemplate", "automationArmed", "automationLaneAt", "automationLaneCount",
    "automationLanes", "bundleFiles", "clearAutomation", "clearAutomationArmed",
    "clearReference", "clipNotes", "contentLibrary", "copyClip", "cutClip",
    "cycleTrackInstrument", "defaultExportVariantId", "deviceKnobs", "deviceParameters",
    "discardRecovery", "dropSample", "duplicateClip", "duplicateTrack", "editNote",
    "editorPlayhead", "effectCatalogue", "exportIds", "exportMidi", "exportSetupCatalog",
    "exportVariantCatalog", "hasClipboard", "hasReference", "importPresetBank", "inspectBundle",
    "installZano", "installedZano", "instrumentCatalogue", "instrumentParameters",
    "instrumentsFolder", "loadContentKit", "loadContentSample", "loadKitFromFile",
    "loadPatchFileIntoTrack", "loadRackFromFile", "loadReference", "loudness", "masterChain",
    "masterDeviceKnobs", "masterLevel", "masterSidechainKeyChoices", "masterVolume",
    "masteringTemplates", "mixerLevels", "moveAutomationPoint", "moveClip", "moveDevice",
    "moveMasterDevice", "moveNoteEffect", "moveRackLayer", "newProject", "noteEffectCatalogue",
    "noteEffectParameters", "noteEffects", "noteProbability", "openBundle", "openContentDemo",
    "openExportsFolder", "openInstrumentsFolder", "openPresetsFolder", "openProject",
    "openProjectsFolder", "openReferencesFolder", "openSamplesFolder", "openVersionsFolder",
    "packProject", "pasteClip", "pasteClipFromFile", "presetBanks", "presetBanksForInstrument",
    "projectVersions", "quantizeClip", "rackLayerChoices", "recordNote", "recordNoteOff",
    "recordPitchBend", "recoveryAvailable", "redo", "referenceFiles", "referenceInfo",
    "refreshProjects", "refreshSamples", "removeAutomationPoint", "removeClip", "removeDevice",
    "removeExportSetup", "removeMasterDevice", "removeNote", "removeNoteEffect",
    "removePresetBank", "removeRackLayer", "removeTempoMarker", "removeTimeSignatureMarker",
    "removeTrack", "renameProject", "renameTrack", "renderToWav", "resizeClip",
    "restoreRecovery", "restoreVersion", "save", "saveAs", "saveClipToFile", "saveExportSetup",
    "saveInstrumentPresetBank", "saveRackToFile", "saveVersion", "sessionViewScroll",
    "setAbSource", "setAutomationArmed", "setAutomationPoint", "setClipName", "setClipSwing",
    "setClipWarp", "setContentPreset", "setDeviceEnabled", "setDeviceParameter",
    "setDeviceParameterNormalized", "setDeviceSidechain", "setEditorState",
    "setInstrumentParameter", "setInstrumentPreset", "setLoop", "setMasterDeviceEnabled",
    "setMasterDeviceParameter", "setMasterDeviceSidechain", "setMasterVolume",
    "setNoteEffectEnabled", "setNoteEffectParameter", "setPad", "setRackLayerGain",
    "setRackLayerInstrument", "setRackLevel", "setSamplerSample", "setTempo", "setTempoMarker",
    "setTimeSignatureMarker", "setTrackGroup", "setTrackInstrument", "setTrackInstrumentConfig",
    "setTrackMuted", "setTrackPan", "setTrackSend", "setTrackSendPan", "setTrackSendPre",
    "setTrackSolo", "setTrackVolume", "sidechainKeyChoices", "spectrumBands", "splitClip",
    "startRecording", "stereo", "stopRecording", "tempoTrack", "timeSignatureTrack",
    "timelineViewStart", "trackInstrument", "trackKind", "trackParameters", "undo",
    "uninstallZano"
    };
    // The static meta-object describes the class, so no controller has to be built.
    const QMetaObject& meta = ProjectController::staticMetaObject;
    for (const char* name : names) {
        bool found = false;
        // Starts at the class's own methods, so one inherited from QObject cannot satisfy a name.
        for (int i = meta.methodOffset(); i < meta.methodCount() && !found; ++i) {
            const QMetaMethod method = meta.method(i);
            // Signals are public entries of the meta-object too and are ruled out; public slots
            // and invokables pass. Only the name is compared, so one overload is enough and a
            // change of arguments goes unnoticed.
            found = method.access() == QMetaMethod::Public &&
                    method.methodType() != QMetaMethod::Signal && method.name() == name;
        }
        // EXPECT and not ASSERT, so that one run reports every name that is absent.
        EXPECT_TRUE(found) << name << " is not invokable";
    }
}

} // namespace
} // namespace vireon::app
