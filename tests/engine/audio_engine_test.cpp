/*
 * Checks how the engine turns graphs, song palettes, backing tracks, clips and transport snapshots
 * into interleaved output. The harness starts an engine on a null backend, and the tests then call
 * the render callback themselves, so setters and rendering alternate on one thread in a fixed
 * order. Results are read in two ways: from the samples of the latest callback, and from a logging
 * node that notes the context of the blocks it is asked to render. Unless a test says otherwise, a
 * beat at 120 BPM is 24000 frames and a callback is usually 512 frames, and most expected numbers
 * follow from that.
 */
#include "engine/audio_engine.h"
#include "engine/dsp/true_peak_limiter.h"
#include "engine/null_backend.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vireon::engine {
namespace {

using testing::ConstNode;
using testing::EventProbe;

// Records the length and position of every block it renders; writes a constant.
class BlockLog : public Node {
public:
    explicit BlockLog(float v = 0.0f) : value(v) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        // The four vectors grow by one entry per call, so equal indices describe the same block.
        // Tests that clear just some of them may afterwards compare `back()` across vectors, but
        // no longer matching indices.
        frames.push_back(ctx.frames);
        positions.push_back(ctx.position);
        tempos.push_back(ctx.tempo);
        metres.push_back(ctx.beatsPerBar);
        for (int c = 0; c < out.channels; ++c) std::fill_n(out.channel(c), ctx.frames, value);
    }
    float value;
    std::vector<int> frames;
    std::vector<int64_t> positions;
    std::vector<double> tempos;
    std::vector<int32_t> metres;
};

// The song's time at one tempo in frames of 48 kHz: play from `start`, loop
// `loop` (beats) when it is not empty, metres as (beat, beats per bar).
std::shared_ptr<const TransportSnapshot> song_time(double bpm, double start = 0.0,
                                                   std::vector<std::pair<double, int>> metres = {},
                                                   std::pair<double, double> loop = {}) {
    auto time = std::make_shared<TransportSnapshot>();
    // 120 BPM gives 24000 frames per beat, 90 gives 32000 and 60 gives 48000.
    const double framesPerBeat = 48000.0 * 60.0 / bpm;
    const auto frame = [&](double beat) { return std::llround(beat * framesPerBeat); };
    // A single tempo entry: frame 0 is beat 0, and the tempo holds for the whole song.
    time->tempos = {{0, 0.0, bpm}};
    time->startFrame = frame(start);
    // The default pair is (0, 0), which leaves the loop off; a reversed pair does so too.
    time->loopEnabled = loop.second > loop.first;
    time->loopStartFrame = frame(loop.first);
    time->loopEndFrame = frame(loop.second);
    // The metre change is stored both as a frame and as a whole beat: (2.0, 3) at 120 BPM becomes
    // frame 48000, beat 2, three beats per bar.
    for (const auto& [beat, perBar] : metres)
        time->metres.push_back({frame(beat), std::llround(beat), perBar});
    return time;
}

// Owns a started engine and plays the part of its device. State carries over between calls: every
// callback moves the sample clock on, so the order and length of callbacks decide the positions a
// test expects.
struct Harness {
    // Not owned: the engine holds the backend, so this pointer is good only while `engine` lives.
    NullAudioBackend* backend = nullptr;
    std::unique_ptr<AudioEngine> engine;
    // Interleaved samples of the latest callback; the next one overwrites them, so tests that span
    // several callbacks copy them out first.
    std::vector<float> out;

