/*
 * Fixes the limits of the message queue: how long a message may be, how many fit, and that they
 * come out whole and in the order they went in. The last two tests cover push_with_retry, which
 * keeps trying while the ring is full and logs a warning when it gives up.
 */
#include "api_server/message_ring.h"

#include "core/logger.h"
#include "tests/core/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace vireon::api_server {
namespace {

// Uses EXPECT because gtest's fatal assertions cannot stand in a function that returns a value.
MessageSlot slot_of(const std::string& text) {
    MessageSlot slot;
    EXPECT_TRUE(slot.fill(text));
    return slot;
}

TEST(MessageSlot, HoldsUpTo8191BytesAndRefuses8192) {
    auto slot = std::make_unique<MessageSlot>();
    EXPECT_TRUE(slot->fill(std::string(8191, 'x')));
    EXPECT_EQ(slot->length, 8191u);
    EXPECT_FALSE(slot->fill(std::string(8192, 'x')));
    // A refused fill leaves the slot empty, so the earlier text cannot be sent by mistake.
    EXPECT_EQ(slot->length, 0u);
}

TEST(MessageRing, DeliversBoundaryAndEmptyMessagesWhole) {
    auto ring = std::make_unique<MessageRing<32>>();
    const std::string longest(8191, 'q');
    ASSERT_TRUE(ring->push(slot_of(longest)));
    ASSERT_TRUE(ring->push(slot_of("")));
    MessageSlot out;
    ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(std::string(out.view()), longest);
    ASSERT_TRUE(ring->pop(out));
    // An empty message is still a message: pop returns true with length 0, and only false means
    // that nothing waits.
    EXPECT_EQ(out.length, 0u);
    EXPECT_FALSE(ring->pop(out));
}

TEST(MessageRing, RefusesWhenFullAndTakesAgainAfterDraining) {
    auto ring = std::make_unique<MessageRing<32>>();
    // All 32 places can be used; none is kept free to tell full from empty.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(ring->push(slot_of(std::to_string(i))));
    EXPECT_FALSE(ring->push(slot_of("33rd")));
    MessageSlot out;
    while (ring->pop(out)) {
    }
    EXPECT_TRUE(ring->push(slot_of("again")));
}

TEST(MessageRing, WrapsAroundManyTimesWithoutLossOrRepeat) {
    auto ring = std::make_unique<MessageRing<32>>();
    int next = 0;
    MessageSlot out;
    for (int round = 0; round < 100; ++round) {
        // 32 is not a multiple of 7, so the wrap falls at different points within a batch. The 700
        // messages go round the ring almost 22 times.
        for (int i = 0; i < 7; ++i) ASSERT_TRUE(ring->push(slot_of(std::to_string(round * 7 + i))));
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(ring->pop(out));
            EXPECT_EQ(std::string(out.view()), std::to_string(next++));
        }
    }
    EXPECT_EQ(next, 700);
}

TEST(MessageRing, DiscardAllDropsEverythingWaiting) {
    auto ring = std::make_unique<MessageRing<64>>();
    for (int i = 0; i < 10; ++i) ring->push(slot_of("x"));
    ring->discardAll();
    MessageSlot out;
    EXPECT_FALSE(ring->pop(out));
    EXPECT_EQ(ring->size(), 0u);
}

// Captures what the logger writes, so tests can count the warnings.
struct RetryFixture : ::testing::Test {
    RetryFixture() : sink(std::make_shared<core::testing::CaptureSink>()) { logger.addSink(sink); }
    int warnings() const {
        int count = 0;
        for (const auto& record : sink->records)
            if (record.level == core::LogLevel::Warn) ++count;
        return count;
    }
    core::Logger logger;
    std::shared_ptr<core::testing::CaptureSink> sink;
};

TEST_F(RetryFixture, RetryIntoAFullRingFailsWithOneWarning) {
    auto ring = std::make_unique<MessageRing<64>>();
    for (int i = 0; i < 64; ++i) ring->push(slot_of("x"));
    // Nothing reads the ring, so the retries last until the 20 ms are over and still leave one
    // warning, not one per try.
    EXPECT_FALSE(
        push_with_retry(*ring, slot_of("reply"), logger, "reply", std::chrono::milliseconds(20)));
    ASSERT_EQ(warnings(), 1);
    EXPECT_EQ(sink->records.back().message, "dropped an API message (queue full): reply");
    EXPECT_EQ(sink->records.back().category, "api_server");
}

TEST_F(RetryFixture, RetrySucceedsWhenTheReaderDrainsMeanwhile) {
    auto ring = std::make_unique<MessageRing<64>>();
    for (int i = 0; i < 64; ++i) ring->push(slot_of("x"));
    std::thread reader([&] {
        // Frees one place after about 5 ms, while the push is meant to be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MessageSlot out;
        ring->pop(out);
    });
    EXPECT_TRUE(push_with_retry(*ring, slot_of("reply"), logger, "reply"));
    reader.join();
    EXPECT_EQ(warnings(), 0);
}

} // namespace
} // namespace vireon::api_server
