#pragma once

#include "app/instrument_controller.h"
#include "app/midi_controller.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_midi_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vireon::testing {

// The MIDI controller as the program builds it (after the project
// controller), on scripted MIDI ports that the test plugs in and plays.
class MidiFixture : public ::testing::Test, public ProjectFixture {
protected:
    static constexpr const char* kKeys = "Keys:Keys MIDI 1";
    static constexpr const char* kPads = "Pads:Pads MIDI 1";

    MidiFixture() {
        instrument = std::make_unique<app::InstrumentController>(*audio, logger, bridge.get());
        instrument->setPatchesDirectory(data.folder("patches"));
    }
    ~MidiFixture() override { midi.reset(); }

    // The controller with the settings as the test left them.
    void makeMidi() {
        midi.reset();
        midi = std::make_unique<app::MidiController>(ports.makeBackend(), *bridge, *instrument,
                                                     logger, project.get());
    }
    // A controller listening to the keyboard.
    void listen() {
        ports.add(kKeys);
        makeMidi();
        midi->selectDevice(kKeys);
        ASSERT_TRUE(midi->connected());
    }
    void send(const std::vector<uint8_t>& bytes, const char* id = kKeys) {
        ASSERT_TRUE(ports.inject(id, bytes)) << id << " is not open";
    }
    // Sends and drains, as the 4 ms timer would next.
    void play(const std::vector<std::vector<uint8_t>>& messages, const char* id = kKeys) {
        ASSERT_TRUE(ports.inject(id, messages)) << id << " is not open";
        midi->drainMidiQueue();
    }
    QString setting(const char* key) const { return bridge->value(key).toString(); }

    FakeMidiBackend ports;
    std::unique_ptr<app::InstrumentController> instrument;
    std::unique_ptr<app::MidiController> midi;
};

inline std::vector<uint8_t> cc(int number, int value, int channel = 0) {
    return {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number),
            static_cast<uint8_t>(value)};
}
inline std::vector<uint8_t> noteOn(int pitch, int velocity = 100) {
    return {0x90, static_cast<uint8_t>(pitch), static_cast<uint8_t>(velocity)};
}
inline std::vector<uint8_t> noteOff(int pitch) {
    return {0x80, static_cast<uint8_t>(pitch), 0};
}
// 14-bit bend value: 0 full down, 8192 rest, 16383 full up.
inline std::vector<uint8_t> bend(int value) {
    return {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F)};
}

} // namespace vireon::testing
