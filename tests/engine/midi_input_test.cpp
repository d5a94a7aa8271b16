/*
 * Checks MIDI input from raw bytes up to a whole backend. The first tests cover the functions that
 * turn bytes into engine events and text. The fixture tests then drive MidiInputBackend over
 * FakePorts, whose State records opened ports and holds the sink of each running connection. A
 * message travels from send() through that sink into the backend's filter, and from there through
 * receive() into a Received. The last tests cover ALSA port names and the RtMidi layer on a
 * machine without a sequencer.
 */
#include "engine/midi_input.h"
#include "engine/midi_ports.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vireon::engine {
namespace {

// The octave is key / 12 - 1, so key 60 reads C4 and key 0 reads C-1. Data bytes lose their top
// bit: 0xC0 becomes 64. Pitch bend joins two 7-bit halves, low byte first, around a centre of
// 8192: bytes 00 60 give 96 * 128 = 12288, and (12288 - 8192) / 8192 is 50 %. The top value, 8191
// / 8192, truncates to 99 %.
TEST(MidiMessages, DescribesEachKind) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x90, 0x3C, 0x64}, "Note on C4 (60), velocity 100 (channel 1)"},
        {{0x9F, 0x00, 0x01}, "Note on C-1 (0), velocity 1 (channel 16)"},
        {{0x92, 0x7F, 0x7F}, "Note on G9 (127), velocity 127 (channel 3)"},
        {{0x90, 0x3D, 0x00}, "Note off C#4 (61) (channel 1)"},
        {{0x85, 0x45, 0x40}, "Note off A4 (69) (channel 6)"},
        {{0xB0, 0x07, 0x64}, "Controller 7 = 100 (channel 1)"},
        {{0xBA, 0xC0, 0xFF}, "Controller 64 = 127 (channel 11)"}, // data bytes masked
        {{0xE0, 0x00, 0x40}, "Pitch bend 0 % (channel 1)"},
        {{0xE0, 0x00, 0x00}, "Pitch bend -100 % (channel 1)"},
        {{0xE3, 0x7F, 0x7F}, "Pitch bend 99 % (channel 4)"},
        {{0xE0, 0x00, 0x60}, "Pitch bend 50 % (channel 1)"},
        {{0xE0, 0x01, 0x20}, "Pitch bend -49 % (channel 1)"}, // -4095/8192 truncates toward 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_midi_message(c.bytes.data(), int(c.bytes.size())), c.text);
}

TEST(MidiMessages, RefusesOtherAndShortMessages) {
    const std::vector<std::vector<uint8_t>> refused = {
        {0xC0, 0x05}, {0xD0, 0x40}, {0xA0, 0x3C, 0x10}, {0xF2, 0x00, 0x10},
        {0x90, 0x3C}, {0xB0, 0x07}, {0xE0, 0x00},       {0x3C, 0x64, 0x00},
        {0xF8},       {},
    };
    for (const auto& bytes : refused) {
        // The odd key makes the event differ from a fresh one, so comparing it with before shows
        // that a refused message neither fills in nor resets the caller's event.
        Event e;
        e.key = 99;
        const Event before = e;
        EXPECT_FALSE(parse_midi_message(bytes.data(), int(bytes.size()), e));
        EXPECT_EQ(e, before);
        EXPECT_EQ(describe_midi_message(bytes.data(), int(bytes.size())), "");
    }
    Event e;
    EXPECT_FALSE(parse_midi_message(nullptr, 3, e));
    const uint8_t noteOn[3] = {0x90, 0x3C, 0x64};
    EXPECT_FALSE(parse_midi_message(noteOn, 0, e));
    EXPECT_EQ(describe_midi_message(nullptr, 3), "");
}

