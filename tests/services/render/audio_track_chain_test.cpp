/*
 * Checks what an audio track plays once it is turned into a chain. A track is built in memory, its
 * sounds are written to a temporary folder, and build_audio_track_chain makes a graph with its
 * events, warnings and sidechain taps, which is then rendered offline and compared sample by
 * sample. Early tests cover one rule each, such as offsets, warp, resampling, effects or files
 * that cannot be used. The last one compares clips of many kinds with a mix worked out here, to
 * the bit. Expected frames rest on the default tempo: 120 BPM at 48 kHz makes a beat 24000 frames.
 */
#include "services/render/audio_track_chain.h"

#include "render_fixture.h"

#include "engine/wav_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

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
    // A local chain keeps the graph alive during the render. Callers that want its warnings or
    // events pass `kept`.
    TrackChain chain;
    std::string error;
    EXPECT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, &error))
        << error;
    // The expectation above does not stop the test, so a failed build returns no samples here
    // instead of following a null graph.
    if (!chain.graph) return {};
    engine::OfflineRenderJob job;
    job.frames = frames;
    job.blockFrames = 256;
    // Automation is heard only if its events are handed to the job. This is a copy, so the chain
    // still has them for the caller.
    job.events = chain.events;
    std::vector<float> out = engine::render_graph_offline(*chain.graph, job);
    // Moved out after the render, which still needs the graph in the local chain.
    if (kept) *kept = std::move(chain);
    return out;
}

TEST(AudioTrackChain, PlacesAMonoFileOnBothChannelsAndLeavesTheRestSilent) {
    SamplesFolder folder;
    // Half a second of sound in a clip of one second, so the second half of the render must be
    // silent.
    folder.write_dc("half.wav", 24000, 0.5f);
    model::Track track = audio_track("Vox", "half.wav", 0.0, 2.0); // 48000 frames at 120 BPM
    const std::vector<float> out = render_chain(track, folder, 48000);
    ASSERT_EQ(out.size(), 96000u);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(out[c], 0.5f);
        // The output is interleaved, so channel c of frame f is at 2 * f + c. Frame 23999 is the
        // last one the file reaches.
        EXPECT_FLOAT_EQ(out[2 * 23999 + c], 0.5f);
        EXPECT_EQ(peak_of(out, 2, c, 24000, 48000), 0.0f);
    }
}

TEST(AudioTrackChain, WarpStretchesTheFileUpToFourTimes) {
    struct Case {
        std::int64_t fileFrames;
        // 24000 frames stretched by 2 end at 48000. The 4800-frame file would need a ratio of 10,
        // but is held at 4 and ends at 4 * 4800 = 19200.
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
        // Looks at the last 2400 frames before the end, which hold 11 cycles of the 220 Hz sine,
        // so the peak cannot fall between samples of a quiet spot.
        EXPECT_GT(peak_of(out, 2, 0, c.soundingFrames - 2400, c.soundingFrames), 0.2f);
        // Silence after the sound is exact, not merely low. In the first case the range is empty,
        // as the sound fills the whole clip.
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
    // File and clip both last one second. At -0.5 the clip ends when the file is half played, and
    // at 0.5 the file runs out after 24000 frames.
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
        // Ten frames on each side of the change at 24000 are left out, so the test does not depend
        // on the exact edge.
        EXPECT_NEAR(peak_of(out, 2, 0, 0, 23990), c.firstHalf, 1e-6);
        EXPECT_NEAR(peak_of(out, 2, 0, 24010, 48000), c.secondHalf, 1e-6);
    }
}

