/*
 * Drives InstrumentHost against a real AudioEngine on a null backend, so no sound card is needed.
 * Each test builds a Rig, attaches one or two hosts to its engine and installs them before playing
 * notes or reading the level node. Results are read from the host's own state, from the engine's
 * event queue, which the test drains in place of the audio thread, or from the peak of rendered
 * blocks. Changing the patch, the polyphony or the effects, or restarting the stream, calls for
 * another install.
 */
#include "engine/instruments/factory/instrument_host.h"

#include "engine/instruments/patch_builders.h"
#include "engine/null_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

// The engine owns the backend; `backend` is a borrowed pointer, good only while `engine` lives.
// `position` is the frame clock of drain() alone: render_peak() does not move it.
struct Rig {
    NullAudioBackend* backend = nullptr;
    std::unique_ptr<AudioEngine> engine;
    int64_t position = 0;

    explicit Rig(bool start = true) {
        auto b = std::make_unique<NullAudioBackend>();
        backend = b.get();
        engine = std::make_unique<AudioEngine>(std::move(b));
        if (start) restart();
    }
    // Kept apart from the constructor because a fatal gtest assertion needs a function returning
    // void. A failed start leaves this function only, and the calling test carries on.
    void restart() {
        StreamSettings s;
        s.blockFrames = 256;
        std::string error;
        ASSERT_TRUE(engine->start(s, &error)) << error;
    }
    // The events the audio thread would take at the next block.
    std::vector<Event> drain() {
        // Draining removes the events, so whatever is taken here never reaches the graph. Tests
        // also call it just to discard what earlier steps queued.
        const auto events = engine->event_queue()->drain(position, 256);
        position += 256;
        return {events.begin(), events.end()};
    }
    // Calls the backend's render callback directly, 256 frames at a time into 512 floats, and
    // keeps the largest absolute sample over the blocks.
    float render_peak(int blocks) {
        std::vector<float> out(256 * 2);
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            backend->renderCallback()(backend->renderUser(), out.data(), 256);
            for (float x : out) peak = std::max(peak, std::fabs(x));
        }
        return peak;
    }
};

int count_bindings(const InstrumentHost& host, int macro) {
    return static_cast<int>(std::count_if(host.bindings().begin(), host.bindings().end(),
                                          [&](const auto& b) { return b.macro == macro; }));
}

TEST(InstrumentHost, InstallsTheFirstFactoryInstrument) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    // A new host already holds a patch but has no graph in the engine, hence not ready until
    // install().
    EXPECT_EQ(host.patch().name, "Modular Lead");
    EXPECT_FALSE(host.is_ready());
    std::string error;
    ASSERT_TRUE(host.install(&error)) << error;
    EXPECT_TRUE(host.is_ready());
    EXPECT_TRUE(host.warnings().empty());
    EXPECT_EQ(host.voice_count(), 8);
    // One filter and one amp envelope per voice copy.
    EXPECT_EQ(count_bindings(host, 0), 8);
    EXPECT_EQ(count_bindings(host, 2), 8);
    ASSERT_NE(host.level_node(), nullptr);
    EXPECT_FLOAT_EQ(host.level_node()->knob_value(0), 0.7f); // the voice gain is in the mixers
    EXPECT_FALSE(host.effects());
}

TEST(InstrumentHost, RefusesWithoutARunningBackend) {
    Rig rig(false);
    InstrumentHost host(rig.engine.get());
    std::string error;
    EXPECT_FALSE(host.install(&error));
    // The text is matched exactly, so rewording the message in the host breaks this test.
    EXPECT_EQ(error, "the sound card is not open");
}

// The live graph ticket shows whether install() really put in a new graph: it stays put when
// nothing changed and goes up by one for each rebuild.
TEST(InstrumentHost, RebuildsOnlyWhenDirtyOrAfterAStreamRestart) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    ASSERT_TRUE(host.install(nullptr));
    const uint64_t ticket = rig.engine->live_graph_ticket();
    EXPECT_TRUE(host.install(nullptr));
    EXPECT_EQ(rig.engine->live_graph_ticket(), ticket);

    rig.restart();
    EXPECT_FALSE(host.is_ready());
    // A restart costs the host its readiness without marking it dirty, so install() cannot decide
    // on the dirty flag alone.
    EXPECT_FALSE(host.dirty());
    ASSERT_TRUE(host.install(nullptr));
    EXPECT_EQ(rig.engine->live_graph_ticket(), ticket + 1);

    host.set_effects(true);
    EXPECT_FALSE(host.is_ready());
    ASSERT_TRUE(host.install(nullptr));
    EXPECT_EQ(rig.engine->live_graph_ticket(), ticket + 2);
}

