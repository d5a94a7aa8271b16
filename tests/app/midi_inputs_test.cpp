/*
 * Checks which MIDI inputs the controller opens, and how it follows them when they are chosen,
 * unplugged, plugged in again or refuse to open. The ports are scripted, except in the last test,
 * which plays through a real ALSA sequencer port. Tests call pollDevices() and drainMidiQueue()
 * themselves instead of waiting for timers, so a change of ports or a queued note takes effect at
 * a known line. The chosen inputs are kept as a JSON list in midi.input_devices, and a new
 * makeMidi() reads it as the next start would.
 */
#include "tests/app/midi_fixture.h"
#include "tests/app/qt_printers.h"
#include "tests/support/signal_log.h"

#include <QSignalSpy>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <thread>

#include <rtmidi/RtMidi.h>

namespace vireon::testing {
namespace {

using app::MidiController;

class MidiInputs : public MidiFixture {
protected:
    // The ids in the order the controller lists them. An id here doesn't prove that its port is
    // open: an input that refused to open is listed too, so tests compare with ports.openNow() or
    // connected() as well.
    QStringList openIds() const {
        QStringList ids;
        for (const QVariant& v : midi->openDevices()) ids << v.toMap().value("id").toString();
        return ids;
    }
};

TEST_F(MidiInputs, StartsWithNothingSelected) {
    ports.add(kKeys);
    ports.add("Keys:Keys MIDI 1");
    makeMidi();
    EXPECT_EQ(midi->driverName(), "ALSA");
    ASSERT_EQ(midi->devices().size(), 2);
    // Two ports with the same name need different ids, so the second one gets a suffix.
    EXPECT_EQ(midi->devices()[1].toMap().value("id").toString(), "Keys:Keys MIDI 1 #2");
    EXPECT_EQ(midi->status(), "No MIDI keyboard selected.");
    EXPECT_FALSE(midi->problem());
    EXPECT_FALSE(midi->connected());
    EXPECT_FALSE(midi->drainTimerActive());
    // The drain timer is needed just while an input is connected, but the poll has to run even
    // with none, or a keyboard plugged in later would go unnoticed.
    EXPECT_TRUE(midi->pollTimerActive());
    EXPECT_EQ(midi->selectedDeviceId(), "");
}

TEST_F(MidiInputs, SelectingOneAndNone) {
    ports.add(kKeys);
    ports.add(kPads);
    makeMidi();
    SignalLog log(midi.get());
    midi->selectDevice(kKeys);
    EXPECT_TRUE(midi->connected());
    EXPECT_TRUE(midi->drainTimerActive());
    EXPECT_EQ(midi->status(), QString("Listening to %1. Play a key.").arg(kKeys));
    EXPECT_EQ(setting("midi.input_devices"), QString(R"(["%1"])").arg(kKeys));
    EXPECT_EQ(midi->selectedDeviceId(), kKeys);
    // The selection is announced first, then the status.
    const int selected = log.indexOf("selectionChanged");
    // These two checks keep the index below inside the list.
    ASSERT_GE(selected, 0);
    ASSERT_LT(selected + 1, log.names().size());
    EXPECT_EQ(log.names()[selected + 1], "statusChanged");
    const auto infos = messages(core::LogLevel::Info, "midi");
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.back(), "listening to MIDI device(s) on ALSA");

    // Words queued from the old input before the switch never reach the instrument.
    QSignalSpy notes(instrument.get(), &app::InstrumentController::noteOn);
    // Leaves the word in the queue undrained, so that it is still waiting when the input changes.
    send(noteOn(60));
    midi->selectDevice(kPads);
    midi->drainMidiQueue();
    EXPECT_EQ(notes.count(), 0);
    // Switching closes the old port, so one is open and not two.
    EXPECT_EQ(ports.openNow(), 1);

    midi->selectDevice("");
    EXPECT_FALSE(midi->connected());
    EXPECT_FALSE(midi->drainTimerActive());
    EXPECT_EQ(ports.openNow(), 0);
    // Choosing none is stored as an empty list, which a later start can tell from a setting that
    // was never made.
    EXPECT_EQ(setting("midi.input_devices"), "[]");
    EXPECT_EQ(midi->status(), "No MIDI keyboard selected.");
    EXPECT_TRUE(midi->problem());
    const auto steps = core::testing::step_texts(logger);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "selected MIDI device (none)"), steps.end());
}

