#include "api_server/local_sockets.h"

#include "core/logger.h"
#include "tests/api_server/loopback_client.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vireon::api_server {
namespace {

// A connection over a socket pair, the test holding the client end.
struct Pair {
    Pair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        connection = std::make_unique<ClientConnection>(ends[0]);
        peer = ends[1];
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::unique_ptr<ClientConnection> connection;
    int peer = -1;
};

TEST(ClientConnection, UnfinishedLineHoldsBoundedMemory) {
    Pair pair;
    std::thread writer([&] {
        const std::string chunk(4096, 'x');
        for (int i = 0; i < 1024; ++i) // 4 MiB without a line feed
            if (::send(pair.peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
        ::send(pair.peer, "\n{\"a\":1}\n", 9, MSG_NOSIGNAL);
    });
    std::string line;
    int tooLong = 0;
    std::size_t largest = 0;
    for (int pass = 0; pass < 100000; ++pass) {
        const auto result = pair.connection->readLine(line, 20);
        largest = std::max(largest, pair.connection->pendingBytes());
        if (result == ClientConnection::Read::TooLong) ++tooLong;
        if (result == ClientConnection::Read::Line) break;
    }
    writer.join();
    EXPECT_EQ(tooLong, 1);
    EXPECT_EQ(line, "{\"a\":1}");
    EXPECT_LE(largest, 8192u + 4096u);
}

TEST(ClientConnection, LinesAcrossSegmentsAndCrLf) {
    Pair pair;
    pair.send("{\"a\"");
    std::string line;
    EXPECT_EQ(pair.connection->readLine(line, 30), ClientConnection::Read::None);
    pair.send(":1}\r\n{\"b\":2}\n");
    EXPECT_EQ(pair.connection->readLine(line, 30), ClientConnection::Read::Line);
    EXPECT_EQ(line, "{\"a\":1}\r");
    EXPECT_EQ(pair.connection->readLine(line, 30), ClientConnection::Read::Line);
    EXPECT_EQ(line, "{\"b\":2}");
}

TEST(ClientConnection, SendToAClosedPeerFailsWithoutSigpipe) {
    Pair pair;
    ::close(pair.peer);
    pair.peer = -1;
    EXPECT_FALSE(pair.connection->sendLine(std::string(100000, 'x'), 200));
    EXPECT_TRUE(pair.connection->closed());
}

// The wait counts time without progress, not the time the whole line takes:
// a reader that keeps taking bytes gets a long line whole, however slowly.
TEST(ClientConnection, AReaderSlowerThanTheWaitButSteadyGetsTheWholeLine) {
    Pair pair;
    timeval step{0, 50'000}; // as accepted connections have it
    ::setsockopt(pair.connection->handle(), SOL_SOCKET, SO_SNDTIMEO, &step, sizeof(step));
    const std::string text(2 << 20, 'x');
    std::string received;
    std::thread reader([&] {
        char chunk[16384];
        while (received.empty() || received.back() != '\n') {
            const ssize_t n = ::recv(pair.peer, chunk, sizeof(chunk), 0);
            if (n <= 0) return;
            received.append(chunk, static_cast<std::size_t>(n));
            // About 0.8 MB/s: the line takes about 2.6 s, the socket's buffer
            // drains every few hundred milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool sent = pair.connection->sendLine(text, 1500);
    if (!sent) ::shutdown(pair.peer, SHUT_RDWR);
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, text + "\n");
}

// Without TCP_NODELAY a line written while the one before was not yet
// acknowledged waits for the client's delayed acknowledgement.
TEST(AcceptClient, AcceptedConnectionsSendAtOnce) {
    core::Logger logger;
    BoundSocket listener;
    ASSERT_TRUE(open_tcp_listener(listener, 0, logger));
    testing::LoopbackClient client(listener.port);
    ASSERT_TRUE(client.connected());
    const int accepted = accept_client(listener, 5000);
    ASSERT_GE(accepted, 0);
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    ::close(accepted);
}

TEST(WakeSignal, WakesAWaitUntilCleared) {
    WakeSignal wake;
    ASSERT_TRUE(wake.valid());
    std::vector<bool> ready;
    EXPECT_FALSE(wait_readable_any({wake.handle()}, 0, ready));
    wake.raise();
    wake.raise();
    EXPECT_TRUE(wait_readable_any({-1, wake.handle()}, 0, ready));
    EXPECT_EQ(ready, (std::vector<bool>{false, true}));
    wake.clear();
    EXPECT_FALSE(wait_readable_any({wake.handle()}, 0, ready));
}

} // namespace
} // namespace vireon::api_server
