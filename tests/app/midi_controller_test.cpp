/*
 * Drives MidiController with raw MIDI bytes and checks what comes out as notes, knob moves,
 * actions, learned bindings, stored maps and profiles. A test puts its stored map in the settings
 * first and then builds the controller with makeMidi() or listen(), since the bindings are
 * expected to be there straight after construction. play() injects words into the scripted port
 * and drains the queue in the same call, so the effects can be checked on the next line without
 * waiting for a timer. Results are read from the instrument, the project, the settings, the
 * signals and the log. Building the controller again within a test stands for the next start of
 * the program.
 */
#include "core/file_read.h"
#include "tests/app/midi_fixture.h"
#include "tests/app/qt_printers.h"
#include "tests/support/signal_log.h"

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <cmath>

namespace vireon::testing {
namespace {

using app::MidiController;

// Adds nothing to the fixture but gives these tests a suite name of their own. GoogleTest makes a
// new object for each test, so the ports, the instrument and the controller start afresh every
// time.
class MidiIntake : public MidiFixture {};

// ---- The first start ----------------------------------------------------------

// The settings file could not be read (too large here; owned by root, or a
// FIFO, the same): the first-start save of the map wrote the defaults over
// the user's token, theme and backups in the same start.
TEST_F(MidiIntake, TheFirstStartSaveNeverWritesOverAnUnreadableSettingsFile) {
    const std::string path = data.settingsFile().toStdString();
    const auto size = static_cast<std::uintmax_t>(core::kMaxSettingsBytes + 1);
    std::filesystem::remove(path);
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // resize_file() stretches it to one byte over the limit.
    std::ofstream(path) << R"({"values": {"api.port": 9000}})";
    std::filesystem::resize_file(path, size);
    ASSERT_EQ(settings.load(path).status, core::LoadStatus::Unreadable);
    // With no map stored, building the controller saves an empty one, and that save is what could
    // replace the file.
    makeMidi();
    // The size stands in for the contents: a save of the defaults would leave a much shorter file
    // than this padded one.
    EXPECT_EQ(std::filesystem::file_size(path), size);
    const auto errors = messages(core::LogLevel::Error, "settings");
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("is not written over"), std::string::npos) << errors.back();
}

// ---- The ring ---------------------------------------------------------------

TEST_F(MidiIntake, HandlesTheFirst1024WordsInOrderAndCountsTheDrop) {
    listen();
    std::vector<std::vector<uint8_t>> burst;
    // One word more than the 1024 that are expected to be kept. Velocity runs from 1 to 9 and
    // never reaches 0, which would turn the word into a note off and leave a gap in what is heard.
    for (int i = 0; i < 1025; ++i)
        burst.push_back(noteOn(i % 128, 1 + i / 128)); // a distinct (pitch, velocity) each
    std::vector<std::pair<int, int>> heard;
    QObject::connect(instrument.get(), &app::InstrumentController::noteOn, instrument.get(),
                     [&](int pitch, int velocity) { heard.emplace_back(pitch, velocity); });
    QSignalSpy activity(midi.get(), &MidiController::activity);

    // All 1025 words go in before the first drain, so nothing makes room and the last word is the
    // one refused.
    ASSERT_TRUE(ports.inject(kKeys, burst));
    midi->drainMidiQueue();

    // Stops on a wrong size so that the loop below can't index past the end.
    ASSERT_EQ(heard.size(), 1024u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(heard[i], std::make_pair(i % 128, 1 + i / 128)) << "word " << i;
    EXPECT_EQ(midi->messageCount(), 1024);
    // The last word kept is i = 1023: pitch 1023 % 128 = 127 and velocity 1 + 1023 / 128 = 8. Had
    // the newest word pushed out an older one, this would read pitch 0, velocity 9.
    EXPECT_EQ(midi->lastMessage(), "Note on G9 (127), velocity 8 (channel 1)");
    // The signal is sent once for a drain, not once for each of its 1024 messages.
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(midi->droppedWords(), 1u);
    const auto warnings = messages(core::LogLevel::Warn, "midi");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "1 MIDI message(s) were dropped: the input queue was full");

    // The next drain has nothing dropped to report; the ring takes words again.
    play({noteOn(60)});
    EXPECT_EQ(midi->messageCount(), 1025);
    // Still the one warning from before: a drop is reported by the drain that finds it and not
    // repeated by later ones.
    EXPECT_EQ(messages(core::LogLevel::Warn, "midi").size(), 1u);
    EXPECT_EQ(activity.count(), 2);
}

TEST_F(MidiIntake, WordsThatDoNotParseAreSkippedWithoutATrace) {
    listen();
    QSignalSpy activity(midi.get(), &MidiController::activity);
    // Program change and channel pressure reach the ring as two-byte words.
    play({{0xC0, 0x05}, {0xD3, 0x40}, {0xA0, 60, 10}});
    // The words are taken off the ring, but a drain that yields no message leaves the count, the
    // last message and the activity signal alone.
    EXPECT_EQ(midi->messageCount(), 0);
    EXPECT_EQ(midi->lastMessage(), "");
    EXPECT_EQ(activity.count(), 0);
    EXPECT_TRUE(messages(core::LogLevel::Warn, "midi").empty());

    // A raw word of two bytes pushed by the callback itself is skipped too.
    const uint8_t shortNote[2] = {0x90, 60};
    // Calls the static entry directly with the controller as its first argument, so the short word
    // doesn't depend on what the scripted port lets through.
    MidiController::enqueueMidiBytes(midi.get(), shortNote, 2);
    midi->drainMidiQueue();
    EXPECT_EQ(midi->messageCount(), 0);

    play({noteOn(60, 0)}); // velocity 0: a note off, passed on
    EXPECT_EQ(midi->messageCount(), 1);
    EXPECT_EQ(midi->lastMessage(), "Note off C4 (60) (channel 1)");
    EXPECT_EQ(activity.count(), 1);
}

// ---- Routing ----------------------------------------------------------------

TEST_F(MidiIntake, RoutesEachMessageByItsKindAndBindings) {
    // Controller 7 drives the level, 1 the attack knob, the wheel the release
    // knob; 74 is unbound and reaches the instrument's own map (brightness).
    bridge->setValue("midi.cc_map", R"({"7":"instrument:volume","1":"instrument:attack",)"
                                    R"("128":"instrument:release","64":"instrument:volume"})");
    listen();
    QStringList bends;
    QObject::connect(instrument.get(), &app::InstrumentController::pitchBend, instrument.get(),
                     [&](double v) { bends << QString::number(v); });
    QSignalSpy notes(instrument.get(), &app::InstrumentController::noteOn);

    // One message and the state expected after it. The rows share one controller and one
    // instrument and run in order, so each expects what the earlier ones left: the level stays 0.0
    // after "bound cc zero", and notes is a running total. A negative attack means that attack
    // isn't checked in that row; a negative release means it must still equal the last value
    // given. A new row in the middle can change what all later rows should expect.
    struct Case {
        const char* what;
        bool mapMode;
        std::vector<uint8_t> message;
        double level, attack, release, brightness;
        int notes;
    };
    const double b0 = instrument->brightness();
    // The wheel maps 0 to 0.0 and its rest, 8192, to 0.5. There are 8192 steps below rest but 8191
    // above it, so full up gives 0.5 + 0.5 * 8191 / 8192, about 0.99994 and not 1.0. Controller 64
    // is in the stored map as well, yet its row keeps the level at 0.0, where a working binding
    // would have raised it to 1.0.
    const Case cases[] = {
        {"bound cc full", false, cc(7, 127), 1.0, -1, -1, b0, 0},
        {"bound cc zero", false, cc(7, 0), 0.0, -1, -1, b0, 0},
        {"bound cc to knob", false, cc(1, 127), 0.0, 1.0, -1, b0, 0},
        {"wheel down", false, bend(0), 0.0, 1.0, 0.0, b0, 0},
        {"wheel rest", false, bend(8192), 0.0, 1.0, 0.5, b0, 0},
        {"wheel up", false, bend(16383), 0.0, 1.0, 0.5 + 0.5 * 8191.0 / 8192.0, b0, 0},
        {"sustain never bound", false, cc(64, 127), 0.0, 1.0, -2, b0, 0},
        {"map mode swallows cc", true, cc(7, 127), 0.0, 1.0, -2, b0, 0},
        {"map mode swallows wheel", true, bend(0), 0.0, 1.0, -2, b0, 0},
        {"map mode swallows unbound", true, cc(74, 127), 0.0, 1.0, -2, b0, 0},
        {"map mode plays notes", true, noteOn(60), 0.0, 1.0, -2, b0, 1},
        {"unbound cc reaches instrument", false, cc(74, 0), 0.0, 1.0, -2, 0.0, 1},
        {"notes play", false, noteOn(62), 0.0, 1.0, -2, 0.0, 2},
    };
    // Starts from the instrument's own value, so the rows before the first wheel message also
    // prove that release hasn't moved.
    double release = instrument->release();
    for (const Case& c : cases) {
        midi->setMapMode(c.mapMode);
        play({c.message});
        EXPECT_DOUBLE_EQ(instrument->level(), c.level) << c.what;
        if (c.attack >= 0) {
            EXPECT_DOUBLE_EQ(instrument->attack(), c.attack) << c.what;
        }
        // Carries the expectation forward to the rows that give no release of their own.
        if (c.release >= 0) release = c.release;
        EXPECT_NEAR(instrument->release(), release, 1e-6) << c.what;
        EXPECT_NEAR(instrument->brightness(), c.brightness, 1e-6) << c.what;
        EXPECT_EQ(notes.count(), c.notes) << c.what;
    }
    // The bound wheel never reached the instrument.
    EXPECT_TRUE(bends.isEmpty());
    // Removes binding 128, the number that stands for the wheel. The next bend then falls through
    // to the instrument, where the rest position 8192 comes out as 0.
    midi->clearCC(MidiController::kBendCC);
    play({bend(8192)});
    EXPECT_EQ(bends, QStringList{"0"});
}

TEST_F(MidiIntake, EffectKnobTargetsAreOneUndoStepPerSweep) {
    const QString track = project->addTrack();
    const QString delay = project->addDevice(track, "vireon.delay", "");
    ASSERT_FALSE(delay.isEmpty());
    // Reads the knob from a new copy of the project's tracks on each call. The two fallbacks tell
    // failures apart: -1.0 means the device was found without a "mix" value, -2.0 that the track
    // or the device wasn't found.
    const auto mix = [&] {
        for (const QVariant& t : project->tracks()) {
            const QVariantMap map = t.toMap();
            if (map.value("id").toString() != track) continue;
            for (const QVariant& d : map.value("deviceList").toList())
                if (d.toMap().value("id").toString() == delay)
                    return d.toMap().value("values").toMap().value("mix", -1.0).toDouble();
        }
        return -2.0;
    };
    bridge->setValue("midi.cc_map", QString(R"({"21":"device:%1:%2:mix"})").arg(track, delay));
    listen();

    // Two parts: nothing; four parts: the fourth is the knob key.
    const double before = mix();
    midi->applyTarget("device:" + track + ":" + delay, 1.0);
    EXPECT_DOUBLE_EQ(mix(), before);
    // The last history entry is still the one from addDevice(), so the short target didn't leave
    // an empty undo step either.
    EXPECT_EQ(project->undoText(), "Add device");
    midi->applyTarget("device:" + track + ":" + delay + ":ignored:mix", 0.25);
    EXPECT_DOUBLE_EQ(mix(), 0.25);
    // Takes the 0.25 back so that the history ends at "Add device" again and the sweep below
    // starts from the original value.
    project->undo();

    // A sweep of 127 messages is one step of the history.
    std::vector<std::vector<uint8_t>> sweep;
    // 127 different values, ending at 127 / 127 = 1.0.
    for (int v = 1; v <= 127; ++v) sweep.push_back(cc(21, v));
    play(sweep);
    EXPECT_DOUBLE_EQ(mix(), 1.0);
    EXPECT_EQ(project->undoText(), "Set Mix");
    // A single undo has to go back to the value before the sweep. With one step for each message
    // it would stop at 126 / 127, and the history would still say "Set Mix".
    project->undo();
    EXPECT_EQ(project->undoText(), "Add device");
    EXPECT_DOUBLE_EQ(mix(), before);

    // Without a project controller device targets do nothing.
    midi.reset();
    // The old controller is released first because make_unique runs before the assignment; without
    // that, both would exist at once. The final null argument is the project controller.
    midi = std::make_unique<MidiController>(ports.makeBackend(), *bridge, *instrument, logger,
                                            nullptr);
    midi->applyTarget("device:" + track + ":" + delay + ":mix", 1.0);
    EXPECT_DOUBLE_EQ(mix(), before);
}

// ---- Actions ----------------------------------------------------------------

TEST_F(MidiIntake, ActionsFireOnceAPressOnTheWayUp) {
    bridge->setValue("midi.cc_map",
                     R"({"20":"action:transport.play_stop","21":"action:track.add",)"
                     R"("128":"action:project.undo","22":"instrument:volume"})");
    listen();
    QStringList fired;
    QObject::connect(midi.get(), &MidiController::actionTriggered, midi.get(),
                     [&](const QString& id) { fired << id; });

    // A button: 127 on press, 0 on release.
    play({cc(20, 127), cc(20, 0)});
    EXPECT_EQ(fired, QStringList{"transport.play_stop"});
    play({cc(20, 127), cc(20, 0)});
    EXPECT_EQ(fired.size(), 2);

    // A fader sweeping up and down fires once per upward crossing of 64.
    fired.clear();
    std::vector<std::vector<uint8_t>> sweep;
    // Only the move from 63 to 64 on the way up counts. The way down passes 64 too and must not
    // fire, so 256 messages give one action.
    for (int v = 0; v <= 127; ++v) sweep.push_back(cc(21, v));
    for (int v = 127; v >= 0; --v) sweep.push_back(cc(21, v));
    play(sweep);
    EXPECT_EQ(fired, QStringList{"track.add"});
    play({cc(21, 63), cc(21, 64), cc(21, 64), cc(21, 100)});
    // The sweep ended at 0, so 63 is still low and the first 64 fires. The second 64 and the 100
    // are already on the high side and add nothing.
    EXPECT_EQ(fired.size(), 2);

    // Each controller keeps its own edge: the other one held high changes nothing.
    play({cc(20, 127), cc(21, 0), cc(21, 127)});
    // Controller 20 was last at 0 and fires on 127. Controller 21 was left at 100, so it has to
    // drop to 0 before its 127 can fire. That makes 2 + 2 = 4.
    EXPECT_EQ(fired.size(), 4);

    // The pitch wheel never fires an action, whatever it sweeps through.
    fired.clear();
    // The wheel is bound to project.undo here, and the sweep rises from 0 through rest to full,
    // which would fire the action on an ordinary controller.
    play({bend(0), bend(8192), bend(16383), bend(8192), bend(0)});
    EXPECT_TRUE(fired.isEmpty());

    // applyTarget itself still fires whatever the value.
    midi->applyTarget("action:view.next", 0.0);
    // The edge check belongs to incoming messages, so a direct call with 0.0 gets through.
    EXPECT_EQ(fired, QStringList{"view.next"});
}

// ---- Learn ------------------------------------------------------------------

TEST_F(MidiIntake, CaptureLeavesOneBindingPerTargetAndNumber) {
    bridge->setValue("midi.cc_map",
                     R"({"20":"instrument:attack","21":"action:project.undo"})");
    listen();
    // Puts a profile in use, so that the capture has one to end.
    midi->saveProfile("Studio");
    midi->armTarget("instrument:attack");
    SignalLog log(midi.get());

    // The sustain pedal and notes never end learn.
    play({cc(64, 127), noteOn(60), cc(64, 0)});
    EXPECT_EQ(midi->learningAction(), "instrument:attack");
    const double attack = instrument->attack();
    play({cc(21, 90)});
    // Two old bindings go at once. Controller 20 loses attack because a learned target keeps a
    // single number, and controller 21 loses its undo action because a number holds a single
    // target.
    const QMap<int, QString> want = {{21, "instrument:attack"}};
    EXPECT_EQ(midi->bindings(), want);
    EXPECT_EQ(midi->learningAction(), "");
    EXPECT_EQ(midi->status(), "Controller 21 now drives “instrument:attack”.");
    EXPECT_FALSE(midi->problem());
    EXPECT_EQ(midi->currentProfile(), "");
    EXPECT_EQ(setting("midi.cc_map"), R"({"21":"instrument:attack"})");
    EXPECT_DOUBLE_EQ(instrument->attack(), attack); // the capture drove nothing
    EXPECT_GE(log.count("mapChanged"), 1);
    const auto steps = core::testing::step_texts(logger);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "controller 21 mapped to instrument:attack"),
              steps.end());

    // The pitch wheel is captured as 128.
    midi->armTarget("device:t:d:mix");
    play({bend(9000)});
    // This test added no track or device, so the target is stored as given and not looked up
    // first.
    EXPECT_EQ(midi->bindings().value(128), "device:t:d:mix");
    EXPECT_EQ(midi->status(), "The pitch wheel now drives “device:t:d:mix”.");
    EXPECT_EQ(midi->ccForTarget("device:t:d:mix"), "   ·  Pitch");
    EXPECT_EQ(midi->ccForTarget("instrument:attack"), "   ·  CC 21");
    EXPECT_EQ(midi->ccForTarget("instrument:volume"), "");

    // Learn also captures in map mode, and a captured control drives nothing.
    midi->setMapMode(true);
    const double level = instrument->level();
    midi->armTarget("instrument:volume");
    play({cc(1, 0)});
    EXPECT_EQ(midi->bindings().value(1), "instrument:volume");
    // The captured move had the value 0, which would have pulled the level down to 0.0 had it also
    // been applied.
    EXPECT_DOUBLE_EQ(instrument->level(), level);
}