    explicit Harness(int channels = 2) {
        auto b = std::make_unique<NullAudioBackend>();
        // The raw pointer has to be taken before the move, which leaves `b` empty.
        backend = b.get();
        engine = std::make_unique<AudioEngine>(std::move(b));
        StreamSettings s;
        s.channels = channels;
        std::string error;
        // ASSERT macros return from the enclosing function and cannot be used in a constructor, so
        // a failed start is recorded and the test body still runs.
        EXPECT_TRUE(engine->start(s, &error)) << error;
    }
    // Drives the callback as the device thread would.
    void callback(int frames) {
        // The buffer is prefilled with -9, a value the tests do not expect anywhere, so samples
        // the engine leaves unwritten show up as wrong instead of passing for silence.
        out.assign(static_cast<size_t>(frames) * engine->settings().channels, -9.0f);
        backend->renderCallback()(backend->renderUser(), out.data(), frames);
    }
    // Frames lie side by side: with 3 channels, frame 299 of channel 2 is element 899. There is no
    // range check, so the frame must lie within the latest callback.
    float at(int frame, int channel) const {
        return out[static_cast<size_t>(frame) * engine->settings().channels + channel];
    }
    // Shares the node between the graph and the caller, so a test can go on reading what it logs.
    // The sample clock stands 1024 frames further on return, and a logging node already has
    // entries by then.
    std::shared_ptr<Node> install_live(std::shared_ptr<Node> node) {
        NodeGraph g;
        g.output = g.add_shared_node(node);
        EXPECT_TRUE(engine->set_live_graph(g.compile(48000.0, 4096, 2, nullptr)));
        callback(512); // take it and finish the crossfade
        callback(512);
        return node;
    }
    // A song palette whose one track logs its blocks (and writes `value`).
    std::shared_ptr<BlockLog> install_song_log(float value = 0.0f, bool limited = false) {
        // Runs no callback, so the log starts empty and its first entry comes from the test's own
        // first rendered block. With `limited` off, the track's value reaches the output without
        // the limiter's look-ahead delay.
        auto log = std::make_shared<BlockLog>(value);
        auto p = std::make_shared<SongPalette>();
        p->masterLimiter = limited;
        SongTrack t;
        NodeGraph g;
        g.output = g.add_shared_node(log);
        t.graph = g.compile(48000.0, 4096, 2, nullptr);
        // Matches the 2 channels and 4096 frames the graph is compiled for.
        t.output.resize(2, 4096);
        p->tracks.push_back(std::move(t));
        engine->set_song_palette(p);
        return log;
    }
};

TEST(AudioEngine, StartOpensTheBackendAndFailuresReportMessages) {
    Harness h;
    EXPECT_EQ(h.backend->state(), BackendState::Running);
    EXPECT_EQ(h.engine->stream_generation(), 1);
    ASSERT_NE(h.engine->event_queue(), nullptr);

    StreamSettings bad;
    bad.channels = 0;
    std::string error;
    EXPECT_FALSE(h.engine->start(bad, &error));
    EXPECT_EQ(error, "block size and channel count must be positive");
    // A failed start counts as a generation too: the harness's start made it 1, this one makes it
    // 2.
    EXPECT_EQ(h.engine->stream_generation(), 2);

    StreamSettings noBlock;
    noBlock.blockFrames = 0;
    EXPECT_FALSE(h.engine->start(noBlock, &error));
    EXPECT_EQ(error, "invalid stream settings");

    h.engine->stop();
    EXPECT_EQ(h.backend->state(), BackendState::Closed);
    EXPECT_FALSE(h.engine->set_live_graph(nullptr));
}

TEST(AudioEngine, LongCallbacksAreRenderedInChunks) {
    Harness h;
    auto log = std::static_pointer_cast<BlockLog>(h.install_live(std::make_shared<BlockLog>()));
    // Drops the blocks logged during installation, so that index 0 is the first chunk of the long
    // callback.
    log->frames.clear();
    log->positions.clear();
    h.callback(10000);
    // 10000 frames split into two full chunks of 4096 and a rest of 1808. The clock stood at 1024
    // after installation, so the chunks start at 1024, 5120 and 9216 and end at 11024.
    EXPECT_EQ(log->frames, (std::vector<int>{4096, 4096, 1808}));
    EXPECT_EQ(log->positions, (std::vector<int64_t>{1024, 5120, 9216})); // the sample clock
    EXPECT_EQ(h.engine->sample_clock(), 11024);
}

TEST(AudioEngine, OutputIsInterleavedMix) {
    Harness h(3);
    NodeGraph g;
    g.output = g.add_node(std::make_unique<ConstNode>(0.25f));
    // Compiled here for three channels, since `install_live` compiles for two.
    ASSERT_TRUE(h.engine->set_live_graph(g.compile(48000.0, 4096, 3, nullptr)));
    h.callback(512);
    // The first callback takes up the graph and its crossfade; this shorter one is at full level
    // to its last frame, 299.
    h.callback(300);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(h.at(299, c), 0.25f);
}

