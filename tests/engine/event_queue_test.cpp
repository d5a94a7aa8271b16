/*
 * Drives EventQueue and LiveGraphSlot from a single thread, so each hand-over happens at a known
 * call. Events go from push into a ring, and drain moves them to a pending list and returns those
 * due in the block, with offsets from its start. A graph goes from publish to process, which fades
 * it in over the previous one; the old graph is retired at a later process call and then counted
 * by collect_retired. Both the ring and the lists have fixed sizes, and several tests fill them to
 * pin down what gives way.
 */
#include "engine/event_queue.h"
#include "engine/live_graph_slot.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vireon::engine {
namespace {

// The tests use the key as a tag to tell events apart after sorting.
TimedEvent timed(int64_t frame, EventType type = EventType::NoteOn, uint8_t key = 60) {
    TimedEvent t;
    t.frame = frame;
    t.event.type = type;
    t.event.key = key;
    return t;
}

TEST(EventQueue, FreshQueueIsEmptyAndRefusesThe1025thPush) {
    auto q = EventQueue::create();
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->drain(0, 512).empty());
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(q->push(timed(i)));
    EXPECT_FALSE(q->push(timed(5000)));
    // The block covers frames 0 to 2047, so all 1024 accepted events leave at once and the next
    // push finds room.
    EXPECT_EQ(q->drain(0, 2048).size(), 1024u);
    EXPECT_TRUE(q->push(timed(5000)));
}

// Frame 900 is pushed first but belongs to the second block, where its offset is 900 - 512 = 388.
// Frame 1500 lies in the block from 1024, at offset 476.
TEST(EventQueue, SortsIntoBlocksWithOffsets) {
    auto q = EventQueue::create();
    q->push(timed(900, EventType::NoteOn, 1));
    q->push(timed(100, EventType::NoteOn, 2));
    q->push(timed(-1, EventType::NoteOn, 3));
    auto first = q->drain(0, 512);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].key, 3);
    EXPECT_EQ(first[0].offset, 0);
    EXPECT_EQ(first[1].key, 2);
    EXPECT_EQ(first[1].offset, 100);
    auto second = q->drain(512, 512);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].key, 1);
    EXPECT_EQ(second[0].offset, 388);

    q->push(timed(10, EventType::NoteOn, 4)); // late: start of the block
    q->push(timed(1500, EventType::NoteOn, 5));
    q->push(timed(1500, EventType::NoteOff, 6)); // same frame keeps push order
    auto third = q->drain(1024, 512);
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[0].key, 4);
    EXPECT_EQ(third[0].offset, 0);
    EXPECT_EQ(third[1].key, 5);
    EXPECT_EQ(third[2].key, 6);
    EXPECT_EQ(third[2].offset, 476);
    EXPECT_EQ(q->dropped(), 0u);
}

TEST(EventQueue, FullPendingListNeverDropsANoteOffAndCountsDrops) {
    auto q = EventQueue::create();
    // Fill the pending list with far-future notes.
    for (int i = 0; i < 1024; ++i) q->push(timed(100000 + i, EventType::NoteOn, 1));
    // Nothing is due yet, but this drain moves all 1024 events from the ring to the pending list,
    // which is now full while the ring is empty.
    EXPECT_TRUE(q->drain(0, 64).empty());
    q->push(timed(100, EventType::Controller, 2)); // newest, not a note-off: dropped
    q->push(timed(200, EventType::NoteOff, 3));    // evicts the newest note-on
    auto block = q->drain(64, 512);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].type, EventType::NoteOff);
    EXPECT_EQ(block[0].key, 3);
    // One drop is the controller and the other the evicted note-on, so making room for a note-off
    // counts as well.
    EXPECT_EQ(q->dropped(), 2u);
    auto rest = q->drain(100000, 2000);
    EXPECT_EQ(rest.size(), 1023u);
    EXPECT_EQ(rest.back().offset, 1022); // the newest note-on (frame 101023) was the one evicted
}

// With nothing but note-offs pending there is no event to evict, so the new one is neither dropped
// nor counted.
TEST(EventQueue, NoteOffWaitsInTheRingWhenPendingHoldsOnlyNoteOffs) {
    auto q = EventQueue::create();
    for (int i = 0; i < 1024; ++i) q->push(timed(100000, EventType::NoteOff, 1));
    q->drain(0, 64);
    q->push(timed(10, EventType::NoteOff, 9));
    EXPECT_TRUE(q->drain(64, 64).empty());
    EXPECT_EQ(q->dropped(), 0u);
    // The waiting event is not among these 1024, although its frame 10 is long past: the list was
    // still full when this drain looked at the ring. It follows one block later.
    EXPECT_EQ(q->drain(100000, 64).size(), 1024u);
    auto late = q->drain(100064, 64);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].key, 9);
}

