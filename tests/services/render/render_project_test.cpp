#include "services/render/render_project.h"

#include "render_fixture.h"

#include "services/render/render_whole_song.h"
#include "services/render/track_instrument.h"

#include "engine/dsp/true_peak.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vireon::services {
namespace {

using testing::audio_track;
using testing::device;
using testing::peak_of;
using testing::project_of;
using testing::SamplesFolder;
using testing::send_to;
using testing::track;

constexpr std::int64_t kSecond = 48000;

// A project of DC audio tracks: every audio track plays "dc.wav" (0.5, 2 s).
class RenderProject : public ::testing::Test {
protected:
    RenderProject() {
        folder.write_dc("dc.wav", 2 * kSecond, 0.5f);
        settings.samplesDir = folder.path();
        settings.masterLimiter = false;
    }

    RenderResult render(const model::Project& project, bool expectSuccess = true) {
        RenderResult result;
        error.clear();
        const bool ok = render_project(project, settings, result, &error, &peaks, &outputPeak);
        EXPECT_EQ(ok, expectSuccess) << error;
        return result;
    }
    // Left and right level one second in.
    static std::pair<float, float> level(const RenderResult& r) {
        if (r.frames <= kSecond) return {0.0f, 0.0f};
        const auto at = static_cast<std::size_t>(kSecond * r.channels);
        return {r.samples[at], r.channels > 1 ? r.samples[at + 1] : r.samples[at]};
    }

