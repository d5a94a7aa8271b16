#pragma once

#include "app/instrument_controller.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vireon::testing {

// One note event as the audio thread takes it from the engine's ring.
struct RingNote {
    bool on = false;
    int pitch = 0;
    int velocity = 0;

    bool operator==(const RingNote&) const = default;
};

inline RingNote On(int pitch, int velocity = 100) {
    return {true, pitch, velocity};
}
inline RingNote Off(int pitch) {
    return {false, pitch, 0};
}

inline void PrintTo(const RingNote& n, std::ostream* os) {
    *os << (n.on ? "on " : "off ") << n.pitch << " v" << n.velocity;
}

// The live instrument on the scripted backend, built after the audio
// controller as the program builds it, with the patches folder set.
class InstrumentFixture : public ::testing::Test, public ControllerFixture {
protected:
    InstrumentFixture() { build(); }

    void build() {
        instrument.reset();
        instrument = std::make_unique<app::InstrumentController>(*audio, logger, bridge.get());
        instrument->setPatchesDirectory(data.folder("patches"));
        watch();
    }

    // Records the note signals with their arguments and the press signal, in order.
    void watch() {
        events.clear();
        QObject::connect(instrument.get(), &app::InstrumentController::noteOn, instrument.get(),
                         [this](int pitch, int velocity) {
                             events << QString("noteOn %1 %2").arg(pitch).arg(velocity);
                         });
        QObject::connect(instrument.get(), &app::InstrumentController::noteOff, instrument.get(),
                         [this](int pitch) { events << QString("noteOff %1").arg(pitch); });
        QObject::connect(instrument.get(), &app::InstrumentController::pressedChanged,
                         instrument.get(), [this] { events << QString("pressedChanged"); });
    }

    // Hands one MIDI event to the controller as the MIDI controller does.
    void midi(engine::EventType type, int key, int velocity) {
        engine::Event event;
        event.type = type;
        event.key = static_cast<uint8_t>(key);
        event.velocity = static_cast<uint8_t>(velocity);
        instrument->handleMidiEvent(event);
    }

    // The note events waiting in the engine's ring (taken, as a block would).
    std::vector<RingNote> ringNotes() {
        std::vector<RingNote> out;
        engine::EventQueue* queue = audio->engine().event_queue();
        if (queue == nullptr) return out;
        for (const engine::Event& e : queue->drain(0, 1)) {
            if (e.type == engine::EventType::NoteOn) out.push_back(On(e.key, e.velocity));
            if (e.type == engine::EventType::NoteOff) out.push_back(Off(e.key));
        }
        return out;
    }

    // Renders a few blocks and gives the loudest sample.
    float renderPeak(int blocks) {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            backend->renderBlocks(1);
            for (float x : backend->lastBlock) peak = std::max(peak, std::fabs(x));
        }
        return peak;
    }

    std::vector<int> ints(const QVariantList& list) {
        std::vector<int> out;
        for (const QVariant& v : list) out.push_back(v.toInt());
        return out;
    }

    QStringList events;
    std::unique_ptr<app::InstrumentController> instrument;
};

} // namespace vireon::testing