TEST_F(MidiInputs, TogglingSeveralInputs) {
    ports.add(kKeys);
    ports.add(kPads);
    makeMidi();
    midi->toggleDevice(kKeys);
    EXPECT_EQ(midi->status(), QString("Listening to %1.").arg(kKeys));
    midi->toggleDevice(kPads);
    EXPECT_EQ(ports.openNow(), 2);
    EXPECT_EQ(midi->status(), "Listening to 2 controllers.");
    EXPECT_EQ(setting("midi.input_devices"), QString(R"(["%1","%2"])").arg(kKeys, kPads));
    EXPECT_EQ(openIds(), (QStringList{kKeys, kPads}));

    // Both feed the one ring.
    QSignalSpy notes(instrument.get(), &app::InstrumentController::noteOn);
    send(noteOn(60), kKeys);
    send(noteOn(62), kPads);
    // One drain delivers the notes of both ports, which were queued separately.
    midi->drainMidiQueue();
    EXPECT_EQ(notes.count(), 2);

    midi->toggleDevice(kKeys);
    EXPECT_EQ(ports.openNow(), 1);
    // inject() returns false for a port that isn't open, which shows that toggling closed this one
    // and left the other alone.
    EXPECT_FALSE(ports.inject(kKeys, noteOn(1)));
    EXPECT_TRUE(ports.inject(kPads, noteOn(1)));
    EXPECT_EQ(midi->status(), QString("Listening to %1.").arg(kPads));
    midi->toggleDevice(kPads);
    EXPECT_EQ(midi->status(), "No MIDI keyboard selected.");
    EXPECT_TRUE(midi->problem());
}

TEST_F(MidiInputs, UnplugAndReplug) {
    listen();
    send(noteOn(60));
    midi->drainMidiQueue();
    // The key is held on purpose: no note off is sent before the keyboard goes away.
    ASSERT_EQ(instrument->activeNotes(), QVariantList{60});

    ports.unplug(kKeys);
    midi->pollDevices();
    EXPECT_FALSE(midi->connected());
    EXPECT_FALSE(midi->drainTimerActive());
    EXPECT_TRUE(midi->openDevices().isEmpty());
    // The choice outlives the connection, both here and in the settings. That is what lets a later
    // poll open the input again.
    EXPECT_EQ(midi->selectedDeviceId(), kKeys);
    EXPECT_EQ(setting("midi.input_devices"), QString(R"(["%1"])").arg(kKeys));
    EXPECT_EQ(midi->status(), QString("“%1” was unplugged. Vireon will reconnect when it is "
                                      "plugged in again.")
                                  .arg(kKeys));
    EXPECT_TRUE(midi->problem());
    // The unplugged keyboard can't send its note off any more, so the controller has to release
    // the note itself or it would sound on.
    EXPECT_TRUE(instrument->activeNotes().isEmpty());
    const auto warnings = messages(core::LogLevel::Warn, "midi");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), std::string("the MIDI device disconnected: ") + kKeys);

    // Still away: nothing changes, the message stays.
    midi->pollDevices();
    EXPECT_TRUE(midi->problem());

    ports.plug(kKeys);
    midi->pollDevices();
    EXPECT_TRUE(midi->connected());
    EXPECT_TRUE(midi->drainTimerActive());
    EXPECT_EQ(openIds(), QStringList{kKeys});
    EXPECT_EQ(midi->status(), QString("Listening to %1. Play a key.").arg(kKeys));
    EXPECT_FALSE(midi->problem());
    QSignalSpy notes(instrument.get(), &app::InstrumentController::noteOn);
    // The port was opened anew, so this also shows that its messages reach the queue again.
    play({noteOn(64)});
    EXPECT_EQ(notes.count(), 1);
}

TEST_F(MidiInputs, AnInputAwayAtStartConnectsWhenItAppears) {
    bridge->setValue("midi.input_devices", QString(R"(["%1"])").arg(kKeys));
    makeMidi();
    EXPECT_EQ(midi->status(),
              QString("“%1” is not plugged in. Vireon will connect when it appears.").arg(kKeys));
    EXPECT_FALSE(midi->problem());
    // The awaited input is listed although nothing is connected yet, so that it can be shown by
    // name.
    ASSERT_EQ(midi->openDevices().size(), 1);
    EXPECT_EQ(midi->openDevices()[0].toMap().value("name").toString(), kKeys);
    EXPECT_FALSE(midi->drainTimerActive());

    ports.add(kKeys);
    midi->pollDevices();
    EXPECT_TRUE(midi->connected());
    EXPECT_EQ(openIds(), QStringList{kKeys});
    EXPECT_EQ(midi->status(), QString("Listening to %1. Play a key.").arg(kKeys));
}

