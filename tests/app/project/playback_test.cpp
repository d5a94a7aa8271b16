/*
 * Checks how a song becomes a mix that plays, how later edits reach that mix, and how its levels
 * are read back. The fixture builds a two-track mix once per test and keeps the song, palette,
 * node cache and heard track ids side by side; tests then change the song, so document and mix
 * differ, and ask whether the edit becomes values, a direct knob write or a rebuild. The other
 * tests need no song: they cover the numbering that keeps late builds from playing, the sentences
 * and log lines for each outcome, and the meter readings drained from poll to poll.
 */
#include "app/project/playback.h"

#include "app/project/knobs.h"
#include "engine/audio_buffer.h"
#include "engine/live_meter.h"
#include "engine/node_cache.h"
#include "model/records.h"
#include "services/render/track_chain_cache.h"
#include "tests/app/playback_songs.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using test_songs::leadTrack;
using test_songs::songOf;
using Kind = engine::LiveValue::Kind;

// Each call gives a new id, which matters because nodes are looked up by track id and device id.
// No parameter is set here.
model::Device playbackDelay() {
    model::Device device;
    device.id = model::generate_uuid();
    device.typeId = "vireon.delay";
    device.name = "Delay";
    return device;
}

services::RenderSettings playbackSettings() {
    services::RenderSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockFrames = 512;
    settings.channels = 2;
    return settings;
}

// The values that set `kind`, in order.
std::vector<engine::LiveValue> valuesOf(const LiveEdit& edit, Kind kind) {
    std::vector<engine::LiveValue> found;
    // copy_if keeps the order of the edit, so a test can read gates[0] as the first track's and
    // gates[1] as the second's.
    std::copy_if(edit.values.begin(), edit.values.end(), std::back_inserter(found),
                 [&](const engine::LiveValue& v) { return v.kind == kind; });
    return found;
}

class PlaybackFeatureTest : public ::testing::Test {
protected:
    // Lead (with a delay) and Bass, built as the mix that plays.
    void SetUp() override {
        model::Track lead = leadTrack();
        lead.volume = 0.5;
        // Tests reach the delay as devices.front(), so no other device may come before it.
        lead.devices.push_back(playbackDelay());
        model::Track bass = leadTrack();
        bass.name = "Bass";
        song = songOf({lead, bass});
        // The build also leaves the delay's node in the cache, where the knob tests look it up.
        const LiveMixBuild build = build_live_mix(song, playbackSettings(), cache, chains);
        ASSERT_EQ(build.outcome, LiveMixBuild::Outcome::Built) << build.error;
        EXPECT_TRUE(build.warnings.empty());
        palette = build.palette;
        // The helpers dereference the palette. A fatal failure in SetUp keeps the test body from
        // running, so they never meet a null one.
        ASSERT_NE(palette, nullptr);
        // Taken right after the build, so a track added to the song later is missing from this
        // list and counts as one the mix lacks.
        heard = track_ids_of(song);
    }

    // Weighs the song as it stands now against the mix from SetUp, so a test must change the song
    // before calling this.
    LiveEdit edit(const model::ChangeTarget& target) {
        return live_edit(song, target, *palette, cache, heard);
    }
    model::ChangeTarget trackValue(const model::Track& track) {
        return {model::ChangeScope::TrackValue, track.id, {}, {}};
    }
    // The track must have at least one device, since front() on an empty list is undefined.
    model::ChangeTarget knobValue(const model::Track& track) {
        return {model::ChangeScope::DeviceValue, track.id, track.devices.front().id, {}};
    }

    model::Project song;
    // Shared by the build, the live edits and priming; all three must see the same cache to reach
    // the nodes that play.
    engine::NodeCache cache;
    services::TrackChainCache chains;
    std::shared_ptr<engine::SongPalette> palette;
    std::vector<std::string> heard;
};

// A song without tracks is an outcome of its own, not an error, and comes with a null palette. The
// last check pins that the fixture's ids follow track order.
TEST_F(PlaybackFeatureTest, AnEmptySongBuildsNothingToPlay) {
    const LiveMixBuild build = build_live_mix(songOf({}), playbackSettings(), cache, chains);
    EXPECT_EQ(build.outcome, LiveMixBuild::Outcome::Silent);
    EXPECT_EQ(build.palette, nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{model::to_string(song.tracks[0].id),
                                               model::to_string(song.tracks[1].id)}));
}

