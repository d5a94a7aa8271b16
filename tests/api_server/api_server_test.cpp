/*
 * Drives an ApiServer through real loopback sockets and compares its answers, mostly byte for
 * byte. A request is one JSON line: the network thread reads and queues it, and the handler runs
 * only when the test calls pump, so a test decides when queued work is done. Refusals by the
 * network thread arrive without pumping, which is why some tests read with readLine and others
 * with answer. The handler's call count, its last params and the log sink are the shared evidence.
 * The handler has to be set before the server starts, and a test's own clock is set before that
 * too.
 */
#include "api_server/api_server.h"

#include "tests/api_server/loopback_client.h"
#include "tests/api_server/server_fixture.h"
#include "tests/api_server/tcp_segments.h"
#include "tests/support/named_threads.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

namespace vireon::api_server {
namespace {

using testing::LockedSink;
using testing::LoopbackClient;
using testing::run_until;

// It has 32 characters; the token test below adds one or cuts it to 31 to make near misses.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The line feed at the end is what completes a request. Method and token are pasted in without
// escaping, so they must not contain quotes or backslashes.
std::string request(int id, const std::string& method = "app.ping",
                    const std::string& token = kToken) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"token\":\"" + token +
           "\"}\n";
}

struct ApiServerTest : ::testing::Test {
    ApiServerTest() : sink(std::make_shared<LockedSink>()) {
        logger.addSink(sink);
        server = std::make_unique<ApiServer>(logger);
        // The method name picks the behaviour: an exception, text that is not JSON, a reply of
        // chosen size, a burst of notifications, or by default a pong. It runs inside pump on the
        // test's thread, so a test may read lastParams or change bigReply between pumps without a
        // lock.
        server->setHandler([this](const std::string& method, const std::string& params) {
            ++calls;
            lastParams = params;
            if (method == "boom") throw std::runtime_error("boom");
            if (method == "notjson") return std::string("{oops");
            if (method == "big") return "{\"text\":\"" + std::string(bigReply, 'b') + "\"}";
            if (method == "edit") {
                // A hundred notifications within one request, with trackCount 0 to 99. Tests that
                // use this method expect a single one with the last value, 99.
                for (int i = 0; i < 100; ++i)
                    server->notify("vireon/project.changed", json{{"trackCount", i}});
            }
            return std::string("{\"pong\":true}");
        });
    }
    // Port 0 lets the system pick a free port, which port() then reports, so test runs do not
    // collide on a fixed number.
    void start() { ASSERT_TRUE(server->start(0, kToken)); }
    void pump() { server->pump(); }
    // Pumps until the client has a line.
    std::optional<std::string> answer(LoopbackClient& client, int waitMs = 3000) {
        std::optional<std::string> line;
        // The read waits only briefly so that pumping goes on between tries. The assignment in the
        // condition keeps the line that ended the wait; after a timeout the optional is empty and
        // compares unequal to any expected text.
        run_until([&] { pump(); }, [&] { return (line = client.readLine(1)).has_value(); }, waitMs);
        return line;
    }
    // Nothing is pumped here, because the network thread accepts and drops connections by itself.
    bool waitConnected(bool state) {
        return run_until([] {}, [&] { return server->connected() == state; }, 30000);
    }

