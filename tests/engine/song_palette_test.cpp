#include "engine/song_palette.h"
#include "test_nodes.h"

#include "engine/dsp/true_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace vireon::engine {
namespace {

using testing::ConstNode;
using testing::EventProbe;
using testing::KeyProbe;
using testing::RampNode;
using testing::ReleasedVoice;
using testing::ScaleNode;

constexpr double kTempo = 120.0;

std::unique_ptr<CompiledGraph> single(std::shared_ptr<Node> node, int frames = 512,
                                      int channels = 2) {
    NodeGraph g;
    g.output = g.add_shared_node(std::move(node));
    return g.compile(48000.0, frames, channels, nullptr);
}

SongTrack make_track(std::shared_ptr<Node> node, float gain = 1.0f, float pan = 0.0f,
                     int frames = 512) {
    SongTrack t;
    t.graph = single(std::move(node), frames);
    t.output.resize(2, frames);
    t.volume = gain;
    t.pan = pan;
    return t;
}

SongBus make_bus(float volume = 1.0f, int outputBus = -1) {
    SongBus b;
    b.volume = volume;
    b.outputBus = outputBus;
    b.mix.resize(2, 4096);
    b.output.resize(2, 4096);
    return b;
}

// A bus whose chain scales its input.
SongBus make_scaling_bus(float factor, int outputBus = -1, int graphFrames = 4096) {
    SongBus b = make_bus(1.0f, outputBus);
    NodeGraph g;
    auto input = std::make_shared<BusInputNode>();
    b.input = input.get();
    g.add_shared_node(input);
    g.output = g.add_node(std::make_unique<ScaleNode>(factor));
    g.connect(0, 1, 0);
    b.graph = g.compile(48000.0, graphFrames, 2, nullptr);
    return b;
}

std::shared_ptr<SongPalette> palette_without_limiter() {
    auto p = std::make_shared<SongPalette>();
    p->masterLimiter = false;
    return p;
}

AudioBuffer render(SongPalettePlayer& player, int frames, int64_t playhead) {
    AudioBuffer mix(2, 4096);
    player.render(mix, 2, frames, playhead, kTempo, 4);
    return mix;
}

TEST(SongPalette, PanLawOnTracks) {
    struct Case {
        float pan, left, right;
    };
    for (const Case c : {Case{0.5f, 0.5f, 1.0f}, Case{-1.0f, 1.0f, 0.0f}, Case{0.0f, 1.0f, 1.0f},
                         Case{-0.25f, 1.0f, 0.75f}}) {
        auto p = palette_without_limiter();
        p->tracks.push_back(make_track(std::make_shared<ConstNode>(0.8f), 0.5f, c.pan));
        SongPalettePlayer player;
        player.set_palette(p);
        const AudioBuffer mix = render(player, 256, 0);
        EXPECT_FLOAT_EQ(mix.channel(0)[100], 0.4f * c.left) << c.pan;
        EXPECT_FLOAT_EQ(mix.channel(1)[100], 0.4f * c.right) << c.pan;
    }
}

TEST(SongPalette, FaderCurveInterpolatesAndHoldsItsEnds) {
    const std::vector<FaderPoint> ramp{{0, 0.0f}, {48000, 1.0f}};
    const std::vector<FaderPoint> one{{1000, 0.3f}};
    struct Case {
        const std::vector<FaderPoint>* curve;
        int64_t frame;
        float expected;
    };
    const Case cases[] = {{&ramp, 24000, 0.5f},  {&ramp, -5, 0.0f},   {&ramp, 60000, 1.0f},
                          {&ramp, 12000, 0.25f}, {&one, 0, 0.3f},     {&one, 5000, 0.3f},
                          {nullptr, 10, 0.7f},   {&ramp, 48000, 1.0f}};
    size_t cursor = 0;
    for (const Case& c : cases) // one cursor across jumps back and forth
        EXPECT_FLOAT_EQ(fader_value_at(c.curve, 0.7f, c.frame, cursor), c.expected) << c.frame;
}

TEST(SongPalette, VolumeAndPanCurvesApplyPerFrame) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::make_shared<ConstNode>(1.0f), 0.0f); // gain 0, but a curve
    t.volumePoints = std::make_shared<const std::vector<FaderPoint>>(
        std::vector<FaderPoint>{{0, 0.0f}, {48000, 1.0f}});
    t.panPoints =
        std::make_shared<const std::vector<FaderPoint>>(std::vector<FaderPoint>{{0, 0.5f}});
    p->tracks.push_back(std::move(t));
    SongPalettePlayer player;
    player.set_palette(p);
    const AudioBuffer mix = render(player, 512, 24000);
    EXPECT_FLOAT_EQ(mix.channel(0)[0], 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(mix.channel(1)[0], 0.5f);
    EXPECT_NEAR(mix.channel(1)[480], 0.51f, 1e-6);
}

