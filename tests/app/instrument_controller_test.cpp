/*
 * Plays an instrument controller through keys, pads, MIDI events and patch choices, and compares
 * what it announces with what reaches the engine. The fixture gathers the controller's signals in
 * events, while ringNotes hands over the notes queued for the engine and empties that queue, so
 * tests clear both before the step they judge. The first half follows notes from press to release,
 * including chords, hold, the sustain pedal and a panic. The second half follows patches: which
 * choices are stored, which are only played, and when a graph built off the GUI thread goes live.
 * There the engine's live graph ticket counts installs, and pending events are processed to let
 * late hand-overs arrive.
 */
#include "tests/app/instrument_fixture.h"

#include <QCoreApplication>
#include <QStringList>

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/graph_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireon::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InstrumentKeys : public InstrumentFixture {};

TEST_F(InstrumentKeys, KeyPathSoundsAndEndsInSignalOrder) {
    // Key 0 at the starting octave 4 is note 60, since the note is 12 * (octave + 1) + key. This
    // first press also opens the sound card.
    instrument->keyDown(0);
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOn 60 100"}));
    EXPECT_THAT(ringNotes(), ElementsAre(On(60)));
    EXPECT_EQ(backend->openCalls, 1);
    EXPECT_TRUE(instrument->isLive());
    EXPECT_EQ(instrument->message(), "Playing Modular Lead");
    EXPECT_FALSE(instrument->problem());
    EXPECT_EQ(ints(instrument->pressedKeys()), std::vector<int>{0});

    events.clear();
    instrument->keyDown(0); // auto-repeat
    EXPECT_THAT(events, IsEmpty());
    instrument->keyUp(0);
    // The release mirrors the press: the note ends before the pressed keys change, whereas on the
    // way down the keys change before the note starts.
    EXPECT_EQ(events, QStringList({"noteOff 60", "pressedChanged"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(60)));
    events.clear();
    instrument->keyUp(0);
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(InstrumentKeys, APressedKeySoundsUntilItsRelease) {
    instrument->keyDown(0);
    // This listens to the rendered sound and not to the queued notes, so it also covers the graph
    // that turns a note into audio.
    EXPECT_GT(renderPeak(40), 0.01f);
    instrument->keyUp(0);
    renderPeak(400); // past the release
    EXPECT_LT(renderPeak(20), 1e-3f);
}

TEST_F(InstrumentKeys, KeysOutsideTheirRangeOpenNothing) {
    struct Case {
        const char* what;
        int octaveSteps;
        bool pad;
        int value;
    };
    // Key 37 would be note 97 at octave 4, a valid pitch, so it is the key range that refuses it.
    // Key 36 is refused only for its pitch: three steps up from octave 4 give 12 * 8 + 36 = 132,
    // above the MIDI limit of 127. The octave carries over from case to case, so the shifted one
    // comes last.
    for (const Case& c :
         {Case{"key 37", 0, false, 37}, Case{"key -1", 0, false, -1}, Case{"pad 128", 0, true, 128},
          Case{"pad -1", 0, true, -1}, Case{"key 36 at octave 7", 3, false, 36}}) {
        for (int i = 0; i < c.octaveSteps; ++i) instrument->shiftOctave(1);
        events.clear();
        if (c.pad)
            instrument->padDown(c.value);
        else
            instrument->keyDown(c.value);
        EXPECT_THAT(events, IsEmpty()) << c.what;
        EXPECT_EQ(backend->openCalls, 0) << c.what;
        EXPECT_TRUE(instrument->pressedKeys().isEmpty()) << c.what;
    }
}

TEST_F(InstrumentKeys, OctaveStaysWithinOneToSeven) {
    SignalLog log(instrument.get());
    // A shift of 0 counts as a step up, from 4 to 5.
    instrument->shiftOctave(0);
    EXPECT_EQ(instrument->octave(), 5);
    instrument->shiftOctave(-1);
    for (int i = 0; i < 5; ++i) instrument->shiftOctave(1);
    EXPECT_EQ(instrument->octave(), 7);
    // Only real changes signal: 4 to 5, back to 4, then 5, 6 and 7 make five, and the last two
    // steps up at the limit add none. Going down from 7 to 1 adds six, which gives the 11 below.
    EXPECT_EQ(log.count("octaveChanged"), 5);
    for (int i = 0; i < 8; ++i) instrument->shiftOctave(-1);
    EXPECT_EQ(instrument->octave(), 1);
    EXPECT_EQ(log.count("octaveChanged"), 11);
    // At the lowest octave key 0 is 12 * (1 + 1) = 24.
    instrument->keyDown(0);
    EXPECT_THAT(events, ElementsAre("pressedChanged", "noteOn 24 100"));
}

TEST_F(InstrumentKeys, HoldKeepsNotesUntilTheNextKey) {
    instrument->setHold(true);
    instrument->keyDown(0);
    instrument->keyUp(0);
    // Lifting the key under hold changes the pressed keys but sends no noteOff; the note stays
    // among the active ones.
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOn 60 100", "pressedChanged"}));
    EXPECT_EQ(ints(instrument->activeNotes()), std::vector<int>{60});
    ringNotes();

    events.clear();
    instrument->keyDown(4);
    // The held note ends before the new one starts, so the two never overlap. The first
    // pressedChanged belongs to letting the held note go, the second to the new press.
    EXPECT_EQ(events,
              QStringList({"noteOff 60", "pressedChanged", "pressedChanged", "noteOn 64 100"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(60), On(64)));
    instrument->keyUp(4);
    events.clear();
    // Switching hold off must end what it was keeping, as its key is already up and no further
    // release would come.
    instrument->setHold(false);
    EXPECT_EQ(events, QStringList({"noteOff 64", "pressedChanged"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(64)));
}

// A recording listens to noteOff: every note that the panic ends must say so.
TEST_F(InstrumentKeys, ReleaseAllEndsHeldAndPressedNotesAloud) {
    instrument->setChordQuality("major");
    instrument->setHold(true);
    instrument->keyDown(2);
    instrument->keyDown(7);
    instrument->keyUp(2); // held: 62, 66, 69; pressed: 67 with 71 and 74
    ringNotes();
    events.clear();

    instrument->releaseAll();
    // Held notes go first in rising order, then the pressed key's added chord notes, and its root
    // last. Each group closes with its own pressedChanged.
    EXPECT_EQ(events, QStringList({"noteOff 62", "noteOff 66", "noteOff 69", "pressedChanged",
                                   "noteOff 71", "noteOff 74", "noteOff 67", "pressedChanged"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(62), Off(66), Off(69), Off(71), Off(74), Off(67)));
    EXPECT_TRUE(instrument->pressedKeys().isEmpty());
    EXPECT_TRUE(instrument->activeNotes().isEmpty());
}

TEST_F(InstrumentKeys, MidiNotesFollowTheScaleLock) {
    instrument->setScaleLock(true, 0, "major");
    // Note 61 is not in the major scale on 0 and is moved down to 60.
    midi(engine::EventType::NoteOn, 61, 90);
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOn 60 90"}));
    EXPECT_THAT(ringNotes(), ElementsAre(On(60, 90)));

    events.clear();
    // The release arrives with the played pitch 61, yet must end the 60 that sounds, or that note
    // would hang. For MIDI the pressed change comes before the noteOff, unlike for the computer
    // keys.
    midi(engine::EventType::NoteOff, 61, 0);
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOff 60"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(60)));
}

TEST_F(InstrumentKeys, APitchFromKeyAndMidiIsListedTwice) {
    midi(engine::EventType::NoteOn, 60, 90);
    instrument->keyDown(0);
    // Each source keeps its own entry for the pitch, so the list must not be treated as a set of
    // distinct notes.
    EXPECT_EQ(ints(instrument->activeNotes()), std::vector<int>({60, 60}));
}

TEST_F(InstrumentKeys, MidiDisconnectAndStreamRestartEndNotesAloud) {
    midi(engine::EventType::NoteOn, 50, 80);
    ringNotes();
    events.clear();
    // Ends the MIDI note without any NoteOff event for it, as none can come from a device that is
    // gone.
    instrument->releaseHeldKeys();
    EXPECT_EQ(events, QStringList({"noteOff 50", "pressedChanged"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(50)));

    midi(engine::EventType::NoteOn, 50, 80);
    instrument->setChordQuality("minor");
    instrument->keyDown(0);
    events.clear();
    instrument->onStreamStarted();
    // The MIDI note goes first, then the minor chord on 60: its added notes 63 and 67 before the
    // root. One pressedChanged covers them all.
    EXPECT_EQ(events, QStringList({"noteOff 50", "noteOff 63", "noteOff 67", "noteOff 60",
                                   "pressedChanged"}));
    EXPECT_TRUE(instrument->activeNotes().isEmpty());
    // Nothing is left for a later panic to end.
    events.clear();
    instrument->releaseAll();
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(InstrumentKeys, SustainPedalHoldsTheHostNote) {
    instrument->keyDown(0);
    // Controller 64 is the MIDI sustain pedal: 127 presses it and 0 lifts it. A key released in
    // between sends its Off to the engine only when the pedal comes up.
    midi(engine::EventType::Controller, 64, 127);
    ringNotes();
    instrument->keyUp(0);
    EXPECT_THAT(ringNotes(), IsEmpty());
    midi(engine::EventType::Controller, 64, 0);
    EXPECT_THAT(ringNotes(), ElementsAre(Off(60)));
}

TEST_F(InstrumentKeys, PitchBendIsAnnouncedAndForwarded) {
    instrument->keyDown(0);
    // Takes the note-on out of the queue, so that the bend is the only event left to drain below.
    ringNotes();
    QList<double> bends;
    QObject::connect(instrument.get(), &app::InstrumentController::pitchBend,
                     [&](double v) { bends << v; });
    engine::Event bend;
    bend.type = engine::EventType::PitchBend;
    // This value is exact in both float and double, so the announced bend can be compared for
    // equality.
    bend.value = -0.5f;
    instrument->handleMidiEvent(bend);
    EXPECT_EQ(bends, QList<double>{-0.5});
    const auto span = audio->engine().event_queue()->drain(0, 1);
    ASSERT_EQ(span.size(), 1u);
    EXPECT_EQ(span[0].type, engine::EventType::PitchBend);
}

TEST_F(InstrumentKeys, AKeySwitchesTheTestToneOff) {
    audio->setTestTone(true);
    ASSERT_TRUE(audio->testToneOn());
    instrument->keyDown(0);
    EXPECT_FALSE(audio->testToneOn());
    EXPECT_THAT(ringNotes(), ElementsAre(On(60)));
}

TEST_F(InstrumentKeys, AClosedSoundCardSoundsNothing) {
    backend->failNextOpen("no such device");
    instrument->keyDown(0);
    EXPECT_THAT(events, IsEmpty());
    EXPECT_TRUE(instrument->problem());
    // The controller passes on the sound card's own status as its message, and the refused key is
    // not kept as pressed.
    EXPECT_EQ(instrument->message(), audio->status());
    EXPECT_TRUE(instrument->pressedKeys().isEmpty());
    EXPECT_FALSE(instrument->isLive());
}

TEST_F(InstrumentKeys, PadsPlayTheirNoteAndModularDrumsLabelsThem) {
    instrument->selectPatch("Modular Drums");
    EXPECT_EQ(instrument->patchCategory(), "drums");
    const QVariantMap labels = instrument->padLabels();
    EXPECT_EQ(labels.size(), 8);
    EXPECT_EQ(labels.value("36").toString(), "Kick");
    EXPECT_EQ(labels.value("49").toString(), "Crash");
    instrument->padDown(38);
    // Pads are listed as 1000 plus their note, which keeps pad 38 apart from the computer keys,
    // numbered from 0. The pad's number is itself the note that sounds.
    EXPECT_EQ(ints(instrument->pressedKeys()), std::vector<int>{1038});
    EXPECT_THAT(ringNotes(), ElementsAre(On(38)));
    instrument->padUp(38);
    EXPECT_THAT(ringNotes(), ElementsAre(Off(38)));
}

class InstrumentPatchChoice : public InstrumentFixture {};

TEST_F(InstrumentPatchChoice, SelectPatchStoresItAndResetsTheKnobs) {
    // A knob is moved first, so that the reset by the selection has something to undo.
    instrument->setSoundKnob(0, 0.9);
    SignalLog log(instrument.get());
    instrument->selectPatch("Modular Bass");
    EXPECT_EQ(instrument->patchName(), "Modular Bass");
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Bass");
    EXPECT_DOUBLE_EQ(instrument->brightness(), 0.5);
    EXPECT_EQ(log.names(), QStringList({"patchChanged", "soundChanged"}));
    EXPECT_EQ(backend->openCalls, 0); // choosing never opens the sound card

    log.clear();
    instrument->selectPatch("No Such Patch");
    // An unknown name is ignored as a whole: no signal, and both the current and the stored patch
    // stay as they were.
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_EQ(instrument->patchName(), "Modular Bass");
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Bass");
}

// The choice is written off the GUI thread; a quit right after it still keeps it.
TEST_F(InstrumentPatchChoice, AQuitRightAfterASelectionKeepsIt) {
    instrument->selectPatch("Modular Bass");
    instrument->selectPatch("Modular Pad");
    // The controller goes first because it uses the audio and the settings; the bridge goes last,
    // so that the choice can still be written.
    instrument.reset();
    transport.reset();
    audio.reset();
    bridge.reset();
    // A fresh settings object reads the file from disk, so the value cannot come from memory. Of
    // two quick selections the later one must be the one on file.
    core::Settings stored(registry);
    ASSERT_EQ(stored.load(data.settingsFile().toStdString()).status, core::LoadStatus::Loaded);
    EXPECT_EQ(stored.textValue("instrument.patch"), "Modular Pad");
}

TEST_F(InstrumentPatchChoice, SelectingWhilePlayingEndsNotesAndInstallsAgain) {
    instrument->keyDown(0);
    // Each installed graph raises the ticket by one, so comparing it with this start value counts
    // the installs.
    const uint64_t ticket = audio->engine().live_graph_ticket();
    events.clear();
    instrument->selectPatch("Modular Lead"); // the same patch
    EXPECT_EQ(events, QStringList({"noteOff 60", "pressedChanged"}));
    // Built off the GUI thread, then installed.
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket);
    instrument->waitForInstall();
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket + 1);
    EXPECT_TRUE(instrument->host().is_ready());
}

// A key pressed before the new graph is installed plays it: the build under
// way is taken, once; its late hand-over changes nothing.
TEST_F(InstrumentPatchChoice, AKeyRightAfterASelectionPlaysTheNewPatchOnce) {
    // The press makes the instrument live, so that the selection below starts a build; the release
    // leaves no note for it to end.
    instrument->keyDown(0);
    instrument->keyUp(0);
    const uint64_t ticket = audio->engine().live_graph_ticket();
    instrument->selectPatch("Modular Bass");
    (void)ringNotes();
    instrument->keyDown(2);
    // Nothing has waited for the install or run the event loop here, so the key press itself must
    // have put the new graph in place before sending its note.
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket + 1);
    EXPECT_TRUE(instrument->host().is_ready());
    EXPECT_EQ(instrument->host().patch().name, "Modular Bass");
    // Lets the build's queued hand-over arrive. A second install would raise the ticket again and
    // replace the graph under the sounding note.
    QCoreApplication::processEvents();
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket + 1);
    EXPECT_THAT(ringNotes(), ElementsAre(On(62)));
    EXPECT_FALSE(instrument->problem());
}

// Quick changes while playing install the last one only, with no complaint
// about the graphs they left behind.
TEST_F(InstrumentPatchChoice, QuickSelectionsInstallTheLastOne) {
    instrument->keyDown(0);
    instrument->keyUp(0);
    const uint64_t ticket = audio->engine().live_graph_ticket();
    // The list ends on the patch it began with, so the name alone could not tell the first build
    // from the last. The ticket shows that just one of the four was installed.
    for (const char* name : {"Modular Bass", "Modular Pad", "Modular Lead", "Modular Bass"})
        instrument->selectPatch(name);
    instrument->waitForInstall();
    QCoreApplication::processEvents();
    EXPECT_EQ(audio->engine().live_graph_ticket(), ticket + 1);
    EXPECT_TRUE(instrument->host().is_ready());
    EXPECT_EQ(instrument->host().patch().name, "Modular Bass");
    EXPECT_FALSE(instrument->problem());
}

TEST_F(InstrumentPatchChoice, ConstructionReadsTheStoredChoices) {
    bridge->setValue("instrument.chords", false);
    bridge->setValue("instrument.effects", true);
    bridge->setValue("instrument.level", 0.25);
    bridge->setValue("instrument.patch", "Modular Pad");
    // Makes the controller again, as the choices stored above are read while it is constructed.
    // Reading them must not open the sound card.
    build();
    EXPECT_FALSE(instrument->chords());
    EXPECT_TRUE(instrument->effects());
    EXPECT_DOUBLE_EQ(instrument->level(), 0.25);
    EXPECT_EQ(instrument->patchName(), "Modular Pad");
    EXPECT_EQ(instrument->message(), "Press a key to start. The sound card opens when you play.");
    EXPECT_EQ(backend->openCalls, 0);
}

TEST_F(InstrumentPatchChoice, WithoutSettingsNothingIsReadOrStored) {
    // A null settings pointer is allowed: choices then live in this controller only, and the
    // bridge still shows its defaults afterwards.
    app::InstrumentController plain(*audio, logger, nullptr);
    plain.selectPatch("Modular Bass");
    plain.setChords(false);
    EXPECT_EQ(plain.patchName(), "Modular Bass");
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Lead");
    EXPECT_TRUE(bridge->value("instrument.chords").toBool());
}

TEST_F(InstrumentPatchChoice, PlainTrackInstrumentsSelectTheirPatch) {
    SignalLog log(instrument.get());
    instrument->useTrackInstrument("Modular Lead", "{}", "");
    EXPECT_TRUE(log.names().isEmpty());
    instrument->useTrackInstrument("", "not json", "");
    EXPECT_TRUE(log.names().isEmpty());
    // With empty params there is nothing to build in, so this counts as an ordinary selection and
    // is stored. The two calls before change nothing: one names the patch already chosen, the
    // other names none.
    instrument->useTrackInstrument("Modular Pad", "{\"params\":{}}", "");
    EXPECT_EQ(instrument->patchName(), "Modular Pad");
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Pad");
}

TEST_F(InstrumentPatchChoice, SampleInstrumentsAreBuiltFromTheirDefaults) {
    instrument->selectPatch("Sampler");
    EXPECT_EQ(instrument->patchName(), "Sampler");
    EXPECT_EQ(instrument->patchCategory(), "sampler");
    EXPECT_TRUE(instrument->padLabels().isEmpty());
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Sampler");

    instrument->selectPatch("Drum Rack");
    EXPECT_EQ(instrument->patchName(), "Drum Rack");
    EXPECT_EQ(instrument->patchCategory(), "drums");
    const QVariantMap labels = instrument->padLabels();
    EXPECT_EQ(labels.size(), 16);
    // The map sorts its keys as text, which agrees with the number order here because every key
    // has two digits. The 16 pads run from 36 to 51.
    EXPECT_EQ(labels.firstKey(), "36");
    EXPECT_EQ(labels.lastKey(), "51");
    for (const QVariant& label : labels) EXPECT_TRUE(label.toString().isEmpty());
}

TEST_F(InstrumentPatchChoice, ATrackDrumRackLabelsItsPads) {
    // Covers loose input: the note 37.7 is cut to 37, a note given as text is skipped, and an
    // entry without a sample or one that is not an object does no harm. A label is the file name
    // without its folders and last suffix, so "one/two/snare hit.b.wav" becomes "snare hit.b".
    const QString config = R"({"pads":[{"note":36,"sample":"kick.wav"},)"
                           R"({"note":37.7,"sample":"one/two/snare hit.b.wav"},)"
                           R"({"note":"38","sample":"x.wav"},{"note":40},7]})";
    instrument->useTrackInstrument("Drum Rack", config, data.folder("samples"));
    EXPECT_EQ(instrument->patchName(), "Drum Rack");
    const QVariantMap labels = instrument->padLabels();
    EXPECT_EQ(labels.size(), 16);
    EXPECT_EQ(labels.value("36").toString(), "kick");
    EXPECT_EQ(labels.value("37").toString(), "snare hit.b");
    EXPECT_TRUE(labels.value("38").toString().isEmpty());
    // A track instrument is played, not chosen: the stored patch stays.
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Lead");
    const auto steps = core::testing::step_texts(logger);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "playing the track instrument Drum Rack"),
              steps.end());
}

TEST_F(InstrumentPatchChoice, TrackParametersAreBuiltIntoThePatch) {
    instrument->useTrackInstrument("Modular Bass", R"({"params":{"cutoff_hz":321}})", "");
    EXPECT_EQ(instrument->patchName(), "Modular Bass");
    // Starts at a value other than the expected one, so a patch without the filter device fails
    // the check.
    double cutoff = 0.0;
    for (const auto& node : instrument->host().patch().nodes)
        if (node.device == "vireon.mod.vcf") cutoff = node.knobs.at("cutoff_hz");
    EXPECT_DOUBLE_EQ(cutoff, 321.0);
    // A patch with track parameters built in belongs to the track, so it is not stored as the
    // user's choice, unlike the plain one with empty params.
    EXPECT_EQ(bridge->value("instrument.patch").toString(), "Modular Lead");
}

// Custom instruments and racks have no patch of their name: they must be built.
TEST_F(InstrumentPatchChoice, CustomInstrumentsAndRacksAreBuilt) {
    engine::GraphDocument document;
    // Copies a library patch and renames it, which gives a valid graph under a name the library
    // does not use.
    document.patch = engine::shared_builtin_patches()[1];
    document.patch.name = "My Synth";
    const QString custom =
        QString::fromStdString(R"({"zano":)" + engine::write_graph_document_json(document) + "}");
    SignalLog log(instrument.get());
    instrument->useTrackInstrument("Custom: My Synth", custom, "");
    // The shown name comes from the document inside the JSON, not from the "Custom: " name passed
    // in.
    EXPECT_EQ(instrument->patchName(), "My Synth");
    EXPECT_EQ(log.names(), QStringList({"patchChanged", "soundChanged"}));
    instrument->keyDown(0);
    EXPECT_THAT(ringNotes(), ElementsAre(On(60)));

    const std::vector<engine::Patch>& library = engine::shared_builtin_patches();
    const auto builtinRack = std::find_if(
        library.begin(), library.end(), [](const auto& p) { return p.name == "Instrument Rack"; });
    ASSERT_NE(builtinRack, library.end());
    instrument->useTrackInstrument("Instrument Rack",
                                   R"({"layers":[{"instrument":"Modular Bass","gain":1.0}]})", "");
    EXPECT_EQ(instrument->host().patch().category, "rack");
    // The library has a patch of this very name, so the name proves nothing; the differing node
    // count shows that the layers were built instead of the stock rack being picked.
    EXPECT_NE(instrument->host().patch().nodes.size(), builtinRack->nodes.size());

    // A failed build changes nothing.
    log.clear();
    instrument->useTrackInstrument("Custom: Empty", "{}", "");
    EXPECT_TRUE(log.names().isEmpty());
}

} // namespace
} // namespace vireon::testing
