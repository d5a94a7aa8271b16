/*
 * Checks the meter from a single thread: blocks pushed on one side come out as interleaved samples
 * on the other, and peaks stay until they are taken. The test blocks hold predictable ramps, so a
 * sample's value tells its frame and channel.
 */
#include "engine/live_meter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vireon::engine {
namespace {

// Sample i of channel c is first + i + 1000 * c, so with first at 0 frame 2 of channel 1 reads
// 1002.
AudioBuffer block_of(int channels, int frames, float first) {
    AudioBuffer b;
    b.resize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) b.channel(c)[i] = first + i + 1000.0f * c;
    return b;
}

TEST(LiveMeter, MasterFramesComeOutInterleavedAndPeaksAreHeldUntilTaken) {
    auto meter = std::make_unique<LiveMeter>();
    meter->push_master(block_of(2, 3, 0.0f), 2, 3);
    meter->hold_track_peak(4, 0.25f);
    meter->hold_track_peak(4, 0.5f);
    meter->hold_track_peak(4, 0.125f);
    meter->hold_track_peak(-1, 9.0f); // no track: ignored
    meter->hold_track_peak(LiveMeter::kMaxTracks, 9.0f);

    std::vector<float> out(16);
    ASSERT_EQ(meter->pop_master(out.data(), out.size()), 6u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1000.0f);
    EXPECT_EQ(out[4], 2.0f);
    EXPECT_EQ(out[5], 1002.0f);
    EXPECT_EQ(meter->pop_master(out.data(), out.size()), 0u);
    EXPECT_EQ(meter->take_master_peak(), 1002.0f);
    EXPECT_EQ(meter->take_track_peak(4), 0.5f);
    EXPECT_EQ(meter->take_track_peak(4), 0.0f);
}

TEST(LiveMeter, AFullRingDropsWholeBlocksAndCountsThem) {
    auto meter = std::make_unique<LiveMeter>();
    constexpr int kFrames = 4096;
    const AudioBuffer block = block_of(2, kFrames, 0.0f);
    // A stereo block takes 8192 samples of the ring. Three pushes more than fit must each be
    // refused whole, adding 4096 dropped frames apiece.
    const auto fits = static_cast<int>(LiveMeter::kRingSamples / (2 * kFrames));
    for (int i = 0; i < fits + 3; ++i) meter->push_master(block, 2, kFrames);
    EXPECT_EQ(meter->dropped_frames(), 3u * kFrames);
    std::vector<float> out(LiveMeter::kRingSamples);
    // Room for 5 samples holds two stereo frames, so 4 come out and the channels stay aligned for
    // the next read.
    EXPECT_EQ(meter->pop_master(out.data(), 5), 4u) << "whole frames only";
    EXPECT_EQ(meter->pop_master(out.data(), out.size()), LiveMeter::kRingSamples - 4);
}

TEST(LiveMeter, AChannelCountChangeWaitsForAnEmptyRing) {
    auto meter = std::make_unique<LiveMeter>();
    meter->push_master(block_of(2, 8, 0.0f), 2, 8);
    // The ring still holds 16 stereo samples, so the mono block is dropped and counted; the same
    // push succeeds once they have been read.
    meter->push_master(block_of(1, 8, 0.0f), 1, 8);
    EXPECT_EQ(meter->dropped_frames(), 8u);
    std::vector<float> out(64);
    EXPECT_EQ(meter->pop_master(out.data(), out.size()), 16u);
    meter->push_master(block_of(1, 8, 0.0f), 1, 8);
    EXPECT_EQ(meter->channels(), 1);
    EXPECT_EQ(meter->pop_master(out.data(), out.size()), 8u);
}

} // namespace
} // namespace vireon::engine