    SamplesFolder folder;
    RenderSettings settings;
    std::string error;
    std::vector<float> peaks;
    double outputPeak = -1.0;
};

TEST_F(RenderProject, ProjectsWithNothingToPlayRenderEmpty) {
    model::Track noInstrument = track("Keys", model::TrackKind::Midi);
    model::Track noAudio = audio_track("Vox", "");
    model::Track group = track("Bus", model::TrackKind::Group);
    for (const auto& project : {project_of({}), project_of({noInstrument, noAudio, group})}) {
        const RenderResult r = render(project);
        EXPECT_EQ(r.frames, 0);
        EXPECT_TRUE(r.samples.empty());
        EXPECT_EQ(peaks.size(), project.tracks.size());
        EXPECT_EQ(outputPeak, 0.0);
    }
}

TEST_F(RenderProject, FaderPanAndMasterVolume) {
    struct Case {
        double volume, pan, master;
        float left, right;
    };
    const Case cases[] = {
        {1.0, 0.0, 1.0, 0.5f, 0.5f},  {0.5, 0.0, 1.0, 0.25f, 0.25f}, {1.0, 1.0, 1.0, 0.0f, 0.5f},
        {1.0, -1.0, 1.0, 0.5f, 0.0f}, {1.0, 0.5, 1.0, 0.25f, 0.5f},  {1.0, 0.0, 0.5, 0.25f, 0.25f},
        {0.0, 0.0, 1.0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.volume << " " << c.pan << " " << c.master);
        model::Track t = audio_track("A", "dc.wav");
        t.volume = c.volume;
        t.pan = c.pan;
        model::Project project = project_of({t});
        project.masterVolume = c.master;
        const RenderResult r = render(project);
        EXPECT_EQ(r.frames, 4 * kSecond / 2); // 4 beats at 120 BPM, no tail without effects
        const auto [left, right] = level(r);
        EXPECT_FLOAT_EQ(left, c.left);
        EXPECT_FLOAT_EQ(right, c.right);
        EXPECT_FLOAT_EQ(peaks[0], std::max(c.left, c.right) * (c.master == 1.0 ? 1.0f : 2.0f));
    }
}

TEST_F(RenderProject, InstrumentTracksPlayTheirNotesWithTheirTail) {
    model::Track keys = track("Keys", model::TrackKind::Midi);
    keys.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.lengthBeats = 2.0;
    model::Note note;
    note.startBeats = 0.0;
    note.lengthBeats = 1.0; // half a second at 120 BPM
    clip.notes = {note};
    keys.clips = {clip};
    const RenderResult r = render(project_of({keys}));
    EXPECT_EQ(r.frames, kSecond / 2 + 2 * kSecond); // the note, then the 2 s tail
    EXPECT_GT(peak_of(r.samples, 2, 0, 0, kSecond / 2), 0.01f);
    EXPECT_LT(peak_of(r.samples, 2, 0, 2 * kSecond, r.frames), 1e-4f); // released
    EXPECT_TRUE(r.warnings.empty());
}

// "Only note" answers one key: the pitch, gate and velocity keyboards of an
// instrument move together, stored or automated, on a plain instrument and on
// every layer of an Instrument Rack. Only the pitch keyboard used to move, so
// every key still sounded (at the pitch of note 60, where that keyboard rests).
TEST_F(RenderProject, OnlyNoteSilencesEveryOtherKey) {
    struct Case {
        const char* instrument;
        bool automated;
    };
    for (const Case& c : {Case{"Square Bass", false}, Case{"Square Bass", true},
                          Case{"Instrument Rack", false}, Case{"Instrument Rack", true}}) {
        SCOPED_TRACE(std::string(c.instrument) + (c.automated ? ", automated" : ", stored"));
        const auto render_key = [&](int pitch, double onlyNote) {
            model::Track keys = track("Keys", model::TrackKind::Midi);
            keys.instrumentPatch = c.instrument;
            nlohmann::json config = default_instrument_config(c.instrument);
            if (!c.automated) config["params"]["note"] = onlyNote;
            keys.instrumentConfig = model::JsonValue(config);
            if (c.automated) {
                model::AutomationLane lane;
                lane.kind = model::AutomationTargetKind::Instrument;
                lane.key = "note";
                lane.points.push_back({0.0, onlyNote, {}});
                keys.automation.push_back(lane);
            }
            model::Clip clip;
            clip.lengthBeats = 2.0;
            model::Note note;
            note.pitch = pitch;
            note.startBeats = 0.5;
            note.lengthBeats = 1.0;
            clip.notes = {note};
            keys.clips = {clip};
            const RenderResult r = render(project_of({keys}));
            return peak_of(r.samples, 2, 0, 0, r.frames);
        };
        const float open = render_key(60, -1.0);
        ASSERT_GT(open, 0.01f);
        EXPECT_GT(render_key(64, 64.0), 0.01f); // its own key sounds
        EXPECT_LT(render_key(60, 64.0), 1e-5f); // every other key is silent
        EXPECT_LT(render_key(48, 64.0), 1e-5f);
    }
}

TEST_F(RenderProject, MonoRendersWithoutPan) {
    settings.channels = 1;
    model::Track t = audio_track("A", "dc.wav");
    t.pan = 1.0;
    t.volume = 0.5;
    const RenderResult r = render(project_of({t}));
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(r.frames));
    EXPECT_FLOAT_EQ(level(r).first, 0.25f);
}

TEST_F(RenderProject, MuteAndSolo) {
    struct Case {
        bool aMuted, aSolo, bMuted, bSolo;
        float level; // A adds 0.5 × 1, B adds 0.5 × 0.25
    };
    const Case cases[] = {
        {false, false, false, false, 0.625f}, {true, false, false, false, 0.125f},
        {false, false, false, true, 0.125f},  {true, true, false, false, 0.5f},
        {true, false, true, false, 0.0f},
    };
    for (const Case& c : cases) {
        model::Track a = audio_track("A", "dc.wav");
        model::Track b = audio_track("B", "dc.wav");
        b.volume = 0.25;
        a.muted = c.aMuted;
        a.solo = c.aSolo;
        b.muted = c.bMuted;
        b.solo = c.bSolo;
        const RenderResult r = render(project_of({a, b}));
        EXPECT_FLOAT_EQ(level(r).first, c.level) << c.aMuted << c.aSolo << c.bMuted << c.bSolo;
    }
}

