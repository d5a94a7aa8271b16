/*
 * Checks the path from a track model to sound: notes, bends, macros, automation and effects go
 * into build_instrument_track_chain, which gives a graph, events stamped with frames, sidechain
 * entries and warnings. Some tests read those lists directly; others render the graph offline and
 * measure level or pitch in the interleaved stereo result. The helpers share one rate, tempo and
 * block size, so the frame numbers in all tests follow from `kBeat`. A build has to succeed before
 * its chain is rendered, because `render` dereferences the graph.
 */
#include "services/render/instrument_track_chain.h"

#include "engine/node_cache.h"
#include "engine/offline_render.h"
#include "services/render/track_instrument.h"
#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using nlohmann::json;
using testing::device;
using testing::peak_of;
using testing::rms_of;
using testing::SamplesFolder;

constexpr double kChainRate = 48000.0;
// Half a second at 48000 Hz. It holds for the default TempoMap that `build` passes, and the
// expected event frames rest on it.
constexpr std::int64_t kBeat = 24000; // frames per beat at 120 BPM

model::Note pitched_note(int pitch, double start, double length, int velocity = 100) {
    model::Note n;
    n.id = model::generate_uuid();
    n.pitch = pitch;
    n.velocity = velocity;
    n.startBeats = start;
    n.lengthBeats = length;
    return n;
}

// The default length leaves room after the notes. Where the clip's end matters, a test passes its
// own, such as 8 beats to cut off late bends.
model::Clip clip(std::vector<model::Note> notes, double start = 0.0, double length = 16.0) {
    model::Clip c;
    c.id = model::generate_uuid();
    c.startBeats = start;
    c.lengthBeats = length;
    c.notes = std::move(notes);
    return c;
}

model::Track instrument_track(const std::string& name, const std::string& instrument,
                              json config = json::object()) {
    model::Track t = testing::track(name, model::TrackKind::Midi);
    t.instrumentPatch = instrument;
    t.instrumentConfig = std::move(config);
    return t;
}

// Bundles the result, the chain and the error text, so that a test can print the reason when `ok`
// is false.
struct Chain {
    bool ok = false;
    TrackChain chain;
    std::string error;
};

// Without further arguments there is no samples folder and no node cache; a test that needs either
// passes it.
Chain build(const model::Track& track, const std::filesystem::path& samples = {},
            engine::NodeCache* cache = nullptr) {
    Chain c;
    c.ok = build_instrument_track_chain(track, model::TempoMap(), kChainRate, 256, 2, c.chain,
                                        &c.error, samples, cache);
    return c;
}

// Uses the rate and block size that `build` used. The result holds two samples per frame, so frame
// i of the left channel is at index 2 * i.
std::vector<float> render(TrackChain& chain, std::int64_t frames) {
    engine::OfflineRenderJob job;
    job.sampleRate = kChainRate;
    job.blockFrames = 256;
    job.frames = frames;
    job.events = chain.events;
    return engine::render_graph_offline(*chain.graph, job);
}

// A track without clips is not an error: it still gets a graph that can be rendered.
TEST(InstrumentTrackChain, NoClipsGivesAGraphAndNoEvents) {
    const Chain c = build(instrument_track("Lead", "Modular Lead"));
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.chain.graph);
    EXPECT_TRUE(c.chain.events.empty());
    EXPECT_TRUE(c.chain.warnings.empty());
}

TEST(InstrumentTrackChain, Failures) {
    model::Track unknownInstrument = instrument_track("Lead", "No Such Synth");
    model::Track unknownEffect = instrument_track("Lead", "Modular Lead");
    unknownEffect.devices.push_back(device("vireon.nothing"));
    const Chain a = build(unknownInstrument);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "track \"Lead\": unknown instrument patch \"No Such Synth\"");
    const Chain b = build(unknownEffect);
    EXPECT_FALSE(b.ok);
    EXPECT_TRUE(b.error.starts_with("track \"Lead\": unknown device \"vireon.nothing\""))
        << b.error;
    TrackChain out;
    // The null argument after `out` is the error text. Without it the failure still has to show in
    // the return value.
    EXPECT_FALSE(build_instrument_track_chain(unknownInstrument, model::TempoMap(), kChainRate, 256,
                                              2, out, nullptr, {}, nullptr));
}