TEST_F(MidiIntake, ArmingMapModeAndClearing) {
    bridge->setValue("midi.cc_map", R"({"9":"instrument:volume","7":"instrument:volume"})");
    makeMidi();
    // Two controllers drive this target, but a target has room for one number here, and the lower
    // one is shown: 7, not 9.
    EXPECT_EQ(midi->ccMap().value("instrument:volume"), 7);
    EXPECT_EQ(midi->ccForTarget("instrument:volume"), "   ·  CC 7");

    SignalLog log(midi.get());
    midi->setMapMode(true);
    EXPECT_EQ(log.count("mapChanged"), 1);
    EXPECT_EQ(midi->status(), "Map mode: click a control, then move a knob on your MIDI "
                              "controller. Mapped knobs only assign while on.");
    midi->setMapMode(true);
    // Setting the mode it already has is not a change and announces nothing.
    EXPECT_EQ(log.count("mapChanged"), 1);

    midi->learnAction("transport.loop");
    EXPECT_EQ(midi->learningAction(), "transport.loop");
    EXPECT_EQ(midi->status(),
              "Move a knob, fader, button or the pitch wheel on your MIDI controller to map it.");
    log.clear();
    midi->setMapMode(false);
    // Leaving map mode also ends the learn that was armed, so there are two signals where
    // switching it on made one.
    EXPECT_EQ(log.count("mapChanged"), 2);
    EXPECT_EQ(midi->learningAction(), "");
    EXPECT_EQ(midi->status(), "Map mode off.");

    midi->armTarget("instrument:attack");
    midi->setStatus("something else", true);
    // An empty target cancels learn but leaves the status text that was set in the meantime.
    midi->armTarget("");
    EXPECT_EQ(midi->learningAction(), "");
    EXPECT_EQ(midi->status(), "something else");
    log.clear();
    midi->armTarget("");
    midi->cancelLearn();
    midi->clearCC(99);
    midi->clearTarget("nothing");
    // None of the four calls had anything to change: no target was armed, 99 isn't bound and
    // nothing drives "nothing". Each must return without a signal.
    EXPECT_TRUE(log.names().isEmpty());

    midi->clearTarget("instrument:volume"); // both numbers
    EXPECT_TRUE(midi->bindings().isEmpty());
    EXPECT_EQ(setting("midi.cc_map"), "{}");
    // The map is already empty, so the one mapChanged counted below comes from clearTarget().
    midi->clearAllMappings();
    EXPECT_EQ(log.count("mapChanged"), 1);
}

