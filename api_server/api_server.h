#pragma once

#include "api_server/local_sockets.h"
#include "api_server/message_ring.h"
#include "api_server/rpc_envelope.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vireon::core {
class Logger;
}

namespace vireon::api_server {

// (method, params as compact JSON) -> result as JSON text; GUI thread.
using Handler = std::function<std::string(const std::string& method, const std::string& params)>;

// Lines for the client, written by the GUI thread and sent by the network
// thread. Lines are whole replies (up to 16 MiB), so they are held as
// strings behind a small lock rather than in fixed slots.
struct OutboundLine {
    std::uint64_t client = 0; // the connection it is meant for
    std::string text;
};

class OutboundQueue {
public:
    static constexpr std::size_t kLines = 64;
    // Notifications stop here so that replies always find room.
    static constexpr std::size_t kNotificationLimit = kLines * 3 / 4;

    bool push(const OutboundLine& line) { return pushBelow(line, kLines); }
    bool pushBelow(const OutboundLine& line, std::size_t limit);
    bool pop(OutboundLine& line);
    void discardAll();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<OutboundLine> lines_;
};

// Constant-time over both lengths: the time says nothing about where two
// tokens differ.
bool tokens_equal(const std::string& given, const std::string& expected);

// The Control API: JSON-RPC lines over TCP on 127.0.0.1, one client at a
// time, served by a network thread that sleeps until a socket or the GUI
// thread wakes it; requests run on the GUI thread in pump().
//
// A connection becomes the client with its first request that carries the
// right token. Until then it waits beside others like it, and when too many
// wait, the oldest gives its place to the newest: a process without the token
// cannot keep the place from one that has it. While a client is served,
// other connections are turned away.
class alignas(64) ApiServer {
public:
    explicit ApiServer(core::Logger& logger);
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    void setHandler(Handler handler);
    // Called on the network thread whenever requests begin to wait for
    // pump(); set before start().
    void setWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }
    // Refuses an empty token.
    bool start(std::uint16_t port, const std::string& token);
    void stop();
    void pump();
    // Queues a notification for the client. Made while a request runs,
    // notifications of one method are merged into the last one and written
    // with that request's reply, in one send.
    void notify(const std::string& method, const json& params);

    bool running() const { return running_.load(); }
    std::uint16_t port() const { return port_; }
    // A connection is open, the client's or one that has not yet sent the
    // right token.
    bool connected() const { return connected_.load(); }
    // A client that sent the right token is served.
    bool clientServed() const { return client_.load() != 0; }

    // Tests hold the network thread's accepting, so that connections come
    // in one burst.
    void holdAcceptingForTest(bool hold) {
        holdAccepting_.store(hold);
        wake_.raise();
    }
    // Tests hold the network thread's sending to fill the outbound queue.
    void holdSendingForTest(bool hold) {
        holdSending_.store(hold);
        wake_.raise();
    }
    // Milliseconds of the clock that times a connection's first right token;
    // read on the network thread. Set before start().
    void setClockForTest(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

    // A connection that has not presented the right token this long after it
    // came, or that presented a wrong one this many times, is closed: an idle
    // or guessing client never holds the only slot.
    static constexpr std::int64_t kTokenDeadlineMs = 5000;
    static constexpr int kWrongTokensAllowed = 3;
    // Connections waiting to present the token at once.
    static constexpr std::size_t kWaitingConnections = 8;
    // How long a waiting connection keeps its place against newer ones:
    // long enough to send the token, so that connections that come again
    // at once cannot push a token holder out before its line is read.
    static constexpr std::int64_t kPlaceKeptMs = 500;
    // How long a connection that comes while a client is served waits before
    // it is turned away (it is served if the client leaves first).
    static constexpr std::int64_t kSecondClientWaitMs = 40;

private:
    struct Peer;
    struct Peers;
    void clientLoop();
    void acceptWaiting(Peers& peers);
    // Whether a new connection can be given a place now.
    bool placeFree(const Peers& peers) const;
    void serveClient(Peers& peers);
    void serveWaiting(Peers& peers);
    void endDueConnections(Peers& peers);
    int waitMs(const Peers& peers) const;
    void admit(Peers& peers, std::unique_ptr<Peer> peer);
    void close(std::unique_ptr<Peer> peer);
    bool flushTo(Peer& client);
    // Before the right token: whether `line` presents it. A request with a
    // wrong or missing one, and a line that is no request, is answered here.
    enum class TokenCheck { Right, Wrong, NotARequest };
    TokenCheck checkToken(Peer& peer, const std::string& line);
    void answerDirect(Peer& peer, const std::string& line);
    void queueForGui(Peer& client, const std::string& line, bool& queued);
    // The reply line; `id` the request's id, or what the line gives.
    std::string replyFor(const std::string& line, std::string& id);
    void queueNotification(std::uint64_t client, const std::string& line);

    core::Logger& logger_;
    Handler handler_;
    std::function<void()> wakeUp_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::uint16_t port_ = 0;
    std::atomic<bool> connected_{false};
    std::string token_;
    BoundSocket listener_;
    WakeSignal wake_;
    std::atomic<bool> holdSending_{false};
    std::function<std::int64_t()> nowMs_;
    // Counts connections; the client's number, 0 while there is none. A
    // reply or notification made for an earlier client is never sent to a
    // later one, nor to a connection without the token.
    std::uint64_t connections_ = 0;
    std::atomic<bool> holdAccepting_{false};
    std::atomic<std::uint64_t> client_{0};

    // Notifications made while a request runs, in first-made order.
    bool inRequest_ = false;
    std::vector<std::pair<std::string, std::string>> deferred_;

    MessageRing<32> inbound_;
    OutboundQueue outbound_;
};

} // namespace vireon::api_server