TEST(SongPalette, LongBlocksRunAsSubBlocksWithEventsAndCaptures) {
    auto p = palette_without_limiter();
    auto probe = std::make_shared<EventProbe>();
    SongTrack keyed = make_track(probe);
    auto events = std::make_shared<std::vector<TimedEvent>>();
    TimedEvent note;
    note.frame = 10000 + 700;
    note.event.type = EventType::NoteOn;
    events->push_back(note);
    keyed.events = events;
    p->tracks.push_back(std::move(keyed));

    SongTrack source = make_track(std::make_shared<RampNode>(), 0.5f);
    source.keyCapture.assign(2 * 20000, -1.0f);
    source.postFader.resize(2, 4096);
    p->tracks.push_back(std::move(source));
    SongPalettePlayer player;
    player.set_palette(p);
    render(player, 1024, 10000);

    EXPECT_EQ(probe->positions, (std::vector<int64_t>{10000, 10512}));
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].offset, 188);
    const std::vector<float>& cap = p->tracks[1].keyCapture;
    for (int64_t f : {10000, 10511, 10512, 11023})
        EXPECT_FLOAT_EQ(cap[f * 2 + 1], 0.5f * static_cast<float>(f)) << f;
    EXPECT_EQ(cap[9999 * 2], -1.0f);
    EXPECT_EQ(cap[11024 * 2], -1.0f);

    render(player, 512, 19800); // runs past the capture's end: nothing written outside it
    EXPECT_FLOAT_EQ(cap[19999 * 2], 0.5f * 19999.0f);
}

TEST(SongPalette, SilentTrackIsNotProcessedAndLoopsReplayEvents) {
    auto p = palette_without_limiter();
    auto muted = std::make_shared<EventProbe>();
    p->tracks.push_back(make_track(muted, 0.0f));
    auto probe = std::make_shared<EventProbe>();
    SongTrack t = make_track(probe);
    auto events = std::make_shared<std::vector<TimedEvent>>();
    TimedEvent note;
    note.frame = 10;
    note.event.type = EventType::NoteOn;
    events->push_back(note);
    t.events = events;
    p->tracks.push_back(std::move(t));
    SongPalettePlayer player;
    player.set_palette(p);
    render(player, 512, 0);
    render(player, 512, 512);
    render(player, 512, 0); // a loop jump back
    EXPECT_TRUE(muted->positions.empty());
    ASSERT_EQ(probe->seen.size(), 2u);
    EXPECT_EQ(probe->seen[1].offset, 10);
}

TimedEvent note_event(int64_t frame, EventType type, uint8_t channel, uint8_t key) {
    TimedEvent e;
    e.frame = frame;
    e.event.type = type;
    e.event.channel = channel;
    e.event.key = key;
    e.event.velocity = type == EventType::NoteOn ? 100 : 0;
    return e;
}

