/*
 * Exercises the OSC input from bytes to handler calls. Plain tests feed hand-built datagrams to
 * the decoder, then through route() to see which method and JSON params come out. The
 * OscServerTest fixture runs a real server on a loopback UDP port: datagrams are sent to it,
 * pump() is called until the handler has recorded enough calls, and the recorded list is compared.
 * The message budget runs on the fixture's own clock, which stands still until a test moves it, so
 * a test that spends a second's budget must advance nowMs before it sends more.
 */
#include "api_server/osc_message.h"
#include "api_server/osc_server.h"

#include "tests/api_server/loopback_client.h"
#include "tests/api_server/server_fixture.h"
#include "tests/support/named_threads.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through these macros, Clang through __has_feature. The second check is
// nested because a preprocessor that lacks __has_feature could not parse its call inside a shared
// condition.
#define VIREON_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIREON_SANITIZED 1
#endif
#endif

#ifdef VIREON_SANITIZED
// From the sanitizer runtime; GCC does not install its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vireon::api_server {
namespace {

using testing::LockedSink;
using testing::OscBuilder;
using testing::run_until;
using testing::send_datagram;
using Bytes = std::vector<std::uint8_t>;

std::optional<OscMessage> decode(const Bytes& bytes) {
    return decode_osc_message(bytes.data(), bytes.size());
}

// Copies the characters alone, with neither the closing NUL nor the padding that OscBuilder adds,
// so malformed strings can be made.
Bytes raw(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Each case breaks one rule of the format, and the decoder must answer with an empty optional.
// SCOPED_TRACE puts the case's name into a failure, since the loop shares one assertion.
TEST(OscDecode, InvalidForms) {
    Bytes noNul = raw("/vireon/transport/play");
    // "/a" takes four bytes with its NUL and padding; dropping one leaves three, so the padded
    // length no longer fits in the data.
    Bytes badPadding = OscBuilder("/a").bytes(); // the address padding runs past the end
    badPadding.pop_back();
    // An int argument takes four bytes and gets three here, so the decoder must check what is left
    // before it reads.
    Bytes shortInt = OscBuilder("/a").tags(",i").bytes();
    shortInt.insert(shortInt.end(), {0, 0, 1});
    // The four letters fill a whole word, so a reader looking for the NUL reaches the end of the
    // datagram without one.
    Bytes stringWithoutNul = OscBuilder("/a").tags(",s").bytes();
    stringWithoutNul.insert(stringWithoutNul.end(), {'a', 'b', 'c', 'd'});
    const std::pair<const char*, Bytes> cases[] = {
        {"three bytes", raw("/ab")},
        {"empty", {}},
        {"no NUL in the address", noNul},
        {"padding past the end", badPadding},
        {"no type tags", OscBuilder("/vireon/transport/play").bytes()},
        {"tags without comma", OscBuilder("/a").tags("i").i(1).bytes()},
        {"bundle", OscBuilder("#bundle").i(0).i(1).bytes()},
        {"address without slash", OscBuilder("vireon").tags(",").bytes()},
        {"double", OscBuilder("/a").tags(",d").i(0).i(0).bytes()},
        {"blob", OscBuilder("/a").tags(",b").i(0).bytes()},
        {"int64", OscBuilder("/a").tags(",h").i(0).i(0).bytes()},
        {"array", OscBuilder("/a").tags(",[i]").i(0).bytes()},
        {"short int", shortInt},
        {"short float", OscBuilder("/a").tags(",f").bytes()},
        {"string without NUL", stringWithoutNul},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode(bytes));
    }
    // The claimed size is not zero, so the null pointer itself has to be refused before a byte is
    // read.
    EXPECT_FALSE(decode_osc_message(nullptr, 8));
}

TEST(OscDecode, ArgumentsInTagOrder) {
    // T and F carry their value in the tag and take no bytes, which is why six tags go with four
    // builder values. If the decoder advanced its offset for them, the 120.0 after T would be
    // misread.
    Bytes bytes = OscBuilder("/x").tags(",isTfFs").i(-2).s("hello").f(120.0f).s("").bytes();
    bytes.insert(bytes.end(), {9, 9, 9}); // trailing bytes are ignored
    const auto message = decode(bytes);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->address, "/x");
    ASSERT_EQ(message->args.size(), 6u);
    EXPECT_EQ(message->args[0].kind, OscArgument::Int);
    EXPECT_EQ(message->args[0].intValue, -2);
    EXPECT_EQ(message->args[1].text, "hello");
    EXPECT_EQ(message->args[2].kind, OscArgument::Boolean);
    EXPECT_TRUE(message->args[2].boolValue);
    EXPECT_EQ(message->args[3].floatValue, 120.0f);
    EXPECT_FALSE(message->args[4].boolValue);
    EXPECT_EQ(message->args[5].kind, OscArgument::String);
    EXPECT_EQ(message->args[5].text, "");