TEST(AudioTrackChain, WarpWithANegativeOffsetStretchesLeadingSilence) {
    SamplesFolder folder;
    folder.write_dc("one.wav", 48000, 0.25f);
    model::Track track = audio_track("A", "one.wav", 0.0, 6.0); // 3 s
    track.clips[0].warp = true;
    // The 72000 frames of the region fill a clip of 144000, a ratio of 2, so the silence grows
    // with the file and the sound starts near frame 48000.
    track.clips[0].audioOffsetSeconds = -0.5; // 1.5 s region: 0.5 s silence, 1 s file
    const std::vector<float> out = render_chain(track, folder, 144000);
    // The two windows keep clear of frame 48000, and the limits are loose, because stretching does
    // not leave a sharp edge or an exactly flat level.
    EXPECT_LT(peak_of(out, 2, 0, 0, 40000), 0.01f);
    EXPECT_NEAR(peak_of(out, 2, 0, 60000, 140000), 0.25f, 0.02f);
}

TEST(AudioTrackChain, OverlappingClipsAddAndStereoFilesKeepTheirSides) {
    SamplesFolder folder;
    folder.write("lr.wav", {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f}, 2);
    model::Track track = audio_track("A", "lr.wav", 0.0, 1.0);
    // The same file at the same place twice: each side doubles, 0.1 to 0.2 and 0.2 to 0.4, and
    // left and right stay apart.
    track.clips.push_back(audio_clip("lr.wav", 0.0, 1.0));
    const std::vector<float> out = render_chain(track, folder, 4);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    // Frame 3 on the left, the first one after the three frames of the file.
    EXPECT_FLOAT_EQ(out[6], 0.0f);
}

TEST(AudioTrackChain, ResamplesToTheRenderRate) {
    SamplesFolder folder;
    folder.write_dc("slow.wav", 24000, 0.5f, 1, 24000); // 1 s at 24 kHz
    const std::vector<float> out =
        render_chain(audio_track("A", "slow.wav", 0.0, 4.0), folder, 96000);
    // At 24 kHz the file has 24000 frames. Played without resampling it would end at frame 24000,
    // so sound just before 48000 shows the rate was converted.
    EXPECT_NEAR(peak_of(out, 2, 0, 47000, 47900), 0.5f, 1e-6);
    EXPECT_EQ(peak_of(out, 2, 0, 48100, 96000), 0.0f);
}

TEST(AudioTrackChain, UnusableFilesAreReportedOnceAndSkipped) {
    SamplesFolder folder;
    model::Track track = audio_track("Drums", "gone.wav", 0.0, 1.0);
    track.clips.push_back(audio_clip("gone.wav", 1.0, 1.0));
    track.clips.push_back(audio_clip("../up.wav", 2.0, 1.0));
    // Loading the sounds up front and reading them during playback must give the same warnings
    // while the chain is built.
    for (const ClipSounds reading : {ClipSounds::Loaded, ClipSounds::ReadAsPlayed}) {
        TrackChain chain;
        std::string error;
        ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                            chain, &error, reading));
        // Three clips but two warnings, because gone.wav is used twice and reported once. The
        // build still succeeds.
        ASSERT_EQ(chain.warnings.size(), 2u);
        // Only the start of the message is compared, since the reason in brackets comes from the
        // attempt to open the file.
        EXPECT_EQ(
            chain.warnings[0].rfind("track \"Drums\": the audio file \"gone.wav\" could not be "
                                    "used (",
                                    0),
            0u);
        EXPECT_EQ(chain.warnings[1],
                  "track \"Drums\": \"../up.wav\" is not a plain file name; skipped");

        TrackChain noFolder;
        // An empty folder path is a case of its own: the build succeeds and the warning names the
        // missing folder as the reason.
        ASSERT_TRUE(build_audio_track_chain(audio_track("Drums", "x.wav"), model::TempoMap(), kRate,
                                            256, 2, {}, noFolder, &error, reading));
        EXPECT_EQ(noFolder.warnings,
                  std::vector<std::string>{"track \"Drums\": the audio file \"x.wav\" could not be "
                                           "used (no audio folder); skipped"});
    }
}

