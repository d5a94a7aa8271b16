// Tracks rendered on several threads give the same bytes as one thread: a song
// with instrument and audio tracks, nested groups, returns fed before and after
// the fader, a sidechain key and a master chain. CI runs it under ThreadSanitizer.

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

struct Render {
    RenderResult result;
    std::vector<float> peaks;
    double outputPeak = 0.0;
    std::map<std::size_t, std::vector<float>> stems;
};

Render render(const model::Project& project, RenderSettings settings, std::uint32_t threads) {
    settings.renderThreads = threads;
    Render out;
    std::string error;
    EXPECT_TRUE(render_project(project, settings, out.result, &error, &out.peaks, &out.outputPeak,
                               [&](std::size_t index, const std::string&,
                                   const std::vector<float>& audio) { out.stems[index] = audio; }))
        << error;
    return out;
}

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(RenderParallel, AnyNumberOfThreadsGivesTheSameBytes) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    const model::Project project = routed_song();
    const Render serial = render(project, settings, 1);
    ASSERT_GT(serial.result.frames, 48000);
    ASSERT_GT(serial.outputPeak, 0.01);
    ASSERT_EQ(serial.stems.size(), 9u); // the pad is heard only through its send
    for (const std::uint32_t threads : {4u, 0u}) {
        SCOPED_TRACE(threads);
        const Render parallel = render(project, settings, threads);
        EXPECT_TRUE(same_bytes(parallel.result.samples, serial.result.samples));
        EXPECT_EQ(parallel.peaks, serial.peaks);
        EXPECT_EQ(parallel.outputPeak, serial.outputPeak);
        ASSERT_EQ(parallel.stems.size(), serial.stems.size());
        for (const auto& [index, audio] : serial.stems)
            EXPECT_TRUE(same_bytes(parallel.stems.at(index), audio)) << index;
    }
}

// The master sum is built while the tracks render and lets go of outputs that
// nothing else reads: it equals the stems summed in track order, bit for bit.
TEST(RenderParallel, TheMixIsTheStemsSummedInTrackOrder) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    settings.masterLimiter = false;
    model::Project project = routed_song();
    project.masterDevices.clear();
    project.masterVolume = 0.8;
    const Render withStems = render(project, settings, 1);
    std::vector<float> expected(withStems.result.samples.size(), 0.0f);
    for (const auto& [index, audio] : withStems.stems) {
        if (!model::is_nil(project.tracks[index].groupId)) continue;
        for (std::size_t j = 0; j < expected.size() && j < audio.size(); ++j)
            expected[j] += static_cast<float>(static_cast<double>(audio[j]) * 0.8);
    }
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        settings.renderThreads = threads;
        RenderResult result;
        std::string error;
        ASSERT_TRUE(render_project(project, settings, result, &error)) << error;
        EXPECT_TRUE(same_bytes(result.samples, expected));
    }
}

// The key source renders before the track it keys, whichever thread takes it:
// the ducked bass is quieter than without its key.
TEST(RenderParallel, KeysArriveBeforeTheTracksTheyDuck) {
    SamplesFolder folder;
    folder.write_sine("tone.wav", 96000, 330.0, 0.4f);
    RenderSettings settings;
    settings.samplesDir = folder.path();
    model::Project project = routed_song();
    const float ducked = render(project, settings, 4).peaks[1];
    project.tracks[1].devices[0].parameters["ratio"] = 1.0;
    const float open = render(project, settings, 4).peaks[1];
    EXPECT_LT(ducked, 0.9f * open);
}

} // namespace
} // namespace vireon::services