// ---- Stored bindings ----------------------------------------------------------

TEST_F(MidiIntake, ReadsTheStoredMapAndSkipsWhatIsNotABinding) {
    bridge->setValue("midi.cc_map",
                     R"({"128":"action:view.next","129":"a","-1":"b","x":"c","5":3,)"
                     R"("0":"instrument:volume","127":"instrument:attack","+7":"d"," 8":"e","0x9":"f"})");
    makeMidi();
    const QMap<int, QString> want = {
        {0, "instrument:volume"}, {127, "instrument:attack"}, {128, "action:view.next"}};
    // A key has to be a plain decimal number from 0 to 128 and its value has to be text. "+7" and
    // " 8" are refused although QString::toInt() would read both, and 5 is left out because its
    // value is a number.
    EXPECT_EQ(midi->bindings(), want);
    // Looks the binding up the other way round, from the action's id without its "action:" prefix
    // to the number.
    EXPECT_EQ(midi->actionMap().value("view.next"), 128);

    for (const char* text : {"{}", "[1,2]", "not json", R"({"1":)"}) {
        bridge->setValue("midi.cc_map", QString(text));
        bridge->setValue("midi.action_map", R"({"20":"transport.play_stop"})");
        makeMidi();
        EXPECT_TRUE(midi->bindings().isEmpty()) << text;
        // An empty or unreadable map still counts as stored. The older map is therefore neither
        // read nor touched, which would otherwise bring back bindings the user had removed.
        EXPECT_EQ(setting("midi.action_map"), R"({"20":"transport.play_stop"})") << text;
    }
}