TEST_F(RenderProject, GroupsNestAndTheirFadersApply) {
    model::Track outer = track("Outer", model::TrackKind::Group);
    outer.volume = 0.5;
    model::Track inner = track("Inner", model::TrackKind::Group);
    inner.groupId = outer.id;
    inner.pan = 1.0;
    inner.devices = {device("vireon.utility", {{"phase", 1.0}})};
    model::Track member = audio_track("Member", "dc.wav");
    member.groupId = inner.id;
    model::Track direct = audio_track("Direct", "dc.wav");
    direct.groupId = outer.id;
    direct.volume = 0.5;

    // The inner group's output joins the outer sum: (-0.5 + 0.25) × 0.5 on the right,
    // 0.25 × 0.5 on the left (the inner group is panned hard right).
    const RenderResult r = render(project_of({outer, member, inner, direct}));
    EXPECT_FLOAT_EQ(level(r).first, 0.125f);
    EXPECT_FLOAT_EQ(level(r).second, -0.125f);
    EXPECT_FLOAT_EQ(peaks[2], 0.5f);

    outer.muted = true; // a muted group silences its members
    EXPECT_EQ(level(render(project_of({outer, member, inner, direct}))).first, 0.0f);
}

TEST_F(RenderProject, SoloOfAGroupOrItsMembersDoesNotStopTheBus) {
    model::Track group = track("Group", model::TrackKind::Group);
    group.solo = true;
    model::Track member = audio_track("Member", "dc.wav");
    member.groupId = group.id;
    member.solo = true;
    model::Track other = audio_track("Other", "dc.wav");
    const RenderResult r = render(project_of({group, member, other}));
    EXPECT_FLOAT_EQ(level(r).first, 0.5f);
}

// Tracks whose group is gone, or is not a group, or groups that feed each other
// in a circle, still reach the master.
TEST_F(RenderProject, BrokenGroupRoutesPlayToTheMaster) {
    model::Track orphan = audio_track("Orphan", "dc.wav");
    orphan.groupId = model::generate_uuid(); // the group was deleted
    model::Track notAGroup = audio_track("Not a group", "dc.wav");
    model::Track underAudio = audio_track("Under audio", "dc.wav");
    underAudio.groupId = notAGroup.id;
    underAudio.volume = 0.5;
    const RenderResult r = render(project_of({orphan, notAGroup, underAudio}));
    EXPECT_FLOAT_EQ(level(r).first, 1.25f);

    model::Track self = track("Self", model::TrackKind::Group);
    self.groupId = self.id;
    model::Track a = track("A", model::TrackKind::Group);
    model::Track b = track("B", model::TrackKind::Group);
    a.groupId = b.id;
    b.groupId = a.id;
    b.volume = 0.5;
    model::Track inSelf = audio_track("In self", "dc.wav");
    inSelf.groupId = self.id;
    model::Track inA = audio_track("In A", "dc.wav");
    inA.groupId = a.id;
    // The circle is cut at B (its link closes it): A plays into B, B to the master.
    const RenderResult circle = render(project_of({a, b, self, inSelf, inA}));
    EXPECT_FLOAT_EQ(level(circle).first, 0.5f + 0.25f);
}

