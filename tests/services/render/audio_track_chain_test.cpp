#include "services/render/audio_track_chain.h"

#include "render_fixture.h"

#include <gtest/gtest.h>

namespace vireon::services {
namespace {

using testing::audio_clip;
using testing::audio_track;
using testing::device;
using testing::peak_of;
using testing::SamplesFolder;

constexpr double kRate = 48000.0;

// Builds the chain and renders `frames` frames of it in stereo.
std::vector<float> render_chain(const model::Track& track, const SamplesFolder& folder,
                                std::int64_t frames, TrackChain* kept = nullptr) {
    TrackChain chain;
    std::string error;
    EXPECT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, &error))
        << error;
    if (!chain.graph) return {};
    engine::OfflineRenderJob job;
    job.frames = frames;
    job.blockFrames = 256;
    job.events = chain.events;
    std::vector<float> out = engine::render_graph_offline(*chain.graph, job);
    if (kept) *kept = std::move(chain);
    return out;
}

TEST(AudioTrackChain, PlacesAMonoFileOnBothChannelsAndLeavesTheRestSilent) {
    SamplesFolder folder;
    folder.write_dc("half.wav", 24000, 0.5f);
    model::Track track = audio_track("Vox", "half.wav", 0.0, 2.0); // 48000 frames at 120 BPM
    const std::vector<float> out = render_chain(track, folder, 48000);
    ASSERT_EQ(out.size(), 96000u);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(out[c], 0.5f);
        EXPECT_FLOAT_EQ(out[2 * 23999 + c], 0.5f);
        EXPECT_EQ(peak_of(out, 2, c, 24000, 48000), 0.0f);
    }
}

TEST(AudioTrackChain, WarpStretchesTheFileUpToFourTimes) {
    struct Case {
        std::int64_t fileFrames;
        std::int64_t soundingFrames; // where the stretched file ends
    };
    // A 0.5 s file stretched by 2 fills the 1 s clip; a file ten times shorter
    // than the clip stops at ratio 4.
    for (const Case c : {Case{24000, 48000}, Case{4800, 19200}}) {
        SCOPED_TRACE(c.fileFrames);
        SamplesFolder folder;
        folder.write_sine("loop.wav", c.fileFrames, 220.0, 0.5f);
        model::Track track = audio_track("Loop", "loop.wav", 0.0, 2.0);
        track.clips[0].warp = true;
        const std::vector<float> out = render_chain(track, folder, 48000);
        EXPECT_GT(peak_of(out, 2, 0, c.soundingFrames - 2400, c.soundingFrames), 0.2f);
        EXPECT_EQ(peak_of(out, 2, 1, c.soundingFrames, 48000), 0.0f);
    }
}

TEST(AudioTrackChain, OffsetsMoveTheRegionThatPlays) {
    SamplesFolder folder;
    folder.write_dc("one.wav", 48000, 0.25f);
    struct Case {
        double offsetSeconds;
        bool warp;
        float firstHalf; // peak over frames 0 .. 24000
        float secondHalf;
    };
    const Case cases[] = {
        {2.0, false, 0.0f, 0.0f},   // past the end: silent
        {2.0, true, 0.0f, 0.0f},    // nothing to stretch
        {-0.5, false, 0.0f, 0.25f}, // silence, then the file
        {0.5, false, 0.25f, 0.0f},  // the file's second half, then silence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        model::Track track = audio_track("A", "one.wav", 0.0, 2.0);
        track.clips[0].audioOffsetSeconds = c.offsetSeconds;
        track.clips[0].warp = c.warp;
        const std::vector<float> out = render_chain(track, folder, 48000);
        EXPECT_NEAR(peak_of(out, 2, 0, 0, 23990), c.firstHalf, 1e-6);
        EXPECT_NEAR(peak_of(out, 2, 0, 24010, 48000), c.secondHalf, 1e-6);
    }
}

TEST(AudioTrackChain, WarpWithANegativeOffsetStretchesLeadingSilence) {
    SamplesFolder folder;
    folder.write_dc("one.wav", 48000, 0.25f);
    model::Track track = audio_track("A", "one.wav", 0.0, 6.0); // 3 s
    track.clips[0].warp = true;
    track.clips[0].audioOffsetSeconds = -0.5; // 1.5 s region: 0.5 s silence, 1 s file
    const std::vector<float> out = render_chain(track, folder, 144000);
    EXPECT_LT(peak_of(out, 2, 0, 0, 40000), 0.01f);
    EXPECT_NEAR(peak_of(out, 2, 0, 60000, 140000), 0.25f, 0.02f);
}

TEST(AudioTrackChain, OverlappingClipsAddAndStereoFilesKeepTheirSides) {
    SamplesFolder folder;
    folder.write("lr.wav", {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f}, 2);
    model::Track track = audio_track("A", "lr.wav", 0.0, 1.0);
    track.clips.push_back(audio_clip("lr.wav", 0.0, 1.0));
    const std::vector<float> out = render_chain(track, folder, 4);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[6], 0.0f);
}