TEST(InstrumentTrackChain, AnInstrumentSoundsForItsNote) {
    model::Track track = instrument_track("Lead", "Modular Lead");
    track.clips.push_back(clip({pitched_note(60, 1.0, 1.0)}));
    Chain c = build(track);
    ASSERT_TRUE(c.ok) << c.error;
    const std::vector<float> out = render(c.chain, 3 * kBeat);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
    // The note starts at beat 1, so the beat before it must be exactly zero, not merely quiet.
    EXPECT_EQ(peak_of(out, 2, 0, 0, kBeat), 0.0f);
    // Skips the first 2400 frames (50 ms) of the note, where the level may still be rising.
    EXPECT_GT(rms_of(out, 2, 0, kBeat + 2400, 2 * kBeat), 0.01);
}

// The pitch (Hz) of channel 0 of `out` over [from, from + 2048): the shortest
// lag whose autocorrelation comes within 10 % of the best between 100 and 600 Hz.
double pitch_at(const std::vector<float>& out, std::int64_t from) {
    constexpr int kWindow = 2048;
    const auto sample = [&](std::int64_t i) { return static_cast<double>(out[i * 2]); };
    std::vector<double> score;
    // The lags run from 48000 / 600 = 80 to 48000 / 100 = 480 frames. The longest one reads up to
    // 2528 frames past `from`, so the caller must have rendered at least that far.
    const int shortest = static_cast<int>(kChainRate / 600.0);
    const int longest = static_cast<int>(kChainRate / 100.0);
    for (int lag = shortest; lag <= longest; ++lag) {
        double sum = 0.0, a = 0.0, b = 0.0;
        for (int i = 0; i < kWindow; ++i) {
            sum += sample(from + i) * sample(from + i + lag);
            a += sample(from + i) * sample(from + i);
            b += sample(from + i + lag) * sample(from + i + lag);
        }
        // Dividing by the energy of both windows keeps a change in level from favouring a lag. A
        // silent window scores 0 instead of dividing by zero.
        score.push_back(a > 0.0 && b > 0.0 ? sum / std::sqrt(a * b) : 0.0);
    }
    // The plain maximum is not enough, because a periodic sound scores nearly as well at multiples
    // of its period. At 392 Hz the period is about 122.4 frames, and 245 and 367 are in range too;
    // picking one of those would report a half or a third of the pitch.
    const double best = *std::max_element(score.begin(), score.end());
    for (std::size_t k = 0; k < score.size(); ++k)
        if (score[k] >= 0.9 * best) {
            // Refine between the neighbouring lags.
            const double lag = static_cast<double>(k + static_cast<std::size_t>(shortest));
            // At either end of the range one neighbour is missing, so the whole lag is used
            // unrefined.
            if (k == 0 || k + 1 >= score.size()) return kChainRate / lag;
            // The first lag within 10 % usually lies on the slope before the peak, so this climbs
            // to the local top.
            std::size_t peak = k;
            while (peak + 1 < score.size() && score[peak + 1] > score[peak]) ++peak;
            const double l = score[peak - 1], m = score[peak], r = score[peak + 1];
            // Places the top of a parabola through the three scores. With 0.8, 1.0 and 0.9 the
            // shift is -0.1 / -0.6, about 0.17, so lag 122 becomes 122.17. Three scores in a
            // straight line make the divisor zero, and the check for a finite value then drops the
            // shift.
            const double shift = (l - r) / (2.0 * (l - 2.0 * m + r));
            return kChainRate / (static_cast<double>(peak + static_cast<std::size_t>(shortest)) +
                                 (std::isfinite(shift) ? shift : 0.0));
        }
    // Reached when the best score is negative: 90 % of it then lies above every score.
    return 0.0;
}

