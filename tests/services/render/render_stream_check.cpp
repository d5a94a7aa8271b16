// A streamed render hands the sink the same bytes as the whole-song render, in
// pieces, and stops when the sink fails. CI runs it under ThreadSanitizer.

#include "services/render/render_project.h"

#include "render_fixture.h"
#include "routed_song.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vireon::services {
namespace {

using testing::routed_song;
using testing::SamplesFolder;

struct Collected final : RenderStreamSink {
    bool stems = false;
    std::size_t failAfter = SIZE_MAX; // master pieces taken before failing
    std::vector<float> mix;
    std::size_t pieces = 0;
    std::map<std::size_t, std::vector<float>> stemAudio;
    std::map<std::size_t, std::string> stemNames;

    bool master(std::span<const float> interleaved) override {
        if (pieces == failAfter) return false;
        ++pieces;
        mix.insert(mix.end(), interleaved.begin(), interleaved.end());
        return true;
    }
    bool wants_stems() const override { return stems; }
    bool stem(std::size_t index, const std::string& name,
              std::span<const float> interleaved) override {
        std::vector<float>& audio = stemAudio[index];
        audio.insert(audio.end(), interleaved.begin(), interleaved.end());
        stemNames[index] = name;
        return true;
    }
    std::string failure() const override { return "the disk is full"; }
};

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(RenderStream, PiecesJoinToTheWholeSongRender) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    settings.trimStartFrames = 3000;
    const model::Project project = routed_song();

    RenderResult whole;
    std::vector<float> wholePeaks;
    double wholeOutputPeak = 0.0;
    std::map<std::size_t, std::vector<float>> wholeStems;
    std::string error;
    ASSERT_TRUE(render_project(
        project, settings, whole, &error, &wholePeaks, &wholeOutputPeak,
        [&](std::size_t index, const std::string&, const std::vector<float>& audio) {
            wholeStems[index] = audio;
        }))
        << error;

    Collected sink;
    sink.stems = true;
    RenderStreamInfo info;
    std::vector<std::string> warnings;
    std::vector<float> peaks;
    double outputPeak = -1.0;
    ASSERT_TRUE(render_project_streamed(project, settings, sink, &info, &warnings, &error, &peaks,
                                        &outputPeak))
        << error;
    EXPECT_GT(sink.pieces, 1u);
    EXPECT_EQ(info.frames, whole.frames);
    EXPECT_EQ(info.channels, whole.channels);
    EXPECT_EQ(info.sampleRate, whole.sampleRate);
    EXPECT_TRUE(same_bytes(sink.mix, whole.samples));
    EXPECT_EQ(warnings, whole.warnings);
    EXPECT_EQ(peaks, wholePeaks);
    EXPECT_EQ(outputPeak, wholeOutputPeak);
    ASSERT_EQ(sink.stemAudio.size(), wholeStems.size());
    for (const auto& [index, audio] : wholeStems) {
        EXPECT_TRUE(same_bytes(sink.stemAudio.at(index), audio)) << index;
        EXPECT_EQ(sink.stemNames.at(index), project.tracks[index].name);
    }
}

TEST(RenderStream, ASinkThatFailsStopsTheRenderWithItsError) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    Collected sink;
    sink.failAfter = 2;
    std::string error;
    EXPECT_FALSE(
        render_project_streamed(routed_song(), settings, sink, nullptr, nullptr, &error));
    EXPECT_EQ(error, "the disk is full");
    EXPECT_EQ(sink.pieces, 2u);
}

} // namespace
} // namespace vireon::services