TEST(MidiMessages, ParsesIntoEngineEvents) {
    const uint8_t noteOn[] = {0x93, 0xBC, 0xE4};
    // The event starts with leftovers in fields that a note does not use. Equality with want,
    // built from a default Event, requires the parser to reset them; otherwise an old offset or
    // ramp length would travel with the next message.
    Event e;
    e.offset = 7;
    e.nodeIndex = 3;
    e.knobIndex = 2;
    e.value = 0.5f;
    e.rampFrames = 9;
    ASSERT_TRUE(parse_midi_message(noteOn, 3, e));
    Event want;
    want.type = EventType::NoteOn;
    // Channels count from 0 in events, so status 0x93 gives 3, while the text form would show
    // channel 4.
    want.channel = 3;
    want.key = 0x3C;
    want.velocity = 0x64;
    EXPECT_EQ(e, want);

    // A note-on with velocity 0 is MIDI's other way to end a note, so it has to arrive as a
    // note-off or the note would hang.
    const uint8_t silentOn[] = {0x90, 60, 0};
    ASSERT_TRUE(parse_midi_message(silentOn, 3, e));
    EXPECT_EQ(e.type, EventType::NoteOff);
    EXPECT_EQ(e.velocity, 0);

    const uint8_t cc[] = {0xB1, 74, 10};
    ASSERT_TRUE(parse_midi_message(cc, 3, e));
    EXPECT_EQ(e.type, EventType::Controller);
    EXPECT_EQ(e.key, 74);
    EXPECT_EQ(e.velocity, 10);
    EXPECT_EQ(e.channel, 1);

    struct Bend {
        uint8_t lsb, msb;
        float value;
    } bends[] = {{0x00, 0x40, 0.0f}, {0x00, 0x00, -1.0f}, {0x7F, 0x7F, 8191.0f / 8192.0f}};
    for (const auto& b : bends) {
        // On the first pass e still holds controller number 74, so the key check below shows that
        // a bend clears it.
        const uint8_t bytes[] = {0xE0, b.lsb, b.msb};
        ASSERT_TRUE(parse_midi_message(bytes, 3, e));
        EXPECT_EQ(e.type, EventType::PitchBend);
        EXPECT_EQ(e.value, b.value);
        EXPECT_EQ(e.key, 0);
        EXPECT_EQ(e.nodeIndex, kAllNodes);
    }
}

TEST(MidiMessages, NoteTexts) {
    EXPECT_EQ(midi_note_text(60), "C4 (60)");
    EXPECT_EQ(midi_note_text(0), "C-1 (0)");
    EXPECT_EQ(midi_note_text(127), "G9 (127)");
    EXPECT_EQ(midi_note_text(70), "A#4 (70)");
}

// A port layer the test controls: names, failures and the deliveries.
struct FakePorts : MidiPortSystem {
    // Tests fill this by position, as in {"Broken", false, 8}, so the order of the fields matters.
    // A nonzero openCode makes open() fail and is handed back in the error.
    struct Port {
        std::optional<std::string> name;
        bool inUse = false;
        int openCode = 0;
        bool startFails = false;
    };
    // Kept outside FakePorts because the backend owns the port system through a unique_ptr; tests
    // set up ports and inspect results here.
    struct State {
        std::vector<Port> ports;
        std::vector<size_t> opened;
        // Holds an entry from a successful start() until its connection is destroyed, so an empty
        // map means that nothing is delivering any more.
        std::map<size_t, std::pair<MidiPortSink, void*>> live;
    };

    struct Connection : MidiPortConnection {
        Connection(State& s, size_t p) : state(s), port(p) {}
        ~Connection() override { state.live.erase(port); }
        bool start(MidiPortSink sink, void* context) override {
            if (state.ports[port].startFails) return false;
            state.live[port] = {sink, context};
            return true;
        }
        State& state;
        size_t port;
    };

    explicit FakePorts(State& s) : state(s) {}
    // The place in this list is the port number that open() expects, so nameless ports stay in it
    // as nullopt.
    std::vector<std::optional<std::string>> portNames() override {
        std::vector<std::optional<std::string>> names;
        for (const auto& p : state.ports) names.push_back(p.name);
        return names;
    }
    std::unique_ptr<MidiPortConnection> open(size_t port, MidiPortError* error) override {
        const Port& p = state.ports.at(port);
        if (p.inUse || p.openCode != 0) {
            error->inUse = p.inUse;
            error->code = p.openCode;
            return nullptr;
        }
        state.opened.push_back(port);
        return std::make_unique<Connection>(state, port);
    }
    State& state;
};

struct Received {
    std::vector<std::vector<uint8_t>> messages;
    std::string tag;
};

void receive(void* user, const uint8_t* bytes, int count) {
    static_cast<Received*>(user)->messages.emplace_back(bytes, bytes + count);
}

class MidiBackend : public ::testing::Test {
protected:
    MidiBackend() : backend(std::make_unique<FakePorts>(state), "Fake") {}

