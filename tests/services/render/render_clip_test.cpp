/*
 * Checks render_clip, which renders a single clip into a stereo buffer of its own. The tests
 * change a ClipProject and render its clip, and those that expect a result read the level with
 * peak_of. Constant levels tell the sources apart: 0.5 is the wanted clip, while 0.9 or a sum
 * would mean that something else was mixed in.
 */
#include "services/render/render_files.h"

#include "tests/services/render/render_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

using namespace testing;

constexpr std::int64_t kFourBeats = 96000; // at 120 BPM and 48 kHz

struct ClipProject {
    SamplesFolder samples;
    model::Project project;
    model::Uuid clipId;
    RenderSettings settings;

    // One audio track playing a 0.5 DC file from beat `start`, beside a
    // second track that must not be heard.
    explicit ClipProject(double start) {
        samples.write_dc("dc.wav", kFourBeats, 0.5f);
        samples.write_dc("loud.wav", kFourBeats, 0.9f);
        auto other = audio_track("Other", "loud.wav");
        auto track = audio_track("Lead", "dc.wav", start, 4.0);
        // The loud clip goes in front, so the wanted one sits at index 1 and taking a track's
        // first clip would read 0.9.
        track.clips.insert(track.clips.begin(), audio_clip("loud.wav", 0.0, 4.0));
        clipId = track.clips[1].id;
        project = project_of({other, track});
        settings.samplesDir = samples.path();
        settings.masterLimiter = false;
    }
};

TEST(RenderClip, PlaysTheClipAloneFromItsFirstBeat) {
    ClipProject f(32.0);
    RenderResult result;
    std::string error;
    ASSERT_TRUE(render_clip(f.project, 1, f.clipId, f.settings, result, &error)) << error;
    EXPECT_EQ(result.frames, kFourBeats);
    EXPECT_EQ(result.channels, 2);
    // Frame 0 alone: 0.5 here shows that the 16 s before beat 32 (32 × 60 / 120) are left out.
    EXPECT_NEAR(peak_of(result.samples, 2, 0, 0, 1), 0.5f, 1e-6f);
    EXPECT_NEAR(peak_of(result.samples, 2, 1, 0, kFourBeats), 0.5f, 1e-6f);
}

TEST(RenderClip, FollowsTheBaseTempoOnly) {
    ClipProject f(8.0);
    f.project.tempoBpm = 60.0;
    // The clip must last 4 × 60 / 60 = 4 s, or 192000 frames, whatever the second event says.
    f.project.tempoEvents = {model::TempoEvent{0, 60.0}, model::TempoEvent{960, 240.0}};
    RenderResult result;
    std::string error;
    ASSERT_TRUE(render_clip(f.project, 1, f.clipId, f.settings, result, &error)) << error;
    EXPECT_EQ(result.frames, 2 * kFourBeats); // four beats at 60 BPM
}

TEST(RenderClip, MuteAndSoloOfTheTrack) {
    {
        ClipProject f(0.0);
        f.project.tracks[1].muted = true;
        RenderResult result;
        ASSERT_TRUE(render_clip(f.project, 1, f.clipId, f.settings, result, nullptr));
        // A muted track is no error: the result keeps its full length and holds silence.
        EXPECT_EQ(result.frames, kFourBeats);
        EXPECT_EQ(peak_of(result.samples, 2, 0, 0, result.frames), 0.0f);
    }
    {
        ClipProject f(0.0);
        f.project.tracks[1].solo = true;
        // Soloing the other track as well must not bring its 0.9 into the result.
        f.project.tracks[0].solo = true;
        RenderResult result;
        ASSERT_TRUE(render_clip(f.project, 1, f.clipId, f.settings, result, nullptr));
        EXPECT_NEAR(peak_of(result.samples, 2, 0, 0, result.frames), 0.5f, 1e-6f);
    }
}

TEST(RenderClip, AClipOfAGroupedTrackIsHeard) {
    ClipProject f(0.0);
    auto group = track("Group", model::TrackKind::Group);
    // The group's fader is at zero, yet 0.5 is expected: the group's level does not apply to the
    // clip.
    group.volume = 0.0;
    f.project.tracks[1].groupId = group.id;
    f.project.tracks.push_back(group);
    RenderResult result;
    std::string error;
    ASSERT_TRUE(render_clip(f.project, 1, f.clipId, f.settings, result, &error)) << error;
    EXPECT_NEAR(peak_of(result.samples, 2, 0, 0, result.frames), 0.5f, 1e-6f);
}

TEST(RenderClip, RefusesMissingTracksAndClips) {
    ClipProject f(0.0);
    RenderResult result;
    std::string error;
    EXPECT_FALSE(render_clip(f.project, 2, f.clipId, f.settings, result, &error));
    EXPECT_EQ(error, "render_clip: the track does not exist");
    // Track 0 exists, but the id belongs to track 1: the search stays within the given track.
    EXPECT_FALSE(render_clip(f.project, 0, f.clipId, f.settings, result, &error));
    EXPECT_EQ(error, "render_clip: the clip does not exist on the track");
    EXPECT_FALSE(render_clip(f.project, 1, model::generate_uuid(), f.settings, result, nullptr));
}

} // namespace
} // namespace vireon::services