TEST_F(RenderProject, SendsFeedReturnsBeforeOrAfterTheFader) {
    model::Track ret = track("Return", model::TrackKind::Return);
    model::Track later = track("Later", model::TrackKind::Return);
    later.volume = 0.5;
    model::Track quiet = audio_track("Quiet", "dc.wav");
    quiet.volume = 0.0;
    quiet.sends = {send_to(ret, 0.5, true)}; // heard through the return only
    model::Track loud = audio_track("Loud", "dc.wav");
    loud.volume = 0.5;
    loud.sends = {send_to(ret, 1.0, false, 1.0)}; // post-fader, panned right
    ret.sends = {send_to(later, 1.0, false)};     // a return feeds a later return
    later.sends = {send_to(ret, 1.0, false)};     // but not an earlier one

    const RenderResult r = render(project_of({quiet, loud, ret, later}));
    // Return: left 0.25, right 0.25 + 0.25; Later: half of that; Loud: 0.25 each side.
    EXPECT_FLOAT_EQ(level(r).first, 0.25f + 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(level(r).second, 0.25f + 0.5f + 0.25f);
    EXPECT_EQ(peaks[0], 0.0f);

    quiet.muted = true; // a track that is not audible sends nothing
    loud.muted = true;
    EXPECT_EQ(level(render(project_of({quiet, loud, ret, later}))).first, 0.0f);

    // Heard through its fader and a pre-fader send at once: the send takes the
    // level before the fader.
    model::Track both = audio_track("Both", "dc.wav");
    both.volume = 0.5;
    both.sends = {send_to(ret, 1.0, true)};
    const RenderResult twice = render(project_of({both, ret}));
    EXPECT_FLOAT_EQ(level(twice).first, 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(level(twice).second, 0.25f + 0.5f);
}

TEST_F(RenderProject, MasterChainRunsAfterTheMasterVolume) {
    model::Project project = project_of({audio_track("A", "dc.wav")});
    project.masterVolume = 0.5;
    project.masterDevices = {device("vireon.utility", {{"phase", 1.0}})};
    const RenderResult r = render(project);
    EXPECT_FLOAT_EQ(level(r).first, -0.25f);
    EXPECT_EQ(r.frames, 2 * kSecond); // the master chain adds no tail
}

TEST_F(RenderProject, TheLimiterHoldsTheCeiling) {
    settings.masterLimiter = true;
    model::Track t = audio_track("Hot", "dc.wav");
    t.volume = 4.0;
    const RenderResult r = render(project_of({t}));
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    EXPECT_LE(peak_of(r.samples, 2, 0, 0, r.frames), ceiling * (1.0f + 1e-6f));
    EXPECT_LE(engine::dsp::true_peak(r.samples, 2), ceiling * (1.0f + 1e-6f));
    // The step from silence overshoots between samples; the held level stays
    // a hair under the ceiling (the limiter aims 0.05 dB under it).
    EXPECT_LE(level(r).first, ceiling);
    EXPECT_GT(level(r).first, ceiling * std::pow(10.0f, -0.08f / 20.0f));
    EXPECT_LE(outputPeak, ceiling * (1.0 + 1e-6));
}

// After a loud passage the limiter lets go over its release time, and a longer
// release lets go more slowly.
TEST_F(RenderProject, TheLimiterReleasesOverItsReleaseTime) {
    folder.write("step.wav", [] {
        std::vector<float> s(2 * kSecond, 0.5f);
        std::fill(s.begin(), s.begin() + kSecond / 2, 4.0f);
        return s;
    }());
    settings.masterLimiter = true;
    const model::Project project = project_of({audio_track("Step", "step.wav")});
    std::vector<float> after;
    for (const float releaseMs : {50.0f, 400.0f}) {
        settings.limiterReleaseMs = releaseMs;
        const RenderResult r = render(project);
        after.push_back(r.samples[2 * (kSecond / 2 + kSecond / 100)]);    // 10 ms after the drop
        EXPECT_NEAR(r.samples[2 * (kSecond + kSecond / 2)], 0.5f, 0.02f); // recovered
    }
    EXPECT_LT(after[0], 0.25f);
    EXPECT_LT(after[1], after[0]);
}

TEST_F(RenderProject, LengthAndTrim) {
    const model::Project project = project_of({audio_track("A", "dc.wav")});
    settings.lengthFrames = kSecond;
    RenderResult r = render(project);
    EXPECT_EQ(r.frames, kSecond);
    EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(2 * kSecond));

    settings.lengthFrames = 0;
    settings.trimStartFrames = 1000;
    r = render(project);
    EXPECT_EQ(r.frames, 2 * kSecond - 1000);
    EXPECT_FLOAT_EQ(r.samples[0], 0.5f);

    settings.trimStartFrames = 10 * kSecond;
    r = render(project);
    EXPECT_EQ(r.frames, 0);
    EXPECT_TRUE(r.samples.empty());
}

TEST_F(RenderProject, SongsLongerThanTheLimitFailBeforeAllocating) {
    model::Project project = project_of({audio_track("A", "dc.wav", 4.0 * 60.0 * 60.0 * 2.0)});
    render(project, false);
    EXPECT_EQ(error, "the song is longer than 2 hours, the longest render there is");
    settings.lengthFrames = static_cast<std::int64_t>(3 * 60 * 60 * kSecond);
    render(project_of({}), false);
    EXPECT_EQ(error, "the song is longer than 2 hours, the longest render there is");
}

TEST_F(RenderProject, AFailingTrackEndsTheRenderWithItsMessage) {
    model::Track good = audio_track("Good", "dc.wav");
    model::Track bad = audio_track("Bad", "dc.wav");
    bad.devices = {device("vireon.nope")};
    render(project_of({good, bad}), false);
    EXPECT_EQ(error, "track \"Bad\": unknown effect \"vireon.nope\"");
    EXPECT_EQ(peaks, std::vector<float>(2, 0.0f));
}

// A track whose instrument cannot be built (a custom instrument without its
// graph) is silent and named in the warnings; the others play.
TEST_F(RenderProject, AnInstrumentThatCannotBeBuiltSilencesOnlyItsTrack) {
    model::Track lost = track("Lead", model::TrackKind::Midi);
    lost.instrumentPatch = "Custom: Gone";
    model::Clip clip;
    clip.lengthBeats = 2.0;
    clip.notes = {model::Note{}};
    lost.clips = {clip};
    const RenderResult r = render(project_of({lost, audio_track("Good", "dc.wav")}));
    EXPECT_NEAR(level(r).first, 0.5f, 1e-3f);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0], 0.0f);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front(), "track \"Lead\": unknown instrument patch \"Custom: Gone\"");
}