// The notes a block handed the probe: (type, channel, key, offset) of each.
struct Seen {
    EventType type;
    int channel, key, offset;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> notes_seen(const EventProbe& probe, size_t from) {
    std::vector<Seen> out;
    for (size_t i = from; i < probe.seen.size(); ++i) {
        const Event& e = probe.seen[i];
        out.push_back({e.type, e.channel, e.key, e.offset});
    }
    return out;
}

// A jump, a rebuild and a track that was not heard each leave notes sounding
// whose note-offs are no longer ahead: those, and only those, are released.
TEST(SongPalette, HeldNotesThatWillNotBeReachedAreReleased) {
    // Voice 0 holds key 60 from frame 100 to 5000; voice 1 key 64 from 200 to 700;
    // voice 2 key 67 from 600 on to 9000.
    const auto song = std::make_shared<std::vector<TimedEvent>>(std::vector<TimedEvent>{
        note_event(100, EventType::NoteOn, 0, 60), note_event(200, EventType::NoteOn, 1, 64),
        note_event(600, EventType::NoteOn, 2, 67), note_event(700, EventType::NoteOff, 1, 64),
        note_event(5000, EventType::NoteOff, 0, 60), note_event(9000, EventType::NoteOff, 2, 67)});
    struct Case {
        const char* what;
        int64_t jumpTo;
        std::vector<Seen> expected; // at the jump's block
    };
    const Case cases[] = {
        // Back to the start: 60 and 67 start again there, so both are released first.
        {"a loop back",
         0,
         {{EventType::NoteOff, 0, 60, 0},
          {EventType::NoteOff, 2, 67, 0},
          {EventType::NoteOn, 0, 60, 100},
          {EventType::NoteOn, 1, 64, 200}}},
        // Forward past 60's note-off: 67's note-off lies ahead, it goes on.
        {"a seek forward", 6000, {{EventType::NoteOff, 0, 60, 0}}},
        // Inside both notes: nothing to release.
        {"a seek inside the notes", 3000, {}},
    };
    for (const Case& c : cases) {
        auto p = palette_without_limiter();
        auto probe = std::make_shared<EventProbe>();
        SongTrack t = make_track(probe);
        t.events = song;
        p->tracks.push_back(std::move(t));
        SongPalettePlayer player;
        player.set_palette(p);
        render(player, 512, 0);
        render(player, 512, 512); // 60 and 67 sound, 64 has ended
        const size_t before = probe->seen.size();
        render(player, 512, c.jumpTo);
        std::vector<Seen> seen = notes_seen(*probe, before);
        EXPECT_EQ(seen, c.expected) << c.what;
    }
}

TEST(SongPalette, ANewPaletteReleasesTheNotesItsEventsNoLongerHold) {
    const auto held = std::make_shared<std::vector<TimedEvent>>(std::vector<TimedEvent>{
        note_event(100, EventType::NoteOn, 3, 60), note_event(90000, EventType::NoteOff, 3, 60)});
    auto probe = std::make_shared<EventProbe>();
    auto first = palette_without_limiter();
    SongTrack t = make_track(probe);
    t.trackKey = 7;
    t.events = held;
    first->tracks.push_back(std::move(t));
    SongPalettePlayer player;
    player.set_palette(first);
    render(player, 512, 0);

    // Unchanged events in a new palette: the note goes on.
    auto same = palette_without_limiter();
    SongTrack kept;
    kept.trackKey = 7;
    kept.graph = first->tracks[0].graph;
    kept.output.resize(2, 512);
    kept.events = held;
    same->tracks.push_back(std::move(kept));
    player.set_palette(same);
    size_t before = probe->seen.size();
    render(player, 512, 512);
    EXPECT_TRUE(notes_seen(*probe, before).empty());

    // Its clip removed, and a stretch with no palette at all before the next:
    // the note is gone for good. The next palette resets the graph it rang in
    // before its first block, and no release of it ever sounds.
    player.set_palette(nullptr);
    render(player, 512, 1024);
    auto removed = palette_without_limiter();
    SongTrack empty;
    empty.trackKey = 7;
    empty.graph = first->tracks[0].graph;
    empty.output.resize(2, 512);
    removed->tracks.push_back(std::move(empty));
    player.set_palette(removed);
    const int resets = probe->resets;
    before = probe->seen.size();
    render(player, 512, 0);
    render(player, 512, 512);
    EXPECT_TRUE(notes_seen(*probe, before).empty());
    EXPECT_EQ(probe->resets, resets + 1);
    EXPECT_EQ(player.notes_released(), 0u);
}

// A track muted while it holds a note fades out over one more block, in which
// its events still arrive, and is then reset: heard again, it starts from
// silence and has nothing left to release.
TEST(SongPalette, AMutedTrackIsSilencedAndHeardAgainFromSilence) {
    const auto song = std::make_shared<std::vector<TimedEvent>>(std::vector<TimedEvent>{
        note_event(100, EventType::NoteOn, 0, 60), note_event(1000, EventType::NoteOff, 0, 60)});
    auto p = palette_without_limiter();
    auto probe = std::make_shared<EventProbe>();
    SongTrack t = make_track(probe);
    t.events = song;
    p->tracks.push_back(std::move(t));
    SongPalettePlayer player;
    player.set_palette(p);
    render(player, 512, 0);
    p->tracks[0].gate = 0.0f; // muted over the note-off
    const AudioBuffer fading = render(player, 512, 512);
    EXPECT_EQ(notes_seen(*probe, 1), (std::vector<Seen>{{EventType::NoteOff, 0, 60, 488}}));
    EXPECT_GT(fading.channel(0)[0], 0.4f);
    EXPECT_EQ(fading.channel(0)[511], 0.0f) << "faded out over the block";
    const int resets = probe->resets;
    const size_t calls = probe->positions.size();
    EXPECT_EQ(render(player, 512, 1024).channel(0)[0], 0.0f);
    EXPECT_EQ(probe->resets, resets + 1);
    EXPECT_EQ(probe->positions.size(), calls) << "not run while muted";
    p->tracks[0].gate = 1.0f;
    const size_t before = probe->seen.size();
    render(player, 512, 1536);
    EXPECT_TRUE(notes_seen(*probe, before).empty());
    EXPECT_EQ(probe->resets, resets + 1) << "reset once";
}

// A palette whose one track holds key 60 from frame 100 to 100000 on `voice`.
std::shared_ptr<SongPalette> held_note_palette(std::shared_ptr<Node> voice) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::move(voice));
    t.events = std::make_shared<std::vector<TimedEvent>>(std::vector<TimedEvent>{
        note_event(100, EventType::NoteOn, 0, 60), note_event(100000, EventType::NoteOff, 0, 60)});
    p->tracks.push_back(std::move(t));
    return p;
}

