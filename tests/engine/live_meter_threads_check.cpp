// The audio thread publishes meter readings while another thread takes them,
// as the GUI thread does; built for ThreadSanitizer.
#include "engine/live_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vireon::engine {
namespace {

// The audio thread writes a rising count, negated on the right channel, so the reader can detect
// reordered or torn frames from the values alone. The count ends at 1,024,000, which a float still
// holds exactly.
TEST(LiveMeterThreads, EveryFrameArrivesInOrderOrIsCountedAsDropped) {
    auto meter = std::make_unique<LiveMeter>();
    constexpr int kBlocks = 4000;
    constexpr int kFrames = 256;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        AudioBuffer block;
        block.resize(2, kFrames);
        // Starts at 1 so that the first frame is already greater than the reader's initial last of
        // 0.
        float next = 1.0f;
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kFrames; ++i) {
                block.channel(0)[i] = next;
                block.channel(1)[i] = -next;
                next += 1.0f;
            }
            meter->hold_track_peak(b % 3, static_cast<float>(b));
            meter->push_master(block, 2, kFrames);
        }
        done = true;
    });

    std::vector<float> out(8192);
    float last = 0.0f;
    uint64_t frames = 0;
    float held = 0.0f;
    bool ordered = true;
    for (;;) {
        // Read before draining, not after: once it is true, everything has been published, and the
        // pass below collects the remainder. Checked afterwards, the loop could leave behind
        // frames pushed since the last pop.
        const bool finished = done.load();
        for (int32_t t = 0; t < 3; ++t) held = std::max(held, meter->take_track_peak(t));
        size_t n = 0;
        while ((n = meter->pop_master(out.data(), out.size())) > 0) {
            for (size_t i = 0; i < n; i += 2) {
                // Frames keep their order; a dropped block leaves a gap.
                ordered &= out[i] > last && out[i + 1] == -out[i];
                last = out[i];
            }
            frames += n / 2;
        }
        if (finished) break;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(frames + meter->dropped_frames(), uint64_t{kBlocks} * kFrames);
    // The highest track peak is 3999, from the last block, which lands on track 0.
    EXPECT_EQ(held, static_cast<float>(kBlocks - 1));
    EXPECT_EQ(meter->take_master_peak(), static_cast<float>(kBlocks * kFrames));
    EXPECT_EQ(meter->take_master_peak(), 0.0f) << "taking clears it";
}

} // namespace
} // namespace vireon::engine