TEST_F(MidiIntake, CarriesTheOlderMapsOverOnce) {
    bridge->setValue("midi.action_map", R"({"20":"transport.play_stop","128":"x","y":"z"})");
    bridge->setValue("instrument.midi_map", R"({"20":"volume","21":"attack"})");
    makeMidi();
    // Controller 20 is in both older maps, and the action wins over the volume. From the action
    // map, "128" and "y" are left behind.
    const QMap<int, QString> want = {{20, "action:transport.play_stop"},
                                     {21, "instrument:attack"}};
    EXPECT_EQ(midi->bindings(), want);
    EXPECT_EQ(setting("midi.cc_map"),
              R"({"20":"action:transport.play_stop","21":"instrument:attack"})");
    EXPECT_EQ(setting("midi.action_map"), "");
    // The instrument's older map keeps its entries, so it is the presence of midi.cc_map that
    // prevents a second carry-over.
    EXPECT_EQ(setting("instrument.midi_map"), R"({"20":"volume","21":"attack"})");

    // The next start reads the new setting only.
    midi->clearAllMappings();
    // If the older instrument map were read again, 20 and 21 would come back here.
    makeMidi();
    EXPECT_TRUE(midi->bindings().isEmpty());

    // Nothing stored anywhere: "{}" is written so the carry-over is done.
    bridge->setValue("midi.cc_map", QString());
    bridge->setValue("instrument.midi_map", QString());
    makeMidi();
    EXPECT_EQ(setting("midi.cc_map"), "{}");
}