AudioBuffer render_stopped(SongPalettePlayer& player, int frames) {
    AudioBuffer mix(2, 4096);
    player.render_stopped(mix, 2, frames);
    return mix;
}

// Stop releases the note that sounds: its release is heard at once, on the
// graphs' time line running on from the last block played, and rings out;
// once the song has been quiet a while, the graph is reset and rests. Play
// then starts from silence.
TEST(SongPalette, StopReleasesTheHeldNotesAndTheirTailsRingOut) {
    auto voice = std::make_shared<ReleasedVoice>(1000);
    SongPalettePlayer player;
    player.set_palette(held_note_palette(voice));
    render(player, 512, 0);
    render(player, 512, 512);
    ASSERT_EQ(voice->level, 0.5f);

    AudioBuffer first = render_stopped(player, 512);
    EXPECT_TRUE(player.ringing());
    EXPECT_NEAR(first.channel(0)[0], 0.5f - 0.5f / 1000.0f, 1e-6f) << "not cut";
    EXPECT_NEAR(first.channel(0)[511], 0.5f * (1.0f - 512.0f / 1000.0f), 1e-4f) << "releasing";
    EXPECT_EQ(voice->positions.back(), 1024);
    EXPECT_FALSE(voice->playing.back()) << "the tail runs stopped";

    int blocks = 1;
    while (player.ringing() && blocks < 100) {
        EXPECT_EQ(voice->resets, 0) << "reset only once the tail is quiet";
        render_stopped(player, 512);
        ++blocks;
    }
    EXPECT_FALSE(player.ringing());
    // The release, then kQuietFrames of quiet.
    EXPECT_EQ(blocks, (1000 + 511) / 512 + SongPalettePlayer::kQuietFrames / 512);
    EXPECT_EQ(voice->resets, 1);
    const size_t runs = voice->positions.size();
    EXPECT_EQ(render_stopped(player, 512).channel(0)[0], 0.0f);
    EXPECT_EQ(voice->positions.size(), runs) << "at rest";

    // Play from a place inside the note: nothing of it sounds.
    const AudioBuffer played = render(player, 512, 2048);
    EXPECT_EQ(played.channel(0)[0], 0.0f);
    EXPECT_EQ(played.channel(0)[511], 0.0f);
}

// A tail that never falls quiet ends after kTailSeconds with a short fade,
// and its graph is reset.
TEST(SongPalette, ATailThatDoesNotEndIsFadedOutAfterTheLongest) {
    auto node = std::make_shared<ConstNode>(0.25f);
    auto p = palette_without_limiter();
    p->tracks.push_back(make_track(node));
    SongPalettePlayer player;
    player.set_palette(p);
    render(player, 512, 0);
    const auto longest = static_cast<int64_t>(SongPalettePlayer::kTailSeconds * 48000.0);
    int64_t rang = 0;
    AudioBuffer last;
    while (player.ringing() || rang == 0) {
        last = render_stopped(player, 4096);
        rang += 4096;
        ASSERT_LE(rang, longest + 4096);
    }
    EXPECT_GT(rang, longest - 4096);
    EXPECT_EQ(node->resets, 1);
    // The fade: a straight line to nothing over kFadeFrames, then silence.
    const float* out = last.channel(0);
    const int fade = SongPalettePlayer::kFadeFrames;
    EXPECT_NEAR(out[0], 0.25f * (fade - 1) / fade, 1e-6f);
    EXPECT_NEAR(out[fade / 2 - 1], 0.125f, 1e-6f);
    EXPECT_EQ(out[fade - 1], 0.0f);
    EXPECT_EQ(out[4095], 0.0f);
}

