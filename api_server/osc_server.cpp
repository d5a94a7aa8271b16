/*
 * Turns OSC datagrams into requests for a handler, across two threads. The receive thread decodes
 * a datagram, matches it to a fixed route and pushes the request as a JSON line into the inbound
 * ring; pump() pops the lines on its caller's thread, applies the budget and calls the handler.
 * The ring allows one writer and one reader, so pump() must stay on a single thread. The handler
 * has to be set before start(), and stop() joins the receive thread before the socket goes away.
 */
#include "api_server/osc_server.h"

#include "core/logger.h"

#include <pthread.h>

#include <chrono>

namespace vireon::api_server {

namespace {

constexpr const char* kOscCategory = "api_server";
constexpr std::size_t kDatagramBytes = 2048;
// Datagrams taken in one wake, so that a flood cannot keep the thread busy.
constexpr int kDatagramsAtOnce = 64;

json text(const OscMessage& m, std::size_t i) {
    return m.args[i].text;
}
// Widening to double is exact but shows the float's rounding: 0.1f is written as
// 0.10000000149011612. NaN and infinity become null in the JSON text.
json number(const OscMessage& m, std::size_t i) {
    return static_cast<double>(m.args[i].floatValue);
}

} // namespace

// The builders index `args` without a check and rely on osc_to_request() having compared count and
// kinds with the type tags first. A changed tag string therefore needs its builder changed too.
// Arguments arrive with the outer object first: clips/quantize with "t1", "c9" gives clipId "c9"
// and trackId "t1".
const std::vector<OscRoute>& osc_routes() {
    static const std::vector<OscRoute> routes = {
        {"/vireon/transport/play", "transport.play", "",
         [](const OscMessage&) { return json::object(); }},
        {"/vireon/transport/stop", "transport.stop", "",
         [](const OscMessage&) { return json::object(); }},
        {"/vireon/transport/setTempo", "transport.setTempo", "f",
         [](const OscMessage& m) {
             return json{{"bpm", number(m, 0)}};
         }},
        {"/vireon/project/setName", "project.setName", "s",
         [](const OscMessage& m) {
             return json{{"name", text(m, 0)}};
         }},
        {"/vireon/project/setTempo", "project.setTempo", "f",
         [](const OscMessage& m) {
             return json{{"bpm", number(m, 0)}};
         }},
        {"/vireon/history/undo", "history.undo", "",
         [](const OscMessage&) { return json::object(); }},
        {"/vireon/history/redo", "history.redo", "",
         [](const OscMessage&) { return json::object(); }},
        {"/vireon/tracks/add", "tracks.add", "", [](const OscMessage&) { return json::object(); }},
        {"/vireon/tracks/remove", "tracks.remove", "s",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}};
         }},
        {"/vireon/tracks/rename", "tracks.rename", "ss",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}, {"name", text(m, 1)}};
         }},
        {"/vireon/tracks/setInstrument", "tracks.setInstrument", "ss",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}, {"patch", text(m, 1)}};
         }},
        {"/vireon/tracks/setMuted", "tracks.setMuted", "sb",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}, {"muted", m.args[1].boolValue}};
         }},
        {"/vireon/tracks/setSolo", "tracks.setSolo", "sb",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}, {"solo", m.args[1].boolValue}};
         }},
        {"/vireon/tracks/setVolume", "tracks.setVolume", "sf",
         [](const OscMessage& m) {
             return json{{"id", text(m, 0)}, {"volume", number(m, 1)}};
         }},
        {"/vireon/clips/quantize", "clips.quantize", "ss",
         [](const OscMessage& m) {
             return json{{"clipId", text(m, 1)}, {"trackId", text(m, 0)}};
         }},
        {"/vireon/devices/add", "devices.add", "sss",
         [](const OscMessage& m) {
             return json{{"deviceId", text(m, 1)}, {"preset", text(m, 2)}, {"trackId", text(m, 0)}};
         }},
        {"/vireon/devices/remove", "devices.remove", "ss",
         [](const OscMessage& m) {
             return json{{"deviceId", text(m, 1)}, {"trackId", text(m, 0)}};
         }},
        {"/vireon/devices/setEnabled", "devices.setEnabled", "ssb",
         [](const OscMessage& m) {
             return json{{"deviceId", text(m, 1)},
                         {"enabled", m.args[2].boolValue},
                         {"trackId", text(m, 0)}};
         }},
        {"/vireon/devices/move", "devices.move", "ssi",
         [](const OscMessage& m) {
             return json{{"deviceId", text(m, 1)},
                         {"newIndex", m.args[2].intValue},
                         {"trackId", text(m, 0)}};
         }},
        {"/vireon/devices/setParameter", "devices.setParameter", "sssf",
         [](const OscMessage& m) {
             return json{{"deviceId", text(m, 1)},
                         {"key", text(m, 2)},
                         {"trackId", text(m, 0)},
                         {"value", number(m, 3)}};
         }},
    };
    return routes;
}

// The first route with the same address decides; a mismatch in its arguments ends the search.
// Kinds must match exactly, without conversion: setTempo sent with the integer 120 instead of a
// float is refused, and so is an extra argument.
std::optional<OscRequest> osc_to_request(const OscMessage& message) {
    for (const OscRoute& route : osc_routes()) {
        if (message.address != route.address) continue;
        const std::string tags = route.typeTags;
        if (message.args.size() != tags.size()) return std::nullopt;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const std::uint32_t kind = message.args[i].kind;
            // 'b' exists only in the route table; on the wire a boolean is the tag T or F.
            const bool matches = (tags[i] == 'i' && kind == OscArgument::Int) ||
                                 (tags[i] == 'f' && kind == OscArgument::Float) ||
                                 (tags[i] == 's' && kind == OscArgument::String) ||
                                 (tags[i] == 'b' && kind == OscArgument::Boolean);
            if (!matches) return std::nullopt;
        }
        return OscRequest{route.method, route.buildParams(message)};
    }
    return std::nullopt;
}

