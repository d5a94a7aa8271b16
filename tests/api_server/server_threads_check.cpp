// Two threads over the rings and the Control API server; run under
// ThreadSanitizer in CI.
#include "api_server/api_server.h"
#include "api_server/message_ring.h"

#include "core/logger.h"
#include "tests/api_server/loopback_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace vireon::api_server {
namespace {

// 20000 messages pass through a ring of 32, so it wraps many times and either side may have to
// wait for the other.
TEST(MessageRingThreads, OneWriterOneReaderKeepOrderAndContent) {
    auto ring = std::make_unique<MessageRing<32>>();
    constexpr int kCount = 20000;
    std::thread writer([&] {
        MessageSlot slot;
        for (int i = 0; i < kCount; ++i) {
            // The length runs from 0 to 299 letters plus the number, at most 304 characters (i =
            // 19799). It drops sharply every 300 messages, so leftovers of a longer message in the
            // reused slot would show.
            slot.fill(std::string(static_cast<std::size_t>(i % 300), 'a') + std::to_string(i));
            while (!ring->push(slot)) std::this_thread::yield();
        }
    });
    MessageSlot out;
    for (int i = 0; i < kCount;) {
        if (!ring->pop(out)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(std::string(out.view()),
                  std::string(static_cast<std::size_t>(i % 300), 'a') + std::to_string(i));
        // Advances after a successful pop alone, so a lost, repeated or reordered message fails
        // the comparison.
        ++i;
    }
    writer.join();
}

TEST(ApiServerThreads, RequestsAndNotificationsCrossBothThreads) {
    core::Logger logger;
    ApiServer server(logger);
    server.setHandler([&](const std::string&, const std::string&) {
        // Notifying from the handler puts a notification in the outgoing traffic while a request
        // is still being answered.
        server.notify("vireon/project.changed", json{{"n", 1}});
        return std::string("{}");
    });
    ASSERT_TRUE(server.start(0, "token"));
    testing::LoopbackClient client(server.port());
    std::string burst;
    for (int i = 0; i < 200; ++i)
        burst += "{\"id\":" + std::to_string(i) + ",\"method\":\"m\",\"token\":\"token\"}\n";
    ASSERT_TRUE(client.send(burst));
    // Counts replies and notifications alike.
    int lines = 0;
    // The long limit leaves room for ThreadSanitizer, which slows the code down a lot.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        server.pump();
        server.notify("vireon/render.finished", json{{"error", "x"}});
        while (client.readLine(1)) ++lines;
        if (lines >= 200) break;
    }
    EXPECT_GE(lines, 200);
    server.stop();
}

} // namespace
} // namespace vireon::api_server
