// A freshly built instrument graph plays its first block without touching a
// page it has not touched before: its buffers and the modules' memory are
// sized and written while the graph is built, off the audio thread. Minor page
// faults are counted on this thread around the block; the same instrument
// played once before warms the code and the stack.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

long thread_minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Builds the instrument as the live host does and plays `blocks` blocks with
// an 8-note chord in the first; returns the minor faults of the first block.
long first_block_faults(const Patch& source, int blocks) {
    constexpr int kBlock = 256;
    const int copies = std::clamp(source.voices, 1, 8);
    const Patch playable = make_playable_patch(source, 0.7f, false, copies, nullptr);
    std::string error;
    PatchGraph g = build_patch_graph(playable, 48000.0, kBlock, 2, &error, nullptr, {});
    EXPECT_NE(g.graph, nullptr) << error;
    if (g.graph == nullptr) return -1;
    std::vector<Event> chord;
    const int keys[8] = {48, 52, 55, 59, 60, 64, 67, 71};
    for (int i = 0; i < 8; ++i) {
        Event e;
        e.type = EventType::NoteOn;
        e.velocity = 100;
        e.key = static_cast<uint8_t>(keys[i]);
        e.channel = static_cast<uint8_t>(copies == 1 ? 0 : i);
        chord.push_back(e);
    }
    AudioBuffer out(2, kBlock);
    long faults = 0;
    for (int b = 0; b < blocks; ++b) {
        ProcessContext ctx;
        ctx.frames = kBlock;
        ctx.sampleRate = 48000.0;
        ctx.position = static_cast<int64_t>(b) * kBlock;
        ctx.playing = true;
        ctx.events = b == 0 ? std::span<const Event>(chord) : std::span<const Event>();
        const long before = thread_minor_faults();
        g.graph->process(ctx, out);
        if (b == 0) faults = thread_minor_faults() - before;
    }
    return faults;
}

TEST(FreshGraphs, FirstBlockTouchesNoFreshPage) {
    const char* const names[] = {"Rain Keys", "Dawn Pad", "FM Celesta", "Modular Lead"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto& list = shared_builtin_patches();
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const Patch& p) { return p.name == name; });
        ASSERT_NE(found, list.end());
        first_block_faults(*found, 8);
        EXPECT_EQ(first_block_faults(*found, 1), 0);
    }
}

} // namespace
} // namespace vireon::engine
