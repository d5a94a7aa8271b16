#pragma once

#include "api_server/api_server.h"
#include "api_server/local_sockets.h"
#include "api_server/message_ring.h"
#include "api_server/osc_message.h"
#include "api_server/rpc_envelope.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vireon::core {
class Logger;
}

namespace vireon::api_server {

struct OscRequest {
    std::string method;
    json params = json::object();
};

struct OscRoute {
    const char* address;
    const char* method;
    const char* typeTags; // i int, f float, s string, b T/F
    json (*buildParams)(const OscMessage& message);
};

// The fixed routes, in the order they are searched.
const std::vector<OscRoute>& osc_routes();
std::optional<OscRequest> osc_to_request(const OscMessage& message);

// At most `perSecond` messages in each second of the caller's clock.
class MessageBudget {
public:
    explicit MessageBudget(int perSecond) : perSecond_(perSecond) {}
    // Spends one message at `nowMs`; false when this second's are spent.
    bool take(std::int64_t nowMs);

private:
    int perSecond_;
    std::int64_t windowStartMs_ = 0;
    int taken_ = 0;
    bool started_ = false;
};

// The OSC door: UDP on 127.0.0.1, 20 fixed routes, no token, no replies;
// its receive thread sleeps until a datagram comes.
// It asks for no token, so what it may do is bounded: at most
// kMessagesPerSecond requests run in any second, the rest are dropped.
class alignas(64) OscServer {
public:
    explicit OscServer(core::Logger& logger);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    void setHandler(Handler handler);
    // Called on the receive thread whenever requests begin to wait for
    // pump(); set before start().
    void setWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }
    bool start(std::uint16_t port);
    void stop();
    void pump();

    bool running() const { return running_.load(); }
    std::uint16_t port() const { return port_; }

    static constexpr int kMessagesPerSecond = 20;
    // GUI thread: requests dropped over the budget since the start.
    std::uint64_t droppedOverBudget() const { return droppedOverBudget_; }
    // Milliseconds of the clock that times the budget; read in pump().
    void setClockForTest(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

private:
    void receiveLoop();

    core::Logger& logger_;
    Handler handler_;
    std::function<void()> wakeUp_;
    WakeSignal wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::uint16_t port_ = 0;
    std::unique_ptr<BoundSocket> socket_;
    MessageRing<64> inbound_;
    std::function<std::int64_t()> nowMs_;
    MessageBudget budget_{kMessagesPerSecond};
    std::uint64_t droppedOverBudget_ = 0;
    std::optional<std::int64_t> lastDropLogMs_;
};

} // namespace vireon::api_server