TEST(AudioEngine, PlayStartsAtTheStartBeatAndTempoKeepsTheBeat) {
    Harness h;
    auto log = h.install_song_log();
    // Beat 2 at 120 BPM is frame 48000; one callback of 512 then leaves the position at 48512.
    h.engine->set_transport(song_time(120.0, 2.0));
    h.engine->set_playing(true);
    h.callback(512);
    ASSERT_FALSE(log->positions.empty());
    EXPECT_EQ(log->positions.front(), 48000);
    EXPECT_EQ(h.engine->position.load(), 48512);

    h.engine->set_transport(song_time(120.0, 4.0));
    h.engine->set_playing(true); // seeks again
    h.callback(512);
    EXPECT_EQ(log->positions.back(), 96000);
    // Without another `set_playing(true)` the playhead does not go to the new start frame, 192000.
    // It keeps its beat instead: 96512 / 24000 beats times 48000 frames is 193024.
    h.engine->set_transport(song_time(60.0, 4.0));
    h.callback(512);
    EXPECT_EQ(log->positions.back(), 193024); // 96512 at 120 BPM is the same beat
}

// Play after a Stop, whether or not a block ran stopped in between: the last
// play's tail fades out first, and the playhead waits at the start until it
// has. (A seek while playing does not wait: see the test above.)
TEST(AudioEngine, PlayAfterStopStartsOnceTheTailHasFaded) {
    for (const bool stoppedBlock : {false, true}) {
        SCOPED_TRACE(stoppedBlock ? "a block ran stopped" : "Stop and Play at once");
        Harness h;
        auto log = h.install_song_log(0.25f); // never quiet: the tail rings on
        h.engine->set_transport(song_time(120.0, 1.0));
        h.engine->set_playing(true);
        h.callback(512);
        h.engine->set_playing(false);
        // With the extra block the stopped song is still heard at full level, so in both cases the
        // fade belongs to the second Play and not to Stop.
        if (stoppedBlock) {
            h.callback(512);
            EXPECT_EQ(h.at(511, 0), 0.25f) << "ringing";
        }
        h.engine->set_playing(true);
        h.callback(512);
        // The checks below need the fade to be shorter than the 512-frame callback, because the
        // restart must fall inside it.
        const int fade = SongPalettePlayer::kFadeFrames;
        EXPECT_LT(h.at(0, 0), 0.25f);
        EXPECT_EQ(h.at(fade - 1, 0), 0.0f);
        // The restarted song comes in at full level on the frame after the fade, with no fade-in
        // of its own.
        EXPECT_EQ(h.at(fade, 0), 0.25f);
        EXPECT_EQ(log->positions.back(), 24000) << "the song from its start";
        // The playhead stood at 24000 during the fade, so it advances by just the rest of the
        // callback.
        EXPECT_EQ(h.engine->position.load(), 24000 + 512 - fade);
    }
}

TEST(AudioEngine, LoopWrapsSampleExactly) {
    Harness h;
    auto log = h.install_song_log();
    h.engine->set_transport(song_time(120.0, 0.0, {}, {0.0, 1.0}));
    h.engine->set_playing(true);
    for (int i = 0; i < 48; ++i) h.callback(512);
    // 46 callbacks reach 23552; the 47th ends a chunk at 24000 and starts over at 0.
    ASSERT_GE(log->positions.size(), 49u);
    // Indices 0 to 45 are the first 46 callbacks. The 47th is split at the loop end into 448 and
    // 64 frames and so fills indices 46 and 47; the 48th starts at 64 and ends at 576.
    EXPECT_EQ(log->positions[46], 23552);
    EXPECT_EQ(log->frames[46], 448);
    EXPECT_EQ(log->positions[47], 0);
    EXPECT_EQ(log->frames[47], 64);
    EXPECT_EQ(log->positions[48], 64);
    EXPECT_EQ(h.engine->position.load(), 576);
}