TEST(AudioTrackChain, EffectsRunInOrderWithTheirKnobsAndAutomation) {
    SamplesFolder folder;
    folder.write_dc("dc.wav", 96000, 0.5f);
    model::Track track = audio_track("Bass", "dc.wav", 0.0, 4.0);
    model::Device off = device("vireon.utility", {{"level", -24.0}});
    // A disabled effect must not touch the sound; its -24 dB would show at once in the levels
    // below.
    off.enabled = false;
    // -6.0206 dB is a factor of 0.5, so 0.5 becomes 0.25. "colour" is not a knob of this effect
    // and should give a warning without stopping the build.
    model::Device half = device("vireon.utility", {{"level", -6.0206}, {"colour", 1.0}});
    track.devices = {off, half};
    model::AutomationLane lane;
    lane.kind = model::AutomationTargetKind::Device;
    lane.deviceId = half.id;
    lane.key = "phase";
    lane.points = {{2.0, 1.0, {}}}; // from frame 48000 the signal is inverted
    // An audio track has no instrument to play, so this lane can only end in a warning.
    model::AutomationLane instrumentLane;
    instrumentLane.kind = model::AutomationTargetKind::Instrument;
    instrumentLane.key = "cutoff_hz";
    instrumentLane.points = {{0.0, 100.0, {}}};
    track.automation = {lane, instrumentLane};

    TrackChain chain;
    const std::vector<float> out = render_chain(track, folder, 96000, &chain);
    // One sample from each side of the phase change at frame 48000: the same level, then with its
    // sign turned.
    EXPECT_NEAR(out[2 * 1000], 0.25f, 1e-4);
    EXPECT_NEAR(out[2 * 60000], -0.25f, 1e-4);
    // The knob warning comes before the automation warning, in the order the chain reports them.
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
    // The source is a fresh id that belongs to no track here. The builder is given just this one
    // track, and still has to report the tap.
    model::set_sidechain_source(comp, model::to_string(model::generate_uuid()));
    comp.enabled = false;
    track.devices = {comp};
    TrackChain chain;
    ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, nullptr));
    EXPECT_EQ(chain.graph->steps.size(), 1u); // the clips' source alone
    EXPECT_TRUE(chain.sidechains.empty());

    track.devices[0].enabled = true;
    // The same chain is passed in again, and afterwards holds the taps of the new build.
    ASSERT_TRUE(build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, folder.path(),
                                        chain, nullptr));
    ASSERT_EQ(chain.sidechains.size(), 1u);
    EXPECT_EQ(chain.sidechains[0].deviceId, comp.id);
    // A tap gives the effect's id and a node in the graph, which must not be null.
    EXPECT_NE(chain.sidechains[0].node, nullptr);
}

// A missing sound or knob is skipped with a warning, but an effect of unknown type fails the whole
// build with an error naming the track.
TEST(AudioTrackChain, UnknownEffectFails) {
    model::Track track = audio_track("Gtr", "a.wav");
    track.devices = {device("vireon.fuzzbox")};
    TrackChain chain;
    std::string error;
    EXPECT_FALSE(
        build_audio_track_chain(track, model::TempoMap(), kRate, 256, 2, {}, chain, &error));
    EXPECT_EQ(error, "track \"Gtr\": unknown effect \"vireon.fuzzbox\"");
}

// The sounds of the layout test: stereo and mono at the render rate, a short
// stereo one and a mono one at 44.1 kHz, all ramps and wiggles so that a frame
// read from the wrong place shows.
void write_layout_sounds(const SamplesFolder& folder) {
    std::vector<float> stereo(2 * 30000);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = 0.3f * static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 9973)));
    folder.write("stereo.wav", stereo, 2);
    std::vector<float> mono(20000);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.7f * static_cast<float>(std::cos(0.013 * static_cast<double>(i)));
    folder.write("mono.wav", mono, 1);
    std::vector<float> blip(2 * 500);
    for (std::size_t i = 0; i < blip.size(); ++i)
        blip[i] = (i % 2 ? -0.001f : 0.002f) * static_cast<float>(i % 97);
    folder.write("blip.wav", blip, 2);
    // A quarter of a second at 44.1 kHz, about 12000 frames once it is at the render rate.
    std::vector<float> slow(11025);
    for (std::size_t i = 0; i < slow.size(); ++i)
        slow[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    folder.write("slow.wav", slow, 1, 44100);
}