    // Plays the driver by calling the sink that start() stored, with its context. If the port has
    // no live entry, the assertion leaves this helper, but the calling test runs on with the
    // failure recorded.
    void send(size_t port, std::vector<uint8_t> bytes) {
        auto it = state.live.find(port);
        ASSERT_NE(it, state.live.end()) << "port " << port << " is not delivering";
        it->second.first(it->second.second, bytes.data(), bytes.size());
    }

    // Must stay declared before backend: members are destroyed in reverse order, and connections
    // erase themselves from state.live as the backend goes down.
    FakePorts::State state;
    MidiInputBackend backend;
};

// Port 2 has no name and is left out, while the empty name of port 4 is kept. Repeats are numbered
// in port order, so ports 0, 3 and 5 become Keys, Keys #2 and Keys #3.
TEST_F(MidiBackend, NamesRepeatedInputsWithACount) {
    state.ports = {{"Keys"}, {"Pads"}, {std::nullopt}, {"Keys"}, {""}, {"Keys"}};
    const std::vector<MidiInputInfo> want = {{"Keys", "Keys"},
                                             {"Pads", "Pads"},
                                             {"Keys #2", "Keys #2"},
                                             {"", ""},
                                             {"Keys #3", "Keys #3"}};
    EXPECT_EQ(backend.inputs(), want);

    // The second keyboard's id opens the second keyboard (port 3).
    Received got;
    ASSERT_TRUE(backend.open("Keys #2", receive, &got, nullptr));
    EXPECT_EQ(state.opened, std::vector<size_t>{3});
    EXPECT_TRUE(backend.isOpen("Keys #2"));
    EXPECT_FALSE(backend.isOpen("Keys"));
    EXPECT_TRUE(backend.anyOpen());
}

// Channel messages pass with the length of their kind, while status bytes from 0xF0 up and stray
// data bytes are dropped. Program change and channel pressure arrive here although
// parse_midi_message refuses them, so this filter is wider than the parser.
TEST_F(MidiBackend, DeliversShortMessagesWithTheirCounts) {
    state.ports = {{"Keys"}};
    Received got;
    ASSERT_TRUE(backend.open("Keys", receive, &got, nullptr));
    send(0, {0x90, 0x3C, 0x64});
    send(0, {0xF8});                               // clock: dropped
    send(0, {0xFE});                               // active sensing: dropped
    send(0, {0xC2, 0x05});                         // program change: 2 bytes
    send(0, {0xD0, 0x40});                         // channel pressure: 2 bytes
    send(0, {0xF2, 0x10, 0x20});                   // song position: a system message, dropped
    send(0, {0xF1, 0x31});                         // time code: dropped
    send(0, {0xF6});                               // tune request: dropped
    send(0, {0x40, 0x10});                         // a stray data byte: dropped
    send(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}); // system exclusive: never
    send(0, {0xE1, 0x00, 0x40});                   // pitch bend
    const std::vector<std::vector<uint8_t>> want = {
        {0x90, 0x3C, 0x64}, {0xC2, 0x05}, {0xD0, 0x40}, {0xE1, 0x00, 0x40}};
    EXPECT_EQ(got.messages, want);
}

// The callback and its user pointer belong to the backend as a whole. The first open sets the pair
// and later opens succeed without changing it, so the message from Pads lands in first.
TEST_F(MidiBackend, OneCallbackServesEveryOpenInput) {
    state.ports = {{"Keys"}, {"Pads"}};
    Received first, second;
    ASSERT_TRUE(backend.open("Keys", receive, &first, nullptr));
    ASSERT_TRUE(backend.open("Keys", receive, &second, nullptr)); // already open: unchanged
    EXPECT_EQ(state.opened.size(), 1u);
    ASSERT_TRUE(backend.open("Pads", receive, &second, nullptr));
    send(1, {0xB0, 1, 2});
    EXPECT_EQ(first.messages.size(), 1u);
    EXPECT_TRUE(second.messages.empty());

    // Once every input is closed, the next open brings its own pair.
    backend.close("Keys");
    backend.close("nothing");
    EXPECT_TRUE(backend.anyOpen());
    backend.close("Pads");
    EXPECT_FALSE(backend.anyOpen());
    EXPECT_TRUE(state.live.empty());
    ASSERT_TRUE(backend.open("Pads", receive, &second, nullptr));
    send(1, {0xB0, 1, 2});
    EXPECT_EQ(second.messages.size(), 1u);
    backend.closeAll();
    EXPECT_FALSE(backend.anyOpen());
    EXPECT_TRUE(state.live.empty());
}

