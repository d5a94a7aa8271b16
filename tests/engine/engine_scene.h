/*
 * Assembles ready-made playback data for tests to render. busy_palette pairs one voice_chain graph
 * with one note_score list for each of six tracks, then changes single tracks to cover key
 * capture, fader curves, buses and sends; busy_clips and live_note supply material beside the
 * song. Graphs are compiled and buffers sized while the scene is built. Tracks and buses refer to
 * one another by index, so the order of the push_back calls is part of the wiring.
 */
#pragma once

// A busy engine scene for the allocation and threading tests: a song palette with
// events, curves, taps, sends, buses, a sidechain, a master chain and the limiter;
// a clip palette; an instrument graph. Nothing in it allocates while it renders.

#include "engine/audio_engine.h"
#include "test_nodes.h"

#include <memory>
#include <vector>

namespace vireon::engine::testing {

// Nodes are numbered in the order they are added, so the voice is 0 and the scale node 1, which
// connect(0, 1, 0) relies on.
inline std::unique_ptr<CompiledGraph> voice_chain(std::shared_ptr<Node> voice, int frames,
                                                  int channels = 2) {
    NodeGraph g;
    g.add_shared_node(std::move(voice));
    g.output = g.add_node(std::make_unique<ScaleNode>(0.5f));
    g.connect(0, 1, 0);
    return g.compile(48000.0, frames, channels, nullptr);
}

// Each step adds a note-on, a knob move 3 frames later and a note-off half a step later, so the
// list is in frame order as long as spacing / 2 is at least 3. With 7000 frames and a spacing of
// 3000 the steps start at 0, 3000 and 6000, and the last note-off lands at 7500, past the end. A
// spacing of zero would never finish.
inline std::shared_ptr<std::vector<TimedEvent>> note_score(int64_t songFrames, int spacing,
                                                           uint8_t key) {
    auto events = std::make_shared<std::vector<TimedEvent>>();
    for (int64_t f = 0; f < songFrames; f += spacing) {
        TimedEvent on;
        on.frame = f;
        on.event.type = EventType::NoteOn;
        on.event.key = key;
        TimedEvent knob;
        knob.frame = f + 3;
        knob.event.type = EventType::Knob;
        knob.event.value = 0.3f;
        knob.event.rampFrames = 200;
        // Copying the note-on carries its key over, so the note-off matches it.
        TimedEvent off = on;
        off.frame = f + spacing / 2;
        off.event.type = EventType::NoteOff;
        events->push_back(on);
        events->push_back(knob);
        events->push_back(off);
    }
    return events;
}

// `shared` (optional) is a voice that the caller may also put into other palettes,
// as the node cache does.
inline std::shared_ptr<SongPalette> busy_palette(int64_t songFrames,
                                                 std::shared_ptr<Node> shared = nullptr) {
    auto p = std::make_shared<SongPalette>();
    for (int i = 0; i < 6; ++i) {
        SongTrack t;
        std::shared_ptr<Node> voice =
            (i == 2 && shared) ? shared
                               : std::static_pointer_cast<Node>(std::make_shared<ToneNode>());
        t.graph = voice_chain(voice, 512);
        t.output.resize(2, 512);
        // The spacing runs from 3000 to 6500 frames and the keys from 48 to 73, so the tracks'
        // events drift apart instead of all falling together.
        t.events = note_score(songFrames, 3000 + 700 * i, static_cast<uint8_t>(48 + 5 * i));
        t.volume = 0.4f;
        t.pan = -0.5f + 0.2f * i;
        t.trackIndex = i; // metered
        p->tracks.push_back(std::move(t));
    }
    // Track 0 keys a device on track 1.
    p->tracks[0].keyCapture.assign(static_cast<size_t>(songFrames) * 2, 0.0f);
    p->tracks[0].postFader.resize(2, 4096);
    {
        NodeGraph g;
        g.add_node(std::make_unique<ToneNode>());
        auto key = std::make_shared<KeyProbe>();
        g.add_shared_node(key);
        g.output = 1;
        g.connect(0, 1, 0);
        // This replaces the graph that the loop gave track 1. The local shared_ptr ends with this
        // block, so the raw key pointer stored next relies on the graph keeping the node alive.
        p->tracks[1].graph = g.compile(48000.0, 512, 2, nullptr);
        p->tracks[1].keys.push_back({key.get(), 0});
        // Track 0 stands ahead of track 1, whose device it keys.
        p->playOrder = {0, 1, 2, 3, 4, 5};
    }
    p->tracks[2].volumePoints = std::make_shared<const std::vector<FaderPoint>>(
        std::vector<FaderPoint>{{0, 0.0f}, {48000, 0.8f}, {96000, 0.2f}});
    p->tracks[2].panPoints = std::make_shared<const std::vector<FaderPoint>>(
        std::vector<FaderPoint>{{0, -1.0f}, {200000, 1.0f}});
    p->tracks[3].outputBus = 0;
    // Track 4 gets a pre-fader buffer and track 5 a post-fader one, matching the two sends below,
    // which differ in their last flag.
    p->tracks[4].preFader.resize(2, 4096);
    p->tracks[5].postFader.resize(2, 4096);

    // The frames argument limits only the graph; mix and output hold 4096 frames either way. The
    // return's graph is therefore compiled for blocks a sixteenth of its buffers' length.
    auto chain_bus = [](int outputBus, int frames) {
        SongBus b;
        auto input = std::make_shared<BusInputNode>();
        b.input = input.get();
        NodeGraph g;
        g.add_shared_node(input);
        g.output = g.add_node(std::make_unique<ScaleNode>(0.7f));
        g.connect(0, 1, 0);
        b.graph = g.compile(48000.0, frames, 2, nullptr);
        b.mix.resize(2, 4096);
        b.output.resize(2, 4096);
        b.outputBus = outputBus;
        return b;
    };
    p->buses.push_back(chain_bus(1, 4096)); // group into the return
    p->buses.push_back(chain_bus(-1, 256)); // return with a short-block chain
    p->sends.push_back({4, -1, 1, 0.5f, 0.3f, true});
    p->sends.push_back({5, -1, 1, 0.5f, -0.3f, false});

    auto master = std::make_shared<BusInputNode>();
    p->masterInput = master.get();
    NodeGraph g;
    g.add_shared_node(master);
    g.output = g.add_node(std::make_unique<ScaleNode>(0.9f));
    g.connect(0, 1, 0);
    p->masterGraph = g.compile(48000.0, 512, 2, nullptr);
    p->masterGain = 0.8f;
    return p;
}

inline std::shared_ptr<ClipPalette> busy_clips() {
    auto p = std::make_shared<ClipPalette>();
    for (int i = 0; i < 4; ++i) {
        ClipSlot s;
        s.index = i;
        // Slots alternate between mono and stereo, and the sample count is frames times channels:
        // slot 1 holds 13000 * 2 values of 0.02.
        s.channels = 1 + i % 2;
        s.frames = 12000 + 1000 * i;
        s.samples = std::make_shared<const std::vector<float>>(
            static_cast<size_t>(s.frames) * s.channels, 0.01f * (i + 1));
        // The last slot is filled like the others but stays stopped.
        s.playing = i != 3;
        s.gain = 0.5f;
        p->slots.push_back(std::move(s));
    }
    p->slotCount = 4;
    return p;
}

// A frame of -1 gives the note no place in the song; the event queue tests show such an event
// coming out at offset 0 of the next block.
inline TimedEvent live_note(bool on, uint8_t key) {
    TimedEvent t;
    t.frame = -1;
    t.event.type = on ? EventType::NoteOn : EventType::NoteOff;
    t.event.key = key;
    return t;
}

} // namespace vireon::engine::testing
