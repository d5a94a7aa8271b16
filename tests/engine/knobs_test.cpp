#include "engine/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vireon::engine {
namespace {

constexpr KnobSpec kTable[] = {
    {0, "time_ms", "Time", "ms", 1.0f, 2000.0f, 350.0f, KnobKind::Continuous,
     "How long until the echo is heard."},
    {1, "feedback", "Feedback", "%", 0.0f, 1.0f, 0.0f, KnobKind::Continuous, "x"},
    {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous, "x"},
    {3, "ping_pong", "Ping-pong", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "Makes the echoes bounce between the left and right speakers."},
    {4, "level", "Level", "", 0.0f, 1.0f, 0.0f, KnobKind::Continuous, "x"},
};

class TestDevice : public DeviceNode {
public:
    TestDevice() : DeviceNode(kTable) {}
    const char* typeId() const override { return "vireon.test"; }
    const char* displayName() const override { return "Test"; }
    void process(const ProcessContext&, std::span<AudioBuffer* const>, AudioBuffer&) override {}
};

Event knob(uint32_t node, uint32_t k, float v, int32_t offset = 0, int32_t ramp = 0) {
    Event e;
    e.type = EventType::Knob;
    e.nodeIndex = node;
    e.knobIndex = k;
    e.value = v;
    e.offset = offset;
    e.rampFrames = ramp;
    return e;
}

TEST(Knobs, NewBlockHoldsDefaultsAndIgnoresInvalidIndices) {
    TestDevice d;
    EXPECT_EQ(d.knobs.value(0), 350.0f);
    EXPECT_EQ(d.knobs.value(2), 0.5f);
    EXPECT_EQ(d.knobs.value(31), 0.0f);
    EXPECT_EQ(d.knobs.value(40), 0.0f);
    d.knobs.set_value(40, 1.0f);
    EXPECT_EQ(d.knobs.value(40), 0.0f);
    EXPECT_EQ(d.knobs.nodeIndex.load(), -1);
}

TEST(Knobs, SetValueClampsReplacesNaNAndSnapsToggles) {
    struct Case {
        uint32_t index;
        float in;
        float expected;
    };
    const Case cases[] = {{0, NAN, 350.0f}, {0, 5000.0f, 2000.0f}, {0, -1.0f, 1.0f},
                          {3, 0.3f, 0.0f},  {3, 0.5f, 1.0f},       {3, NAN, 0.0f}};
    for (const Case& c : cases) {
        TestDevice d;
        d.set_knob(c.index, c.in);
        EXPECT_EQ(d.knobs.value(c.index), c.expected) << c.index << " " << c.in;
    }
}

TEST(Knobs, EventsReachOnlyTheirNode) {
    TestDevice unset, seven, eight;
    seven.knobs.nodeIndex = 7;
    eight.knobs.nodeIndex = 8;
    const std::vector<Event> events = {knob(kAllNodes, 1, 0.25f), knob(7, 2, 0.9f)};
    for (TestDevice* d : {&unset, &seven, &eight}) d->knobs.apply_events(events, 64);
    for (TestDevice* d : {&unset, &seven, &eight}) EXPECT_EQ(d->knobs.value(1), 0.25f);
    EXPECT_EQ(unset.knobs.value(2), 0.5f);
    EXPECT_EQ(seven.knobs.value(2), 0.9f);
    EXPECT_EQ(eight.knobs.value(2), 0.5f);
}

TEST(Knobs, ImmediateEventAtBlockEndAndLaterEventWins) {
    TestDevice d;
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 1, 0.7f, 511)}, 512);
    EXPECT_EQ(d.knobs.value(1), 0.7f);
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 1, 0.2f), knob(kAllNodes, 1, 0.4f, 10)},
                         512);
    EXPECT_EQ(d.knobs.value(1), 0.4f);
}