TEST(AudioEngine, StoppedTransportKeepsTheLiveGraphAndHoldsPositionAtZero) {
    Harness h;
    h.engine->set_test_tone(true, 3.0f); // clamped to full level
    h.callback(512);
    // The first callback leaves room for the switch to the tone; the peak is then taken over 4096
    // frames, with a tolerance because samples need not land exactly on the crest.
    h.callback(4096);
    float peak = 0.0f;
    for (int i = 0; i < 4096; ++i) peak = std::max(peak, std::abs(h.at(i, 0)));
    EXPECT_NEAR(peak, 1.0f, 1e-3);
    EXPECT_EQ(h.engine->position.load(), 0);
    h.engine->set_test_tone(false, 0.5f);
    h.callback(512);
    h.callback(512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(h.at(i, 1), 0.0f);
}

TEST(AudioEngine, LiveGraphReplacesTheTestToneForGood) {
    Harness h;
    // A silent live graph, so any trace of the tone would show as a non-zero sample.
    h.install_live(std::make_shared<ConstNode>(0.0f));
    h.engine->set_test_tone(true, 1.0f);
    h.callback(512);
    h.callback(512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(h.at(i, 0), 0.0f);
    h.engine->collect_garbage();
}

TEST(AudioEngine, QueuedEventsReachTheLiveGraph) {
    Harness h;
    auto probe =
        std::static_pointer_cast<EventProbe>(h.install_live(std::make_shared<EventProbe>()));
    TimedEvent e;
    // Event frames count on the sample clock, not the song position. The clock is at 1024 here, so
    // the note is due at 1124, which is offset 100 in the next block.
    e.frame = h.engine->sample_clock() + 100;
    e.event.type = EventType::NoteOn;
    ASSERT_TRUE(h.engine->event_queue()->push(e));
    h.callback(512);
    EXPECT_EQ(h.at(0, 1), 100.0f); // the probe writes the first note's offset on channel 1
    EXPECT_EQ(h.engine->dropped_events(), 0u);
}

TEST(AudioEngine, LatencyFollowsSettings) {
    Harness h;
    // The block and the song's safety limiter's look-ahead.
    dsp::TruePeakLimiter limiter;
    limiter.prepare(2, 48000.0);
    const double expected = (512 + limiter.latency()) * 1000.0 / 48000.0;
    EXPECT_GT(limiter.latency(), 0);
    EXPECT_NEAR(h.engine->latency_ms(), expected, 1e-6);
    StreamSettings zero;
    zero.sampleRate = 0.0;
    AudioEngine idle(std::make_unique<NullAudioBackend>());
    // An engine that was not started reports latency from its default settings, which match the
    // harness's.
    EXPECT_NEAR(idle.latency_ms(), expected, 1e-9);
    std::string error;
    EXPECT_FALSE(idle.start(zero, &error)); // invalid for the backend
    // A zero sample rate yields 0 ms rather than a division by zero.
    EXPECT_EQ(idle.latency_ms(), 0.0);
}

// Sample i holds i / frames, so an output value tells which song frame was read.
std::shared_ptr<const BackingTrack> ramp_track(int64_t frames) {
    auto t = std::make_shared<BackingTrack>();
    t->channels = 1;
    t->frames = frames;
    for (int64_t i = 0; i < frames; ++i) t->samples.push_back(static_cast<float>(i) / frames);
    return t;
}

TEST(AudioEngine, BackingTrackAndSongPaletteNeverSoundTogether) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    auto track = ramp_track(48000);
    std::weak_ptr<const BackingTrack> watch = track;
    h.engine->set_backing_track(track);
    // Leaves the engine as the sole owner, so `watch` shows when it lets go.
    track.reset();
    h.engine->set_transport(song_time(120.0, 1.0)); // song frame 24000
    h.engine->set_playing(true);
    h.callback(512);
    EXPECT_FLOAT_EQ(h.at(10, 0), 24010.0f / 48000.0f);
    EXPECT_FLOAT_EQ(h.at(10, 1), 24010.0f / 48000.0f); // mono feeds both

    auto p = std::make_shared<SongPalette>();
    p->masterLimiter = false;
    SongTrack t;
    NodeGraph g;
    g.output = g.add_node(std::make_unique<ConstNode>(0.125f));
    t.graph = g.compile(48000.0, 512, 2, nullptr);
    t.output.resize(2, 512);
    p->tracks.push_back(std::move(t));
    h.engine->set_song_palette(p);
    // No callback runs between setting the palette and this check, so the release does not wait
    // for the next block.
    EXPECT_TRUE(watch.expired()); // released on the GUI thread
    h.callback(512);
    EXPECT_EQ(h.at(10, 0), 0.125f);

    h.engine->set_backing_track(ramp_track(100000));
    h.callback(512);
    // Two callbacks have played since frame 24000, so this one starts at 25024. The value is the
    // track alone, without the palette's 0.125 added.
    EXPECT_FLOAT_EQ(h.at(0, 0), 25024.0f / 100000.0f);

    h.engine->set_backing_track(nullptr);
    h.callback(512);
    // Taking the track away does not bring the earlier palette back, or 0.125 would be heard.
    EXPECT_EQ(h.at(0, 0), 0.0f);
    h.engine->collect_garbage();
}

TEST(AudioEngine, MetronomeClicksOnlyWhilePlaying) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    h.engine->metronome = true;
    h.callback(512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(h.at(i, 0), 0.0f);
    h.engine->set_playing(true);
    h.callback(512);
    EXPECT_NEAR(h.at(0, 0), 0.8f * 0.7f, 1e-6); // accented first beat
    EXPECT_NEAR(h.at(0, 1), 0.8f * 0.7f, 1e-6);
}

TEST(AudioEngine, GraphsFollowTheSongsTempoAndTheMetreAtThePlayhead) {
    Harness h;
    auto live = std::static_pointer_cast<BlockLog>(h.install_live(std::make_shared<BlockLog>()));
    auto song = h.install_song_log();
    h.engine->set_transport(song_time(90.0, 0.0, {{0.0, 4}, {2.0, 3}}));
    h.engine->set_playing(true);
    h.callback(512);
    EXPECT_EQ(live->tempos.back(), 90.0);
    EXPECT_EQ(live->metres.back(), 4);
    EXPECT_EQ(song->tempos.back(), 90.0);
    EXPECT_EQ(song->metres.back(), 4);

    // Beat 2 at 90 BPM is frame 64000: a block ends there and the next is in 3.
    song->positions.clear();
    // Runs from 512 to 64100, so the last chunk is the 100 frames after the metre change.
    h.callback(64000 - 512 + 100);
    EXPECT_EQ(song->positions.back(), 64000);
    EXPECT_EQ(song->metres.back(), 3);
    EXPECT_EQ(live->metres.back(), 3);
    h.engine->collect_garbage();
}

TEST(AudioEngine, TheTempoChangesAtItsFrameAndANewSnapshotKeepsTheBeat) {
    Harness h;
    auto live = std::static_pointer_cast<BlockLog>(h.install_live(std::make_shared<BlockLog>()));
    auto song = h.install_song_log();
    auto time = std::make_shared<TransportSnapshot>();
    // Each entry gives frame, beat and BPM, and they have to agree: two beats at 120 BPM end at
    // frame 48000. Beat 3 is one 48000-frame beat later, at 96000, and frame 72000 is half a beat
    // past beat 2.
    time->tempos = {{0, 0.0, 120.0}, {48000, 2.0, 60.0}}; // 60 BPM from beat 2
    EXPECT_EQ(time->frame_at(3.0), 96000);
    EXPECT_EQ(time->beat_at(24000), 1.0);
    EXPECT_EQ(time->beat_at(72000), 2.5);
    h.engine->set_transport(time);
    h.engine->set_playing(true);
    h.callback(512);
    EXPECT_EQ(song->tempos.back(), 120.0);
    song->positions.clear();
    h.callback(48000 - 512 + 100);
    EXPECT_EQ(song->positions.back(), 48000) << "a block ends where the tempo changes";
    EXPECT_EQ(song->tempos.back(), 60.0);
    EXPECT_EQ(live->tempos.back(), 60.0);

    // The same song at twice the speed: the playhead stays on beat 2 + 100/48000.
    auto faster = std::make_shared<TransportSnapshot>();
    // Beat 2 now falls on frame 24000 and later beats last 24000 frames, so 100/48000 of a beat
    // past it is 50 frames: 24050.
    faster->tempos = {{0, 0.0, 240.0}, {24000, 2.0, 120.0}};
    h.engine->set_transport(faster);
    h.callback(512);
    EXPECT_EQ(song->positions.back(), 24050);
    h.engine->collect_garbage();
}

TEST(AudioEngine, MetronomeAccentsTheFirstBeatOfEachBar) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    h.engine->metronome = true;
    // 4/4 for two beats, then 3/4: bars start on beats 0, 2 and 5.
    h.engine->set_transport(song_time(120.0, 0.0, {{0.0, 4}, {2.0, 3}}));
    h.engine->set_playing(true);
    std::vector<float> left;
    // 160000 frames in all, enough for beat 6 at frame 144000.
    for (int i = 0; i < 40; ++i) {
        h.callback(4000);
        for (int f = 0; f < 4000; ++f) left.push_back(h.at(f, 0));
    }
    const float accent = 0.8f * 0.7f;
    const float plain = 0.5f * 0.7f;
    // Beat 2 is accented although the 4/4 bar before it is incomplete: a metre change starts a new
    // bar.
    const float expected[] = {accent, plain, accent, plain, plain, accent, plain};
    for (int beat = 0; beat < 7; ++beat)
        EXPECT_NEAR(left[static_cast<size_t>(beat) * 24000], expected[beat], 1e-6) << beat;
}

