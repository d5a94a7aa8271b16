#include "api_server/api_server.h"

#include "core/logger.h"

#include <pthread.h>

#include <chrono>

namespace vireon::api_server {

namespace {

constexpr const char* kApiServerCategory = "api_server";
// Without a wake-up signal (none could be made) the thread looks every so often.
constexpr int kReadWaitMs = 20;
// Passed to the sends that go to the admitted client. The network thread serves no other socket
// while such a send waits, so a larger value lets a stalled client delay everyone.
constexpr int kSendWaitMs = 1000;

// Milliseconds on a clock that never runs backwards, so setting the system time does not move a
// deadline. Only differences between two readings mean anything.
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Logs the label alone and not the text of the message that was dropped.
void log_dropped(core::Logger& logger, std::string_view label) {
    logger.warn(kApiServerCategory, "dropped an API message (queue full): " + std::string(label));
}

// The size test and the append share one lock, so two callers cannot both take the last place.
// With a limit of 3 and three lines queued it returns false. The line is copied, so after a
// refusal the caller still has it and can try again.
bool OutboundQueue::pushBelow(const OutboundLine& line, std::size_t limit) {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= limit) return false;
    lines_.push_back(line);
    return true;
}

// Does not wait for a line: an empty queue returns false and leaves the caller's line as it was.
// flushTo ends its batch on that answer.
bool OutboundQueue::pop(OutboundLine& line) {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

// Used when the client leaves and when the thread ends, so that old replies do not take up places
// meant for the next client.
void OutboundQueue::discardAll() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::size_t OutboundQueue::size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

// Looks at every position even after a difference is found, so the time taken does not tell how
// many leading characters were right.
bool tokens_equal(const std::string& given, const std::string& expected) {
    const std::size_t longest = std::max(given.size(), expected.size());
    // Unequal lengths are marked here because missing characters read as 0 below. Without this,
    // "abc" and "abc" followed by a zero byte would count as equal.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

ApiServer::ApiServer(core::Logger& logger) : logger_(logger), nowMs_(steady_ms) {}

ApiServer::~ApiServer() {
    // The thread uses this object's members and has to be joined before they go; destroying a
    // std::thread that is still joinable ends the program.
    stop();
}

// Has to be called before start, which refuses to run without a handler. The member has no lock,
// so it should not be exchanged while requests are being answered.
void ApiServer::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

bool ApiServer::start(std::uint16_t port, const std::string& token) {
    // A second start while running returns true but ignores its arguments: the port and token of
    // the first call stay in force.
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
    // Taken from the listener and not from the argument, so the log line below shows the port that
    // was opened.
    port_ = listener_.port;
    token_ = token;
    // A flag left over from an earlier stop would end the new thread's loop at once, so it is
    // cleared before the thread begins.
    stopRequested_.store(false);
    thread_ = std::thread([this] { clientLoop(); });
    ::pthread_setname_np(thread_.native_handle(), "api-server");
    running_.store(true);
    logger_.info(kApiServerCategory,
                 "the Control API is listening on 127.0.0.1:" + std::to_string(port_));
    return true;
}

void ApiServer::stop() {
    // The exchange lets only one call go on to the join. Later ones, such as the destructor's
    // after an explicit stop, return here.
    if (!running_.exchange(false)) return;
    stopRequested_.store(true);
    // The flag is set before the signal is raised, so the thread finds it set when it wakes from
    // its wait.
    wake_.raise();
    if (thread_.joinable()) thread_.join();
    logger_.info(kApiServerCategory, "the Control API is closed");
}

// One accepted connection.
struct ApiServer::Peer {
    Peer(std::uint64_t number, int handle) : number(number), connection(handle) {}
    // Stamped on each queued line and reply. It tells text made for this connection from text made
    // for an earlier one.
    std::uint64_t number;
    ClientConnection connection;
    std::int64_t tokenDeadline = 0; // on the token clock (nowMs_)
    int wrongTokens = 0;
    std::int64_t turnAwayAt = 0; // a connection that came while a client is served
    std::int64_t admittedAt = 0; // on the steady clock, when it began waiting for its token
};

// Belongs to the network thread alone, so it needs no lock. While there is a client, waiting is
// empty: choosing one clears it, and newcomers then go to held. When the client leaves, those in
// held move to waiting.
struct ApiServer::Peers {
    std::unique_ptr<Peer> client;               // sent the right token
    std::vector<std::unique_ptr<Peer>> waiting; // have not yet, oldest first
    std::vector<std::unique_ptr<Peer>> held;    // came while the client is served
};

// The network thread sleeps in one wait on every socket and the wake-up
// signal, and does what became due: it writes what the GUI thread queued,
// reads and sorts the lines that came, takes new connections and ends those
// whose time ran out.
void ApiServer::clientLoop() {
    Peers peers;
    std::vector<int> handles;
    std::vector<bool> ready;
    while (!stopRequested_.load()) {
        // A full room of connections that still keep their places leaves
        // newcomers in the system's queue until a place can be given.
        handles.assign({wake_.handle()});
        // With no place free the listener stays out of the wait. A pending connection would keep
        // it readable, and the loop would spin without being able to accept it.
        if (placeFree(peers) && !holdAccepting_.load()) handles.push_back(listener_.handle);
        if (peers.client) handles.push_back(peers.client->connection.handle());
        for (const auto& peer : peers.waiting) handles.push_back(peer->connection.handle());
        wait_readable_any(handles, waitMs(peers), ready);
        // Cleared before the queues are served. pump queues its line first and then raises the
        // signal, so a line that comes after this point wakes the next wait; clearing after
        // serving could lose that wake-up.
        wake_.clear();
        if (stopRequested_.load()) break;
        // Lines before newcomers: a connection's token is read before a newer
        // connection can take its place.
        serveClient(peers);
        serveWaiting(peers);
        if (!holdAccepting_.load()) acceptWaiting(peers);
        endDueConnections(peers);
        // True as soon as a connection is waiting for its token, not only once there is a client.
        connected_.store(peers.client != nullptr || !peers.waiting.empty());
    }
    // Set to 0 before the queue is emptied below, so that the GUI thread already stops queueing
    // for a client that is about to be closed.
    client_.store(0);
    if (peers.client) close(std::move(peers.client));
    for (auto& peer : peers.waiting) close(std::move(peer));
    peers.held.clear();
    connected_.store(false);
    outbound_.discardAll();
    listener_.close();
}

// Returns how long the loop may sleep: the shortest time until something falls due, or -1 for no
// limit. With a token deadline 3000 ms away and nothing else pending it gives 3000; without a
// usable wake-up signal it gives 20, as queued lines are then found only by looking.
int ApiServer::waitMs(const Peers& peers) const {
    std::int64_t wait = wake_.valid() ? -1 : kReadWaitMs;
    const auto consider = [&wait](std::int64_t ms) {
        // A deadline already past counts as 0. Left negative, it would be taken for no limit and
        // the overdue connection would stay.
        ms = std::max<std::int64_t>(ms, 0);
        if (wait < 0 || ms < wait) wait = ms;
    };
    if (!peers.waiting.empty()) {
        const std::int64_t now = nowMs_();
        for (const auto& peer : peers.waiting) consider(peer->tokenDeadline - now);
    }
    if (!peers.held.empty()) {
        const std::int64_t now = steady_ms();
        for (const auto& peer : peers.held) consider(peer->turnAwayAt - now);
    }
    // No free place means that waiting is full and there is no client, so front exists. The loop
    // then wakes when the oldest connection has had its time and may be replaced.
    if (!placeFree(peers))
        consider(peers.waiting.front()->admittedAt + kPlaceKeptMs - steady_ms());
    // The cap also keeps the value within an int. A wait of -1 is smaller than the cap and passes
    // through unchanged.
    return static_cast<int>(std::min<std::int64_t>(wait, 60'000));
}

// Sends what is queued, then reads the client's complete lines and passes them to the GUI thread.
// Lines received before the connection closed are still passed on, since the closed test comes
// after the loop.
void ApiServer::serveClient(Peers& peers) {
    if (!peers.client) return;
    Peer& client = *peers.client;
    if (!flushTo(client)) client.connection.close();
    client.connection.receiveWaiting();
    bool queued = false;
    std::string line;
    for (;;) {
        const ClientConnection::Read read = client.connection.takeLine(line);
        if (read == ClientConnection::Read::None) break;
        if (read == ClientConnection::Read::TooLong)
            answerDirect(client, make_request_too_long_error());
        else
            queueForGui(client, line, queued);
    }
    // One wake-up covers the whole batch, because pump empties the inbound queue each time it
    // runs.
    if (queued && wakeUp_) wakeUp_();
    if (!client.connection.closed()) return;
    // The order matters: the number is cleared first so that no more is queued for this client,
    // then its unsent lines go. The held connections are admitted last, each with a fresh deadline
    // for its token.
    client_.store(0);
    outbound_.discardAll();
    close(std::move(peers.client));
    // Who came while the client was served takes its place, unrefused.
    for (auto& peer : peers.held) admit(peers, std::move(peer));
    peers.held.clear();
}

// Reads the lines of each waiting connection until one carries the right token. The index moves on
// only when a connection stays, since erasing one brings the next into its place.
void ApiServer::serveWaiting(Peers& peers) {
    for (std::size_t i = 0; i < peers.waiting.size();) {
        Peer& peer = *peers.waiting[i];
        peer.connection.receiveWaiting();
        std::string line;
        bool right = false;
        while (!right && !peer.connection.closed() && peer.wrongTokens < kWrongTokensAllowed) {
            const ClientConnection::Read read = peer.connection.takeLine(line);
            if (read == ClientConnection::Read::None) break;
            if (read == ClientConnection::Read::TooLong)
                answerDirect(peer, make_request_too_long_error());
            else
                right = checkToken(peer, line) == TokenCheck::Right;
        }
        if (right) {
            // The first with the right token is the client; the rest are
            // turned away, as any other connection while it is served.
            auto chosen = std::move(peers.waiting[i]);
            peers.waiting.erase(peers.waiting.begin() + static_cast<long>(i));
            for (auto& other : peers.waiting) {
                other->connection.sendLineNow(make_busy_error());
                logger_.info(kApiServerCategory,
                             "a second client was turned away: one client at a time");
                close(std::move(other));
            }
            peers.waiting.clear();
            client_.store(chosen->number);
            peers.client = std::move(chosen);
            bool queued = false;
            // The line that carried the token is a full request and is still in line, so it is
            // queued like any other and the client need not send it again.
            queueForGui(*peers.client, line, queued);
            if (queued && wakeUp_) wakeUp_();
            // Lines already taken off the socket would not make it readable again, so leaving them
            // for the next pass could keep them waiting until the client sent more.
            serveClient(peers); // the lines that came with it
            return;
        }
        if (peer.wrongTokens >= kWrongTokensAllowed) {
            logger_.warn(kApiServerCategory, "closed a Control-API connection after " +
                                                 std::to_string(peer.wrongTokens) +
                                                 " wrong tokens");
            peer.connection.close();
        }
        if (peer.connection.closed()) {
            close(std::move(peers.waiting[i]));
            peers.waiting.erase(peers.waiting.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
}

// A newcomer can be taken when a client is served (it then goes to held), when waiting has room,
// or when the oldest waiting connection has had kPlaceKeptMs. front is reached only with waiting
// full.
bool ApiServer::placeFree(const Peers& peers) const {
    return peers.client || peers.waiting.size() < kWaitingConnections ||
           steady_ms() - peers.waiting.front()->admittedAt >= kPlaceKeptMs;
}

void ApiServer::acceptWaiting(Peers& peers) {
    // A bounded number at a time, so that a flood of connections cannot keep
    // the thread from the lines of those it has; none takes the place of a
    // connection that has not had its time to send the token.
    for (int taken = 0; taken < 16 && placeFree(peers); ++taken) {
        const int handle = accept_client(listener_, 0);
        if (handle < 0) return;
        auto peer = std::make_unique<Peer>(++connections_, handle);
        if (!peers.client) {
            admit(peers, std::move(peer));
            continue;
        }
        // With held full, the connection that has been there longest is refused early to make room
        // for the new one.
        if (peers.held.size() >= kWaitingConnections) {
            peers.held.front()->connection.sendLineNow(make_busy_error());
            peers.held.erase(peers.held.begin());
        }
        // The refusal is delayed: if the client leaves within this time, serveClient admits the
        // connection instead.
        peer->turnAwayAt = steady_ms() + kSecondClientWaitMs;
        peers.held.push_back(std::move(peer));
    }
}

// Starts a connection's time to send its token. With waiting full the oldest gives way;
// acceptWaiting gets here only after placeFree has found that its time is up.
void ApiServer::admit(Peers& peers, std::unique_ptr<Peer> peer) {
    if (peers.waiting.size() >= kWaitingConnections) {
        Peer& oldest = *peers.waiting.front();
        oldest.connection.sendLineNow(make_rpc_error(
            "null", -32004,
            "a newer connection took this place before this one sent the right token"));
        logger_.info(kApiServerCategory,
                     "a connection without the right token gave its place to a newer one");
        close(std::move(peers.waiting.front()));
        peers.waiting.erase(peers.waiting.begin());
    }
    // The token's time starts before the connection shows as connected.
    peer->tokenDeadline = nowMs_() + kTokenDeadlineMs;
    peer->admittedAt = steady_ms();
    logger_.info(kApiServerCategory, "a Control-API client connected");
    peers.waiting.push_back(std::move(peer));
    connected_.store(true);
}

void ApiServer::endDueConnections(Peers& peers) {
    if (!peers.waiting.empty()) {
        // Token deadlines are measured on nowMs_, the clock admit set them with. The held
        // connections further down use steady_ms, so the two readings must not be exchanged.
        const std::int64_t now = nowMs_();
        for (std::size_t i = 0; i < peers.waiting.size();) {
            Peer& peer = *peers.waiting[i];
            if (now < peer.tokenDeadline) {
                ++i;
                continue;
            }
            answerDirect(peer, make_rpc_error("null", -32001,
                                              "no right token within " +
                                                  std::to_string(kTokenDeadlineMs / 1000) +
                                                  " seconds; the connection is closed"));
            logger_.warn(kApiServerCategory,
                         "closed a Control-API connection that sent no right token in time");
            // The entry is erased without moving the index, so the next connection, now at the
            // same position, is tested too.
            close(std::move(peers.waiting[i]));
            peers.waiting.erase(peers.waiting.begin() + static_cast<long>(i));
        }
    }
    const std::int64_t now = steady_ms();
    for (std::size_t i = 0; i < peers.held.size();) {
        if (now < peers.held[i]->turnAwayAt) {
            ++i;
            continue;
        }
        peers.held[i]->connection.sendLineNow(make_busy_error());
        logger_.info(kApiServerCategory, "a second client was turned away: one client at a time");
        peers.held.erase(peers.held.begin() + static_cast<long>(i));
    }
}

void ApiServer::close(std::unique_ptr<Peer> peer) {
    peer->connection.close();
    logger_.info(kApiServerCategory, "the Control-API client disconnected");
}

// What the GUI thread queued for the client, as few sends as it takes: a
// reply and the notifications made with it are one line group, one send.
bool ApiServer::flushTo(Peer& client) {
    if (holdSending_.load()) return true;
    constexpr std::size_t kSendBatchBytes = 256 * 1024;
    std::string bytes;
    OutboundLine out;
    bool more = true;
    while (more) {
        bytes.clear();
        // The limit is tested before each line is added and not after, so a batch can run over it:
        // 250 KiB gathered and a line of 20 KiB make 270 KiB. The size is tested first, so a full
        // batch leaves more true and the outer loop comes back for the rest.
        while (bytes.size() < kSendBatchBytes && (more = outbound_.pop(out))) {
            if (out.client != client.number) continue; // made for a client that has gone
            bytes += out.text;
            bytes += '\n';
        }
        // Happens when the queue was empty or held only lines for clients that have left.
        if (bytes.empty()) return true;
        if (!client.connection.sendBytes(bytes, kSendWaitMs)) {
            logger_.warn(kApiServerCategory, "the client stopped reading; dropping it");
            return false;
        }
    }
    return true;
}

// The client waits for its answers; a connection without the token gets
// what the socket takes at once, so it can never hold the thread up.
void ApiServer::answerDirect(Peer& peer, const std::string& line) {
    const bool sent = peer.number == client_.load() ? peer.connection.sendLine(line, kSendWaitMs)
                                                    : peer.connection.sendLineNow(line);
    if (!sent) logger_.warn(kApiServerCategory, "the client stopped reading; dropping it");
}

// queued is only ever set to true, so the caller can pass it along for a run of lines and wake the
// GUI thread once. With the inbound queue full the network thread answers at once, under the
// request's own id, so the client is not left waiting.
void ApiServer::queueForGui(Peer& client, const std::string& line, bool& queued) {
    MessageSlot slot;
    slot.fill(line);
    slot.origin = client.number;
    if (inbound_.push(slot))
        queued = true;
    else
        answerDirect(client, make_queue_full_error(extract_request_id(line)));
}

// Text that is not a valid request is answered with an error but does not count as a wrong token.
// Only a request that parses and carries another token, or none, brings the connection closer to
// being closed.
ApiServer::TokenCheck ApiServer::checkToken(Peer& peer, const std::string& line) {
    RpcRequest request;
    try {
        request = parse_rpc_request(line);
    } catch (const ApiError& error) {
        answerDirect(peer, make_rpc_error(extract_request_id(line), error.code, error.what()));
        return TokenCheck::NotARequest;
    } catch (const std::exception& error) {
        answerDirect(
            peer, make_rpc_error("null", -32603, std::string("internal error: ") + error.what()));
        return TokenCheck::NotARequest;
    }
    if (tokens_equal(request.token, token_)) return TokenCheck::Right;
    ++peer.wrongTokens;
    answerDirect(peer, make_rpc_error(request.id, -32001, "the token is wrong or missing"));
    return TokenCheck::Wrong;
}

// Turns one request line into one reply line; an ApiError or other standard exception becomes an
// error reply instead of reaching pump. The token is compared again here for each request, so a
// client has to send it every time and not just once.
std::string ApiServer::replyFor(const std::string& line, std::string& id) {
    id = "null";
    bool parsed = false;
    try {
        RpcRequest request = parse_rpc_request(line);
        id = request.id;
        // Marks that id now holds the request's own id. If parsing failed, the id is picked out of
        // the raw line instead, so the client can still match the error to its request.
        parsed = true;
        if (!tokens_equal(request.token, token_))
            throw ApiError(-32001, "the token is wrong or missing");
        if (!handler_) throw ApiError(-32603, "no handler is installed");
        const std::string text = handler_(request.method, dump_compact(request.params));
        // With exceptions turned off the parser returns a discarded value for bad text, which is
        // then reported as the handler's error and not as a general one.
        json result = json::parse(text, nullptr, false);
        if (result.is_discarded())
            throw ApiError(-32603, "the handler returned text that is not JSON");
        return make_rpc_result(request.id, result);
    } catch (const ApiError& error) {
        if (!parsed) id = extract_request_id(line);
        return make_rpc_error(id, error.code, error.what());
    } catch (const std::exception& error) {
        return make_rpc_error(id, -32603, std::string("internal error: ") + error.what());
    }
}

// Answers every queued request on the calling thread. inRequest_ and deferred_ have no lock, so
// pump and notify must run on the same thread.
void ApiServer::pump() {
    if (!running_.load()) return;
    MessageSlot slot;
    while (inbound_.pop(slot)) {
        const std::string line(slot.view());
        inRequest_ = true;
        deferred_.clear();
        std::string id;
        std::string reply = replyFor(line, id);
        inRequest_ = false;
        // Replaced by a short error under the same id, so the client still gets an answer to its
        // request.
        if (reply.size() > kMaxReplyBytes)
            reply = make_rpc_error(id, -32003, "the reply is too long");
        // The request's notifications go out with its reply, in one send.
        std::string lines;
        for (const auto& [method, notification] : deferred_) {
            // A notification over the limit is left out alone; the others and the reply still go.
            if (notification.size() > kMaxRequestBytes) continue;
            lines += notification;
            lines += '\n';
        }
        deferred_.clear();
        // The reply comes last and without a line break, which flushTo adds once for the whole
        // group.
        lines += reply;
        // A reply whose client has gone is dropped here rather than queued.
        if (slot.origin != client_.load()) continue;
        OutboundLine out{slot.origin, std::move(lines)};
        if (!outbound_.push(out)) {
            // The queue is full, so the network thread is woken to empty it before the push is
            // tried again; otherwise it might sleep while this thread retries.
            wake_.raise();
            push_with_retry(outbound_, out, logger_, "reply");
        }
        wake_.raise();
    }
}

// Outside a request the notification is queued at once. During one it is held back until the
// reply, and a later one of the same method replaces the earlier text in its old position, so
// three changes of one kind send only the last.
void ApiServer::notify(const std::string& method, const json& params) {
    if (client_.load() == 0) return;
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

// A notification that is too long or finds the queue at its limit is dropped without a retry,
// unlike a reply. The signal is raised only when a line was really queued.
void ApiServer::queueNotification(std::uint64_t client, const std::string& line) {
    if (line.size() > kMaxRequestBytes) return;
    if (outbound_.pushBelow(OutboundLine{client, line}, OutboundQueue::kNotificationLimit))
        wake_.raise();
}

} // namespace vireon::api_server