// A legato line with glide: the second note is given another voice, and its
// pitch still moves from the first note's over the glide time. The second
// note is heard alone as the difference from a render of the first note only
// (the voices mix linearly), so that the first one's release does not blur it.
TEST(InstrumentTrackChain, GlideMovesTheNextNoteFromTheLastPitchPlayed) {
    const double from = 261.63, to = 392.0; // C4, then G4
    // The run without glide is the control: the same line must then be at its new pitch in the
    // early window.
    for (const double glideMs : {0.0, 100.0}) {
        const json config = {{"params", {{"glide_ms", glideMs}}}};
        model::Track line = instrument_track("Lead", "Modular Lead", config);
        line.clips.push_back(
            clip({pitched_note(60, 0.0, 1.0), pitched_note(67, 1.0, 1.0)}, 0.0, 4.0));
        model::Track first = instrument_track("Lead", "Modular Lead", config);
        first.clips.push_back(clip({pitched_note(60, 0.0, 1.0)}, 0.0, 4.0));
        Chain both = build(line);
        Chain alone = build(first);
        ASSERT_TRUE(both.ok && alone.ok) << both.error << alone.error;
        const auto second = std::find_if(
            both.chain.events.begin(), both.chain.events.end(), [](const engine::TimedEvent& e) {
                return e.event.type == engine::EventType::NoteOn && e.event.key == 67;
            });
        ASSERT_NE(second, both.chain.events.end());
        // The notes meet at beat 1, yet the second does not take over the first one's voice. The
        // starting pitch therefore has to travel in the event, as key 60 in `glideFrom`, and it is
        // there even when the glide time is 0.
        EXPECT_NE(second->event.channel, 0) << "another voice";
        EXPECT_EQ(second->event.glideFrom, 60);
        const std::vector<float> out = render(both.chain, 2 * kBeat);
        std::vector<float> secondNote = out;
        const std::vector<float> firstNote = render(alone.chain, 2 * kBeat);
        // Both renders have the same length and settings, so subtracting sample by sample removes
        // the first note together with its release.
        for (std::size_t i = 0; i < secondNote.size(); ++i) secondNote[i] -= firstNote[i];

        EXPECT_NEAR(pitch_at(out, kBeat / 2), from, from * 0.02) << glideMs;
        // Windows centred 25 ms and 400 ms into the second note.
        const double early = pitch_at(secondNote, kBeat + 1200 - 1024);
        // Subtracting 1024, half of the 2048-frame window, centres it on the wanted moment.
        const double late = pitch_at(secondNote, kBeat + 19200 - 1024);
        if (glideMs > 0.0) {
            // A quarter of the way through a 100 ms glide the pitch must lie between about 269 and
            // 353 Hz, clear of both notes by more than the 2 % allowed elsewhere.
            EXPECT_GT(early, from * 1.03) << "on its way";
            EXPECT_LT(early, to * 0.9) << "not there yet";
        } else {
            EXPECT_NEAR(early, to, to * 0.02) << "no glide: at once";
        }
        EXPECT_NEAR(late, to, to * 0.02) << glideMs;
    }
}

TEST(InstrumentTrackChain, SamplerPlaysItsFileOrStaysSilentWithAWarning) {
    SamplesFolder samples;
    // Four beats of sound, so the file cannot run out while the one-beat note is held.
    samples.write_sine("Tone.wav", 96000, 440.0, 0.35f);
    // Builds a one-note track, checks its warnings and returns two beats of audio, the first of
    // them before the note.
    const auto played = [&](const std::string& file, std::vector<std::string> warnings) {
        model::Track track = instrument_track("Keys", "Sampler", {{"sample", file}});
        track.clips.push_back(clip({pitched_note(60, 1.0, 1.0)}));
        Chain c = build(track, samples.path());
        EXPECT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.chain.warnings, warnings);
        return render(c.chain, 2 * kBeat);
    };
    const std::vector<float> tone = played("Tone.wav", {});
    EXPECT_EQ(peak_of(tone, 2, 0, 0, kBeat), 0.0f);
    EXPECT_GT(rms_of(tone, 2, 0, kBeat + 480, 2 * kBeat), 0.1);
    const std::vector<float> missing =
        played("Gone.wav", {"the Sampler: the sound file \"Gone.wav\" could not be used (the "
                            "file \"Gone.wav\" could not be opened); skipped"});
    // A missing file does not fail the build. The chain still renders, and the output stays at
    // exactly zero through the note as well.
    EXPECT_EQ(peak_of(missing, 2, 0, 0, 2 * kBeat), 0.0f);
}

