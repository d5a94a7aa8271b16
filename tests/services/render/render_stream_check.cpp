// A streamed render hands the sink the same bytes as the whole-song render, in
// pieces of any number of blocks and on any number of threads, and stops when
// the sink fails. CI runs it under ThreadSanitizer.

#include "services/render/render_project.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/true_peak.h"
#include "render_fixture.h"
#include "routed_song.h"
#include "services/render/master_limiter.h"
#include "services/render/render_stop.h"
#include "services/render/render_stream.h"
#include "services/render/render_whole_song.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using testing::routed_song;
using testing::SamplesFolder;

// Joins the pieces it is handed into one buffer for the mix and one per stem, so that a streamed
// render can be compared with a whole one. It takes no lock, so calls into it must not overlap;
// ThreadSanitizer would report it if they did.
struct Collected final : RenderStreamSink {
    bool stems = false;
    // The default is a count that no render reaches, so a sink fails only when a test asks for it.
    std::size_t failAfter = SIZE_MAX;          // master pieces taken before failing
    std::atomic<bool>* stopAfterTwo = nullptr; // set once two pieces are taken
    std::vector<float> mix;
    std::size_t pieces = 0;
    std::map<std::size_t, std::vector<float>> stemAudio;
    std::map<std::size_t, std::string> stemNames;

    bool master(std::span<const float> interleaved) override {
        // Tested before the count goes up: with failAfter at 2, the third call is refused and
        // pieces stays at 2.
        if (pieces == failAfter) return false;
        ++pieces;
        // Raised from inside the second call, which still accepts its piece, so the request is in
        // place before a third piece can be handed over.
        if (stopAfterTwo != nullptr && pieces == 2) stopAfterTwo->store(true);
        mix.insert(mix.end(), interleaved.begin(), interleaved.end());
        return true;
    }
    bool wants_stems() const override { return stems; }
    bool stem(std::size_t index, const std::string& name,
              std::span<const float> interleaved) override {
        // The first piece of a stem creates its empty buffer here; later pieces are appended, so
        // they must arrive in time order within a stem.
        std::vector<float>& audio = stemAudio[index];
        audio.insert(audio.end(), interleaved.begin(), interleaved.end());
        stemNames[index] = name;
        return true;
    }
    std::string failure() const override { return "the disk is full"; }
};

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here. The size test
    // comes first so that memcmp stays inside both buffers.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

model::AutomationLane lane(model::AutomationTargetKind kind,
                           std::vector<std::pair<double, double>> points) {
    model::AutomationLane out;
    out.kind = kind;
    for (const auto& [beat, value] : points) {
        model::AutomationPoint point;
        point.beat = beat;
        point.value = value;
        out.points.push_back(point);
    }
    return out;
}

// The routed song with fader and pan automation on a track and on a return.
model::Project automated_song() {
    model::Project project = routed_song();
    // Index 2 is "Lead" and index 8 the return "Verb" in the order routed_song lists its tracks;
    // reordering that list would move the automation to other tracks.
    project.tracks[2].automation = {
        lane(model::AutomationTargetKind::TrackVolume, {{0.0, 0.2}, {1.3, 1.0}, {3.1, 0.4}}),
        lane(model::AutomationTargetKind::TrackPan, {{0.5, -1.0}, {2.7, 0.8}})};
    project.tracks[8].automation = {
        lane(model::AutomationTargetKind::TrackVolume, {{0.2, 1.0}, {2.0, 0.3}})};
    return project;
}

// One set of render settings. A piece holds blockFrames * chunkBlocks frames, for example 256 * 5
// = 1280.
struct Case {
    const char* name;
    std::uint32_t blockFrames;
    std::int64_t chunkBlocks;
    std::uint32_t threads;
    std::int64_t trim;
    bool limiter;
    bool hot; // the master driven hard into a low ceiling
};