// Play while the last play's tail rings: the tail fades out over kFadeFrames
// (the note released and faded at once), the graph is reset, and the song
// starts from silence.
TEST(SongPalette, PlayWhileATailRingsFadesItOutFirst) {
    auto voice = std::make_shared<ReleasedVoice>(48000);
    SongPalettePlayer player;
    player.set_palette(held_note_palette(voice));
    render(player, 512, 0);
    render(player, 512, 512);
    player.restarted();
    ASSERT_TRUE(player.ringing());
    EXPECT_EQ(player.fade_left(), SongPalettePlayer::kFadeFrames);
    std::vector<float> faded;
    while (player.ringing()) {
        AudioBuffer mix(2, 4096);
        const int n = std::min(100, player.fade_left());
        player.fade_out(mix, 2, n);
        faded.insert(faded.end(), mix.channel(0), mix.channel(0) + n);
        ASSERT_LE(faded.size(), 256u);
    }
    ASSERT_EQ(faded.size(), static_cast<size_t>(SongPalettePlayer::kFadeFrames));
    for (size_t i = 1; i < faded.size(); ++i) EXPECT_LT(faded[i], faded[i - 1]) << i;
    EXPECT_EQ(faded.back(), 0.0f);
    EXPECT_EQ(voice->resets, 1);
    const AudioBuffer played = render(player, 512, 2048);
    EXPECT_EQ(played.channel(0)[511], 0.0f);
}

TEST(SongPalette, PreAndPostSendsFeedBusesAfterAllTracks) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::make_shared<ConstNode>(1.0f), 0.5f);
    t.preFader.resize(2, 4096);
    t.postFader.resize(2, 4096);
    p->tracks.push_back(std::move(t));
    p->buses.push_back(make_bus());             // post-fader return
    p->buses.push_back(make_scaling_bus(2.0f)); // pre-fader return with a chain
    p->sends.push_back({0, -1, 0, 1.0f, 0.0f, false});
    p->sends.push_back({0, -1, 1, 0.25f, 1.0f, true}); // panned hard right
    p->sends.push_back({0, -1, 7, 1.0f, 0.0f, false}); // invalid bus: skipped
    SongPalettePlayer player;
    player.set_palette(p);
    const AudioBuffer mix = render(player, 1024, 0);
    // direct 0.5 + post send 0.5 + pre send 1.0 × 0.25 × pan × 2 (chain)
    EXPECT_FLOAT_EQ(mix.channel(0)[700], 0.5f + 0.5f + 0.0f);
    EXPECT_FLOAT_EQ(mix.channel(1)[700], 0.5f + 0.5f + 0.5f);
}

TEST(SongPalette, LiveValuesGlideOverTheNextBlockAndFollowTheirPalette) {
    auto p = palette_without_limiter();
    p->tracks.push_back(make_track(std::make_shared<ConstNode>(1.0f)));
    SongPalettePlayer player;
    player.set_palette(p);
    EXPECT_FLOAT_EQ(render(player, 256, 0).channel(0)[255], 1.0f);

    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackVolume, 0, 0.5f, p.get()}));
    const AudioBuffer glide = render(player, 256, 256);
    EXPECT_LT(glide.channel(0)[0], 1.0f);
    EXPECT_GT(glide.channel(0)[0], 0.99f) << "no step at the block's start";
    for (int i = 1; i < 256; ++i) EXPECT_LE(glide.channel(0)[i], glide.channel(0)[i - 1]) << i;
    EXPECT_FLOAT_EQ(glide.channel(0)[255], 0.5f);
    EXPECT_FLOAT_EQ(render(player, 256, 512).channel(1)[0], 0.5f);

    // A value meant for another palette is dropped; one out of range too.
    const auto other = palette_without_limiter();
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackVolume, 0, 0.1f, other.get()}));
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackVolume, 3, 0.1f, p.get()}));
    EXPECT_FLOAT_EQ(render(player, 256, 768).channel(0)[0], 0.5f);
    EXPECT_EQ(player.values_applied(), 1u);

    // Pan and gate (mute) glide too, and a gated track is silent after.
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackPan, 0, 1.0f, p.get()}));
    EXPECT_FLOAT_EQ(render(player, 256, 1024).channel(0)[255], 0.0f);
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackGate, 0, 0.0f, p.get()}));
    EXPECT_FLOAT_EQ(render(player, 256, 1280).channel(1)[255], 0.0f);
    EXPECT_FLOAT_EQ(render(player, 256, 1536).channel(1)[0], 0.0f);
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackGate, 0, 1.0f, p.get()}));
    const AudioBuffer back = render(player, 256, 1792);
    EXPECT_LT(back.channel(1)[0], 0.01f) << "an unmuted track glides up from silence";
    EXPECT_FLOAT_EQ(back.channel(1)[255], 0.5f);
}