// ---- Profiles ---------------------------------------------------------------

TEST_F(MidiIntake, ProfilesSaveApplyAndRemove) {
    bridge->setValue("midi.cc_map", R"({"7":"instrument:volume","128":"instrument:release"})");
    listen();

    EXPECT_EQ(midi->saveProfile("   "), "Give the profile a name first.");
    EXPECT_EQ(midi->status(),
              "Give the profile a name first (for example the keyboard's own name).");
    EXPECT_TRUE(midi->problem());
    // Exactly as long as a name may be. One more letter is refused, while four extra spaces are
    // not, because the name is trimmed before it is measured.
    const QString forty(40, QChar('k'));
    EXPECT_EQ(midi->saveProfile(forty + "k"), "That name is too long.");
    EXPECT_EQ(midi->status(), "That name is too long — 40 characters at most.");
    EXPECT_TRUE(midi->problem());
    EXPECT_EQ(midi->saveProfile("  " + forty + "  "), "Saved the profile “" + forty + "”.");
    EXPECT_FALSE(midi->problem());

    EXPECT_EQ(midi->saveProfile("  Studio keys "), "Saved the profile “Studio keys”.");
    EXPECT_EQ(midi->status(), "Saved these controller assignments as “Studio keys”.");
    EXPECT_EQ(midi->currentProfile(), "Studio keys");
    EXPECT_EQ(midi->saveProfile("Studio keys"), "Replaced the profile “Studio keys”.");
    EXPECT_EQ(midi->status(), "Replaced the profile “Studio keys”.");
    EXPECT_EQ(midi->profiles().count("Studio keys"), 1);

    midi->clearAllMappings();
    // The bindings no longer match the saved profile, so it stops being the one in use.
    EXPECT_EQ(midi->currentProfile(), "");
    EXPECT_EQ(midi->saveProfile("empty"), "Saved the profile “empty”.");
    // Upper case sorts before lower case.
    EXPECT_EQ(midi->profiles(), (QStringList{"Studio keys", "empty", forty}));

    // Applying keeps learn and map mode as they were.
    midi->setMapMode(true);
    midi->armTarget("instrument:attack");
    EXPECT_EQ(midi->applyProfile(" Studio keys"), "Applied “Studio keys”.");
    EXPECT_EQ(midi->status(), "Profile “Studio keys” is in use: 2 controller(s) bound.");
    EXPECT_EQ(midi->bindings().value(128), "instrument:release");
    EXPECT_EQ(midi->currentProfile(), "Studio keys");
    EXPECT_EQ(midi->learningAction(), "instrument:attack");
    EXPECT_TRUE(midi->mapMode());
    // The keys are ordered as text, not as numbers, so "128" comes before "7".
    EXPECT_EQ(setting("midi.cc_map"), R"({"128":"instrument:release","7":"instrument:volume"})");
    // Moving a learned control ends the profile in use.
    play({cc(30, 5)});
    // Controller 30 was captured because instrument:attack had stayed armed while the profile was
    // applied.
    EXPECT_EQ(midi->currentProfile(), "");

    EXPECT_EQ(midi->applyProfile("empty"), "Applied “empty”.");
    EXPECT_EQ(midi->status(), "Profile “empty” is in use: 0 controller(s) bound.");
    EXPECT_TRUE(midi->bindings().isEmpty());

    EXPECT_EQ(midi->applyProfile("nope"), "There is no profile called “nope”.");
    EXPECT_TRUE(midi->problem());
    EXPECT_EQ(midi->removeProfile("nope"), "There is no profile called “nope”.");

    // Removing another profile keeps the one in use; removing it ends it.
    EXPECT_EQ(midi->removeProfile("Studio keys"), "Removed “Studio keys”.");
    EXPECT_EQ(midi->status(), "Removed the profile “Studio keys”. The controller assignments in "
                              "use are unchanged.");
    EXPECT_EQ(midi->currentProfile(), "empty");
    midi->applyProfile(forty);
    EXPECT_EQ(midi->removeProfile(forty), "Removed “" + forty + "”.");
    EXPECT_EQ(midi->currentProfile(), "");
    // The bindings came from the profile just removed and stay in use without it.
    EXPECT_EQ(midi->bindings().value(7), "instrument:volume");

    // The table outlives the run; the profile in use does not.
    makeMidi();
    EXPECT_EQ(midi->profiles(), QStringList{"empty"});
    EXPECT_EQ(midi->currentProfile(), "");
    // Each profile is stored as a string that holds the JSON of its map, hence the quotes around
    // {}.
    EXPECT_EQ(setting("midi.profiles"), R"({"empty":"{}"})");
}