    // Declared before the server that is given it, so it is destroyed after the server.
    core::Logger logger;
    std::shared_ptr<LockedSink> sink;
    std::unique_ptr<ApiServer> server;
    std::atomic<int> calls{0};
    std::string lastParams;
    // Length of the text in a "big" reply, read when the handler runs and not when the request is
    // sent.
    std::size_t bigReply = 0;
};

TEST_F(ApiServerTest, AnswersARequestWithItsResult) {
    start();
    LoopbackClient client(server->port());
    ASSERT_TRUE(client.connected());
    // The params go in with "z" first and with spaces. The handler gets them parsed and written
    // again, compact and with sorted keys, as the last check shows.
    client.send("{\"id\":3,\"method\":\"app.ping\",\"token\":\"" + std::string(kToken) +
                "\",\"params\":{\"z\":1, \"a\":[1, 2]}}\n");
    EXPECT_EQ(answer(client), R"({"id":3,"jsonrpc":"2.0","result":{"pong":true}})");
    EXPECT_EQ(lastParams, R"({"a":[1,2],"z":1})");
}

TEST_F(ApiServerTest, TokenMissingWrongOrNotTextNeverReachesTheHandler) {
    start();
    const std::string denied =
        R"({"error":{"code":-32001,"message":"the token is wrong or missing"},"id":1,"jsonrpc":"2.0"})";
    // No token at all, a wrong one, the right one with a character too many, the right one with a
    // character too few, and a number in place of text. The two near misses catch a comparison
    // that would accept a matching prefix.
    for (const std::string& line :
         {std::string("{\"id\":1,\"method\":\"app.ping\"}\n"), request(1, "app.ping", "wrong"),
          request(1, "app.ping", std::string(kToken) + "0"),
          request(1, "app.ping", std::string(kToken).substr(0, 31)),
          std::string("{\"id\":1,\"method\":\"app.ping\",\"token\":12}\n")}) {
        SCOPED_TRACE(line);
        // A connection is closed after a few wrong tokens: one each.
        LoopbackClient client(server->port());
        client.send(line);
        EXPECT_EQ(answer(client), denied);
        client.close();
        // The server must have noticed the close before the next client connects, or the old
        // connection could still hold the slot.
        ASSERT_TRUE(waitConnected(false));
    }
    EXPECT_EQ(calls.load(), 0);
}

// The clock that times a connection's first right token, moved by the test.
struct TokenDeadlineTest : ApiServerTest {
    TokenDeadlineTest() {
        // Set before start, so that the network thread sees only this clock from its first
        // connection on.
        server->setClockForTest([this] { return nowMs.load(); });
        start();
    }
    // Proves the slot is free and the server healthy: a new client with the right token gets its
    // result.
    void expectServed(int id) {
        LoopbackClient holder(server->port());
        holder.send(request(id));
        EXPECT_EQ(answer(holder),
                  R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"pong":true}})");
    }
    // Atomic because the test moves it while the network thread reads it.
    std::atomic<std::int64_t> nowMs{1000};
};