    // Spelled out by hand so that the byte order is checked independently of OscBuilder. Numbers
    // are big-endian: FF FF FF FE is -2, and 42 F0 00 00 is 1.875 * 64 = 120.
    const Bytes exact = {'/',  'a',  0,    0,    ',',  'i',  'f', 0,
                         0xFF, 0xFF, 0xFF, 0xFE, 0x42, 0xF0, 0,   0};
    const auto numbers = decode(exact);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->args[0].intValue, -2);
    EXPECT_EQ(numbers->args[1].floatValue, 120.0f);
    // A lone comma is a valid, empty argument list; a datagram that ends after its address is
    // refused in InvalidForms.
    const auto bare = decode(OscBuilder("/vireon/transport/play").tags(",").bytes());
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->args.empty());
}

TEST(OscDecode, StringPadding) {
    for (const std::string text : {"", "abc", "abcd", "abcdefg"}) {
        const Bytes bytes = OscBuilder(text).bytes();
        std::size_t offset = 0;
        std::string out;
        ASSERT_TRUE(read_osc_string(bytes.data(), bytes.size(), offset, out));
        EXPECT_EQ(out, text);
        // A string takes its characters, at least one NUL, and zeros up to a multiple of four. So
        // "abc" takes 4 bytes, but "abcd" takes 8 because its NUL needs a new word; the empty
        // string still takes 4.
        EXPECT_EQ(offset, (text.size() / 4 + 1) * 4);
    }
}

// Gives nullopt both for bytes that do not decode and for a message that matches no route, so a
// refusal here does not tell which step refused.
std::optional<OscRequest> route(const Bytes& bytes) {
    const auto message = decode(bytes);
    return message ? osc_to_request(*message) : std::nullopt;
}

TEST(OscRoutes, ExactAddressArityAndKinds) {
    EXPECT_TRUE(route(OscBuilder("/vireon/transport/play").tags(",").bytes()));
    EXPECT_FALSE(route(OscBuilder("/vireon/transport/play").tags(",i").i(1).bytes()));
    EXPECT_FALSE(route(OscBuilder("/vireon/transport/play/").tags(",").bytes()));
    EXPECT_FALSE(route(OscBuilder("/Vireon/transport/play").tags(",").bytes()));
    // An int where a float is due is refused, not converted.
    EXPECT_FALSE(route(OscBuilder("/vireon/transport/setTempo").tags(",i").i(128).bytes()));
    const auto tempo = route(OscBuilder("/vireon/transport/setTempo").tags(",f").f(128.0f).bytes());
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->method, "transport.setTempo");
    EXPECT_EQ(dump_compact(tempo->params), R"({"bpm":128.0})");
    const auto volume =
        route(OscBuilder("/vireon/tracks/setVolume").tags(",sf").s("2").f(0.1f).bytes());
    ASSERT_TRUE(volume);
    // The float is widened to a double before it is written, and 0.1f is not exactly 0.1, hence
    // the long number. 128 is exact in both types and prints as 128.0.
    EXPECT_EQ(dump_compact(volume->params), R"({"id":"2","volume":0.10000000149011612})");
    const auto muted = route(OscBuilder("/vireon/tracks/setMuted").tags(",sT").s("2").bytes());
    ASSERT_TRUE(muted);
    EXPECT_EQ(dump_compact(muted->params), R"({"id":"2","muted":true})");
    // An int 1 does not stand in for true: the flag has to come as a T or F tag.
    EXPECT_FALSE(route(OscBuilder("/vireon/tracks/setMuted").tags(",si").s("2").i(1).bytes()));
    const auto add = route(
        OscBuilder("/vireon/devices/add").tags(",sss").s("1").s("vireon.delay").s("").bytes());
    ASSERT_TRUE(add);
    // The arguments arrive as track, device, preset; the JSON lists its keys alphabetically, so
    // the expected text has another order than the datagram.
    EXPECT_EQ(dump_compact(add->params),
              R"({"deviceId":"vireon.delay","preset":"","trackId":"1"})");
    const auto move =
        route(OscBuilder("/vireon/devices/move").tags(",ssi").s("1").s("r").i(2).bytes());
    ASSERT_TRUE(move);
    EXPECT_EQ(dump_compact(move->params), R"({"deviceId":"r","newIndex":2,"trackId":"1"})");
    // Pins the size of the route table: adding or removing a route means changing this number too.
    EXPECT_EQ(osc_routes().size(), 20u);
}