// With 4 voices and level 0.5 the knob must read 0.5 itself, with no voice-count factor folded in.
TEST(InstrumentHost, LevelKnobCarriesTheUserLevelWhateverTheVoiceCount) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    for (const auto& [voices, level] :
         {std::pair{8, 1.0f}, std::pair{4, 0.5f}, std::pair{1, 0.5f}}) {
        host.set_polyphony(voices);
        ASSERT_TRUE(host.install(nullptr));
        host.set_level(level);
        EXPECT_FLOAT_EQ(host.level_node()->knob_value(0), level) << voices;
    }
}

TEST(InstrumentHost, MacrosMoveTheirKnobs) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    host.set_macro(4, 0.8f); // stored while not ready, applied at install
    ASSERT_TRUE(host.install(nullptr));
    // Reads back, through the bindings, the present value of each knob that the macro drives.
    auto values = [&](int macro) {
        std::vector<float> v;
        for (const auto& b : host.bindings()) {
            if (b.macro == macro) v.push_back(b.node->knob_value(b.knob));
        }
        return v;
    };
    for (float s : values(4)) EXPECT_NEAR(s, 1.0f, 1e-6f); // 0.7 + 0.3
    // The two ends are 2480 and 155 Hz, a ratio of 16, so the full travel of this macro covers
    // four octaves.
    host.set_macro(0, 1.0f);
    for (float c : values(0)) EXPECT_NEAR(c, 2480.0f, 0.01f);
    host.set_macro(0, 0.0f);
    for (float c : values(0)) EXPECT_NEAR(c, 155.0f, 0.01f);
    host.set_macro(2, 0.5f);
    for (float a : values(2)) EXPECT_NEAR(a, 8.0f, 1e-4f);

    // Setting even the same patch marks the host dirty and puts the macros back to 0.5. Macro 0
    // stood at 0.0 and macro 4 at 0.8, so both resets show.
    host.set_patch(host.patch());
    EXPECT_TRUE(host.dirty());
    EXPECT_EQ(host.macro(0), 0.5f);
    EXPECT_EQ(host.macro(4), 0.5f);
}

// Renaming the envelope's label is enough to leave macros 2 and 4 without bindings, while macro 0
// keeps its 8.
TEST(InstrumentHost, OnlyAnAmpEnvelopeGetsEnvelopeMacros) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    Patch p = build_synth_patch("Test", {{"waveform", 2}}, {{"cutoff_hz", 800}}, {}, {}, 1.0);
    for (NodeSpec& n : p.nodes) {
        if (n.label == "Amp envelope") n.label = "Envelope";
    }
    host.set_patch(p);
    ASSERT_TRUE(host.install(nullptr));
    EXPECT_EQ(count_bindings(host, 0), 8);
    EXPECT_EQ(count_bindings(host, 2), 0);
    EXPECT_EQ(count_bindings(host, 4), 0);
}

// The smaller of the patch's voices and the polyphony counts: 2 and 3 give 2, then 2 and 1 give 1.
TEST(InstrumentHost, EffectiveVoiceCount) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    Patch two = host.patch();
    two.voices = 2;
    host.set_patch(two);
    host.set_polyphony(3);
    EXPECT_EQ(host.voice_count(), 2);
    ASSERT_TRUE(host.install(nullptr));
    ASSERT_TRUE(host.note_on(60, 100));
    rig.drain();
    // Lowering the polyphony with a key down queues its note-off at once, without waiting for the
    // next install.
    host.set_polyphony(1);
    EXPECT_EQ(host.voice_count(), 1);
    EXPECT_TRUE(host.dirty());
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::NoteOff);
}

TEST(InstrumentHost, PedalHoldsNoteOffs) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    ASSERT_TRUE(host.install(nullptr));
    ASSERT_TRUE(host.note_on(60, 100));
    ASSERT_TRUE(host.note_on(64, 100));
    EXPECT_EQ(rig.drain().size(), 2u);
    Event pedal;
    // A controller event carries its number in `key` and its value in `velocity`. Controller 64 is
    // the sustain pedal: 127 presses it, 0 lets it go.
    pedal.type = EventType::Controller;
    pedal.key = 64;
    pedal.velocity = 127;
    EXPECT_TRUE(host.handle_midi(pedal));
    // With the pedal down a note-off is accepted, hence true, but nothing is queued until the
    // pedal comes up.
    EXPECT_TRUE(host.note_off(60));
    EXPECT_TRUE(host.note_off(64));
    EXPECT_TRUE(rig.drain().empty());
    pedal.velocity = 0;
    EXPECT_TRUE(host.handle_midi(pedal));
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 2u);
    for (const Event& e : events) EXPECT_EQ(e.type, EventType::NoteOff);
}