TEST_F(PlaybackFeatureTest, AFaderChangeIsValuesForItsTrackAndEveryGate) {
    song.tracks[0].volume = 0.25;
    const LiveEdit fader = edit(trackValue(song.tracks[0]));
    ASSERT_EQ(fader.kind, LiveEdit::Kind::Values);
    const std::vector<engine::LiveValue> volumes = valuesOf(fader, Kind::TrackVolume);
    ASSERT_EQ(volumes.size(), 1u);
    // A value addresses the palette's entry, not the track's position in the song; entryOfTrack
    // turns one into the other.
    EXPECT_EQ(volumes[0].index, palette->entryOfTrack[0]);
    EXPECT_FLOAT_EQ(volumes[0].value, 0.25f);
    // The edit sends a gate for both tracks, not just the changed one, because a solo or mute on
    // one track can decide whether another is heard.
    EXPECT_EQ(valuesOf(fader, Kind::TrackGate).size(), 2u);
    EXPECT_EQ(valuesOf(fader, Kind::MasterGain).size(), 1u);

    // A solo silences the other track's gate.
    song.tracks[1].solo = true;
    // The song has two tracks and only the second is soloed, so the gates read 0 and 1.
    const std::vector<engine::LiveValue> gates =
        valuesOf(edit(trackValue(song.tracks[1])), Kind::TrackGate);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[0].value, 0.0f);
    EXPECT_EQ(gates[1].value, 1.0f);

    // The master's values reach every track's fader.
    const LiveEdit master = edit({model::ChangeScope::MasterValue, {}, {}, {}});
    ASSERT_EQ(master.kind, LiveEdit::Kind::Values);
    EXPECT_EQ(valuesOf(master, Kind::TrackVolume).size(), 2u);
}

TEST_F(PlaybackFeatureTest, WhatTheRunningMixCannotTakeNeedsARebuild) {
    model::Track added = leadTrack();
    // The song now has three tracks while the palette and the heard ids still describe two.
    song.tracks.push_back(added);
    struct Case {
        const char* what;
        model::ChangeTarget target;
    };
    const Case cases[] = {
        {"structure", {model::ChangeScope::Structure, song.tracks[0].id, {}, {}}},
        {"a clip", {model::ChangeScope::Clip, song.tracks[0].id, {}, {}}},
        {"a track the mix lacks", trackValue(song.tracks[2])},
        {"a track the document lacks",
         {model::ChangeScope::TrackValue, model::generate_uuid(), {}, {}}},
        {"a device the track lacks",
         {model::ChangeScope::DeviceValue, song.tracks[1].id, model::generate_uuid(), {}}},
    };
    for (const Case& c : cases) {
        const LiveEdit result = edit(c.target);
        EXPECT_EQ(result.kind, LiveEdit::Kind::Rebuild) << c.what;
        // A rebuild carries no values, so there is no half of the edit to send to the old mix.
        EXPECT_TRUE(result.values.empty()) << c.what;
    }
    // A send the mix does not play yet.
    model::Track ret;
    ret.id = model::generate_uuid();
    ret.kind = model::TrackKind::Return;
    song.tracks.push_back(ret);
    // The scope is the same as for a fader move; the send to a return track that was added after
    // the build is what rules out plain values.
    song.tracks[0].sends.push_back({ret.id, 0.5, false, 0.0});
    EXPECT_EQ(edit(trackValue(song.tracks[0])).kind, LiveEdit::Kind::Rebuild);
}