// Covers two overlapping notes on one key, a note with velocity 0, and bends that are unsorted,
// too large or too late.
TEST(InstrumentTrackChain, VoicesVelocitiesAndBends) {
    model::Track track = instrument_track("Lead", "Modular Lead");
    model::Clip c = clip(
        {pitched_note(60, 0.0, 2.0), pitched_note(60, 1.0, 2.0), pitched_note(64, 4.0, 1.0, 0)},
        0.0, 8.0);
    // The list is out of order on purpose. Bends are sorted by beat and limited to -1..1, so 1.7
    // becomes 1 and -3.0 becomes -1, and the two at beat 4 keep their order from this list. Those
    // at beats 8 and 9 are not before the clip's end at beat 8 and give no event.
    for (const auto& [beat, value] : std::vector<std::pair<double, double>>{
             {4.0, 1.7}, {0.5, -0.25}, {8.0, 0.5}, {9.0, 0.5}, {4.0, -3.0}}) {
        model::ControlEvent bend;
        bend.beat = beat;
        bend.value = value;
        c.controls.push_back(bend);
    }
    model::ControlEvent modWheel;
    // This controller adds nothing to the expected events.
    modWheel.controller = 1;
    modWheel.beat = 1.0;
    c.controls.push_back(modWheel);
    track.clips.push_back(c);
    const Chain built = build(track);
    ASSERT_TRUE(built.ok) << built.error;

    struct Expected {
        std::int64_t frame;
        engine::EventType type;
        int key;
        int velocity;
        float value;
    };
    using T = engine::EventType;
    // The first key 60 ends at beat 2 and releases the voice, although the second one lasts until
    // beat 3. Velocity 0 is raised to 1, since a MIDI NoteOn with velocity 0 means note off. At
    // beat 4 the note comes before the bends of the same frame.
    const std::vector<Expected> expected = {
        {0, T::NoteOn, 60, 100, 0.0f},
        {kBeat / 2, T::PitchBend, 0, 0, -0.25f},
        {kBeat, T::NoteOn, 60, 100, 0.0f}, // the same voice again
        {2 * kBeat, T::NoteOff, 60, 0, 0.0f},
        // the second end of key 60 finds no voice holding it: no event
        {4 * kBeat, T::NoteOn, 64, 1, 0.0f},
        {4 * kBeat, T::PitchBend, 0, 0, 1.0f},
        {4 * kBeat, T::PitchBend, 0, 0, -1.0f},
        {5 * kBeat, T::NoteOff, 64, 0, 0.0f},
    };
    const auto& events = built.chain.events;
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].frame, expected[i].frame) << i;
        EXPECT_EQ(events[i].event.type, expected[i].type) << i;
        EXPECT_EQ(events[i].event.key, expected[i].key) << i;
        EXPECT_EQ(events[i].event.velocity, expected[i].velocity) << i;
        EXPECT_FLOAT_EQ(events[i].event.value, expected[i].value) << i;
        EXPECT_EQ(events[i].event.nodeIndex, engine::kAllNodes) << i;
        EXPECT_EQ(events[i].event.offset, 0) << i;
    }
    // `channel` carries the voice. The repeated key 60 restarts the voice that already plays it,
    // and the single NoteOff goes to that voice.
    EXPECT_EQ(events[0].event.channel, events[2].event.channel);
    EXPECT_EQ(events[3].event.channel, events[0].event.channel);
    EXPECT_NE(events[4].event.channel, events[0].event.channel); // the free voice used longest ago
    EXPECT_EQ(events[7].event.channel, events[4].event.channel);
}

TEST(InstrumentTrackChain, KeysOutsideTheKeyboardAreLeftOut) {
    model::Track track = instrument_track("Lead", "Modular Lead");
    track.clips.push_back(clip(
        {pitched_note(-3, 0.0, 1.0), pitched_note(300, 0.0, 1.0), pitched_note(127, 0.0, 1.0)}));
    const Chain c = build(track);
    ASSERT_TRUE(c.ok);
    // One NoteOn and one NoteOff, both for key 127, the highest allowed. Limiting 300 to 127
    // instead of leaving it out would add more events.
    ASSERT_EQ(c.chain.events.size(), 2u);
    EXPECT_EQ(c.chain.events[0].event.key, 127);
}