TEST_F(MidiInputs, AnInputThatCannotOpenIsAProblem) {
    ports.add(kKeys);
    ports.add(kPads);
    ports.setOpenResult(kPads, FakeMidiBackend::OpenResult::InUse);
    makeMidi();
    midi->toggleDevice(kKeys);
    midi->toggleDevice(kPads);
    // toggleDevice keeps the failure text but clears the flag.
    EXPECT_EQ(midi->status(), "Listening to 2 controllers.");
    EXPECT_FALSE(midi->problem());
    const auto warnings = messages(core::LogLevel::Warn, "midi");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(),
              "the MIDI device is in use by another program (close it and try again)");

    // At start the failure is a problem, and the poll retries quietly.
    makeMidi();
    // Only the input that failed is named, while the other one opened as usual.
    EXPECT_EQ(midi->status(), QString("Could not open the MIDI keyboard: %1").arg(kPads));
    EXPECT_TRUE(midi->problem());
    EXPECT_EQ(openIds(), (QStringList{kKeys, kPads}));
    // The port is still in use, so this retry fails as well and the problem has to stay.
    midi->pollDevices();
    EXPECT_TRUE(midi->problem());
    ports.setOpenResult(kPads, FakeMidiBackend::OpenResult::Ok);
    midi->pollDevices();
    // The poll opened the missing input without a new choice by the user, and left the first one
    // open.
    EXPECT_EQ(ports.openNow(), 2);
    EXPECT_EQ(midi->status(), QString("Listening to %1, %2. Play a key.").arg(kKeys, kPads));
}

TEST_F(MidiInputs, TheOlderSingleInputSettingIsCarriedOverOnce) {
    ports.add(kKeys);
    bridge->setValue("midi.input_device", QString(kKeys));
    makeMidi();
    EXPECT_TRUE(midi->connected());
    EXPECT_EQ(setting("midi.input_devices"), QString(R"(["%1"])").arg(kKeys));
    EXPECT_EQ(setting("midi.input_device"), kKeys); // never written

    // Choosing none is kept: the older setting does not come back.
    midi->selectDevice("");
    // The older setting still names a keyboard that is plugged in. Connecting here would mean that
    // the stored empty list had been taken for no choice at all.
    makeMidi();
    EXPECT_FALSE(midi->connected());
    EXPECT_TRUE(midi->selection().isEmpty());
    EXPECT_EQ(midi->status(), "No MIDI keyboard selected.");
}

TEST_F(MidiInputs, RefreshWithNoInputs) {
    makeMidi();
    QSignalSpy changed(midi.get(), &MidiController::devicesChanged);
    const QString status = midi->status();
    midi->refreshDevices();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(midi->devices().isEmpty());
    // Looking for inputs announces the list again even when it is empty, but must not replace the
    // status.
    EXPECT_EQ(midi->status(), status);
}

// A real sequencer port: a virtual output of this program is listed by its
// name (no sequencer numbers) and plays through the controller.
TEST_F(MidiInputs, AVirtualAlsaPortPlaysThroughTheController) {
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "skipped: no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    RtMidiOut out(RtMidi::LINUX_ALSA, "Vireon test keys");
    out.openVirtualPort("Keys out");
    // The id is the client name and the port name joined by a colon, which has to match the two
    // names given above.
    const QString id = "Vireon test keys:Keys out";
    midi = std::make_unique<MidiController>(engine::make_midi_backend(), *bridge, *instrument,
                                            logger, project.get());
    EXPECT_EQ(midi->driverName(), "ALSA");
    midi->selectDevice(id);
    ASSERT_TRUE(midi->connected()) << midi->status().toStdString();
    const std::vector<unsigned char> sysex = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const std::vector<unsigned char> clock = {0xF8};
    const std::vector<unsigned char> note = {0x90, 60, 100};
    // The system exclusive and clock messages go out ahead of the note, so they have had their
    // turn by the time the note arrives.
    out.sendMessage(&sysex);
    out.sendMessage(&clock);
    out.sendMessage(&note);
    // The sequencer delivers in its own time, so this drains every 5 ms until a message is counted
    // and gives up after 400 rounds, about two seconds.
    for (int i = 0; i < 400 && midi->messageCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        midi->drainMidiQueue();
    }
    // Exactly one: the two messages sent before the note were not counted.
    EXPECT_EQ(midi->messageCount(), 1);
    EXPECT_EQ(midi->lastMessage(), "Note on C4 (60), velocity 100 (channel 1)");
    // Closes the input while the virtual port still exists. Otherwise the port, a local of this
    // test, would go first, and the controller only later with the fixture.
    midi.reset();
}

} // namespace
} // namespace vireon::testing