TEST_F(PlaybackFeatureTest, AKnobGoesIntoItsRunningNodeUnlessSomethingElseMovesIt) {
    // This reference stays valid because the test adds no track and no device.
    model::Device& delay = song.tracks[0].devices.front();
    const std::string knob = knob_table(delay.typeId).front().id;
    // The cache key is the track id, a slash and the device id; a different spelling would find no
    // node.
    const std::string key = model::to_string(song.tracks[0].id) + "/" + model::to_string(delay.id);
    const std::shared_ptr<engine::DeviceNode> node = cache.peek(key);
    ASSERT_NE(node, nullptr);
    std::uint32_t index = 0;
    ASSERT_TRUE(node->find_knob(knob.c_str(), &index));
    const double value = knob_table(delay.typeId).front().min;
    delay.parameters[knob] = value;

    // The value goes straight into the cached node, so the edit reports KnobWritten and has no
    // values left to send.
    const LiveEdit written = edit(knobValue(song.tracks[0]));
    EXPECT_EQ(written.kind, LiveEdit::Kind::KnobWritten);
    EXPECT_TRUE(written.values.empty());
    // Read through the pointer taken before the edit, which proves that the running node itself
    // changed and was not replaced.
    EXPECT_FLOAT_EQ(node->knob_value(index), static_cast<float>(value));

    model::Macro macro;
    macro.targets.push_back({delay.id, knob, 0.0, 1.0, {}});
    song.tracks[0].macros.push_back(macro);
    EXPECT_EQ(edit(knobValue(song.tracks[0])).kind, LiveEdit::Kind::Rebuild) << "a macro";
    // Cleared so that the disabled device is the only reason left for a rebuild.
    song.tracks[0].macros.clear();
    delay.enabled = false;
    EXPECT_EQ(edit(knobValue(song.tracks[0])).kind, LiveEdit::Kind::Rebuild) << "disabled";
}

TEST_F(PlaybackFeatureTest, APrimedMixTakesTheDocumentsValues) {
    model::Device& delay = song.tracks[0].devices.front();
    const std::string knob = knob_table(delay.typeId).front().id;
    delay.parameters[knob] = knob_table(delay.typeId).front().max;
    song.tracks[1].muted = true;
    // The mix was built before these changes. Priming must carry the document's present values
    // into the existing nodes, here the knob's maximum.
    prime_live_mix(song, *palette, &cache, heard);
    const std::string key = model::to_string(song.tracks[0].id) + "/" + model::to_string(delay.id);
    std::uint32_t index = 0;
    ASSERT_TRUE(cache.peek(key)->find_knob(knob.c_str(), &index));
    EXPECT_FLOAT_EQ(cache.peek(key)->knob_value(index), knob_table(delay.typeId).front().max);
}