TEST(InstrumentHost, NotesAndMidiReachTheVoices) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    ASSERT_TRUE(host.install(nullptr));
    EXPECT_FALSE(host.note_on(200, 100));
    EXPECT_FALSE(host.note_off(-1));
    EXPECT_FALSE(host.note_off(61)); // not playing
    EXPECT_TRUE(rig.drain().empty());

    // In MIDI a note-on with velocity 0 means note-off, so the host raises it to 1 to keep it a
    // note-on.
    ASSERT_TRUE(host.note_on(60, 0));
    auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].velocity, 1);
    EXPECT_EQ(events[0].nodeIndex, kAllNodes);

    Event bend;
    bend.type = EventType::PitchBend;
    bend.channel = 3;
    bend.value = 0.25f;
    ASSERT_TRUE(host.handle_midi(bend));
    events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::PitchBend);
    EXPECT_EQ(events[0].channel, 3);
    EXPECT_EQ(events[0].value, 0.25f);

    // Played through the engine: silent until a key goes down.
    rig.render_peak(20); // past the crossfade into the instrument
    // Silence is expected although key 60 was pressed above: drain() took that note-on out of the
    // queue before the engine could play it.
    EXPECT_LT(rig.render_peak(4), 1e-4f);
    ASSERT_TRUE(host.note_on(62, 110));
    EXPECT_GT(rig.render_peak(20), 0.01f);
}

// A host whose graph another host replaced is no longer ready and leaves the
// other host's graph (and its own old nodes) alone.
TEST(InstrumentHost, ReplacedHostStopsWritingIntoTheGraph) {
    Rig rig;
    InstrumentHost keys(rig.engine.get());
    InstrumentHost editor(rig.engine.get());
    ASSERT_TRUE(keys.install(nullptr));
    // These pointers lead into the first graph of `keys` and are read again after `editor` has
    // replaced it, so the old nodes must outlive the swap.
    DeviceNode* oldLevel = keys.level_node();
    const auto oldBinding = keys.bindings().front();
    const float before = oldBinding.node->knob_value(oldBinding.knob);
    ASSERT_TRUE(editor.install(nullptr));
    EXPECT_FALSE(keys.is_ready());
    EXPECT_TRUE(editor.is_ready());
    keys.set_level(0.1f);
    keys.set_macro(oldBinding.macro, 1.0f);
    EXPECT_FLOAT_EQ(oldLevel->knob_value(0), 0.7f);
    EXPECT_EQ(oldBinding.node->knob_value(oldBinding.knob), before);
    // Installing again takes the slot back.
    ASSERT_TRUE(keys.install(nullptr));
    EXPECT_TRUE(keys.is_ready());
    EXPECT_FALSE(editor.is_ready());
}

// A note-off that finds the ring full waits and goes out first at the next push.
TEST(InstrumentHost, NoteOffIsKeptWhenTheRingIsFull) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    ASSERT_TRUE(host.install(nullptr));
    ASSERT_TRUE(host.note_on(60, 100));
    Event bend;
    bend.type = EventType::PitchBend;
    // Fills the ring: handle_midi() returns false once an event no longer fits.
    while (host.handle_midi(bend)) {
    }
    // False here means not sent yet; the note-off is kept in the pending list.
    EXPECT_FALSE(host.note_off(60));
    EXPECT_EQ(host.pending_note_offs(), 1u);
    EXPECT_FALSE(host.flush_pending()); // still full
    rig.drain();
    EXPECT_TRUE(host.note_on(72, 100)); // the waiting note-off goes first
    EXPECT_EQ(host.pending_note_offs(), 0u);
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::NoteOff);
    EXPECT_EQ(events[0].key, 60);
    EXPECT_EQ(events[1].type, EventType::NoteOn);
    EXPECT_EQ(events[1].key, 72);
}

// Valid indices are 0 to 4. Others are ignored without making the host dirty, and the five stored
// values stay at 0.5, so no stray write landed in them.
TEST(InstrumentHost, MacroIndicesOutsideTheFiveAreRefused) {
    Rig rig;
    InstrumentHost host(rig.engine.get());
    ASSERT_TRUE(host.install(nullptr));
    const size_t bindings = host.bindings().size();
    for (int index : {-1, 5, 6, 7, -2}) host.set_macro(index, 1.0f);
    EXPECT_TRUE(host.is_ready());
    EXPECT_EQ(host.bindings().size(), bindings);
    for (int m = 0; m < 5; ++m) EXPECT_EQ(host.macro(m), 0.5f) << m;
}

} // namespace
} // namespace vireon::engine