// An idle connection held the only slot: every later client, the token
// holder included, was turned away for as long as it stayed.
TEST_F(TokenDeadlineTest, AnIdleConnectionIsClosedAtTheDeadlineAndTheSlotFreed) {
    LoopbackClient idle(server->port());
    ASSERT_TRUE(waitConnected(true));
    // One millisecond short of the limit. The parse error that comes back shows that the server
    // handled a line at this time and still kept the connection; it also shows that a line without
    // a token does not extend the deadline.
    nowMs += ApiServer::kTokenDeadlineMs - 1;
    idle.send("not a request\n"); // answered, but it is no token
    const auto parseError = answer(idle);
    ASSERT_TRUE(parseError);
    EXPECT_NE(parseError->find("-32700"), std::string::npos);
    EXPECT_TRUE(server->connected());
    // Now exactly the limit has passed, and that is enough: the connection closes at the deadline,
    // not after it. The message and the close come without a pump.
    nowMs += 1;
    EXPECT_EQ(
        idle.readLine(10000),
        R"({"error":{"code":-32001,"message":"no right token within 5 seconds; the connection is closed"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_TRUE(idle.waitForEof());
    ASSERT_TRUE(waitConnected(false));
    expectServed(7);
}

// The token's time started only after the connection showed as connected:
// a clock moved in between (a test's, or a slow thread's) pushed the
// deadline out.
TEST_F(ApiServerTest, TheTokensTimeStartsBeforeTheConnectionShows) {
    std::atomic<int> clockReads{0};
    std::atomic<bool> connectedAtFirstRead{false};
    server->setClockForTest([&] {
        // fetch_add returns the old value, so 0 marks the first read. Whether the server already
        // showed a connection at that moment is what the test is about.
        if (clockReads.fetch_add(1) == 0) connectedAtFirstRead.store(server->connected());
        return std::int64_t{1000};
    });
    start();
    LoopbackClient client(server->port());
    ASSERT_TRUE(waitConnected(true));
    // Without at least one read the flag below would still be false and prove nothing.
    EXPECT_GE(clockReads.load(), 1);
    EXPECT_FALSE(connectedAtFirstRead.load());
    client.close();
    ASSERT_TRUE(waitConnected(false));
    server->stop(); // the clock reads this test's own counters
}

TEST_F(TokenDeadlineTest, TheThirdWrongTokenClosesTheConnection) {
    LoopbackClient guesser(server->port());
    // Every guess is answered, the last one included, before the connection closes. The answers
    // arrive without a pump, so the network thread refuses wrong tokens itself and the handler is
    // not involved.
    for (int i = 1; i <= ApiServer::kWrongTokensAllowed; ++i) {
        guesser.send(request(i, "app.ping", "guess" + std::to_string(i)));
        EXPECT_EQ(guesser.readLine(10000),
                  R"({"error":{"code":-32001,"message":"the token is wrong or missing"},"id":)" +
                      std::to_string(i) + R"(,"jsonrpc":"2.0"})");
    }
    EXPECT_TRUE(guesser.waitForEof());
    ASSERT_TRUE(waitConnected(false));
    EXPECT_EQ(calls.load(), 0);
    expectServed(8);
}

// Once the right token came, neither the clock nor wrong tokens close it.
TEST_F(TokenDeadlineTest, ARightTokenKeepsTheConnection) {
    LoopbackClient client(server->port());
    client.send(request(1));
    ASSERT_TRUE(answer(client));
    // Ten times the limit, followed by as many wrong tokens as would close a connection that never
    // sent the right one. Each is still refused on its own, yet the connection stays and the next
    // right token is served.
    nowMs += 10 * ApiServer::kTokenDeadlineMs;
    for (int i = 0; i < ApiServer::kWrongTokensAllowed; ++i) {
        client.send(request(2, "app.ping", "wrong"));
        const auto denied = answer(client);
        ASSERT_TRUE(denied);
        EXPECT_NE(denied->find("-32001"), std::string::npos);
    }
    client.send(request(3));
    EXPECT_EQ(answer(client), R"({"id":3,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST(TokenCompare, ComparesWholeTokensOfAnyLength) {
    EXPECT_TRUE(tokens_equal("abc", "abc"));
    EXPECT_FALSE(tokens_equal("abc", "abd"));
    EXPECT_FALSE(tokens_equal("ab", "abc"));
    EXPECT_FALSE(tokens_equal("abc", "ab"));
    // Three bytes against two: a comparison that stops at the zero byte would call these equal.
    EXPECT_FALSE(tokens_equal(std::string("ab\0", 3), "ab"));
    EXPECT_FALSE(tokens_equal("", "abc"));
}

TEST_F(ApiServerTest, RefusesToStartWithoutAHandlerOrAToken) {
    // The fixture's server already has a handler, so a second one without it is needed for the
    // first refusal. Both log to the same sink.
    ApiServer bare(logger);
    EXPECT_FALSE(bare.start(0, kToken));
    EXPECT_TRUE(
        sink->has(core::LogLevel::Error, "the API server needs a handler before it starts"));
    EXPECT_FALSE(server->start(0, ""));
    EXPECT_TRUE(sink->has(core::LogLevel::Error, "the API server needs a token before it starts"));
    EXPECT_FALSE(server->running());
}

TEST_F(ApiServerTest, SecondStartKeepsTheFirstToken) {
    start();
    // Starting a running server reports success but changes nothing: the request below still
    // carries the first token and is served.
    EXPECT_TRUE(server->start(0, "other"));
    LoopbackClient client(server->port());
    client.send(request(1));
    EXPECT_EQ(answer(client), R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, PortInUseFailsWithTheRecord) {
    start();
    ApiServer other(logger);
    // With a handler and a token in place, only the occupied port is left as a reason to fail.
    other.setHandler([](const std::string&, const std::string&) { return std::string("{}"); });
    EXPECT_FALSE(other.start(server->port(), kToken));
    EXPECT_TRUE(sink->has(core::LogLevel::Error,
                          "could not listen on 127.0.0.1:" + std::to_string(server->port())));
}

TEST_F(ApiServerTest, HandlerFailuresBecomeInternalErrors) {
    start();
    LoopbackClient client(server->port());
    // Three failures in a row on one connection: a reply that does not parse, an exception whose
    // text ends up in the message, and an empty line. The first two keep the request's id; the
    // empty line has none to give back, so its id is null.
    client.send(request(4, "notjson"));
    EXPECT_EQ(
        answer(client),
        R"({"error":{"code":-32603,"message":"the handler returned text that is not JSON"},"id":4,"jsonrpc":"2.0"})");
    client.send(request(5, "boom"));
    EXPECT_EQ(
        answer(client),
        R"({"error":{"code":-32603,"message":"internal error: boom"},"id":5,"jsonrpc":"2.0"})");
    client.send("\n");
    EXPECT_EQ(
        answer(client),
        R"({"error":{"code":-32700,"message":"the line is not valid JSON"},"id":null,"jsonrpc":"2.0"})");
    // The connection stays after every bad line.
    client.send(request(6));
    EXPECT_EQ(answer(client), R"({"id":6,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, SecondClientIsTurnedAwayWhileTheFirstKeepsWorking) {
    start();
    LoopbackClient first(server->port());
    // The first client has shown the right token before the second connects. That makes its place
    // firm; a connection without the token can lose its place to a newcomer, as later tests show.
    first.send(request(1));
    ASSERT_TRUE(answer(first));
    LoopbackClient second(server->port());
    EXPECT_EQ(
        second.readLine(),
        R"({"error":{"code":-32004,"message":"another client is already connected (one at a time); try again when it disconnects"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_TRUE(second.waitForEof());
    first.send(request(2));
    EXPECT_EQ(answer(first), R"({"id":2,"jsonrpc":"2.0","result":{"pong":true}})");
    EXPECT_TRUE(
        sink->has(core::LogLevel::Info, "a second client was turned away: one client at a time"));
}

TEST_F(ApiServerTest, The33rdWaitingRequestIsRefusedAndNeverRuns) {
    start();
    LoopbackClient client(server->port());
    std::string burst;
    for (int i = 1; i <= 33; ++i) burst += request(i);
    client.send(burst);
    // Nothing is pumped: 32 wait, the 33rd is answered by the network thread,
    // with its id, so a client that waits for that id hears why.
    EXPECT_EQ(
        client.readLine(),
        R"({"error":{"code":-32002,"message":"the API queue is full; slow down"},"id":33,"jsonrpc":"2.0"})");
    std::set<int> ids;
    run_until([&] { pump(); },
              [&] {
                  // Takes every line that is already there before pumping again. The set drops
                  // repeated ids, and the call count below makes sure that no request ran twice.
                  while (auto line = client.readLine(1))
                      ids.insert(json::parse(*line)["id"].get<int>());
                  return ids.size() == 32;
              });
    EXPECT_EQ(ids.size(), 32u);
    EXPECT_FALSE(ids.contains(33));
    EXPECT_EQ(calls.load(), 32);
}

TEST_F(ApiServerTest, RequestLengthLimitIs8191Bytes) {
    start();
    LoopbackClient client(server->port());
    // Builds a request of exactly `total` bytes, line feed not counted; the 2 stands for the
    // closing quote and brace. For id 1 the head has 78 bytes, so 8191 - 78 - 2 = 8111 letters of
    // padding are added.
    auto padded = [](int id, std::size_t total) {
        std::string line = "{\"id\":" + std::to_string(id) +
                           ",\"method\":\"app.ping\",\"token\":\"" + kToken + "\",\"pad\":\"";
        line += std::string(total - line.size() - 2, 'p') + "\"}";
        return line;
    };
    const std::string fits = padded(1, 8191), over = padded(2, 8192);
    ASSERT_EQ(fits.size(), 8191u);
    client.send(fits + "\n");
    EXPECT_EQ(answer(client), R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
    // One byte more is refused without reaching the handler, which is why the call count ends at 2
    // for three lines. The connection goes on working.
    client.send(over + "\n");
    EXPECT_EQ(answer(client), make_request_too_long_error());
    client.send(request(3));
    EXPECT_EQ(answer(client), R"({"id":3,"jsonrpc":"2.0","result":{"pong":true}})");
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(ApiServerTest, EndlessLineIsAnsweredOnceAndTheNextLineIsServed) {
    start();
    LoopbackClient client(server->port());
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(client.send(chunk)); // 4 MiB without a line feed
    // The line feed ends the endless line, and the same send carries a good request, so the server
    // has to find the start of the next line within the data it is throwing away.
    client.send("\n" + request(9));
    EXPECT_EQ(answer(client), make_request_too_long_error());
    EXPECT_EQ(answer(client), R"({"id":9,"jsonrpc":"2.0","result":{"pong":true}})");
    // A quiet moment at the end shows that the long line did not bring a second error.
    EXPECT_FALSE(client.readLine(100));
}

TEST_F(ApiServerTest, CrLfAndSplitSegmentsMakeOneRequest) {
    start();
    LoopbackClient client(server->port());
    const std::string line = request(7);
    // The line feed is swapped for a carriage return and line feed. The 73 bytes then go out in 15
    // pieces, the last one holding the closing brace and both line-end bytes; the pauses make it
    // less likely that the system joins the pieces.
    const std::string crlf = line.substr(0, line.size() - 1) + "\r\n";
    for (std::size_t i = 0; i < crlf.size(); i += 5) {
        client.send(crlf.substr(i, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answer(client), R"({"id":7,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, FiveHundredRequestsInOneSendAreEachAnsweredOnce) {
    start();
    LoopbackClient client(server->port());
    std::string burst;
    for (int i = 0; i < 500; ++i) burst += request(i);
    ASSERT_TRUE(client.send(burst));
    // How many requests find room depends on how reading and pumping interleave, so no split is
    // fixed. What must hold is that results and refusals add up to 500, that each result matches
    // one handler call, and that no id is answered twice.
    int results = 0, busy = 0;
    std::map<int, int> seen;
    run_until([&] { pump(); },
              [&] {
                  while (auto line = client.readLine(1)) {
                      const json reply = json::parse(*line);
                      if (reply.contains("result")) {
                          ++results;
                          ++seen[reply["id"].get<int>()];
                      } else {
                          // A full queue is the only refusal accepted here.
                          EXPECT_EQ(reply["error"]["code"], -32002);
                          ++busy;
                      }
                  }
                  return results + busy == 500;
              },
              10000);
    EXPECT_EQ(results + busy, 500);
    EXPECT_EQ(results, calls.load());
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
    EXPECT_FALSE(client.readLine(100));
}

TEST_F(ApiServerTest, NetworkThreadErrorsReachTheClientWhileRepliesFillTheQueue) {
    start();
    LoopbackClient client(server->port());
    // Replies pile up from here on, while the network thread goes on reading requests.
    server->holdSendingForTest(true);
    // 64 replies fill the outbound queue while nothing is sent.
    for (int round = 0; round < 2; ++round) {
        std::string burst;
        for (int i = 0; i < 32; ++i) burst += request(round * 32 + i);
        client.send(burst);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all 32 queued
        pump();
    }
    ASSERT_EQ(calls.load(), 64);
    // 32 more wait in the inbound ring; the 33rd and an over-long line are
    // refused by the network thread, which must not need the full queue.
    std::string burst;
    // Ids 100 to 131 fill the ring, so 132 is the one refused. The 9000 letters behind it exceed
    // the 8191-byte limit. Both errors must arrive although sending is still held.
    for (int i = 100; i < 133; ++i) burst += request(i);
    client.send(burst + std::string(9000, 'x') + "\n");
    EXPECT_EQ(client.readLine(), make_queue_full_error("132"));
    EXPECT_EQ(client.readLine(), make_request_too_long_error());
    server->holdSendingForTest(false);
    int replies = 0;
    run_until([&] { pump(); },
              [&] {
                  while (client.readLine(1)) ++replies;
                  // The 64 held replies and the 32 requests that waited in the ring make 96.
                  return replies == 96;
              });
    EXPECT_EQ(replies, 96);
    EXPECT_TRUE(sink->messages(core::LogLevel::Warn).empty());
}

TEST_F(ApiServerTest, NotificationsNeverCrowdOutReplies) {
    start();
    LoopbackClient client(server->port());
    // Notifications go only to a client that has sent the token, so one request is served first.
    client.send(request(100));
    ASSERT_TRUE(answer(client));
    server->holdSendingForTest(true);
    // Far more are offered than the outbound queue keeps for notifications. The 16 replies that
    // follow must still find room.
    for (int i = 0; i < 200; ++i) server->notify("vireon/project.changed", json{{"n", i}});
    std::string burst;
    for (int i = 0; i < 16; ++i) burst += request(i);
    client.send(burst);
    // The 1 is the request that was served before sending was held.
    ASSERT_TRUE(run_until([&] { pump(); }, [&] { return calls.load() == 1 + 16; }));
    server->holdSendingForTest(false);
    int notifications = 0, replies = 0;
    run_until([] {},
              [&] {
                  // A notification carries a "method" and a reply does not, which is enough to
                  // tell them apart. No pump is needed, since all the calls were made before
                  // sending was released.
                  while (auto line = client.readLine(1))
                      ++(json::parse(*line).contains("method") ? notifications : replies);
                  return replies == 16;
              });
    EXPECT_EQ(replies, 16);
    // Exactly the limit arrives and the rest of the 200 is dropped. These were sent outside a
    // request and are not merged into one.
    EXPECT_EQ(notifications, static_cast<int>(OutboundQueue::kNotificationLimit));
    EXPECT_TRUE(sink->messages(core::LogLevel::Warn).empty());
}

TEST_F(ApiServerTest, NotificationsOfOneRequestAreMergedBeforeItsReply) {
    start();
    LoopbackClient client(server->port());
    ASSERT_TRUE(waitConnected(true));
    client.send(request(1, "edit"));
    EXPECT_EQ(answer(client),
              R"({"jsonrpc":"2.0","method":"vireon/project.changed","params":{"trackCount":99}})");
    // Read without a pump: the pump that ran the edit queued both lines, the notification ahead of
    // the reply.
    EXPECT_EQ(client.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
    EXPECT_FALSE(client.readLine(100));
}

// An edit's notification and its reply went out as two sends, and the reply
// waited for the client's delayed acknowledgement of the first.
TEST_F(ApiServerTest, AnEditsNotificationAndReplyArriveInOneSegment) {
    start();
    LoopbackClient client(server->port());
    client.send(request(0));
    ASSERT_TRUE(answer(client));
    for (int i = 1; i <= 10; ++i) {
        // The count is taken before the request goes out, so the difference covers just this
        // edit's two lines. A difference of 2 would mean that they were sent apart.
        const std::uint32_t before = testing::data_segments_received(client.handle());
        client.send(request(i, "edit"));
        EXPECT_EQ(
            answer(client),
            R"({"jsonrpc":"2.0","method":"vireon/project.changed","params":{"trackCount":99}})");
        EXPECT_EQ(client.readLine(),
                  R"({"id":)" + std::to_string(i) + R"(,"jsonrpc":"2.0","result":{"pong":true}})");
        EXPECT_EQ(testing::data_segments_received(client.handle()) - before, 1u) << "edit " << i;
    }
}

// The network thread looked at its sockets every 20 ms while a client was
// connected (every 100 ms without one), and a reply waited for its next look.
TEST_F(ApiServerTest, AnIdleServerSleepsUntilASocketOrTheGuiThreadWakesIt) {
    start();
    LoopbackClient client(server->port());
    client.send(request(1));
    ASSERT_TRUE(answer(client));
    const long before = vireon::testing::named_thread_wakeups("api-server");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A look every 20 ms would add about 20 wakeups in these 400 ms; a thread that sleeps until it
    // is woken adds hardly any. One is allowed for work left over from the reply before.
    EXPECT_LE(vireon::testing::named_thread_wakeups("api-server") - before, 1);
    // Woken by the reply alone, it sends it.
    client.send(request(2));
    EXPECT_EQ(answer(client), R"({"id":2,"jsonrpc":"2.0","result":{"pong":true}})");
}

// A connection without the token hears nothing of the project.
TEST_F(ApiServerTest, NotificationsReachOnlyAClientThatSentTheToken) {
    start();
    LoopbackClient stranger(server->port());
    ASSERT_TRUE(waitConnected(true));
    server->notify("vireon/project.changed", json{{"name", "secret"}});
    EXPECT_FALSE(stranger.readLine(100));
    stranger.send(request(1));
    // The reply is the very next line, so the earlier notification was dropped and not saved up
    // until the token came.
    EXPECT_EQ(answer(stranger), R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
    server->notify("vireon/project.changed", json{{"n", 2}});
    EXPECT_EQ(stranger.readLine(),
              R"({"jsonrpc":"2.0","method":"vireon/project.changed","params":{"n":2}})");
}

// A process without the token that reconnected as soon as it was dropped
// kept the only place: the token holder was turned away nearly every time.
TEST_F(ApiServerTest, ATokenHolderIsServedWhateverATokenlessReconnectorDoes) {
    start();
    // Three ways to occupy the place without a token: silence, enough wrong tokens to be closed,
    // and lines that are no valid requests.
    const std::pair<const char*, std::string> squatters[] = {
        {"sends nothing", ""},
        {"sends wrong tokens", request(1, "app.ping", "guess") + request(2, "app.ping", "guess") +
                                   request(3, "app.ping", "guess")},
        {"sends no requests", "hello\n{}\n"},
    };
    for (const auto& [behaviour, sends] : squatters) {
        SCOPED_TRACE(behaviour);
        std::atomic<bool> stop{false};
        std::atomic<int> connections{0};
        // Connects again as soon as it is dropped. The short waits for the end of the connection
        // let it notice the stop flag while the server keeps it connected.
        std::thread squatter([&, sends = sends] {
            while (!stop.load()) {
                LoopbackClient squat(server->port());
                ++connections;
                if (!sends.empty()) squat.send(sends);
                while (!stop.load() && !squat.waitForEof(20)) {
                }
            }
        });
        for (int round = 1; round <= 10; ++round) {
            // The squatter holds a connection.
            ASSERT_TRUE(run_until(
                [] {}, [&] { return connections.load() > 0 && server->connected(); }, 30000));
            // One connection and one request per round, with no retry: the holder has to succeed
            // at the first try in all ten.
            LoopbackClient holder(server->port());
            holder.send(request(round));
            EXPECT_EQ(answer(holder, 30000), R"({"id":)" + std::to_string(round) +
                                                 R"(,"jsonrpc":"2.0","result":{"pong":true}})")
                << "round " << round;
        }
        // The thread uses variables of this loop pass by reference, so it has to end before they
        // go out of scope.
        stop.store(true);
        squatter.join();
    }
}

// Tokenless connections that came in one burst after a token holder took a
// round's accepts and pushed the holder out before its line was read (one
// first try in sixteen among reconnecting clients). A waiting connection now
// keeps its place long enough to send its token; the newer ones wait.
TEST_F(ApiServerTest, ATokenHoldersFirstTryIsServedWhateverComesInTheSameBurst) {
    start();
    // With accepting held, the holder and the 16 connections after it pile up and are all waiting
    // when it is released. The holder came first and its request is already on the way.
    server->holdAcceptingForTest(true);
    LoopbackClient holder(server->port());
    holder.send(request(7));
    // Keeps the 16 connections open until the test ends, so that they compete for the place all
    // the while.
    std::vector<std::unique_ptr<LoopbackClient>> burst;
    for (int i = 0; i < 16; ++i) burst.push_back(std::make_unique<LoopbackClient>(server->port()));
    server->holdAcceptingForTest(false);
    EXPECT_EQ(answer(holder, 30000), R"({"id":7,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, NotifyWithoutAClientIsNotKeptForALaterOne) {
    start();
    server->notify("vireon/project.changed", json{{"n", 1}});
    LoopbackClient client(server->port());
    ASSERT_TRUE(waitConnected(true));
    client.send(request(2));
    // The first line is the reply, so nothing was kept from before the connection.
    EXPECT_EQ(answer(client), R"({"id":2,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, LongRepliesUpTo16MiBGoOutWhole) {
    start();
    LoopbackClient client(server->port());
    bigReply = 1'000'000;
    client.send(request(1, "big"));
    // Building and sending 16 MiB under the sanitizers on a busy machine takes
    // seconds; the wait ends as soon as the line is in.
    const auto line = answer(client, 60000);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["result"]["text"].get<std::string>().size(), bigReply);
    // A reply past the bound is refused with the request's id: a client that
    // waits for that id hears why instead of waiting for ever.
    bigReply = kMaxReplyBytes;
    client.send(request(2, "big"));
    EXPECT_EQ(
        answer(client, 60000),
        R"({"error":{"code":-32003,"message":"the reply is too long"},"id":2,"jsonrpc":"2.0"})");
}

TEST_F(ApiServerTest, AClientThatStopsReadingIsDroppedAndANewOneIsServed) {
    bigReply = 4'000'000;
    start();
    {
        LoopbackClient stalled(server->port());
        // A small receive buffer fills early, so a client that does not read soon blocks the
        // server's sending. Four replies of 4,000,000 letters make about 16 MB that cannot go out.
        int size = 4096;
        ::setsockopt(stalled.handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        std::string burst;
        for (int i = 0; i < 4; ++i) burst += request(i, "big");
        stalled.send(burst);
        ASSERT_TRUE(run_until([&] { pump(); },
                              [&] {
                                  return sink->has(core::LogLevel::Warn,
                                                   "the client stopped reading; dropping it");
                              },
                              15000));
        // The place must be free before the new client connects, or it could be turned away.
        ASSERT_TRUE(waitConnected(false));
    }
    bigReply = 0;
    LoopbackClient fresh(server->port());
    fresh.send(request(1));
    EXPECT_EQ(answer(fresh), R"({"id":1,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, AnAbruptResetLeavesTheServerServing) {
    start();
    {
        LoopbackClient rude(server->port());
        rude.send(request(1) + request(2));
        // The reset has to hit a connection that the server has already accepted.
        ASSERT_TRUE(waitConnected(true));
        rude.reset();
    }
    // Replies to a client that reset go nowhere, without SIGPIPE.
    for (int i = 0; i < 20; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(waitConnected(false));
    LoopbackClient next(server->port());
    next.send(request(3));
    EXPECT_EQ(answer(next), R"({"id":3,"jsonrpc":"2.0","result":{"pong":true}})");
}

// Requests of a client that left are still carried out, but their replies
// never reach the client that comes next.
TEST_F(ApiServerTest, RepliesForAClientThatLeftNeverReachTheNextOne) {
    start();
    {
        LoopbackClient early(server->port());
        early.send(request(1) + request(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // both queued
    }
    ASSERT_TRUE(waitConnected(false));
    pump();
    EXPECT_EQ(calls.load(), 2);
    LoopbackClient next(server->port());
    next.send(request(3));
    EXPECT_EQ(answer(next), R"({"id":3,"jsonrpc":"2.0","result":{"pong":true}})");
}

TEST_F(ApiServerTest, ListensOnLoopbackOnlyAndStopFreesThePort) {
    start();
    const std::uint16_t port = server->port();
    std::ifstream table("/proc/net/tcp");
    std::string row;
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    bool found = false;
    while (std::getline(table, row)) {
        if (row.find(std::string("0100007F") + wanted) != std::string::npos) found = true;
        // An all-zero local address with no peer and state 0A, listening, would mean that the port
        // is open on every interface.
        EXPECT_EQ(row.find(std::string("00000000") + wanted + " 00000000:0000 0A"),
                  std::string::npos);
    }
    EXPECT_TRUE(found);

    LoopbackClient client(port);
    ASSERT_TRUE(waitConnected(true));
    server->stop();
    EXPECT_TRUE(client.waitForEof());
    const auto info = sink->messages(core::LogLevel::Info);
    // Guards the two reads from the end of the list. The order matters too: the client's
    // disconnect is logged before the closing of the API.
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[info.size() - 2], "the Control-API client disconnected");
    EXPECT_EQ(info.back(), "the Control API is closed");
    // A pump after stop must do no harm, and the same port must be free to bind again at once,
    // although a client was connected a moment ago.
    server->pump();
    EXPECT_TRUE(server->start(port, kToken));
}

} // namespace
} // namespace vireon::api_server