// The ports fail at different stages: Gone is not in the list, Busy and Broken fail in open(), and
// Stuck opens but fails in start(). The connection for Stuck must not be kept, or the input would
// count as open.
TEST_F(MidiBackend, OpenFailuresAndTheirMessages) {
    state.ports = {{"Busy", true}, {"Broken", false, 8}, {"Stuck", false, 0, true}, {"Keys"}};
    Received got;
    std::string error;
    EXPECT_FALSE(backend.open("Gone", receive, &got, &error));
    EXPECT_EQ(error, "that MIDI device is not plugged in");
    EXPECT_FALSE(backend.open("Busy", receive, &got, &error));
    EXPECT_EQ(error, "the MIDI device is in use by another program (close it and try again)");
    EXPECT_FALSE(backend.open("Broken", receive, &got, &error));
    EXPECT_EQ(error, "the system could not open the MIDI device (code 8)");
    EXPECT_FALSE(backend.open("Stuck", receive, &got, &error));
    EXPECT_EQ(error, "the system could not start the MIDI device");
    EXPECT_FALSE(backend.isOpen("Stuck"));
    EXPECT_FALSE(backend.anyOpen());
    EXPECT_FALSE(backend.open("Gone", receive, &got, nullptr));

    // A failed open with nothing else open dropped its callback: a new pair wins.
    Received other;
    ASSERT_TRUE(backend.open("Keys", receive, &other, nullptr));
    send(3, {0x80, 60, 0});
    EXPECT_EQ(other.messages.size(), 1u);
    EXPECT_TRUE(got.messages.empty());

    // A failure while another input is open keeps the pair in force.
    EXPECT_FALSE(backend.open("Broken", receive, &got, nullptr));
    send(3, {0x80, 60, 0});
    EXPECT_EQ(other.messages.size(), 2u);
}

TEST_F(MidiBackend, DestructionClosesEverything) {
    state.ports = {{"Keys"}, {"Pads"}};
    {
        MidiInputBackend scoped(std::make_unique<FakePorts>(state), "Fake");
        Received got;
        ASSERT_TRUE(scoped.open("Keys", receive, &got, nullptr));
        ASSERT_TRUE(scoped.open("Pads", receive, &got, nullptr));
        EXPECT_EQ(state.live.size(), 2u);
    }
    EXPECT_TRUE(state.live.empty());
}

// The id loses a trailing space, digits, colon, digits. " 24:0" goes, but " x:1" stays because x
// is no digit, " 2:" stays because nothing follows the colon, and " 1:2" on its own stays because
// cutting it would leave an empty id.
TEST(MidiPortIds, DropTheSequencerNumbers) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1"},
        {"Keys:Port 1 128:12", "Keys:Port 1"},
        {"Keys:Port 1", "Keys:Port 1"},
        {"Keys:Port20:0", "Keys:Port20:0"}, // no space before the numbers
        {"Keys:Port 7 x:1", "Keys:Port 7 x:1"},
        {"Keys 2:", "Keys 2:"},
        {" 1:2", " 1:2"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(alsa_port_id(c.name), c.id) << c.name;
}

// On a machine without an ALSA sequencer (CI) RtMidi has no ports: the list is
// empty and every open fails with a message, never a crash.
TEST(RtMidiBackend, WithoutSequencerListsNothing) {
    auto backend = make_midi_backend();
    EXPECT_EQ(backend->name(), "ALSA");
    const auto inputs = backend->inputs();
    // The skip comes after the name check and the listing, so those run on every machine; the
    // checks below need a system without real ports.
    if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has a sequencer";
    EXPECT_TRUE(inputs.empty());
    Received got;
    std::string error;
    EXPECT_FALSE(backend->open("Keys", receive, &got, &error));
    EXPECT_EQ(error, "that MIDI device is not plugged in");
    EXPECT_FALSE(backend->anyOpen());
    backend->closeAll();
    EXPECT_TRUE(make_rtmidi_port_system()->portNames().empty());
    MidiPortError failure;
    EXPECT_EQ(make_rtmidi_port_system()->open(0, &failure), nullptr);
    EXPECT_NE(failure.code, 0);
}

} // namespace
} // namespace vireon::engine