TEST(Knobs, RampAdvancesOnlyAfterItsStart) {
    TestDevice d;
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 4, 1.0f, 256, 1024)}, 512);
    EXPECT_FLOAT_EQ(d.knobs.value(4), 0.25f);
    d.knobs.apply_events({}, 512);
    EXPECT_FLOAT_EQ(d.knobs.value(4), 0.75f);
    d.knobs.apply_events({}, 512);
    EXPECT_EQ(d.knobs.value(4), 1.0f);
    d.knobs.apply_events({}, 512);
    EXPECT_EQ(d.knobs.value(4), 1.0f);
}

// A ramp that follows another in the same block takes over where the first
// one is at its own frame, so a lane's segments join without a jump.
TEST(Knobs, ARampStartsWhereTheOneBeforeItIsAtItsFrame) {
    TestDevice d;
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 4, 0.0f),
                                            knob(kAllNodes, 4, 0.5f, 0, 512),
                                            knob(kAllNodes, 4, 0.0f, 256, 256)},
                         512);
    // Half way up (0.25) at frame 256, then down to 0 over the last 256 frames.
    EXPECT_NEAR(d.knobs.value(4), 0.0f, 1e-6f);
    d.knobs.apply_events(
        std::vector<Event>{knob(kAllNodes, 4, 0.5f, 0, 512), knob(kAllNodes, 4, 1.0f, 256, 512)},
        512);
    // 0.25 at 256, then a quarter of the way from there to 1.
    EXPECT_NEAR(d.knobs.value(4), 0.25f + 0.75f * 0.5f, 1e-6f);
}

// What a block hears of a knob: a ramp as it runs, and any other change as a
// straight glide over at least kGlideFrames, from where the knob was heard.
TEST(Knobs, BlocksHearRampsAsTheyRunAndGlideOverChanges) {
    TestDevice d;
    d.set_knob(4, 0.5f);
    d.knobs.apply_events({}, 128); // the first block starts where the knob is
    EXPECT_EQ(d.knobs.block_start(4), 0.5f);
    EXPECT_EQ(d.knobs.block_end(4), 0.5f);
    EXPECT_FALSE(d.knobs.gliding(4));

    // Set from outside: 0.5 -> 1.0 over 512 frames, in blocks of 128.
    d.set_knob(4, 1.0f);
    for (int block = 1; block <= 4; ++block) {
        d.knobs.apply_events({}, 128);
        EXPECT_FLOAT_EQ(d.knobs.block_start(4), 0.5f + 0.125f * static_cast<float>(block - 1));
        EXPECT_FLOAT_EQ(d.knobs.block_end(4), 0.5f + 0.125f * static_cast<float>(block));
        EXPECT_EQ(d.knobs.value(4), 1.0f);
    }
    d.knobs.apply_events({}, 128);
    EXPECT_FALSE(d.knobs.gliding(4));

    // An event that sets at once glides the same way; a longer block glides within itself.
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 4, 0.0f, 100)}, 1024);
    EXPECT_EQ(d.knobs.block_start(4), 1.0f);
    EXPECT_EQ(d.knobs.block_end(4), 0.0f);

    // A ramp is heard exactly where it is at each block's end.
    d.knobs.apply_events(std::vector<Event>{knob(kAllNodes, 4, 1.0f, 0, 1000)}, 250);
    EXPECT_EQ(d.knobs.block_start(4), 0.0f);
    EXPECT_FLOAT_EQ(d.knobs.block_end(4), 0.25f);
    d.knobs.apply_events({}, 250);
    EXPECT_FLOAT_EQ(d.knobs.block_start(4), 0.25f);
    EXPECT_FLOAT_EQ(d.knobs.block_end(4), 0.5f);
}

TEST(DeviceNode, FindKnobComparesIdsExactly) {
    TestDevice d;
    uint32_t index = 99;
    EXPECT_FALSE(d.find_knob("Time", &index));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(d.find_knob("time_ms", &index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(d.find_knob("ping_pong", &index));
    EXPECT_EQ(index, 3u);
}

} // namespace
} // namespace vireon::engine