// The window opens with the first message after the previous one has run out. With a limit of 20
// and a window opened at 5000, the 21st message at 5900 is refused, and one at 6000 opens a new
// window. A clock that goes backwards also opens one, since otherwise a used-up budget would block
// until the old time came round again.
bool MessageBudget::take(std::int64_t nowMs) {
    if (!started_ || nowMs - windowStartMs_ >= 1000 || nowMs < windowStartMs_) {
        started_ = true;
        windowStartMs_ = nowMs;
        taken_ = 0;
    }
    if (taken_ >= perSecond_) return false;
    ++taken_;
    return true;
}

OscServer::OscServer(core::Logger& logger)
    : logger_(logger), nowMs_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

// The receive thread uses this object's members, and destroying a joinable std::thread ends the
// process, so the thread must be joined first.
OscServer::~OscServer() {
    stop();
    socket_.reset();
}

void OscServer::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

// Calling it while running returns true and keeps the current port, even if another is asked for.
bool OscServer::start(std::uint16_t port) {
    if (running_.load()) return true;
    if (!handler_) {
        logger_.error(kOscCategory, "the OSC server needs a handler before it starts");
        return false;
    }
    socket_ = std::make_unique<BoundSocket>();
    if (!open_udp_socket(*socket_, port, logger_)) {
        socket_.reset();
        return false;
    }
    port_ = socket_->port;
    // Cleared before the thread exists: a flag left from an earlier stop() would end the new loop
    // at once.
    stopRequested_.store(false);
    thread_ = std::thread([this] { receiveLoop(); });
    ::pthread_setname_np(thread_.native_handle(), "osc-door");
    running_.store(true);
    logger_.info(kOscCategory,
                 "the OSC door is listening on 127.0.0.1:" + std::to_string(port_) + " (UDP)");
    return true;
}

// The exchange lets one caller do the shutdown; further calls return at once. The flag is set
// before the wake-up so that the woken loop sees it, and the socket is released only after the
// join because the loop still reads from it.
void OscServer::stop() {
    if (!running_.exchange(false)) return;
    stopRequested_.store(true);
    wake_.raise();
    if (thread_.joinable()) thread_.join();
    socket_.reset();
    logger_.info(kOscCategory, "the OSC door is closed");
}

// Sleeps until a datagram or the wake-up comes, takes every datagram that
// waits, and wakes the GUI thread once for them.
void OscServer::receiveLoop() {
    std::uint8_t buffer[kDatagramBytes];
    const std::vector<int> handles{socket_->handle, wake_.handle()};
    std::vector<bool> ready;
    while (!stopRequested_.load()) {
        // Without a working wake signal nothing could interrupt an endless wait, so the loop then
        // looks at the stop flag every 100 ms.
        wait_readable_any(handles, wake_.valid() ? -1 : 100, ready);
        // Cleared before the datagrams are taken, so a wake-up raised during that work stays
        // pending for the next wait. Datagrams beyond the 64 also keep the socket readable, and
        // that wait returns at once.
        wake_.clear();
        bool queued = false;
        for (int taken = 0; taken < kDatagramsAtOnce && !stopRequested_.load(); ++taken) {
            const int size =
                receive_datagram(*socket_, reinterpret_cast<char*>(buffer), sizeof(buffer), 0);
            if (size == 0) break;
            // A failed or oversized datagram still counts towards the 64, which keeps repeated
            // errors from holding the loop here.
            if (size < 0) continue;
            const auto message = decode_osc_message(buffer, static_cast<std::size_t>(size));
            if (!message) continue;
            const auto request = osc_to_request(*message);
            if (!request) continue;
            // dump_compact() quotes and escapes the method and the params, so text from the
            // datagram cannot break the line's structure.
            const std::string line = "{\"method\":" + dump_compact(request->method) +
                                     ",\"params\":" + dump_compact(request->params) + "}";
            MessageSlot slot;
            // A line too long for a slot, or one that finds the ring full, is dropped without a
            // retry, so the receive thread never waits for pump().
            if (slot.fill(line) && inbound_.push(slot)) queued = true;
        }
        if (queued && wakeUp_) wakeUp_();
    }
}

// Empties the ring even when the budget is spent, so excess requests are discarded now rather than
// run late.
void OscServer::pump() {
    if (!running_.load()) return;
    MessageSlot slot;
    while (inbound_.pop(slot)) {
        json request = json::parse(slot.view(), nullptr, false);
        if (!request.is_object() || !handler_) continue;
        const auto method = request.find("method");
        const auto params = request.find("params");
        if (method == request.end() || !method->is_string()) continue;
        const std::int64_t now = nowMs_();
        // Taken only after the line has proved usable; a request the handler then refuses by
        // throwing has still spent its share.
        if (!budget_.take(now)) {
            ++droppedOverBudget_;
            // At most one warning per second of this clock: after one at 5000 the next comes at
            // 6000 or later, while the counter still records each drop. A clock set back logs
            // again at once.
            if (!lastDropLogMs_ || now - *lastDropLogMs_ >= 1000 || now < *lastDropLogMs_) {
                lastDropLogMs_ = now;
                logger_.warn(kOscCategory, "dropped OSC messages beyond " +
                                               std::to_string(kMessagesPerSecond) + " a second");
            }
            continue;
        }
        try {
            handler_(method->get<std::string>(),
                     params == request.end() ? "{}" : dump_compact(*params));
        } catch (const std::exception&) {
            // OSC has no replies: a refused request is dropped silently.
        }
    }
}

} // namespace vireon::api_server