// Uses three compressors that differ in one respect each: one is normal, one is disabled and one
// has an empty sidechain source. Just the first may appear among the sidechains.
TEST(InstrumentTrackChain, EffectsMacrosSidechainsAndTheNodeCache) {
    model::Track track = instrument_track("Lead", "Modular Lead");
    model::Device first = device("vireon.compressor", {{"ratio", 2.0}});
    model::Device off = device("vireon.compressor", {{"ratio", 3.0}});
    model::Device last = device("vireon.compressor", {{"ratio", 5.0}});
    off.enabled = false;
    const std::string key = model::to_string(model::generate_uuid());
    // Each device gets the source first and the last one is then cleared, so the disabled device
    // is left out for being off and not for lacking a source.
    for (model::Device* d : {&first, &off, &last}) model::set_sidechain_source(*d, key);
    model::set_sidechain_source(last, "");
    track.devices = {first, off, last};
    model::Macro macro;
    macro.name = "Squash";
    macro.value = 0.5;
    // At 0.5 the macro gives 4.0 + 0.5 * (8.0 - 4.0) = 6.0, the value read from the node below.
    // The next mapping points at the disabled device, which the track still has, so it causes no
    // warning.
    macro.targets.push_back({first.id, "ratio", 4.0, 8.0, {}});
    macro.targets.push_back({off.id, "ratio", 4.0, 8.0, {}});
    track.macros.push_back(macro);
    model::AutomationLane lane;
    lane.deviceId = off.id;
    lane.key = "ratio";
    lane.points.push_back({0.0, 10.0, {}});
    track.automation.push_back(lane);

    engine::NodeCache cache;
    cache.begin_build();
    const Chain c = build(track, {}, &cache);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.chain.events.empty()); // the disabled effect's lane gives nothing
    EXPECT_TRUE(c.chain.warnings.empty());
    ASSERT_EQ(c.chain.sidechains.size(), 1u);
    EXPECT_EQ(c.chain.sidechains[0].deviceId, first.id);
    engine::DeviceNode* node = c.chain.sidechains[0].node;
    std::uint32_t ratio = 0;
    ASSERT_TRUE(node->find_knob("ratio", &ratio));
    EXPECT_FLOAT_EQ(node->knob_value(ratio), 6.0f); // the macro wins over the stored 2.0
    // Entries are found by track id, slash, device id, together with rate and block size, so these
    // must match what `build` passes.
    const auto entry =
        cache.find(model::to_string(track.id) + "/" + model::to_string(first.id), kChainRate, 256);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->node.get(), node);
    EXPECT_FALSE(
        cache.find(model::to_string(track.id) + "/" + model::to_string(off.id), kChainRate, 256));

    // A second build from the cache plays the same effect node.
    const Chain again = build(track, {}, &cache);
    ASSERT_TRUE(again.ok);
    // Compares addresses: a new node with equal settings would fail.
    EXPECT_EQ(again.chain.sidechains[0].node, node);
}

