// Modules under two threads, as the program runs them: a graph builder or the
// live instrument writes knob values while the audio thread processes, and
// several render threads create modules at once. Run under ThreadSanitizer.

#include "engine/instruments/device_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace vireon::engine {
namespace {

TEST(ModuleThreads, KnobWritesWhileProcessing) {
    for (const DeviceRegistryEntry& row : device_registry()) {
        if (std::strcmp(row.category, "Modular") != 0) continue;
        SCOPED_TRACE(row.id);
        const auto module = create_device(row.id);
        module->prepare(48000.0, 64);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const auto specs = module->knobs.specs();
            for (int round = 0; round < 200; ++round)
                for (const KnobSpec& s : specs)
                    module->set_knob(s.index, round % 2 ? s.max : s.min);
            done = true;
        });
        AudioBuffer in(1, 64), out(2, 64);
        AudioBuffer* inputs[] = {&in, &in, &in, &in};
        ProcessContext ctx;
        ctx.frames = 64;
        int blocks = 0;
        while (!done.load() || blocks < 10) {
            module->process(ctx, inputs, out);
            ++blocks;
        }
        writer.join();
    }
}

TEST(ModuleThreads, ModulesAreCreatedOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (const char* id : {"vireon.mod.wavetable", "vireon.mod.vco", "vireon.mod.lfo"}) {
                auto module = create_device(id);
                module->prepare(48000.0, 32);
                AudioBuffer out(1, 32);
                ProcessContext ctx;
                ctx.frames = 32;
                module->process(ctx, {}, out);
                ++made;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(made.load(), 12);
}

} // namespace
} // namespace vireon::engine