// Starts a server with a recording handler on a free port, which the system picks for port 0. The
// handler is set before start(), which fails without one. The logger is declared ahead of the
// server, so it is destroyed after it.
struct OscServerTest : ::testing::Test {
    OscServerTest() : sink(std::make_shared<LockedSink>()) {
        logger.addSink(sink);
        server = std::make_unique<OscServer>(logger);
        server->setHandler([this](const std::string& method, const std::string& params) {
            // Recorded before the throw below, so a call that fails still counts towards
            // pumpUntil.
            calls.push_back(method + " " + params);
            if (method == "tracks.add") throw std::runtime_error("refused");
            return std::string("{}");
        });
        server->setClockForTest([this] { return nowMs; });
        EXPECT_TRUE(server->start(0));
    }
    // Gives up silently when run_until times out. The caller's check of calls has to report the
    // shortage.
    void pumpUntil(std::size_t count) {
        run_until([&] { server->pump(); }, [&] { return calls.size() >= count; });
    }
    core::Logger logger;
    std::shared_ptr<LockedSink> sink;
    std::unique_ptr<OscServer> server;
    std::vector<std::string> calls;
    std::int64_t nowMs = 5000; // the budget's clock
};

TEST_F(OscServerTest, RoutedDatagramsReachTheHandlerAndNothingComesBack) {
    // An unconnected UDP socket gets a local port on its first sendto, so a reply to that datagram
    // would land here. The others go through send_datagram.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->port());
    const Bytes play = OscBuilder("/vireon/transport/play").tags(",").bytes();
    ASSERT_EQ(::sendto(receiver, play.data(), play.size(), 0, reinterpret_cast<sockaddr*>(&address),
                       sizeof(address)),
              static_cast<ssize_t>(play.size()));
    send_datagram(server->port(), OscBuilder("/vireon/tracks/add").tags(",").bytes());
    send_datagram(server->port(), play);
    pumpUntil(3);
    // The second play follows the add whose handler throws, which shows that one failing call does
    // not stop the pump.
    EXPECT_EQ(calls, (std::vector<std::string>{"transport.play {}", "tracks.add {}",
                                               "transport.play {}"}));
    // By now the first datagram has been handled, so a reply would be waiting. MSG_DONTWAIT makes
    // recv return -1 at once when there is none.
    char reply[64];
    EXPECT_LT(::recv(receiver, reply, sizeof(reply), MSG_DONTWAIT), 0);
    ::close(receiver);
}

// The receive thread looked for datagrams every 100 ms, and what it queued
// waited for the GUI thread's next timed look.
TEST_F(OscServerTest, TheDoorSleepsUntilADatagramAndThenWakesTheGuiThread) {
    server->stop();
    // Atomic because the hook may run on the server's receive thread while the test reads the
    // count.
    std::atomic<int> wakeUps{0};
    server->setWakeUp([&] { ++wakeUps; });
    ASSERT_TRUE(server->start(0));
    const long before = vireon::testing::named_thread_wakeups("osc-door");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Looking every 100 ms would add about five wake-ups in these 500 ms. A limit of one rules
    // that out and still tolerates a single stray wake-up.
    EXPECT_LE(vireon::testing::named_thread_wakeups("osc-door") - before, 1);
    EXPECT_EQ(wakeUps.load(), 0);
    send_datagram(server->port(), OscBuilder("/vireon/transport/play").tags(",").bytes());
    // The step is empty on purpose: nobody pumps here, so the hook has to fire from the arrival of
    // the datagram alone.
    ASSERT_TRUE(run_until([] {}, [&] { return wakeUps.load() > 0; }));
    server->pump();
    EXPECT_EQ(calls, std::vector<std::string>{"transport.play {}"});
}

TEST_F(OscServerTest, DatagramsLargerThanTheBufferAreDropped) {
    Bytes big = OscBuilder("/vireon/project/setName").tags(",s").s(std::string(3000, 'n')).bytes();
    // The oversized datagram goes first. Once the undo behind it has been handled, its absence
    // from calls means it was dropped, not that it is late.
    send_datagram(server->port(), big);
    send_datagram(server->port(), OscBuilder("/vireon/history/undo").tags(",").bytes());
    pumpUntil(1);
    EXPECT_EQ(calls, std::vector<std::string>{"history.undo {}"});
}

// Heap in use, not resident pages: the address sanitizer parks freed blocks
// in a quarantine that keeps the resident size growing long after a free.
std::size_t heap_in_use_kib() {
#ifdef VIREON_SANITIZED
    return __sanitizer_get_current_allocated_bytes() / 1024;
#else
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers blocks in use inside the arenas; large blocks that malloc maps directly are
    // counted apart in hblkhd, so both are added.
    return (info.uordblks + info.hblkhd) / 1024;
#endif
}