TEST(SongPalette, LiveSendLevelsAndGatesReachTheBuses) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::make_shared<ConstNode>(1.0f), 0.5f);
    t.postFader.resize(2, 4096);
    p->tracks.push_back(std::move(t));
    p->buses.push_back(make_scaling_bus(2.0f));
    p->sends.push_back({0, -1, 0, 0.0f, 0.0f, false}); // silent until raised
    p->masterGain = 1.0f;
    SongPalettePlayer player;
    player.set_palette(p);
    EXPECT_FLOAT_EQ(render(player, 256, 0).channel(0)[100], 0.5f);
    ASSERT_TRUE(player.post_value({LiveValue::Kind::SendLevel, 0, 0.5f, p.get()}));
    // direct 0.5 + post send 0.5 × 0.5 × 2 (chain)
    EXPECT_FLOAT_EQ(render(player, 256, 256).channel(0)[100], 0.5f + 0.5f);
    ASSERT_TRUE(player.post_value({LiveValue::Kind::MasterGain, -1, 0.5f, p.get()}));
    EXPECT_FLOAT_EQ(render(player, 256, 512).channel(0)[100], 0.5f);
    // A track that is not heard sends nothing either.
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackGate, 0, 0.0f, p.get()}));
    render(player, 256, 768);
    EXPECT_FLOAT_EQ(render(player, 256, 1024).channel(0)[100], 0.0f);
    ASSERT_TRUE(player.post_value({LiveValue::Kind::BusGate, 0, 0.0f, p.get()}));
    ASSERT_TRUE(player.post_value({LiveValue::Kind::TrackGate, 0, 1.0f, p.get()}));
    render(player, 256, 1280);
    EXPECT_FLOAT_EQ(render(player, 256, 1536).channel(0)[100], 0.25f) << "the bus is muted";
}

TEST(SongPalette, AFullValueQueueRefusesUntilTheAudioThreadTakesIt) {
    auto p = palette_without_limiter();
    p->tracks.push_back(make_track(std::make_shared<ConstNode>(1.0f)));
    SongPalettePlayer player;
    player.set_palette(p);
    int accepted = 0;
    while (accepted < 5000 && player.post_value({LiveValue::Kind::TrackVolume, 0, 0.25f, p.get()}))
        ++accepted;
    EXPECT_EQ(accepted, 1024);
    render(player, 256, 0);
    EXPECT_EQ(player.values_applied(), 1024u);
    EXPECT_TRUE(player.post_value({LiveValue::Kind::TrackVolume, 0, 0.75f, p.get()}));
    render(player, 256, 256);
    EXPECT_FLOAT_EQ(render(player, 256, 512).channel(0)[0], 0.75f);
}

TEST(SongPalette, BusesRouteIntoLaterBusesAndRunChainsInSubBlocks) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::make_shared<RampNode>(), 1.0f);
    t.outputBus = 0;
    p->tracks.push_back(std::move(t));
    p->buses.push_back(make_scaling_bus(3.0f, 1, 256)); // chain built for 256-frame blocks
    SongBus group = make_bus(0.5f);
    group.pan = 0.5f;
    p->buses.push_back(std::move(group));
    SongPalettePlayer player;
    player.set_palette(p);
    const AudioBuffer mix = render(player, 1024, 2000);
    for (int i : {0, 255, 256, 1023}) {
        EXPECT_FLOAT_EQ(mix.channel(1)[i], 3.0f * 0.5f * static_cast<float>(2000 + i)) << i;
        EXPECT_FLOAT_EQ(mix.channel(0)[i], 0.5f * 3.0f * 0.5f * static_cast<float>(2000 + i));
    }
}

