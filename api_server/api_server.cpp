#include "api_server/api_server.h"

#include "core/logger.h"

#include <unistd.h>

#include <chrono>

namespace vireon::api_server {

namespace {

constexpr const char* kApiServerCategory = "api_server";
constexpr int kAcceptWaitMs = 100;
constexpr int kReadWaitMs = 20;
constexpr int kSendWaitMs = 1000;

} // namespace

void log_dropped(core::Logger& logger, std::string_view label) {
    logger.warn(kApiServerCategory, "dropped an API message (queue full): " + std::string(label));
}

bool OutboundQueue::pushBelow(const OutboundLine& line, std::size_t limit) {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= limit) return false;
    lines_.push_back(line);
    return true;
}

bool OutboundQueue::pop(OutboundLine& line) {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

void OutboundQueue::discardAll() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::size_t OutboundQueue::size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

bool tokens_equal(const std::string& given, const std::string& expected) {
    const std::size_t longest = std::max(given.size(), expected.size());
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

ApiServer::ApiServer(core::Logger& logger)
    : logger_(logger), nowMs_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

ApiServer::~ApiServer() {
    stop();
}

void ApiServer::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

bool ApiServer::start(std::uint16_t port, const std::string& token) {
    if (running_.load()) return true;
    if (!handler_) {
        logger_.error(kApiServerCategory, "the API server needs a handler before it starts");
        return false;
    }
    if (token.empty()) {
        logger_.error(kApiServerCategory, "the API server needs a token before it starts");
        return false;
    }
    if (!open_tcp_listener(listener_, port, logger_)) return false;
    port_ = listener_.port;
    token_ = token;
    stopRequested_.store(false);
    thread_ = std::thread([this] { clientLoop(); });
    running_.store(true);
    logger_.info(kApiServerCategory, "the Control API is listening on 127.0.0.1:" + std::to_string(port_));
    return true;
}

void ApiServer::stop() {
    if (!running_.exchange(false)) return;
    stopRequested_.store(true);
    if (thread_.joinable()) thread_.join();
    logger_.info(kApiServerCategory, "the Control API is closed");
}

void ApiServer::clientLoop() {
    int held = -1; // a second connection waiting to be turned away
    int heldPasses = 0;
    while (!stopRequested_.load()) {
        int handle = held;
        held = -1;
        if (handle < 0) handle = accept_client(listener_, kAcceptWaitMs);
        if (handle < 0) continue;
        ClientConnection client(handle);
        client_.fetch_add(1);
        // The token's time starts before the connection shows as connected.
        const std::int64_t tokenDeadline = nowMs_() + kTokenDeadlineMs;
        connected_.store(true);
        logger_.info(kApiServerCategory, "a Control-API client connected");
        serve(client, held, heldPasses, tokenDeadline);
        connected_.store(false);
        outbound_.discardAll();
        logger_.info(kApiServerCategory, "the Control-API client disconnected");
        client.close();
    }
    if (held >= 0) ::close(held);
    listener_.close();
}

void ApiServer::serve(ClientConnection& client, int& held, int& heldPasses,
                      std::int64_t tokenDeadline) {
    const std::uint64_t self = client_.load();
    std::string line;
    OutboundLine out;
    bool authorised = false;
    int wrongTokens = 0;
    while (!stopRequested_.load()) {
        if (client.closed()) return;
        if (!authorised && nowMs_() >= tokenDeadline) {
            answerDirect(client, make_rpc_error("null", -32001,
                                                "no right token within " +
                                                    std::to_string(kTokenDeadlineMs / 1000) +
                                                    " seconds; the connection is closed"));
            logger_.warn(kApiServerCategory,
                         "closed a Control-API connection that sent no right token in time");
            return;
        }

        // A second connection hears why two passes after it arrived.
        if (held < 0) {
            held = accept_client(listener_, 0);
            heldPasses = 0;
        } else if (++heldPasses >= 2) {
            turnAway(held);
            held = -1;
        }

        // Flush what the GUI thread queued.
        while (!holdSending_.load() && outbound_.pop(out)) {
            if (out.client != self) continue; // made for a client that has gone
            if (!client.sendLine(out.text, kSendWaitMs)) {
                logger_.warn(kApiServerCategory, "the client stopped reading; dropping it");
                break;
            }
        }
        if (client.closed()) return;

        switch (client.readLine(line, kReadWaitMs)) {
        case ClientConnection::Read::None:
            break;
        case ClientConnection::Read::TooLong:
            answerDirect(client, make_request_too_long_error());
            break;
        case ClientConnection::Read::Line: {
            if (!authorised) {
                const TokenCheck check = checkToken(client, line, wrongTokens);
                if (wrongTokens >= kWrongTokensAllowed) {
                    logger_.warn(kApiServerCategory, "closed a Control-API connection after " +
                                                         std::to_string(wrongTokens) +
                                                         " wrong tokens");
                    return;
                }
                if (check == TokenCheck::Wrong) break;
                authorised = check == TokenCheck::Right;
            }
            MessageSlot slot;
            slot.fill(line);
            slot.origin = self;
            if (!inbound_.push(slot)) answerDirect(client, make_queue_full_error());
            break;
        }
        }
    }
}

// The network thread's own error lines go straight to the socket: it is
// the socket's only writer, and the outbound queue is drained only by it.
void ApiServer::answerDirect(ClientConnection& client, const std::string& line) {
    if (!client.sendLine(line, kSendWaitMs))
        logger_.warn(kApiServerCategory, "the client stopped reading; dropping it");
}

ApiServer::TokenCheck ApiServer::checkToken(ClientConnection& client, const std::string& line,
                                            int& wrongTokens) {
    RpcRequest request;
    try {
        request = parse_rpc_request(line);
    } catch (const ApiError&) {
        return TokenCheck::NotARequest; // the GUI thread answers why; the deadline runs on
    }
    if (tokens_equal(request.token, token_)) return TokenCheck::Right;
    ++wrongTokens;
    answerDirect(client, make_rpc_error(request.id, -32001, "the token is wrong or missing"));
    return TokenCheck::Wrong;
}

void ApiServer::turnAway(int handle) {
    ClientConnection second(handle);
    second.sendLine(make_busy_error(), kSendWaitMs);
    logger_.info(kApiServerCategory, "a second client was turned away: one client at a time");
}

std::string ApiServer::replyFor(const std::string& line) {
    try {
        RpcRequest request = parse_rpc_request(line);
        if (!tokens_equal(request.token, token_))
            throw ApiError(-32001, "the token is wrong or missing");
        if (!handler_) throw ApiError(-32603, "no handler is installed");
        const std::string text = handler_(request.method, dump_compact(request.params));
        json result = json::parse(text, nullptr, false);
        if (result.is_discarded())
            throw ApiError(-32603, "the handler returned text that is not JSON");
        return make_rpc_result(request.id, result);
    } catch (const ApiError& error) {
        return make_rpc_error(extract_request_id(line), error.code, error.what());
    } catch (const std::exception& error) {
        return make_rpc_error("null", -32603, std::string("internal error: ") + error.what());
    }
}

void ApiServer::pump() {
    if (!running_.load()) return;
    MessageSlot slot;
    while (inbound_.pop(slot)) {
        const std::string line(slot.view());
        inRequest_ = true;
        deferred_.clear();
        std::string reply = replyFor(line);
        inRequest_ = false;
        for (const auto& [method, notification] : deferred_)
            queueNotification(slot.origin, notification);
        deferred_.clear();
        if (reply.size() > kMaxReplyBytes)
            reply = make_rpc_error("null", -32003, "the reply is too long");
        // A reply whose client has gone is dropped here rather than queued.
        if (slot.origin == client_.load() && connected_.load())
            push_with_retry(outbound_, OutboundLine{slot.origin, std::move(reply)}, logger_,
                            "reply");
    }
}

void ApiServer::notify(const std::string& method, const json& params) {
    if (!connected_.load()) return;
    std::string line = make_rpc_notification(method, params);
    if (inRequest_) {
        for (auto& [name, text] : deferred_) {
            if (name == method) {
                text = std::move(line);
                return;
            }
        }
        deferred_.emplace_back(method, std::move(line));
        return;
    }
    queueNotification(client_.load(), line);
}

void ApiServer::queueNotification(std::uint64_t client, const std::string& line) {
    if (line.size() > kMaxRequestBytes) return;
    outbound_.pushBelow(OutboundLine{client, line}, OutboundQueue::kNotificationLimit);
}

} // namespace vireon::api_server
