/*
 * Checks that rendering a graph offline gives the same samples as running it live.
 * render_graph_offline() takes a compiled graph and a job with a length, a block size and timed
 * events, and returns interleaved stereo here. The live side pushes the same score into an
 * EventQueue and drains it block by block. The other tests use an EventProbe to see which block
 * positions and events reach a node.
 */
#include "engine/event_queue.h"
#include "engine/offline_render.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vireon::engine {
namespace {

using testing::EventProbe;
using testing::ScaleNode;
using testing::ToneNode;

// Builds a new graph with new nodes on each call, so the offline and live renders do not share any
// running state.
std::unique_ptr<CompiledGraph> voice_graph(int frames) {
    NodeGraph g;
    g.add_node(std::make_unique<ToneNode>());
    g.output = g.add_node(std::make_unique<ScaleNode>(0.5f));
    g.connect(0, 1, 0);
    return g.compile(48000.0, frames, 2, nullptr);
}

std::vector<TimedEvent> score() {
    std::vector<TimedEvent> events;
    auto add = [&](int64_t frame, EventType type, uint8_t key, float value = 0.0f,
                   int32_t ramp = 0) {
        TimedEvent t;
        t.frame = frame;
        t.event.type = type;
        t.event.key = key;
        t.event.value = value;
        t.event.rampFrames = ramp;
        events.push_back(t);
    };
    add(100, EventType::NoteOn, 69);
    add(700, EventType::Knob, 0, 1.0f, 800);
    add(1500, EventType::NoteOff, 69);
    add(1500, EventType::NoteOn, 72); // same frame: order kept
    add(3000, EventType::NoteOff, 72);
    return events;
}

TEST(OfflineRender, EqualsTheSameGraphRenderedLiveBlockByBlock) {
    OfflineRenderJob job;
    job.frames = 4096;
    job.blockFrames = 512;
    job.events = score();
    // Out of order (the render sorts them); the two events at 1500 keep their order.
    std::rotate(job.events.begin(), job.events.end() - 1, job.events.end());
    auto offlineGraph = voice_graph(512);
    const std::vector<float> offline = render_graph_offline(*offlineGraph, job);

    auto liveGraph = voice_graph(512);
    auto queue = EventQueue::create();
    for (const TimedEvent& e : score()) ASSERT_TRUE(queue->push(e));
    std::vector<float> live;
    AudioBuffer out(2, 512);
    for (int64_t clock = 0; clock < 4096; clock += 512) {
        ProcessContext ctx;
        ctx.frames = 512;
        ctx.position = clock;
        ctx.playing = true;
        ctx.events = queue->drain(clock, 512);
        // Both renders use blocks of 512 and the same events, which is what allows the samples to
        // be compared for exact equality.
        liveGraph->process(ctx, out);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c) live.push_back(out.channel(c)[i]);
    }
    ASSERT_EQ(offline.size(), 4096u * 2);
    EXPECT_EQ(offline, live);
    float peak = 0.0f;
    for (float v : offline) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.3f); // it did play
    // The output is interleaved, so frame 99 on the left is at index 2 * 99. It lies one frame
    // before the first note, and frame 3500 lies after the last note has died away.
    EXPECT_EQ(offline[2 * 99], 0.0f);
    EXPECT_EQ(offline[2 * 3500], 0.0f);
}

// The block used is the smaller of the job's and the graph's, and at least 1: 512 against 256
// gives 256, so 1000 frames take four calls, the last one 232 long. A block size of 0 becomes
// single frames, and a job of 0 frames does not call the graph.
TEST(OfflineRender, BlockSizesAndEmptyJobs) {
    struct Case {
        int graphFrames;
        int blockFrames;
        int64_t frames;
        std::vector<int64_t> positions;
    };
    const Case cases[] = {
        {256, 512, 1000, {0, 256, 512, 768}},
        {256, 0, 3, {0, 1, 2}},
        {256, 512, 0, {}},
    };
    for (const Case& c : cases) {
        auto probe = std::make_shared<EventProbe>();
        NodeGraph g;
        g.output = g.add_shared_node(probe);
        auto graph = g.compile(48000.0, c.graphFrames, 2, nullptr);
        OfflineRenderJob job;
        job.blockFrames = c.blockFrames;
        job.frames = c.frames;
        const auto result = render_graph_offline(*graph, job);
        EXPECT_EQ(result.size(), static_cast<size_t>(c.frames) * 2);
        EXPECT_EQ(probe->positions, c.positions);
    }
}

// An event at -5 lies before the start frame, so it is delivered at offset 0 instead of being
// lost. The two events at frame 10 must arrive in the order they had in the job, so the sorting
// has to be stable.
TEST(OfflineRender, EarlyEventsArriveAtTheStartAndTiesKeepOrder) {
    auto probe = std::make_shared<EventProbe>();
    NodeGraph g;
    g.output = g.add_shared_node(probe);
    auto graph = g.compile(48000.0, 512, 2, nullptr);
    OfflineRenderJob job;
    job.frames = 600;
    job.startFrame = 0;
    TimedEvent a, b, early;
    a.frame = 10;
    a.event.key = 1;
    b.frame = 10;
    b.event.key = 2;
    early.frame = -5;
    early.event.key = 3;
    job.events = {a, b, early};
    render_graph_offline(*graph, job);
    ASSERT_EQ(probe->seen.size(), 3u);
    EXPECT_EQ(probe->seen[0].key, 3);
    EXPECT_EQ(probe->seen[0].offset, 0);
    EXPECT_EQ(probe->seen[1].key, 1);
    EXPECT_EQ(probe->seen[2].key, 2);
    EXPECT_EQ(probe->seen[2].offset, 10);
}

} // namespace
} // namespace vireon::engine