TEST(SongPalette, SidechainKeysAreHandedAroundEachProcessAndWithdrawn) {
    auto p = palette_without_limiter();
    SongTrack source = make_track(std::make_shared<ConstNode>(0.25f), 1.0f);
    source.keyCapture.assign(2 * 4096, 0.0f);
    source.postFader.resize(2, 4096);
    p->tracks.push_back(std::move(source));
    auto keyed = std::make_shared<KeyProbe>();
    auto orphan = std::make_shared<KeyProbe>();
    SongTrack t = make_track(keyed);
    t.keys.push_back({keyed.get(), 0});
    p->tracks.push_back(std::move(t));
    SongTrack u = make_track(orphan);
    u.keys.push_back({orphan.get(), 9});
    p->tracks.push_back(std::move(u));
    p->playOrder = {0, 1, 2};
    SongPalettePlayer player;
    player.set_palette(p);
    render(player, 512, 512);
    EXPECT_EQ(keyed->seenKey, p->tracks[0].keyCapture.data());
    EXPECT_EQ(keyed->seenFrames, 4096u);
    EXPECT_EQ(keyed->seenChannels, 2u);
    EXPECT_FLOAT_EQ(keyed->seenFirst, 0.25f); // the source ran first in this block
    EXPECT_EQ(keyed->key, nullptr);           // withdrawn after the process call
    EXPECT_NE(orphan->seenKey, nullptr);      // the shared silent key
    EXPECT_EQ(orphan->seenFrames, 4096u);
    EXPECT_EQ(orphan->seenFirst, 0.0f);
    EXPECT_EQ(orphan->key, nullptr);
}

TEST(SongPalette, MasterGainAndChainApplyToTheMix) {
    auto p = palette_without_limiter();
    p->tracks.push_back(make_track(std::make_shared<ConstNode>(0.5f)));
    p->masterGain = 0.5f;
    NodeGraph g;
    auto input = std::make_shared<BusInputNode>();
    p->masterInput = input.get();
    g.add_shared_node(input);
    g.output = g.add_node(std::make_unique<ScaleNode>(3.0f));
    g.connect(0, 1, 0);
    p->masterGraph = g.compile(48000.0, 512, 2, nullptr);
    SongPalettePlayer player;
    player.set_palette(p);
    const AudioBuffer mix = render(player, 2048, 0);
    EXPECT_FLOAT_EQ(mix.channel(0)[0], 0.75f);
    EXPECT_FLOAT_EQ(mix.channel(1)[2047], 0.75f);
    EXPECT_EQ(input->bus, nullptr);
}

TEST(SongPalette, SafetyLimiterHoldsTheCeilingAndReleasesSlowly) {
    auto p = std::make_shared<SongPalette>(); // limiter on, 0 dB threshold, -1 dB ceiling
    auto level = std::make_shared<ConstNode>(1.0f);
    p->tracks.push_back(make_track(level));
    SongPalettePlayer player;
    player.set_palette(p);
    // The step from silence overshoots between samples, so the level first dips
    // under the ceiling, then settles on it.
    AudioBuffer mix = render(player, 512, 0);
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    EXPECT_LE(mix.channel(0)[511], ceiling);
    int64_t pos = 512;
    for (int i = 0; i < 30; ++i, pos += 4096) mix = render(player, 4096, pos);
    // A held level settles where its true peak meets the limiter's aim, a
    // twentieth of a dB under the ceiling (the interpolator reads a steady
    // level a little above its samples).
    const std::vector<float> held(mix.channel(0), mix.channel(0) + 4096);
    const std::vector<float> heldPeaks = dsp::true_peak_per_frame(held, 1);
    const float heldPeak = *std::max_element(heldPeaks.begin() + 16, heldPeaks.end() - 16);
    EXPECT_LE(heldPeak, ceiling * 1.00001f);
    EXPECT_GT(heldPeak, ceiling * std::pow(10.0f, -0.06f / 20.0f));
    EXPECT_LT(mix.channel(0)[4095], ceiling);
    EXPECT_FLOAT_EQ(mix.channel(1)[0], mix.channel(0)[0]);

    // Drop to 0.1: the envelope falls with a 100 ms time constant, not at once.
    level->value = 0.1f;
    mix = render(player, 480, pos);
    pos += 480;
    const float start = player.limiterEnvelope();
    for (int i = 0; i < 4800 / 480; ++i, pos += 480) mix = render(player, 480, pos);
    const float expectedEnvelope = 0.1f + (start - 0.1f) * std::exp(-1.0f);
    EXPECT_NEAR(player.limiterEnvelope(), expectedEnvelope, 2e-3);

    // A quiet signal well below the threshold passes unchanged once the envelope settles.
    level->value = 0.5f;
    for (int i = 0; i < 20; ++i, pos += 4096) mix = render(player, 4096, pos);
    EXPECT_FLOAT_EQ(mix.channel(0)[4095], 0.5f);
}

// A sine at a quarter of the rate, sampled 45 degrees off its crests: every
// sample sits at 0.707 of the true peak.
class QuarterRateSine : public Node {
public:
    explicit QuarterRateSine(float a) : amplitude(a) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < n; ++i) {
            const double phase = kPi / 4.0 + static_cast<double>(ctx.position + i) * kPi / 2.0;
            const auto v = static_cast<float>(amplitude * std::sin(phase));
            for (int c = 0; c < out.channels; ++c) out.channel(c)[i] = v;
        }
    }
    float amplitude;
};