TEST(AudioTrackChain, ResamplesToTheRenderRate) {
    SamplesFolder folder;
    folder.write_dc("slow.wav", 24000, 0.5f, 1, 24000); // 1 s at 24 kHz
    const std::vector<float> out =
        render_chain(audio_track("A", "slow.wav", 0.0, 4.0), folder, 96000);
    EXPECT_NEAR(peak_of(out, 2, 0, 47000, 47900), 0.5f, 1e-6);
    EXPECT_EQ(peak_of(out, 2, 0, 48100, 96000), 0.0f);
}

TEST(AudioTrackChain, UnusableFilesAreReportedOnceAndSkipped) {
    SamplesFolder folder;
    model::Track track = audio_track("Drums", "gone.wav", 0.0, 1.0);
    track.clips.push_back(audio_clip("gone.wav", 1.0, 1.0));
    track.clips.push_back(audio_clip("../up.wav", 2.0, 1.0));
    TrackChain chain;
    std::string error;
    ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, &error));
    ASSERT_EQ(chain.warnings.size(), 2u);
    EXPECT_EQ(chain.warnings[0].rfind("track \"Drums\": the audio file \"gone.wav\" could not be "
                                      "used (",
                                      0),
              0u);
    EXPECT_EQ(chain.warnings[1],
              "track \"Drums\": \"../up.wav\" is not a plain file name; skipped");

    TrackChain noFolder;
    ASSERT_TRUE(build_audio_track_chain(audio_track("Drums", "x.wav"), model::TempoMap(), kRate,
                                        256, 2, {}, noFolder, &error));
    EXPECT_EQ(noFolder.warnings,
              std::vector<std::string>{"track \"Drums\": the audio file \"x.wav\" could not be "
                                       "used (no audio folder); skipped"});
}

TEST(AudioTrackChain, EffectsRunInOrderWithTheirKnobsAndAutomation) {
    SamplesFolder folder;
    folder.write_dc("dc.wav", 96000, 0.5f);
    model::Track track = audio_track("Bass", "dc.wav", 0.0, 4.0);
    model::Device off = device("vireon.utility", {{"level", -24.0}});
    off.enabled = false;
    model::Device half = device("vireon.utility", {{"level", -6.0206}, {"colour", 1.0}});
    track.devices = {off, half};
    model::AutomationLane lane;
    lane.kind = model::AutomationTargetKind::Device;
    lane.deviceId = half.id;
    lane.key = "phase";
    lane.points = {{2.0, 1.0, {}}}; // from frame 48000 the signal is inverted
    model::AutomationLane instrumentLane;
    instrumentLane.kind = model::AutomationTargetKind::Instrument;
    instrumentLane.key = "cutoff_hz";
    instrumentLane.points = {{0.0, 100.0, {}}};
    track.automation = {lane, instrumentLane};

    TrackChain chain;
    const std::vector<float> out = render_chain(track, folder, 96000, &chain);
    EXPECT_NEAR(out[2 * 1000], 0.25f, 1e-4);
    EXPECT_NEAR(out[2 * 60000], -0.25f, 1e-4);
    ASSERT_EQ(chain.warnings.size(), 2u);
    EXPECT_EQ(chain.warnings[0],
              "track \"Bass\": the effect vireon.utility has no knob called \"colour\"; skipped");
    EXPECT_EQ(chain.warnings[1].rfind("track \"Bass\": the instrument", 0), 0u);
    ASSERT_EQ(chain.events.size(), 1u);
    EXPECT_EQ(chain.events[0].frame, 48000);
    EXPECT_EQ(chain.events[0].event.nodeIndex, 0u); // the first enabled effect
}

TEST(AudioTrackChain, SidechainTapsAndTheBareSource) {
    SamplesFolder folder;
    model::Track track = audio_track("Pad", "none.wav");
    model::Device comp = device("vireon.compressor");
    model::set_sidechain_source(comp, model::to_string(model::generate_uuid()));
    comp.enabled = false;
    track.devices = {comp};
    TrackChain chain;
    ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, nullptr));
    EXPECT_EQ(chain.graph->steps.size(), 1u); // the buffer source alone
    EXPECT_TRUE(chain.sidechains.empty());

    track.devices[0].enabled = true;
    ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, nullptr));
    ASSERT_EQ(chain.sidechains.size(), 1u);
    EXPECT_EQ(chain.sidechains[0].deviceId, comp.id);
    EXPECT_NE(chain.sidechains[0].node, nullptr);
}

TEST(AudioTrackChain, UnknownEffectFails) {
    model::Track track = audio_track("Gtr", "a.wav");
    track.devices = {device("vireon.fuzzbox")};
    TrackChain chain;
    std::string error;
    EXPECT_FALSE(
        build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, {}, chain, &error));
    EXPECT_EQ(error, "track \"Gtr\": unknown effect \"vireon.fuzzbox\"");
}

} // namespace
} // namespace vireon::services