// The key source is rendered first and its post-fader output keys the compressor
// for the whole song, in stereo and in mono.
TEST_F(RenderProject, SidechainKeysDuckTheirDevice) {
    for (const std::uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(channels);
        settings.channels = channels;
        model::Track ducked = audio_track("Ducked", "dc.wav");
        model::Track key = audio_track("Key", "dc.wav");
        model::Device comp = device("vireon.compressor",
                                    {{"threshold_db", -30.0}, {"ratio", 20.0}, {"attack_ms", 0.1}});
        model::set_sidechain_source(comp, model::to_string(key.id));
        ducked.devices = {comp};
        // Ducked's own output, 1.5 s in (past the middle of the song).
        const auto ducked_level = [&](const model::Project& project) {
            float level = -1.0f;
            RenderResult result;
            EXPECT_TRUE(render_project(
                project, settings, result, &error, nullptr, nullptr,
                [&](std::size_t index, const std::string&, const std::vector<float>& audio) {
                    if (index == 0) level = audio[3 * kSecond / 2 * channels];
                }));
            return level;
        };
        EXPECT_LT(ducked_level(project_of({ducked, key})), 0.05f);
        key.muted = true; // a muted key source is not rendered: an empty key
        EXPECT_NEAR(ducked_level(project_of({ducked, key})), 0.5f, 0.01f);
    }
}

TEST_F(RenderProject, StemsAndPeaksFollowTheTracks) {
    model::Track ret = track("Return", model::TrackKind::Return);
    model::Track a = audio_track("A", "dc.wav");
    a.sends = {send_to(ret, 0.5, false)};
    model::Track muted = audio_track("Muted", "dc.wav");
    muted.muted = true;
    std::vector<std::pair<std::size_t, std::string>> stems;
    RenderResult result;
    ASSERT_TRUE(render_project(
        project_of({a, muted, ret}), settings, result, &error, &peaks, &outputPeak,
        [&](std::size_t index, const std::string& name, const std::vector<float>& audio) {
            stems.emplace_back(index, name);
            EXPECT_EQ(audio.size(), result.samples.size());
        }));
    const std::vector<std::pair<std::size_t, std::string>> expected = {{0, "A"}, {2, "Return"}};
    EXPECT_EQ(stems, expected);
    EXPECT_EQ(peaks, (std::vector<float>{0.5f, 0.0f, 0.25f}));
    EXPECT_FLOAT_EQ(static_cast<float>(outputPeak), 0.75f);
}