// The song through the master limiter leaves its look-ahead late; the click
// keeps time with it.
TEST(AudioEngine, MetronomeKeepsTimeWithTheLimitedSong) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    // The track is silent but goes through the limiter, so the first non-zero sample can only be
    // the click.
    h.install_song_log(0.0f, true);
    h.engine->metronome = true;
    h.engine->set_playing(true);
    std::vector<float> left;
    for (int i = 0; i < 4; ++i) {
        h.callback(512);
        for (int f = 0; f < 512; ++f) left.push_back(h.at(f, 0));
    }
    dsp::TruePeakLimiter limiter;
    // Prepared with the stream's channel count and rate to give the same look-ahead. The 2048
    // collected frames must be longer than it, or no click would be found.
    limiter.prepare(2, 48000.0);
    const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, left.end());
    EXPECT_EQ(first - left.begin(), limiter.latency());
    EXPECT_NEAR(*first, 0.8f * 0.7f, 1e-6);
    h.engine->collect_garbage();
}

TEST(AudioEngine, MonitorAddsWhatTheRingHoldsWithoutWaiting) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    auto ring = std::make_shared<MonitorRing>();
    // Values start at 1, so the first sample cannot be mistaken for silence. The 300 samples are
    // fewer than the callback's 512 frames, and the rest of the block stays at zero.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(ring->push(static_cast<float>(i + 1)));
    h.engine->set_monitor_ring(ring);
    h.engine->monitorGain = 0.5f;
    h.callback(512);
    for (int i : {0, 299}) {
        EXPECT_EQ(h.at(i, 0), 0.5f * (i + 1));
        EXPECT_EQ(h.at(i, 1), 0.5f * (i + 1));
    }
    EXPECT_EQ(h.at(300, 0), 0.0f);
    EXPECT_EQ(h.at(511, 1), 0.0f);
    EXPECT_EQ(ring->size(), 0u);

    ring->push(1.0f);
    h.engine->monitorGain = 0.0f; // muted: the ring is left alone
    h.callback(512);
    EXPECT_EQ(ring->size(), 1u);
    std::weak_ptr<MonitorRing> watch = ring;
    // Leaves the engine's reference as the last one; clearing the ring then frees it without
    // another callback.
    ring.reset();
    h.engine->set_monitor_ring(nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(AudioEngine, SessionClipsPlayWithTheTransport) {
    Harness h;
    h.install_live(std::make_shared<ConstNode>(0.0f));
    auto p = std::make_shared<ClipPalette>();
    ClipSlot s;
    s.frames = 4;
    s.channels = 1;
    s.samples = std::make_shared<const std::vector<float>>(4, 0.5f);
    s.playing = true;
    p->slots.push_back(s);
    // The count is kept apart from the vector's size and has to be set as well for the slot to
    // play.
    p->slotCount = 1;
    h.engine->clip_player().set_palette(p);
    h.callback(512);
    EXPECT_EQ(h.at(0, 0), 0.0f);
    // Play starts at frame 0, which is on a beat, so the clip sounds from the block's first
    // sample.
    h.engine->set_playing(true);
    h.callback(512);
    EXPECT_EQ(h.at(0, 0), 0.5f);
}

} // namespace
} // namespace vireon::engine