TEST_F(OscServerTest, AFloodLeavesTheDoorAliveAndMemoryFlat) {
    const Bytes valid = OscBuilder("/vireon/tracks/rename").tags(",ss").s("1").s("x").bytes();
    const Bytes junk = OscBuilder("/vireon/nowhere").tags(",d").i(0).i(0).bytes();
    const std::size_t before = heap_in_use_kib();
    for (int i = 0; i < 5000; ++i) {
        // Even rounds send a type tag that the decoder refuses and odd rounds a valid rename, so
        // both the reject path and the budget path are flooded.
        send_datagram(server->port(), i % 2 ? valid : junk);
        if (i % 100 == 0) server->pump();
    }
    // Lets the receive thread catch up with what the socket still holds, so the last pump empties
    // the queue before the heap is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server->pump();
    const std::size_t after = heap_in_use_kib();
    EXPECT_LT(after, before + 8 * 1024) << "KiB before " << before << ", after " << after;
    calls.clear();
    nowMs += 1000; // the flood spent this second's budget
    send_datagram(server->port(), OscBuilder("/vireon/history/redo").tags(",").bytes());
    pumpUntil(1);
    // pumpUntil may have timed out, and back() on an empty vector is undefined, so this check has
    // to end the test first.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "history.redo {}");
}

TEST(OscBudget, SpendsItsMessagesPerSecondOfTheClock) {
    MessageBudget budget(3);
    struct Step {
        std::int64_t nowMs;
        bool taken;
    };
    // Three takes fit in a window that opens at its first take: 100 to 1099, then 1100 to 2099.
    // The third take at 1100 shows that the window is fixed, since a sliding one would still count
    // the take at 500. A clock that jumps back to 50 opens a new window instead of blocking until
    // it catches up.
    const Step steps[] = {{100, true},  {100, true},  {500, true},   {1099, false}, {1100, true},
                          {1100, true}, {1100, true}, {2099, false}, {50, true},    {5000, true}};
    for (const Step& step : steps) EXPECT_EQ(budget.take(step.nowMs), step.taken) << step.nowMs;
}

// Without a token, a flood of edits (hundreds of new tracks, every step
// undone) ran as fast as it came: the door runs a bounded number a second.
TEST_F(OscServerTest, MessagesBeyondTheBudgetOfASecondAreDropped) {
    const Bytes add = OscBuilder("/vireon/history/undo").tags(",").bytes();
    const std::size_t sent = OscServer::kMessagesPerSecond + 10;
    for (std::size_t i = 0; i < sent; ++i) send_datagram(server->port(), add);
    // Waits for handled plus dropped, so the loop ends once each of the 30 datagrams is accounted
    // for, whichever way it went.
    ASSERT_TRUE(run_until([&] { server->pump(); },
                          [&] { return calls.size() + server->droppedOverBudget() >= sent; }));
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(OscServer::kMessagesPerSecond));
    EXPECT_EQ(server->droppedOverBudget(), 10u);
    // Ten drops, one warning: a flood must not turn into a flood of log lines.
    EXPECT_EQ(sink->messages(core::LogLevel::Warn),
              std::vector<std::string>{"dropped OSC messages beyond 20 a second"});

    nowMs += 1000;
    send_datagram(server->port(), OscBuilder("/vireon/history/redo").tags(",").bytes());
    pumpUntil(OscServer::kMessagesPerSecond + 1);
    EXPECT_EQ(calls.back(), "history.redo {}");
}

TEST_F(OscServerTest, ASecondDoorCannotShareThePort) {
    OscServer other(logger);
    // With a handler in place, the failing start below can be blamed on the port and not on a
    // missing handler.
    other.setHandler([](const std::string&, const std::string&) { return std::string("{}"); });
    EXPECT_FALSE(other.start(server->port()));
    EXPECT_TRUE(sink->has(core::LogLevel::Error,
                          "could not bind 127.0.0.1:" + std::to_string(server->port()) + " (UDP)"));
    // Not even a socket that asks for address reuse itself.
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->port());
    // On Linux two UDP sockets can share an address and port when both set SO_REUSEADDR, so this
    // refusal also shows that the server's own socket does not set it.
    EXPECT_NE(::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(handle);
}

TEST_F(OscServerTest, StartNeedsAHandlerAndStopClosesTheDoor) {
    OscServer bare(logger);
    EXPECT_FALSE(bare.start(0));
    EXPECT_TRUE(
        sink->has(core::LogLevel::Error, "the OSC server needs a handler before it starts"));
    // Read while the server runs, so that the same port can be asked for again after the stop.
    const std::uint16_t port = server->port();
    EXPECT_TRUE(sink->has(core::LogLevel::Info, "the OSC door is listening on 127.0.0.1:" +
                                                    std::to_string(port) + " (UDP)"));
    server->stop();
    EXPECT_TRUE(sink->has(core::LogLevel::Info, "the OSC door is closed"));
    // Binding the same port again shows that stop() released it. No handler is set in between: the
    // first one survives the stop.
    EXPECT_TRUE(server->start(port));
}

} // namespace
} // namespace vireon::api_server