// Its samples stay under the ceiling while its true peak is 1.6 dB over it: a
// limiter that sees only samples lets it through untouched; this one holds the
// true peak at the ceiling once it has heard the first crests.
TEST(SongPalette, SafetyLimiterHoldsTheTruePeakBetweenSamples) {
    auto p = std::make_shared<SongPalette>(); // 0 dB threshold, -1 dB ceiling
    p->tracks.push_back(make_track(std::make_shared<QuarterRateSine>(1.2f)));
    SongPalettePlayer player;
    player.set_palette(p);
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    ASSERT_LT(1.2f * std::sqrt(0.5f), ceiling);
    std::vector<float> left;
    int64_t pos = 0;
    for (int i = 0; i < 8; ++i, pos += 512) {
        const AudioBuffer mix = render(player, 512, pos);
        left.insert(left.end(), mix.channel(0), mix.channel(0) + 512);
    }
    // After the detector's six frames of delay and a few crests (and short of
    // the end, where the interpolator would see the signal stop).
    const std::vector<float> peaks = dsp::true_peak_per_frame(left, 1);
    const float settled = *std::max_element(peaks.begin() + 64, peaks.end() - 16);
    EXPECT_LE(settled, ceiling * 1.0005f);
    EXPECT_GT(settled, ceiling * 0.99f); // limited, not silenced
}

TEST(SongPalette, EmptyPaletteUsesDefaultRateAndOddCallsAddNothing) {
    SongPalettePlayer player;
    AudioBuffer mix(2, 4096);
    player.render(mix, 2, 512, 0, kTempo, 4); // no palette
    auto p = std::make_shared<SongPalette>();
    player.set_palette(p);
    mix.samples.assign(mix.samples.size(), 2.0f);
    player.render(mix, 2, 4097, 0, kTempo, 4); // too long: untouched
    player.render(mix, 2, 512, 0, 0.0, 4);     // no tempo: untouched
    EXPECT_EQ(mix.channel(0)[0], 2.0f);
    player.render(mix, 2, 4800, 0, kTempo, 4);
    EXPECT_EQ(mix.channel(0)[0], 2.0f);
    player.render(mix, 2, 512, 0, kTempo, 4); // limiter only
    // The look-ahead's silence, then the level, held under the ceiling from
    // its first frame (its step overshoots between samples, so the limiter
    // lets go of it slowly).
    const int lookAhead = player.limiterLatency();
    ASSERT_GT(lookAhead, 0);
    EXPECT_EQ(mix.channel(0)[lookAhead - 1], 0.0f);
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    EXPECT_GT(mix.channel(0)[lookAhead], 0.5f);
    EXPECT_LE(*std::max_element(mix.channel(0), mix.channel(0) + 512), ceiling);
}

TEST(SongPalette, PublishingSizesBusBuffersAndEventLists) {
    auto p = palette_without_limiter();
    SongTrack t = make_track(std::make_shared<EventProbe>());
    auto events = std::make_shared<std::vector<TimedEvent>>();
    for (int i = 0; i < 300; ++i) {
        TimedEvent e;
        e.frame = 1000 + i; // 300 events within one 512-frame window
        events->push_back(e);
    }
    t.events = events;
    p->tracks.push_back(std::move(t));
    SongBus small;
    small.channels = 2;
    p->buses.push_back(std::move(small)); // left unsized by its builder
    SongPalettePlayer player;
    player.set_palette(p);
    EXPECT_GE(p->tracks[0].blockEvents.capacity(), 300u);
    EXPECT_EQ(p->buses[0].mix.frames, 4096);
    EXPECT_EQ(p->buses[0].output.frames, 4096);
    render(player, 4096, 0);
    EXPECT_EQ(p->tracks[0].blockEvents.size(), 0u); // the last sub-block had none
}

TEST(SongPalette, SupersededPalettesAreReleasedOnTheGuiThread) {
    SongPalettePlayer player;
    auto first = std::make_shared<SongPalette>();
    std::weak_ptr<SongPalette> watch = first;
    player.set_palette(first);
    first.reset();
    EXPECT_FALSE(watch.expired());
    player.set_palette(std::make_shared<SongPalette>());
    EXPECT_TRUE(watch.expired());
    player.set_palette(nullptr);
    player.collect();
}

} // namespace
} // namespace vireon::engine