TEST(InstrumentTrackChain, AutomationEventsFollowNotesAtTheirFrame) {
    model::Track track = instrument_track("Lead", "Modular Lead");
    model::Device utility = device("vireon.utility");
    track.devices.push_back(utility);
    track.clips.push_back(clip({pitched_note(60, 2.0, 1.0)}));
    model::AutomationLane effectLane;
    effectLane.deviceId = utility.id;
    effectLane.key = "level";
    // Gives two knob events: a jump to -6.0 at beat 2, then a ramp that reaches 0.0 at beat 4.
    effectLane.points = {{2.0, -6.0, {}}, {4.0, 0.0, {}}};
    model::AutomationLane instrumentLane;
    instrumentLane.kind = model::AutomationTargetKind::Instrument;
    instrumentLane.key = "cutoff_hz";
    instrumentLane.points = {{0.0, 800.0, {}}};
    track.automation = {effectLane, instrumentLane};
    const Chain c = build(track);
    ASSERT_TRUE(c.ok) << c.error;

    // The instrument's knob lands on the filter of every voice copy (ids
    // shifted by the instrument's id span per voice), the effect's on the
    // module after every voice.
    engine::Patch instrument;
    ASSERT_TRUE(build_track_instrument("Modular Lead", json(), {}, instrument));
    const auto filter = std::find_if(instrument.nodes.begin(), instrument.nodes.end(),
                                     [](const auto& n) { return n.device == "vireon.mod.vcf"; });
    // One more than the highest id, so the copies of different voices cannot collide. If the
    // highest id were 9, the span would be 10, and a filter with id 3 would appear again as 13, 23
    // and so on.
    std::uint32_t span = 0;
    for (const auto& n : instrument.nodes)
        span = std::max(span, static_cast<std::uint32_t>(n.id) + 1);
    // The chain makes at most 8 voices, whatever the patch asks for. With a single voice there
    // would be no copies to check.
    const int voices = std::min(instrument.voices, 8);
    ASSERT_GT(voices, 1);
    std::vector<engine::TimedEvent> events;
    std::vector<std::uint32_t> filterCopies;
    for (const engine::TimedEvent& e : c.chain.events) {
        // Moves the knob events for the filters of voices 1 and up to a list of their own. Voice 0
        // keeps the unshifted id and stays in `events`, whose length then does not depend on the
        // number of voices.
        if (e.frame == 0 && e.event.type == engine::EventType::Knob &&
            e.event.nodeIndex != static_cast<std::uint32_t>(filter->id)) {
            filterCopies.push_back(e.event.nodeIndex);
            continue;
        }
        events.push_back(e);
    }
    std::vector<std::uint32_t> expectedCopies;
    for (int v = 1; v < voices; ++v)
        expectedCopies.push_back(static_cast<std::uint32_t>(filter->id) +
                                 static_cast<std::uint32_t>(v) * span);
    // Also fixes the order: one event per copy, by rising voice number.
    EXPECT_EQ(filterCopies, expectedCopies);

    ASSERT_EQ(events.size(), 5u);
    using T = engine::EventType;
    EXPECT_EQ(events[0].event.type, T::Knob); // the instrument lane at frame 0
    EXPECT_EQ(events[0].frame, 0);
    EXPECT_EQ(events[1].event.type, T::NoteOn);
    EXPECT_EQ(events[2].event.type, T::Knob); // after the note at the same frame
    EXPECT_EQ(events[2].frame, 2 * kBeat);
    // The ramp to the lane's second point starts at its first.
    EXPECT_EQ(events[3].event.type, T::Knob);
    EXPECT_EQ(events[3].frame, 2 * kBeat);
    // The ramp is sent once, at its start, with its whole length of 48000 frames. It therefore
    // comes before the NoteOff at beat 3, although it ends after it.
    EXPECT_EQ(events[3].event.rampFrames, 2 * kBeat);
    EXPECT_EQ(events[4].event.type, T::NoteOff);
    EXPECT_EQ(events[0].event.nodeIndex, static_cast<std::uint32_t>(filter->id));
    // The voices take up ids 0 to span * voices - 1, so a higher index belongs to a node behind
    // all of them.
    EXPECT_GT(events[2].event.nodeIndex, span * static_cast<std::uint32_t>(voices) - 1);
}

// Sets up one cause for each of five warnings, none of which fails the build.
TEST(InstrumentTrackChain, WarningsInOrder) {
    model::Track track = instrument_track(
        "Kit", "Drum Rack",
        {{"pads",
          {{{"note", 36}, {"sample", "Kick.wav"}}, {{"note", 38}, {"sample", "x/y.wav"}}}}});
    model::Device utility = device("vireon.utility");
    track.devices.push_back(utility);
    model::Macro macro;
    macro.name = "M";
    // A fresh id matches no device on the track.
    macro.targets.push_back({model::generate_uuid(), "level", 0.0, 1.0, {}});
    track.macros.push_back(macro);
    model::NoteEffect unknown;
    unknown.typeId = "vireon.note.nothing";
    track.noteEffects.push_back(unknown);
    track.clips.push_back(clip({pitched_note(36, 0.0, 1.0), pitched_note(41, 1.0, 1.0)}));
    model::AutomationLane lane;
    lane.kind = model::AutomationTargetKind::Instrument;
    // The kit has pads 36 and 38, so this key names no knob.
    lane.key = "pad99:gain";
    lane.points = {{0.0, 1.0, {}}};
    track.automation.push_back(lane);
    SamplesFolder samples;
    samples.write_dc("Kick.wav", 480, 0.5f);
    const Chain c = build(track, samples.path());
    ASSERT_TRUE(c.ok) << c.error;
    // The order is fixed: sound files, macros, note effects, notes without a pad, then automation.
    // The size is asserted first because the entries are read by index.
    ASSERT_EQ(c.chain.warnings.size(), 5u);
    EXPECT_TRUE(c.chain.warnings[0].starts_with("pad 38: the sound file \"x/y.wav\""));
    EXPECT_EQ(c.chain.warnings[1],
              "macro \"M\": a mapping points at a device this track does not have; skipped");
    EXPECT_TRUE(c.chain.warnings[2].find("vireon.note.nothing") != std::string::npos)
        << c.chain.warnings[2];
    EXPECT_EQ(c.chain.warnings[3],
              "track \"Kit\": no drum pad is assigned to note 41 -- that note will be silent");
    EXPECT_EQ(c.chain.warnings[4], "track \"Kit\": the instrument \"Drum Rack\" no longer has a "
                                   "knob called \"pad99:gain\"; its automation is skipped");
}