// Numbers rise with each submit, and a build plays only if its number is above that of the mix
// that plays. The track ids given at submit become the heard ones when its build is taken.
TEST(MixGenerationsTest, AFinishedBuildPlaysOnlyWhenNewerThanWhatPlays) {
    MixGenerations mixes;
    const std::uint64_t first = mixes.submit({"a"});
    const std::uint64_t second = mixes.submit({"a", "b"});
    EXPECT_LT(first, second);
    // The second build finishes first. The first, with its lower number, is then refused and
    // leaves the heard ids alone.
    EXPECT_TRUE(mixes.take(second));
    EXPECT_EQ(mixes.heardTrackIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(mixes.take(first)) << "older than what plays";
    EXPECT_FALSE(mixes.take(second)) << "plays already";
    EXPECT_EQ(mixes.heardTrackIds(), (std::vector<std::string>{"a", "b"}));

    // A replaced document or a mix built at once leaves every pending build stale.
    const std::uint64_t pending = mixes.submit({"c"});
    mixes.restart();
    mixes.playBuilt({"d"});
    EXPECT_FALSE(mixes.take(pending));
    EXPECT_EQ(mixes.heardTrackIds(), (std::vector<std::string>{"d"}));
    // Numbering goes on after a restart instead of beginning again, so a build from before it can
    // never share a number with a new one.
    const std::uint64_t next = mixes.submit({"e"});
    EXPECT_GT(next, pending);
    EXPECT_TRUE(mixes.take(next));
    EXPECT_EQ(mixes.heardTrackIds(), (std::vector<std::string>{"e"}));
}

// A reading stays current only while both the number from measure and the count given with it
// still match.
TEST(MixGenerationsTest, ReadingsCountForTheMixAskedForWhileNoneOfItWasHeard) {
    MixGenerations mixes;
    mixes.restart();
    const std::uint64_t measured = mixes.measure(100);
    EXPECT_TRUE(mixes.readingsCurrent(measured, 100));
    EXPECT_FALSE(mixes.readingsCurrent(measured, 101)) << "heard since";
    EXPECT_FALSE(mixes.readingsCurrent(measured + 1, 100));
    // Submitting and taking at once puts another mix in play, so the old number is stale although
    // the count is still 100.
    ASSERT_TRUE(mixes.take(mixes.submit({})));
    EXPECT_FALSE(mixes.readingsCurrent(measured, 100)) << "another mix plays";
    EXPECT_TRUE(mixes.readingsCurrent(mixes.measure(0), 0));
}

TEST(LiveMixStatusTest, SentencesAndLogLinesOfPlay) {
    using Outcome = LiveMixBuild::Outcome;
    struct Case {
        Outcome outcome;
        std::vector<std::string> warnings;
        std::string sentence;
        bool logged;
    };
    // Two warnings go in but only the first reaches the sentence. NotBuilt says nothing to the
    // user yet is logged, while a build with warnings is the reverse.
    const std::vector<Case> cases = {
        {Outcome::Unplayable, {}, "The project could not be played: no room", true},
        {Outcome::Built,
         {"kick.wav is missing", "b"},
         "Some audio could not be played: kick.wav is missing",
         false},
        {Outcome::Built, {}, "", false},
        {Outcome::NotBuilt, {}, "", true},
        {Outcome::Silent, {}, "", false},
    };
    for (const Case& c : cases) {
        // A fresh logger and sink for each case, so the record count belongs to that case alone.
        core::Logger logger;
        auto sink = std::make_shared<core::testing::CaptureSink>();
        logger.addSink(sink);
        LiveMixBuild build;
        build.outcome = c.outcome;
        // Set for all outcomes, which shows that Built and Silent ignore the error text.
        build.error = "no room";
        build.warnings = c.warnings;
        const Result<> status = live_mix_status(build, logger);
        // ok() holds even when the project cannot be played; problem() is what tells a message
        // about trouble from an empty status.
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(status.message(), c.sentence);
        EXPECT_EQ(status.problem(), !c.sentence.empty()) << c.sentence;
        EXPECT_EQ(sink->records.size(), c.logged ? 1u : 0u) << c.sentence;
        if (c.logged) {
            EXPECT_NE(sink->records[0].message.find("no room"), std::string::npos);
        }
    }
    core::Logger logger;
    EXPECT_EQ(rendered_mix_status(true, "", logger).message(), "");
    const Result<> failed = rendered_mix_status(false, "disk full", logger);
    EXPECT_EQ(failed.message(), "The project could not be played: disk full");
    EXPECT_TRUE(failed.problem());
}

TEST(HeardMixTest, PeaksFollowWhatIsHeardAndStartDropsTheOld) {
    engine::LiveMeter meter;
    meter.hold_track_peak(0, 0.9f); // from an older mix
    HeardMix mix;
    EXPECT_FALSE(mix.drain(meter, true, 2, 2).levels) << "not started";
    mix.start(meter, 2, 48000.0, 2);
    EXPECT_TRUE(mix.started());
    // The 0.9 held before start must not show up as this mix's first peak.
    EXPECT_EQ(mix.mixerLevels(), (std::vector<float>{0.0f, 0.0f}));

    meter.hold_track_peak(1, 0.5f);
    engine::AudioBuffer block(2, 256);
    // With every sample at 0.25, peak and average level are the same, so the expected master level
    // does not depend on which is measured.
    std::fill(block.samples.begin(), block.samples.end(), 0.25f);
    meter.push_master(block, 2, 256);
    HeardMix::Changed changed = mix.drain(meter, true, 2, 2);
    EXPECT_TRUE(changed.levels);
    EXPECT_TRUE(changed.master);
    EXPECT_TRUE(changed.analysis);
    EXPECT_EQ(mix.mixerLevels(), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(mix.liveTrackLevels(), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(static_cast<float>(mix.masterLevel()), 0.25f);
    EXPECT_EQ(mix.frames(), 256u);

    // Nothing new heard: the live meters hold, the mixer keeps its peaks.
    changed = mix.drain(meter, true, 3, 2); // a track added while playing
    EXPECT_TRUE(changed.levels);
    EXPECT_FALSE(changed.master);
    EXPECT_FALSE(changed.analysis);
    EXPECT_EQ(mix.mixerLevels(), (std::vector<float>{0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(mix.liveTrackLevels(), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(static_cast<float>(mix.liveMasterLevel()), 0.25f);

    // While the reference is heard, the meter is emptied and the readings stay.
    meter.hold_track_peak(0, 1.0f);
    meter.push_master(block, 2, 256);
    // The drain still takes the peak of 1.0 and the 256 frames out of the meter but counts
    // neither: the first mixer level stays 0 and the frames stay 256, not 512.
    changed = mix.drain(meter, false, 3, 2);
    EXPECT_FALSE(changed.levels || changed.master || changed.analysis);
    EXPECT_EQ(mix.mixerLevels()[0], 0.0f);
    EXPECT_EQ(mix.frames(), 256u);
    EXPECT_EQ(mix.liveMasterLevel(), 0.0);

    EXPECT_EQ(mix.liveTrackLevels(), (std::vector<float>{0.0f, 0.0f})) << "the reference's turn";
    // Silencing empties the live list, whereas the reference's turn kept one zero per track.
    mix.silence_live();
    EXPECT_TRUE(mix.liveTrackLevels().empty());
    mix.start(meter, 2, 48000.0, 1);
    EXPECT_EQ(mix.frames(), 0u);
    EXPECT_EQ(mix.masterLevel(), 0.0);
}

// A steady tone as a sound card that takes eight blocks at a time plays it:
// the 40 ms polls between its bursts hear nothing, and the meters, track and
// master, never fall more than 3 dB from one poll to the next.
TEST(HeardMixTest, SteadyToneHeardInBurstsKeepsTheMetersStill) {
    constexpr int kBlock = 512;
    constexpr float kTone = 0.5f;
    engine::LiveMeter meter;
    HeardMix mix;
    mix.start(meter, 2, 48000.0, 1);
    engine::AudioBuffer block(2, kBlock);
    // Runs on across blocks and bursts, so the sine has no jump where one block ends and the next
    // begins.
    std::uint64_t frame = 0;
    const auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                const float v =
                    kTone * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 *
                                                        static_cast<double>(frame++) / 48000.0));
                block.channel(0)[i] = v;
                block.channel(1)[i] = v;
            }
            meter.hold_track_peak(0, kTone);
            meter.push_master(block, 2, kBlock);
        }
    };
    // The floor of 1e-9, or -180 dB, keeps log10 away from zero.
    const auto db = [](double level) { return 20.0 * std::log10(std::max(level, 1e-9)); };
    double track = 0.0;
    double master = 0.0;
    for (int poll = 0; poll < 120; ++poll) {
        // Bursts come at polls 0, 3, 6 and so on, each 8 x 512 = 4096 frames or about 85 ms of
        // sound; the two polls after each find nothing new.
        if (poll % 3 == 0) play(8);
        mix.drain(meter, true, 1, 1);
        ASSERT_EQ(mix.liveTrackLevels().size(), 1u);
        const double nowTrack = mix.liveTrackLevels()[0];
        const double nowMaster = mix.liveMasterLevel();
        // Poll 0 has no reading before it. Only falls are limited: from 0.5, a drop of 3 dB ends
        // near 0.354, and a rise always passes.
        if (poll > 0) {
            EXPECT_LE(db(track) - db(nowTrack), 3.0) << "track, poll " << poll;
            EXPECT_LE(db(master) - db(nowMaster), 3.0) << "master, poll " << poll;
        }
        track = nowTrack;
        master = nowMaster;
    }
    // The last burst came at poll 117, so these readings have also been held through two empty
    // polls.
    EXPECT_NEAR(track, kTone, 1e-6);
    // Looser than for the track, whose peak is handed over as exactly 0.5. The master's comes from
    // samples that may just miss the crest of the sine; at 440 Hz and 48000 samples a second the
    // miss is far below 0.01.
    EXPECT_NEAR(master, kTone, 0.01);
    EXPECT_GE(mix.liveTrackHolds()[0], mix.liveTrackLevels()[0]);
}

} // namespace
} // namespace vireon::app::project