TEST(RenderStream, PiecesJoinToTheWholeSongRender) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    // The pieces run from 512 frames to 12800000, more than the song holds. The nonzero trims are
    // not multiples of their block size, so the cut falls inside a block: 3000 is five blocks of
    // 512 and 440 frames more.
    const Case cases[] = {
        {"one block a piece", 512, 1, 1, 3000, true, false},
        {"several blocks, several threads", 256, 5, 4, 0, true, true},
        {"every core, no limiter", 512, 16, 0, 777, false, false},
        {"pieces longer than the song", 128, 100000, 3, 70000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once per case and used for both renders, because routed_song generates new ids at
        // each call.
        model::Project project = automated_song();
        RenderSettings settings;
        settings.samplesDir = folder.path();
        settings.blockFrames = c.blockFrames;
        settings.renderThreads = c.threads;
        settings.trimStartFrames = c.trim;
        settings.masterLimiter = c.limiter;
        // Drives the limiter hard, so that gain reduction carried wrongly across a piece border
        // would show up in the bytes.
        if (c.hot) {
            project.masterVolume = 6.0;
            settings.limiterThresholdDb = -9.0f;
            settings.limiterCeilingDb = -6.0f;
        }

        RenderResult whole;
        std::vector<float> wholePeaks;
        double wholeOutputPeak = 0.0;
        std::map<std::size_t, std::vector<float>> wholeStems;
        std::string error;
        ASSERT_TRUE(render_project_whole_song(
            project, settings, whole, &error, &wholePeaks, &wholeOutputPeak,
            [&](std::size_t index, const std::string&, const std::vector<float>& audio) {
                wholeStems[index] = audio;
            }))
            << error;
        // Two empty or silent renders would match trivially, so the reference must first prove to
        // have length and level.
        ASSERT_GT(whole.frames, 48000);
        ASSERT_GT(wholeOutputPeak, 0.01);

        Collected sink;
        sink.stems = true;
        RenderStreamInfo info;
        std::vector<std::string> warnings;
        std::vector<float> peaks;
        // A peak cannot be negative, so a render that leaves this unwritten fails the comparison
        // below.
        double outputPeak = -1.0;
        ASSERT_TRUE(render_project_in_chunks(project, settings, sink, &info, &warnings, &error,
                                             &peaks, &outputPeak, c.chunkBlocks))
            << error;
        EXPECT_EQ(info.frames, whole.frames);
        EXPECT_EQ(info.channels, whole.channels);
        EXPECT_EQ(info.sampleRate, whole.sampleRate);
        EXPECT_TRUE(same_bytes(sink.mix, whole.samples));
        EXPECT_EQ(warnings, whole.warnings);
        // Peaks are compared exactly, without a tolerance: measuring in pieces has to give the
        // same numbers as measuring in one go.
        EXPECT_EQ(peaks, wholePeaks);
        EXPECT_EQ(outputPeak, wholeOutputPeak);
        // With equal counts, finding each reference index through at() shows that both renders
        // produced the same set of stems; a missing index throws and fails the test.
        ASSERT_EQ(sink.stemAudio.size(), wholeStems.size());
        for (const auto& [index, audio] : wholeStems) {
            EXPECT_TRUE(same_bytes(sink.stemAudio.at(index), audio)) << index;
            EXPECT_EQ(sink.stemNames.at(index), project.tracks[index].name);
        }
    }
}

TEST(RenderStream, RenderProjectCollectsTheStream) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    settings.trimStartFrames = 5000;
    const model::Project project = automated_song();
    RenderResult whole, collected;
    std::string error;
    ASSERT_TRUE(render_project_whole_song(project, settings, whole, &error)) << error;
    ASSERT_TRUE(render_project(project, settings, collected, &error)) << error;
    EXPECT_EQ(collected.frames, whole.frames);
    EXPECT_TRUE(same_bytes(collected.samples, whole.samples));
    EXPECT_EQ(collected.warnings, whole.warnings);
}

TEST(RenderStream, ASinkThatFailsStopsTheRenderWithItsError) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    // Runs the same failure with one thread and with four, since the error has to come back from
    // both.
    for (const std::uint32_t threads : {1u, 4u}) {
        settings.renderThreads = threads;
        Collected sink;
        sink.failAfter = 2;
        std::string error;
        EXPECT_FALSE(
            render_project_streamed(routed_song(), settings, sink, nullptr, nullptr, &error));
        EXPECT_EQ(error, "the disk is full");
        EXPECT_EQ(sink.pieces, 2u);
    }
}

// Another thread asks the render to stop (a quit): it ends at the next
// piece with kRenderStopped, having handed on no more.
TEST(RenderStream, AStopRequestEndsTheRenderAtTheNextPiece) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    std::atomic<bool> stop{false};
    // Declared after the flag it refers to, so it is destroyed first; it covers both passes of the
    // loop.
    const RenderStopScope stoppable(stop);
    for (const std::uint32_t threads : {1u, 4u}) {
        settings.renderThreads = threads;
        Collected sink;
        sink.stopAfterTwo = &stop;
        // The previous pass left the flag set; without this reset the next render would begin with
        // a stop already requested.
        stop = false;
        std::string error;
        EXPECT_FALSE(
            render_project_streamed(routed_song(), settings, sink, nullptr, nullptr, &error));
        EXPECT_EQ(error, kRenderStopped);
        EXPECT_EQ(sink.pieces, 2u);
    }
}

} // namespace
} // namespace vireon::services
