// A build hands new choke states to samplers that another thread is playing
// (a reused node in a rebuilt graph). Run under ThreadSanitizer and
// AddressSanitizer: no race, no read of a released state.

#include "engine/instruments/sampler_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace vireon::engine {
namespace {

std::shared_ptr<const AudioData> click() {
    auto sound = std::make_shared<AudioData>();
    sound->channels = 1;
    sound->frames = 4800;
    sound->samples.assign(4800, 0.25f);
    return sound;
}

TEST(SamplerChokeThreads, NewStatesReachAPlayingSamplerSafely) {
    SamplerNode pads[2];
    const int keys[2] = {36, 42};
    for (int p = 0; p < 2; ++p) {
        pads[p].set_sample(click());
        uint32_t index = 0;
        ASSERT_TRUE(pads[p].find_knob("choke", &index));
        pads[p].set_knob(index, 1.0f);
        ASSERT_TRUE(pads[p].find_knob("note", &index));
        pads[p].set_knob(index, static_cast<float>(keys[p]));
        pads[p].set_choke_state(std::make_shared<ChokeState>());
        pads[p].prepare(48000.0, 64);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread renderer([&] {
        AudioBuffer out(2, 64);
        Event hit;
        hit.type = EventType::NoteOn;
        hit.velocity = 100;
        for (long b = 0; !stop.load(std::memory_order_relaxed); ++b) {
            for (int p = 0; p < 2; ++p) {
                hit.key = static_cast<uint8_t>(keys[p]);
                ProcessContext ctx;
                ctx.frames = 64;
                if ((b + p) % 3 == 0) ctx.events = std::span<const Event>(&hit, 1);
                pads[p].process(ctx, {}, out);
                for (float v : out.samples) ASSERT_TRUE(std::isfinite(v));
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    // The builder: one fresh state per rebuild, shared by both pads.
    for (int build = 0; build < 3000; ++build) {
        auto state = std::make_shared<ChokeState>();
        pads[0].set_choke_state(state);
        pads[1].set_choke_state(state);
        if (build % 64 == 0) std::this_thread::yield();
    }
    while (blocks.load(std::memory_order_relaxed) < 200) std::this_thread::yield();
    stop = true;
    renderer.join();
}

} // namespace
} // namespace vireon::engine
