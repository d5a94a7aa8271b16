// A rebuild with the node cache sets knobs, node indexes and choke states on
// nodes that another thread is playing at that moment. Run under
// ThreadSanitizer: no race.

#include "engine/instruments/patch_builders.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vireon::engine {
namespace {

Patch kit_and_lead(double cutoff) {
    // A new recording on each call, so a rebuild replaces the samplers but finds the lead's nodes
    // and the choke states in the cache.
    auto sound = std::make_shared<AudioData>();
    sound->channels = 1;
    sound->frames = 2400;
    sound->samples.assign(2400, 0.25f);
    DrumPad a;
    a.note = 36;
    a.sound = sound;
    a.choke = 1;
    // The copy shares the recording and choke group 1; only the note differs.
    DrumPad b = a;
    b.note = 42;
    std::vector<RackPatchLayer> layers;
    layers.push_back({build_sampled_drum_kit({a, b}, "Kit"), 1.0});
    layers.push_back({build_synth_patch("Lead", {}, {{"cutoff_hz", cutoff}}, {}, {}, 1.0), 0.5});
    return make_playable_patch(build_instrument_rack(layers, "Rack", 1.0), 0.7f, false, 2, nullptr);
}

TEST(PatchGraphThreads, RebuildWhileTheOldGraphPlays) {
    NodeCache cache;
    PatchGraph playing =
        build_patch_graph(kit_and_lead(800.0), 48000.0, 256, 2, nullptr, &cache, "1");
    // ASSERT returns on failure, so it has to come before the thread starts: destroying a joinable
    // std::thread ends the program. The loop below uses EXPECT for that reason.
    ASSERT_NE(playing.graph, nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        AudioBuffer out(2, 256);
        int block = 0;
        while (!stop.load()) {
            Event e;
            // Blocks 0 to 3 play key 36 on and off, then key 42 on and off.
            e.type = (block % 2) == 0 ? EventType::NoteOn : EventType::NoteOff;
            e.key = static_cast<uint8_t>((block % 4) < 2 ? 36 : 42);
            e.velocity = 100;
            e.channel = static_cast<uint8_t>(block % 2);
            ProcessContext ctx;
            ctx.frames = 256;
            ctx.events = {&e, 1};
            playing.graph->process(ctx, out);
            ++block;
        }
    });
    for (int i = 0; i < 40; ++i) {
        cache.begin_build();
        // The cutoff alternates between 1600 and 800, so each rebuild writes a changed knob into
        // nodes being played.
        PatchGraph next = build_patch_graph(kit_and_lead(i % 2 ? 800.0 : 1600.0), 48000.0, 256, 2,
                                            nullptr, &cache, "1");
        cache.end_build();
        EXPECT_NE(next.graph, nullptr);
    }
    // The audio loop ends only on this flag, so it must be set before join().
    stop.store(true);
    audio.join();
}

} // namespace
} // namespace vireon::engine