TEST_F(RenderProject, WarningsComeInTheOrderTheyArise) {
    model::Track missing = audio_track("Missing", "gone.wav");
    model::Track present = audio_track("Present", "dc.wav");
    model::Device self = device("vireon.compressor");
    model::set_sidechain_source(self, model::to_string(present.id));
    present.devices = {self};
    model::Track group = track("Group", model::TrackKind::Group);
    group.devices = {device("vireon.unknown")};
    const RenderResult r = render(project_of({missing, present, group}));
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0].rfind("track \"Missing\": the audio file", 0), 0u);
    EXPECT_EQ(r.warnings[1].rfind("Present: a \"vireon.compressor\" is keyed by its OWN track", 0),
              0u);
    EXPECT_EQ(r.warnings[2], "bus \"Group\": unknown effect \"vireon.unknown\"; skipped");
}

} // namespace
} // namespace vireon::services

namespace vireon::services {
namespace {

// One Modular Lead note through the "Cathedral" reverb: its tail still rings
// where the song's length ends. The file keeps that length and fades out over
// its last 100 ms: its last 10 ms below -90 dBFS, and the fade adds no step
// (second difference within 2x the tail's own just before it).
TEST(SongEnd, ATailSoundingAtTheEndFadesOut) {
    model::Track lead = track("Lead", model::TrackKind::Midi);
    lead.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = 1.0;
    model::Note note;
    note.id = model::generate_uuid();
    note.pitch = 60;
    note.lengthBeats = 1.0;
    clip.notes.push_back(note);
    lead.clips.push_back(clip);
    lead.devices.push_back(device("vireon.reverb", {{"room_size", 0.95},
                                                    {"damping", 0.55},
                                                    {"width", 1.0},
                                                    {"mix", 0.38},
                                                    {"predelay_ms", 40.0}}));
    RenderSettings settings;
    RenderResult render;
    std::string error;
    ASSERT_TRUE(render_project(project_of({lead}), settings, render, &error)) << error;
    const std::int64_t frames = std::llround(settings.sampleRate * 6.5); // a beat and 6 s
    ASSERT_EQ(render.frames, frames);

    const auto fade = static_cast<std::size_t>(settings.sampleRate / 10);
    const auto last = static_cast<std::size_t>(settings.sampleRate / 100);
    const auto end = static_cast<std::size_t>(frames);
    double lastPeak = 0.0, tailCurve = 0.0, fadeCurve = 0.0;
    for (int c = 0; c < 2; ++c) {
        const auto at = [&](std::size_t f) {
            return static_cast<double>(render.samples[f * 2 + static_cast<std::size_t>(c)]);
        };
        const auto curve = [&](std::size_t f) {
            return std::fabs(at(f + 1) - 2.0 * at(f) + at(f - 1));
        };
        for (std::size_t f = end - last; f < end; ++f)
            lastPeak = std::max(lastPeak, std::fabs(at(f)));
        for (std::size_t f = end - 2 * fade; f < end - fade; ++f)
            tailCurve = std::max(tailCurve, curve(f));
        for (std::size_t f = end - fade; f + 1 < end; ++f)
            fadeCurve = std::max(fadeCurve, curve(f));
    }
    std::cout << "last 10 ms " << 20.0 * std::log10(std::max(lastPeak, 1e-12))
              << " dBFS; second difference in the fade " << fadeCurve / tailCurve
              << "x the tail's\n";
    EXPECT_GT(tailCurve, 0.0) << "the tail still sounds";
    EXPECT_LT(lastPeak, 3.16e-5);
    EXPECT_LE(fadeCurve, 2.0 * tailCurve);

    // The same song rendered whole ends the same way.
    RenderResult whole;
    ASSERT_TRUE(render_project_whole_song(project_of({lead}), settings, whole, &error)) << error;
    ASSERT_EQ(whole.samples.size(), render.samples.size());
    for (std::size_t i = render.samples.size() - fade * 2; i < render.samples.size(); ++i)
        ASSERT_EQ(whole.samples[i], render.samples[i]) << i;
}

} // namespace
} // namespace vireon::services