TEST_F(MidiIntake, StoredProfilesSkipWhatIsNotText) {
    bridge->setValue("midi.profiles", R"({" spaced ":"{\"3\":\"instrument:attack\",\"x\":\"y\"}",)"
                                      R"("n":5,"bad":"not json"})");
    makeMidi();
    EXPECT_EQ(midi->profiles(), (QStringList{" spaced ", "bad"}));
    // A stored name is taken as it is; applying trims the argument.
    EXPECT_EQ(midi->applyProfile("bad"), "Applied “bad”.");
    // Text that isn't a map is applied as a profile with no bindings rather than refused.
    EXPECT_EQ(midi->status(), "Profile “bad” is in use: 0 controller(s) bound.");
    EXPECT_EQ(midi->applyProfile(" spaced "), "There is no profile called “spaced”.");
}

// ---- End to end -------------------------------------------------------------

TEST_F(MidiIntake, ANoteOnIsHeardInTheFirstBlockAfterTheDrain) {
    listen();
    // The first note opens the sound card and installs the instrument.
    play({noteOn(48)});
    backend->renderBlocks(8);
    play({noteOff(48)});
    // Long enough for the release to fade out, so the second note is measured against silence.
    backend->renderBlocks(200);
    // Loudness of the last rendered block alone. The lower limit of 1 keeps an empty block from
    // dividing by zero; it then reads as 0.
    const auto rms = [&] {
        double sum = 0.0;
        for (float s : backend->lastBlock) sum += double(s) * s;
        return std::sqrt(sum / std::max<std::size_t>(1, backend->lastBlock.size()));
    };
    ASSERT_LT(rms(), 1e-4) << "the first note still sounds";

    // Injects without play(), because the test needs the moment between arrival and drain.
    ASSERT_TRUE(ports.inject(kKeys, noteOn(60, 110)));
    backend->renderBlocks(1);
    EXPECT_LT(rms(), 1e-4) << "heard before the drain";
    // Hands the waiting note to the instrument; the single block after it has to contain sound
    // already.
    midi->drainMidiQueue();
    backend->renderBlocks(1);
    // Ten times the limit used for silence, so a faint remainder of the first note can't pass for
    // the new one.
    EXPECT_GT(rms(), 1e-3);
}

} // namespace
} // namespace vireon::testing
