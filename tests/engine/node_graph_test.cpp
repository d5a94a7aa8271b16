/*
 * Checks NodeGraph and some of the nodes that run in it. A test adds boxes, wires them by box
 * number and input number, sets output and calls compile(), which either reports an error or moves
 * the content into a CompiledGraph and leaves the NodeGraph empty. process() then runs the steps
 * in order and writes to an AudioBuffer. The later tests call the metronome, buffer source and bus
 * input nodes directly, without a graph.
 */
#include "engine/node_graph.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace vireon::engine {
namespace {

using testing::ConstNode;
using testing::OrderNode;
using testing::RampNode;
using testing::SumNode;

ProcessContext context(int frames, int64_t position = 0) {
    ProcessContext ctx;
    ctx.frames = frames;
    ctx.position = position;
    return ctx;
}

// Cases with two faults pin the order of the checks: a bad output wins over bad sizes, and a
// missing box wins over input number 16. In "output before sizes" the output is 1 while the one
// box has number 0, so an output out of range counts as not set. Loops are looked for among the
// boxes that lead to the output.
TEST(NodeGraph, ReportsFailuresInCheckOrder) {
    struct Case {
        const char* name;
        void (*build)(NodeGraph&);
        int frames;
        int channels;
        const char* message;
    };
    const Case cases[] = {
        {"empty", [](NodeGraph&) {}, 64, 2, "no output box was set"},
        {"output before sizes",
         [](NodeGraph& g) {
             g.add_node(std::make_unique<ConstNode>());
             g.output = 1;
         },
         0, 0, "no output box was set"},
        {"sizes", [](NodeGraph& g) { g.output = g.add_node(std::make_unique<ConstNode>()); }, 0, 2,
         "block size and channel count must be positive"},
        {"channels", [](NodeGraph& g) { g.output = g.add_node(std::make_unique<ConstNode>()); }, 64,
         0, "block size and channel count must be positive"},
        {"missing box before bad input",
         [](NodeGraph& g) {
             g.output = g.add_node(std::make_unique<SumNode>());
             g.connect(5, 0, 16);
         },
         64, 2, "a connection refers to a box that does not exist"},
        {"input 16",
         [](NodeGraph& g) {
             g.add_node(std::make_unique<ConstNode>());
             g.output = g.add_node(std::make_unique<SumNode>());
             g.connect(0, 1, 16);
         },
         64, 2, "an input number must be between 0 and 15"},
        {"same input twice",
         [](NodeGraph& g) {
             g.add_node(std::make_unique<ConstNode>());
             g.add_node(std::make_unique<ConstNode>());
             g.output = g.add_node(std::make_unique<SumNode>());
             g.connect(0, 2, 3);
             g.connect(1, 2, 3);
         },
         64, 2, "two wires are plugged into the same input"},
        {"self loop",
         [](NodeGraph& g) {
             g.output = g.add_node(std::make_unique<SumNode>());
             g.connect(0, 0, 0);
         },
         64, 2, "the connections form a loop (a box feeds itself)"},
        {"cycle through output",
         [](NodeGraph& g) {
             g.add_node(std::make_unique<SumNode>());
             g.output = g.add_node(std::make_unique<SumNode>());
             g.connect(0, 1, 0);
             g.connect(1, 0, 0);
         },
         64, 2, "the connections form a loop (a box feeds itself)"},
    };
    for (const Case& c : cases) {
        NodeGraph g;
        c.build(g);
        std::string error;
        EXPECT_EQ(g.compile(48000.0, c.frames, c.channels, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        // A failed compile leaves the boxes in the graph; the "empty" case is the one that had
        // none to begin with.
        EXPECT_EQ(g.boxes.empty(), std::string(c.name) == "empty") << c.name; // content kept
    }
}

// Input 15 is the highest allowed. The sum node sees 16 inputs, because the count runs up to the
// highest used number and includes the unwired ones between; the two wired ones add up to 1 + 1 =
// 2.
TEST(NodeGraph, AcceptsEdgeInputsAndEmptiesItselfOnSuccess) {
    NodeGraph g;
    g.add_node(std::make_unique<ConstNode>(1.0f));
    auto sum = std::make_shared<SumNode>();
    g.output = g.add_shared_node(sum);
    g.connect(0, 1, 15);
    g.connect(0, 1, 0); // the same source into two inputs is fine
    auto compiled = g.compile(48000.0, 64, 2, nullptr);
    ASSERT_NE(compiled, nullptr);
    EXPECT_TRUE(g.boxes.empty());
    EXPECT_TRUE(g.wires.empty());
    EXPECT_EQ(g.output, -1);
    AudioBuffer out(2, 64);
    compiled->process(context(64), out);
    EXPECT_EQ(sum->inputCount, 16);
    EXPECT_EQ(out.channel(1)[63], 2.0f);
}

// Boxes 3 and 4 feed each other but do not lead to the output, so they are dropped instead of
// failing the compile. nodeOfStep maps each remaining step back to its box number.
TEST(NodeGraph, KeepsOnlyReachedBoxesAndDropsSideLoops) {
    std::vector<int> log;
    NodeGraph g;
    g.add_node(std::make_unique<OrderNode>(&log, 0));
    g.add_node(std::make_unique<OrderNode>(&log, 1));
    g.output = g.add_node(std::make_unique<OrderNode>(&log, 2));
    g.add_node(std::make_unique<OrderNode>(&log, 3)); // a loop off to the side
    g.add_node(std::make_unique<OrderNode>(&log, 4));
    g.connect(3, 4, 0);
    g.connect(4, 3, 0);
    g.connect(1, 2, 1);
    g.connect(0, 2, 0);
    auto compiled = g.compile(48000.0, 32, 1, nullptr);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->nodeOfStep, (std::vector<int32_t>{0, 1, 2}));
    AudioBuffer out(1, 32);
    compiled->process(context(32), out);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
}

TEST(NodeGraph, RunsEveryBoxAfterItsSources) {
    // 3 -> 1 -> 0(out), 2 -> 0, 3 -> 2
    std::vector<int> log;
    NodeGraph g;
    for (int i = 0; i < 4; ++i) g.add_node(std::make_unique<OrderNode>(&log, i));
    g.output = 0;
    g.connect(1, 0, 0);
    g.connect(2, 0, 1);
    g.connect(3, 1, 0);
    g.connect(3, 2, 0);
    auto compiled = g.compile(48000.0, 16, 1, nullptr);
    ASSERT_NE(compiled, nullptr);
    const auto& order = compiled->nodeOfStep;
    // Gives a box's place in the run order. Boxes 1 and 2 do not depend on each other, so the
    // checks compare places instead of fixing one full order.
    auto at = [&](int box) { return std::find(order.begin(), order.end(), box) - order.begin(); };
    EXPECT_LT(at(3), at(1));
    EXPECT_LT(at(3), at(2));
    EXPECT_LT(at(1), at(0));
    EXPECT_LT(at(2), at(0));
}

// The mix waits for its slowest input: the dry wire is delayed by 64 - 0 = 64 frames, the other by
// none, and the total is 64 + 5 = 69. The delay is longer than a 48-frame block, so samples must
// be held across calls. At frame 100 the sum is 100 + 36, and the 36 was produced two blocks
// earlier.
TEST(NodeGraph, AlignsInputsOfDifferentLatencyWithDelayLines) {
    NodeGraph g;
    g.add_node(std::make_unique<RampNode>(64)); // reports 64 frames of latency
    g.add_node(std::make_unique<RampNode>(0));  // dry
    g.output = g.add_node(std::make_unique<SumNode>(5));
    g.connect(0, 2, 0);
    g.connect(1, 2, 1);
    auto compiled = g.compile(48000.0, 48, 2, nullptr);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->latency, 69);
    const Step& mix = compiled->steps[compiled->output];
    ASSERT_EQ(mix.delays.size(), 2u);
    EXPECT_EQ(mix.delays[0].delay, 0);
    EXPECT_EQ(mix.delays[1].delay, 64);
    // The dry ramp arrives 64 frames late, across block boundaries.
    AudioBuffer out(2, 48);
    for (int64_t pos = 0; pos < 48 * 4; pos += 48) {
        compiled->process(context(48, pos), out);
        for (int i = 0; i < 48; ++i) {
            const int64_t f = pos + i;
            const float dry = f >= 64 ? static_cast<float>(f - 64) : 0.0f;
            ASSERT_EQ(out.channel(1)[i], static_cast<float>(f) + dry) << f;
        }
    }
}

// One node goes through five compiles, and expectedCalls is the running total. Repeating the same
// rate and block size must not prepare again, since that would disturb a node that is carried over
// from an earlier graph.
TEST(NodeGraph, PreparesAgainOnlyWhenRateOrBlockChanges) {
    auto node = std::make_shared<ConstNode>();
    struct Case {
        double rate;
        int frames;
        int expectedCalls;
    };
    for (const Case c : {Case{48000.0, 512, 1}, Case{48000.0, 512, 1}, Case{48000.0, 256, 2},
                         Case{44100.0, 256, 3}, Case{44100.0, 256, 3}}) {
        NodeGraph g;
        g.output = g.add_shared_node(node);
        ASSERT_NE(g.compile(c.rate, c.frames, 2, nullptr), nullptr);
        EXPECT_EQ(node->prepareCalls, c.expectedCalls);
        EXPECT_TRUE(node->prepared);
        EXPECT_EQ(node->preparedSampleRate, c.rate);
        EXPECT_EQ(node->preparedMaxFrames, c.frames);
    }
}

TEST(NodeGraph, CutsLongBlocksToMaxFrames) {
    NodeGraph g;
    g.output = g.add_node(std::make_unique<ConstNode>(0.5f));
    auto compiled = g.compile(48000.0, 64, 1, nullptr);
    AudioBuffer out(1, 128);
    // The value -1 marks frames that were not written: of the 128 requested, the graph fills its
    // 64 and leaves the rest alone.
    out.samples.assign(128, -1.0f);
    compiled->process(context(128), out);
    EXPECT_EQ(out.channel(0)[63], 0.5f);
    EXPECT_EQ(out.channel(0)[64], -1.0f);
}

// The first block is silent because the gain starts at 0. At 1000 Hz a cycle takes 48 frames, so
// each half block holds five full cycles and its peak follows the ramp: up to 0.05 in the first
// half and close to 0.1 in the second. The third block holds steady at 0.1.
TEST(SineNode, GainRampsOverOneBlockThenHolds) {
    NodeGraph g;
    auto sine = std::make_shared<SineNode>();
    sine->frequency = 1000.0f;
    g.output = g.add_shared_node(sine);
    auto compiled = g.compile(48000.0, 480, 2, nullptr);
    AudioBuffer out(2, 480);
    compiled->process(context(480), out);
    for (float v : out.samples) EXPECT_EQ(v, 0.0f);
    sine->set_gain(0.1f);
    compiled->process(context(480), out);
    float firstHalf = 0.0f, secondHalf = 0.0f;
    for (int i = 0; i < 240; ++i) firstHalf = std::max(firstHalf, std::abs(out.channel(0)[i]));
    for (int i = 240; i < 480; ++i) secondHalf = std::max(secondHalf, std::abs(out.channel(0)[i]));
    EXPECT_LT(firstHalf, 0.051f);
    EXPECT_GT(secondHalf, 0.09f);
    compiled->process(context(480), out);
    float peak = 0.0f;
    for (int i = 0; i < 480; ++i) peak = std::max(peak, std::abs(out.channel(0)[i]));
    EXPECT_NEAR(peak, 0.1f, 1e-4);
    EXPECT_EQ(out.channel(0)[17], out.channel(1)[17]);
}

// Beats fall every 24000 frames, and beats 0 and 4 carry the 0.8 accent, so a bar has four beats.
// A click lasts 2880 frames and may cross a block boundary: the one at 24000 starts at index 3520
// of its block, so 576 frames fit there and 2304 follow in the next. From the end of a click to
// the next beat the output must be exactly 0.
TEST(MetronomeNode, ClicksOnBeatsWithAccentEveryBar) {
    MetronomeNode metro;
    metro.prepare(48000.0, 4096);
    EXPECT_EQ(metro.clickLength, 2880);
    AudioBuffer out(2, 4096);
    std::vector<int64_t> starts;
    std::vector<float> peaks;
    int64_t lastStart = -1;
    int64_t silentFrom = -1;
    for (int64_t pos = 0; pos < 48000 * 5; pos += 4096) {
        ProcessContext ctx = context(4096, pos);
        ctx.playing = true;
        metro.process(ctx, {}, out);
        for (int i = 0; i < 4096; ++i) {
            const float v = out.channel(0)[i];
            const int64_t f = pos + i;
            if (f % 24000 == 0) {
                starts.push_back(f);
                // A click's first sample is taken as its peak.
                peaks.push_back(v);
                lastStart = f;
            }
            if (lastStart >= 0 && f - lastStart == 2880) silentFrom = f;
            if (lastStart >= 0 && f - lastStart >= 2880) {
                ASSERT_EQ(v, 0.0f) << f;
            }
            ASSERT_EQ(v, out.channel(1)[i]);
        }
    }
    ASSERT_GE(starts.size(), 9u);
    EXPECT_NEAR(peaks[0], 0.8f, 1e-6);
    EXPECT_NEAR(peaks[1], 0.5f, 1e-6);
    EXPECT_NEAR(peaks[3], 0.5f, 1e-6);
    EXPECT_NEAR(peaks[4], 0.8f, 1e-6);
    EXPECT_GT(silentFrom, 0);

    // Processing while stopped resets the click, so a half-played one does not carry on when
    // playback starts again.
    ProcessContext stopped = context(64, 100);
    metro.process(stopped, {}, out);
    EXPECT_EQ(metro.clickPosition, -1);
}

// Starting at position 2, frames 3 and 4 play and silence follows, on both channels. The second
// node claims 100 stereo frames, but four interleaved samples hold just two. From position 1 it
// plays the pair 3 and 4 and then silence, so the real length of the data limits the reading.
TEST(BufferSourceNode, PlaysFromFrameZeroAndFeedsMonoToEveryChannel) {
    auto data = std::make_shared<const std::vector<float>>(std::vector<float>{1, 2, 3, 4});
    BufferSourceNode node(data, 1, 4);
    AudioBuffer out(2, 4);
    node.process(context(4, 2), {}, out);
    EXPECT_EQ(out.channel(0)[0], 3.0f);
    EXPECT_EQ(out.channel(1)[1], 4.0f);
    EXPECT_EQ(out.channel(0)[2], 0.0f);
    BufferSourceNode liar(data, 2, 100); // claims more frames than it holds
    liar.process(context(4, 1), {}, out);
    EXPECT_EQ(out.channel(0)[0], 3.0f);
    EXPECT_EQ(out.channel(1)[0], 4.0f);
    EXPECT_EQ(out.channel(0)[1], 0.0f);
}

// With a one-channel bus, the second output channel is left as it was, hence the 9. With no bus
// set, the output is cleared instead.
TEST(BusInputNode, CopiesTheBusChannelsItHas) {
    AudioBuffer bus(1, 8);
    bus.samples.assign(8, 0.25f);
    BusInputNode node;
    AudioBuffer out(2, 8);
    out.samples.assign(16, 9.0f);
    node.bus = &bus;
    node.process(context(8), {}, out);
    EXPECT_EQ(out.channel(0)[7], 0.25f);
    EXPECT_EQ(out.channel(1)[7], 9.0f);
    node.bus = nullptr;
    node.process(context(8), {}, out);
    EXPECT_EQ(out.channel(1)[7], 0.0f);
}

} // namespace
} // namespace vireon::engine