// A sound as the chain gets it: read, then at the render rate.
engine::AudioData sound_at_render_rate(const SamplesFolder& folder, const std::string& name) {
    engine::AudioData data;
    std::string error;
    EXPECT_TRUE(engine::load_wav_file(folder.path() / name, data, &error)) << error;
    return engine::resample(data, kRate);
}

// Every frame of an audio track is the sum of the clips that reach it, added in
// clip order into one stereo layout of the whole track: that layout, worked out
// here from the sounds, is what the chain plays, to the bit, whatever its block
// size and output channels. Clips overlap, start before their sounds, outlast
// them, start off a whole frame, before the song, past their sound's end; warped
// clips play their stretched region, one loop warped twice the same way and
// again with another length and offset, others squeezed, stretched past twice,
// at one to one, from a 44.1 kHz file, three at once. A render may also begin
// later in the song, where warped clips are already playing.
TEST(AudioTrackChain, ClipsPlayTheLayoutOfTheWholeTrack) {
    SamplesFolder folder;
    write_layout_sounds(folder);
    struct Placed {
        const char* source;
        double startBeats, lengthBeats, offsetSeconds;
        bool warp;
    };
    // Warped clips need an offset inside their sound, or the region built below would have no
    // frames. No clip ends after beat 7.
    const Placed clips[] = {
        {"stereo.wav", 0.0, 1.5, 0.0, false},  {"mono.wav", 0.25, 1.0, -0.1, false},
        {"stereo.wav", 0.5, 0.3, 0.2, false},  {"mono.wav", 1.0, 2.0, 0.05, false},
        {"stereo.wav", 2.2, 0.7, -0.3, false}, {"mono.wav", 2.5, 0.1, 0.3, false},
        {"blip.wav", 1.7, 0.5, 0.0, false},    {"slow.wav", 3.0, 0.5, 0.01, false},
        {"mono.wav", -0.5, 1.0, 0.0, false},   {"stereo.wav", 3.2, 0.4, 1.0, false},
        {"stereo.wav", 3.5, 0.625, 0.1, true}, {"mono.wav", 4.0, 0.5, 0.0, true},
        {"mono.wav", 4.3, 0.5, 0.0, true},     {"blip.wav", 4.1, 0.2, -0.001, true},
        {"mono.wav", 4.6, 0.4, 0.0, true},     {"mono.wav", 4.8, 0.5, 0.02, true},
        {"slow.wav", 5.0, 1.0, 0.0, true},     {"stereo.wav", 1.2, 0.2, 0.5, true},
        {"mono.wav", -0.2, 1.0, 0.0, true},    {"mono.wav", 5.5, 0.5, 1.0 / 6.0, true},
        {"stereo.wav", 6.0, 0.75, 0.5, true},  {"mono.wav", 6.2, 0.5, 0.0, true},
        {"stereo.wav", 6.3, 0.7, -0.2, true},
    };
    // Beat 7 is frame 168000, so each clip that plays fits in the layout and the sums below stay
    // within it.
    constexpr std::int64_t kFrames = 170000;
    const model::TempoMap tempo;
    const auto frame_at = [&](double beats) {
        return tempo.ticksToSamples(beats_to_ticks(beats), kRate);
    };

    model::Track track = testing::track("Layers", model::TrackKind::Audio);
    std::vector<float> layout(2 * kFrames, 0.0f);
    for (const Placed& p : clips) {
        model::Clip clip = audio_clip(p.source, p.startBeats, p.lengthBeats);
        clip.audioOffsetSeconds = p.offsetSeconds;
        clip.warp = p.warp;
        track.clips.push_back(clip);

        const std::int64_t start = frame_at(p.startBeats);
        // The clip is already on the track here, so the chain is given it too and has to leave it
        // silent by itself.
        if (start < 0) continue; // before the song: not played
        // The length is the distance between two positions on the frame grid, so a clip ends
        // exactly where its end beat falls.
        const std::int64_t length = frame_at(p.startBeats + p.lengthBeats) - start;
        std::int64_t offset = std::llround(kRate * p.offsetSeconds);
        engine::AudioData sound = sound_at_render_rate(folder, p.source);
        if (p.warp) {
            // The sound from the offset on (silence before its first frame),
            // stretched to the clip's length.
            engine::AudioData region = sound;
            // blip.wav at -0.001 s has an offset of -48: 48 silent frames go first, and its 500
            // frames make a region of 548. With a positive offset nothing is added and the copy
            // starts that far into the sound.
            const std::int64_t skip = std::max<std::int64_t>(0, -offset);
            region.frames = sound.frames - offset;
            region.samples.assign(static_cast<std::size_t>(skip * sound.channels), 0.0f);
            region.samples.insert(region.samples.end(),
                                  sound.samples.begin() + (offset + skip) * sound.channels,
                                  sound.samples.end());
            // mono.wav at beat 5.5 skips 8000 of its 20000 frames, which leaves 12000 for a clip
            // of 12000, a ratio of exactly 1.
            sound = engine::time_stretch(region, static_cast<double>(length) /
                                                     static_cast<double>(region.frames));
            // The region already starts at the offset, and applying it again would skip sound
            // twice.
            offset = 0;
        }
        for (std::int64_t i = 0; i < length; ++i) {
            const std::int64_t from = offset + i;
            // Frames before the sound or after its end add nothing, which covers clips that
            // outlast their sounds.
            if (from < 0 || from >= sound.frames) continue;
            const float* in = sound.samples.data() + from * sound.channels;
            // Float sums depend on their order, so the clips must be added in the order the track
            // lists them for the result to match to the bit.
            layout[2 * (start + i)] += in[0];
            // The last channel: the right side of a stereo sound, or the single channel of a mono
            // one again.
            layout[2 * (start + i) + 1] += in[sound.channels - 1];
        }
    }
    // Guards against a layout that is silent here, which a silent chain would match just as well.
    ASSERT_GT(peak_of(layout, 2, 1, 100000, 110000), 0.1f) << "the warped clips sound";

    struct Shape {
        int block;
        int channels;
        // 151111 is a little before beat 6.3, inside the warped clips that start at beats 6.0 and
        // 6.2, so the render has to join both partway through.
        std::int64_t start = 0;
    };
    for (const ClipSounds reading : {ClipSounds::Loaded, ClipSounds::ReadAsPlayed})
        for (const Shape shape : {Shape{256, 2}, Shape{1, 2}, Shape{7, 2}, Shape{1000, 2},
                                  Shape{97, 1}, Shape{64, 3}, Shape{512, 2, 151111}}) {
            SCOPED_TRACE(::testing::Message()
                         << shape.block << " frames, " << shape.channels << " channels from "
                         << shape.start << ", "
                         << (reading == ClipSounds::Loaded ? "loaded" : "read as played"));
            TrackChain chain;
            std::string error;
            ASSERT_TRUE(build_audio_track_chain(track, tempo, kRate, shape.block, shape.channels,
                                                folder.path(), chain, &error, reading))
                << error;
            engine::OfflineRenderJob job;
            // Shortened by the start, so each render ends at the same frame of the song.
            job.frames = kFrames - shape.start;
            job.startFrame = shape.start;
            job.blockFrames = shape.block;
            const std::vector<float> out = engine::render_graph_offline(*chain.graph, job);
            std::vector<float> expected;
            for (std::int64_t f = shape.start; f < kFrames; ++f)
                for (int c = 0; c < shape.channels; ++c)
                    expected.push_back(layout[2 * f + std::min(c, 1)]);
            ASSERT_EQ(out.size(), expected.size());
            // Stricter than comparing floats: a zero with the other sign would fail too.
            EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
        }
}

} // namespace
} // namespace vireon::services