TEST(InstrumentTrackChain, DrumNotesWithoutAPad) {
    SamplesFolder samples;
    samples.write_dc("Kick.wav", 480, 0.5f);
    // Keys without a pad share one warning, sorted and without repeats: 41, 40, 40 is reported as
    // "notes 40, 41". In the last case the pad with "38" as text is dropped, so key 38 is reported
    // as missing too, while the entry "x" and the pad without a note pass silently.
    const struct {
        const char* instrument;
        json config;
        std::vector<int> keys;
        std::vector<std::string> warnings;
    } cases[] = {
        {"Drum Rack",
         {{"pads", {{{"note", 36}, {"sample", "Kick.wav"}}, {{"note", 38}}}}},
         {36, 41, 40, 40},
         {"track \"T\": no drum pad is assigned to notes 40, 41 -- those notes will be silent"}},
        {"Drum Rack", {{"pads", {{{"note", 36}, {"sample", "Kick.wav"}}}}}, {36, 36}, {}},
        // No pad with a sound: the stand-in sampler plays every note.
        {"Drum Rack", {{"pads", {{{"note", 36}}}}}, {36, 40}, {}},
        {"Modular Lead", {{"pads", {{{"note", 36}}}}}, {36, 40}, {}},
        // A "note" that is not a number is skipped with a warning, never thrown.
        {"Drum Rack",
         {{"pads", {{{"note", 36}, {"sample", "Kick.wav"}}, {{"note", "38"}}, "x", {{"gain", 1}}}}},
         {36, 38},
         {"track \"T\": a drum pad's \"note\" is not a number; skipped",
          "track \"T\": no drum pad is assigned to note 38 -- that note will be silent"}},
    };
    for (const auto& c : cases) {
        model::Track track = instrument_track("T", c.instrument, c.config);
        std::vector<model::Note> notes;
        // Places one half-beat note on each beat, so the notes do not overlap.
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            notes.push_back(pitched_note(c.keys[i], static_cast<double>(i), 0.5));
        track.clips.push_back(clip(notes));
        const Chain built = build(track, samples.path());
        ASSERT_TRUE(built.ok) << built.error;
        EXPECT_EQ(built.chain.warnings, c.warnings) << c.config;
    }
}

TEST(InstrumentTrackChain, ChokedPadsCutEachOtherOff) {
    SamplesFolder samples;
    samples.write_sine("Open.wav", 48000, 440.0, 0.5f);
    // At 48000 Hz this lasts 10 ms, far less than the open sound, which fills both rendered beats.
    samples.write_sine("Closed.wav", 480, 400.0, 0.5f); // four whole cycles
    // Plays the open hat at beat 0 and the closed one at beat 1, and returns the level left after
    // the closed one. Both pads get the same choke group.
    const auto tail_level = [&](int choke) {
        json pads = {
            {{"note", 46}, {"sample", "Open.wav"}, {"release_ms", 20}, {"choke", choke}},
            {{"note", 42}, {"sample", "Closed.wav"}, {"release_ms", 20}, {"choke", choke}}};
        model::Track track = instrument_track("Hats", "Drum Rack", {{"pads", pads}});
        track.clips.push_back(clip({pitched_note(46, 0.0, 0.25), pitched_note(42, 1.0, 0.25)}));
        Chain c = build(track, samples.path());
        EXPECT_TRUE(c.ok) << c.error;
        const std::vector<float> out = render(c.chain, 2 * kBeat);
        // The note ended after a quarter beat, but the pad still sounds between half a beat and
        // one beat, so the note's end does not stop it.
        EXPECT_GT(rms_of(out, 2, 0, kBeat / 2, kBeat), 0.1); // the open hat rings
        // Starts 100 ms after the closed hat. By then its 10 ms of sound and the 20 ms release of
        // a choked pad are over, so what remains can come only from an open hat that was not cut.
        return rms_of(out, 2, 0, kBeat + 4800, kBeat + 12000);
    };
    // Group 0 means no choking: the pads share that number, yet the open hat rings on. With group
    // 1 it is cut off.
    EXPECT_GT(tail_level(0), 0.1);
    EXPECT_LT(tail_level(1), 1e-4);
}

} // namespace
} // namespace vireon::services
