/*
 * Checks track lengths and fader automation against frame counts worked out by hand. Two small
 * builders make a four-beat clip and its notes, which a table of cases feeds to the instrument
 * length; the audio and automation tests set up their own tracks. The expected figures rest on the
 * default tempo map and a rate of 48 kHz, so a change to either moves them.
 */
#include "services/render/render_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace vireon::services {
namespace {

model::Track instrument_track(std::vector<model::Note> notes, double swing = 0.0) {
    model::Clip clip;
    clip.startBeats = 0.0;
    clip.lengthBeats = 4.0;
    clip.swing = swing;
    clip.notes = std::move(notes);
    model::Track track;
    track.clips.push_back(clip);
    return track;
}

model::Note records_note(double start, double length) {
    model::Note out;
    out.startBeats = start;
    out.lengthBeats = length;
    return out;
}

TEST(RenderSettings, Defaults) {
    const RenderSettings settings;
    EXPECT_EQ(settings.sampleRate, 48000.0);
    EXPECT_EQ(settings.blockFrames, 512u);
    EXPECT_EQ(settings.channels, 2u);
    EXPECT_EQ(settings.lengthFrames, 0);
    EXPECT_TRUE(settings.masterLimiter);
    EXPECT_EQ(settings.limiterThresholdDb, 0.0f);
    EXPECT_EQ(settings.limiterCeilingDb, -1.0f);
    EXPECT_EQ(settings.limiterReleaseMs, 100.0f);
    const TrackRender render;
    EXPECT_EQ(render.volume, 1.0);
    EXPECT_FALSE(render.audible);
}

struct LengthCase {
    const char* name;
    model::Track track;
    bool deviceEnabled;
    std::int64_t frames;
};

TEST(TrackFrames, InstrumentLengths) {
    const model::TempoMap tempo; // 120 BPM: 24000 frames per beat at 48 kHz
    // A sounding note adds 96000 frames after its end, and an enabled device adds 192000, but
    // without clips the length stays 0. The note from beat 3 to 8 is cut at the clip end, giving
    // 96000 + 96000, while one starting at beat 4 adds nothing. The swung note ends at beat 1.25,
    // frame 30000, and swing 0.5 delays it by half a sixteenth, 3000 frames.
    const std::vector<LengthCase> cases = {
        {"no clips", model::Track{}, true, 0},
        {"empty clip", instrument_track({}), false, 96000},
        {"empty clip with effect", instrument_track({}), true, 288000},
        {"note past clip end", instrument_track({records_note(3.0, 5.0)}), false, 96000 + 96000},
        {"note at clip end", instrument_track({records_note(4.0, 1.0)}), false, 96000},
        {"swung off sixteenth", instrument_track({records_note(0.25, 1.0)}, 0.5), false,
         30000 + 3000 + 96000},
    };
    // Taken by value because the table is const and the device is appended to this copy's track.
    for (LengthCase c : cases) {
        model::Device device;
        device.enabled = c.deviceEnabled;
        c.track.devices.push_back(device);
        EXPECT_EQ(instrument_track_frames(c.track, tempo, 48000.0), c.frames) << c.name;
    }
}

TEST(TrackFrames, AudioLengths) {
    const model::TempoMap tempo;
    model::Track track;
    track.kind = model::TrackKind::Audio;
    model::Clip clip;
    clip.startBeats = 2.0;
    clip.lengthBeats = 2.0;
    track.clips.push_back(clip);
    model::Device device;
    track.devices.push_back(device);
    EXPECT_EQ(audio_track_frames(track, tempo, 48000.0), 0); // empty source, even with effects
    track.clips[0].audioSource = "loop.wav";
    // The clip ends at beat 4, frame 96000; the enabled device adds the rest.
    EXPECT_EQ(audio_track_frames(track, tempo, 48000.0), 96000 + 192000);
    track.devices[0].enabled = false;
    EXPECT_EQ(audio_track_frames(track, tempo, 48000.0), 96000);
}

TEST(FaderPoints, FirstLaneOfKindWithPoints) {
    const model::TempoMap tempo;
    model::Track track;
    model::AutomationLane pan;
    pan.kind = model::AutomationTargetKind::TrackPan;
    pan.points = {{0.0, -1.0, {}}};
    model::AutomationLane emptyVolume;
    emptyVolume.kind = model::AutomationTargetKind::TrackVolume;
    model::AutomationLane volume = emptyVolume;
    volume.points = {{1.0, 0.5, {}}, {2.0, 1.0, {}}, {2.0, 0.25, {}}};
    model::AutomationLane secondVolume = volume;
    secondVolume.points = {{0.0, 0.1, {}}};
    // The pan lane is passed over for its kind and the empty lane for its lack of points; the
    // third lane wins, so the fourth must not show.
    track.automation = {pan, emptyVolume, volume, secondVolume};

    const auto points =
        fader_points(track, model::AutomationTargetKind::TrackVolume, tempo, 48000.0);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ((*points)[0].frame, 24000);
    EXPECT_EQ((*points)[0].rampFrames, 0u);
    EXPECT_EQ((*points)[1].frame, 48000);
    // A ramp spans the gap from the previous point, 48000 - 24000. The first point, and the second
    // one at beat 2, have no gap and jump.
    EXPECT_EQ((*points)[1].rampFrames, 24000u);
    EXPECT_EQ((*points)[2].rampFrames, 0u);
    EXPECT_EQ((*points)[2].value, 0.25f);
    EXPECT_FALSE(
        fader_points(model::Track{}, model::AutomationTargetKind::TrackPan, tempo, 48000.0));
}

} // namespace
} // namespace vireon::services