std::unique_ptr<CompiledGraph> constant_graph(float v, int channels = 2, int frames = 4096) {
    NodeGraph g;
    g.output = g.add_node(std::make_unique<testing::ConstNode>(v));
    return g.compile(48000.0, frames, channels, nullptr);
}

ProcessContext ctx(int frames) {
    ProcessContext c;
    c.frames = frames;
    return c;
}

// The channel count must match exactly, while a graph may be compiled for longer blocks than the
// slot's 4096 frames but not for shorter ones. Of the three graphs accepted before the first
// block, only the last is heard.
TEST(LiveGraphSlot, RefusesWrongGraphsAndKeepsOnlyTheLastPending) {
    LiveGraphSlot slot(2, 4096, 256);
    EXPECT_FALSE(slot.publish(nullptr));
    EXPECT_FALSE(slot.publish(constant_graph(1.0f, 1)));
    EXPECT_FALSE(slot.publish(constant_graph(1.0f, 2, 1024)));
    EXPECT_TRUE(slot.publish(constant_graph(1.0f, 2, 8192)));
    EXPECT_TRUE(slot.publish(constant_graph(2.0f)));
    EXPECT_TRUE(slot.publish(constant_graph(3.0f)));
    AudioBuffer out(2, 512);
    slot.process(ctx(512), out);
    EXPECT_EQ(out.channel(0)[0], 3.0f); // no fade from nothing
    EXPECT_EQ(out.channel(1)[511], 3.0f);
}

TEST(LiveGraphSlot, EmptySlotClearsTheBlock) {
    LiveGraphSlot slot(2, 4096, 256);
    AudioBuffer out(2, 64);
    // A non-zero fill shows that the slot writes silence itself rather than leaving the buffer
    // alone.
    out.samples.assign(128, 5.0f);
    slot.process(ctx(64), out);
    for (float v : out.samples) EXPECT_EQ(v, 0.0f);
}

TEST(LiveGraphSlot, CrossfadesLinearlyThenRetiresAtTheNextBlock) {
    LiveGraphSlot slot(2, 4096, 256);
    slot.publish(constant_graph(1.0f));
    AudioBuffer out(2, 512);
    slot.process(ctx(512), out);
    slot.publish(constant_graph(0.0f));
    slot.process(ctx(512), out);
    for (int i = 0; i < 512; ++i) {
        // The new graph's weight is 1/256 on the first frame and reaches 1 on frame 255. Fading
        // from 1.0 to 0.0 leaves 1 - g.
        const float g = std::min(1.0f, (i + 1) / 256.0f);
        ASSERT_NEAR(out.channel(0)[i], 1.0f - g, 1e-6) << i;
        ASSERT_EQ(out.channel(0)[i], out.channel(1)[i]);
    }
    EXPECT_EQ(slot.collect_retired(), 0); // not retired yet
    slot.publish(constant_graph(0.5f));   // waits: the old graph is still fading
    slot.process(ctx(512), out);          // retires the old graph and takes the new one
    EXPECT_EQ(slot.collect_retired(), 1);
    // The fade now runs from the 0.0 graph to the 0.5 one, so the first frame holds 0.5 * 1/256.
    // The single graph collected above is the 1.0 one; the 0.0 graph is still held for this fade.
    EXPECT_NEAR(out.channel(0)[0], 0.5f / 256.0f, 1e-6);
    EXPECT_EQ(out.channel(0)[300], 0.5f);
}

TEST(LiveGraphSlot, FullRetireRingDelaysTheHandOverNotTheAudio) {
    LiveGraphSlot slot(1, 4096, 1);
    AudioBuffer out(1, 64);
    // The fade lasts one frame. In each round the first process call takes the new graph and the
    // second retires the one before it, so 17 rounds leave 16 retired graphs, which fill the ring.
    for (int i = 0; i <= 16; ++i) {
        slot.publish(constant_graph(static_cast<float>(i), 1));
        slot.process(ctx(64), out);
        slot.process(ctx(64), out);
    }
    EXPECT_EQ(out.channel(0)[10], 16.0f); // graphs 0 ... 15 wait in the retire ring
    slot.publish(constant_graph(99.0f, 1));
    slot.process(ctx(64), out); // taken; graph 16 fades and cannot be retired
    slot.publish(constant_graph(100.0f, 1));
    slot.process(ctx(64), out);
    slot.process(ctx(64), out);
    EXPECT_EQ(out.channel(0)[10], 99.0f); // the hand-over waits, the audio goes on
    // Collecting empties the ring, so the next block can retire graph 16 and take the one that
    // holds 100.
    EXPECT_EQ(slot.collect_retired(), 16);
    slot.process(ctx(64), out);
    EXPECT_EQ(out.channel(0)[10], 100.0f);
    EXPECT_EQ(slot.collect_retired(), 1);
}

} // namespace
} // namespace vireon::engine
