/*
 * Opens TCP and UDP sockets on the loopback address and moves lines and datagrams over them with
 * bounded waits. A connection gathers received bytes in a pending buffer, from which whole lines
 * are cut. A failed transfer marks it closed, while its handle stays open for close() to release.
 * The wake signal is a kernel counter that can be polled beside the sockets, so another thread can
 * end a wait.
 */
#include "api_server/local_sockets.h"

#include "api_server/rpc_envelope.h"
#include "core/logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vireon::api_server {

namespace {

constexpr const char* kCategory = "api_server";

sockaddr_in loopback(std::uint16_t port) {
    // Zeroed first, so that the padding is defined. Port and address are stored in network byte
    // order: port 8080 (0x1F90) lies in memory as 1F 90.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Asks the kernel instead of trusting the requested port: binding port 0 lets the kernel choose
// one, and this finds which. Gives 0 when the query fails.
std::uint16_t bound_port(int handle) {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

void set_socket_timeouts(int handle, int ms) {
    timeval time{};
    // The microseconds must stay below one million, hence the split: 1500 ms becomes 1 s and
    // 500000 us, 50 ms becomes 0 s and 50000 us.
    time.tv_sec = ms / 1000;
    time.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof(time));
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof(time));
}

using Clock = std::chrono::steady_clock;

} // namespace

void BoundSocket::close() {
    if (handle >= 0) ::close(handle);
    // Handle numbers are reused by the system, so forgetting this one keeps a second close() from
    // closing somebody else's descriptor.
    handle = -1;
    port = 0;
}

bool open_tcp_listener(BoundSocket& socket, std::uint16_t port, core::Logger& logger) {
    // The old socket goes first, which also frees its port for a reopening. The new handle is
    // stored only after every step succeeded, so a failure leaves the socket closed.
    socket.close();
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        logger.error(kCategory, "could not create the local socket");
        return false;
    }
    // Without address reuse, bind could fail after a restart while connections of the previous run
    // linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const sockaddr_in address = loopback(port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        // Connections that come while every waiting place is still kept
        // wait here, not in dropped and resent SYNs.
        ::listen(handle, 64) != 0) {
        logger.error(kCategory, "could not listen on 127.0.0.1:" + std::to_string(port));
        ::close(handle);
        return false;
    }
    socket.handle = handle;
    socket.port = bound_port(handle);
    return true;
}

// Follows the steps of the TCP opening, but without listen: a datagram socket receives as soon as
// it is bound.
bool open_udp_socket(BoundSocket& socket, std::uint16_t port, core::Logger& logger) {
    socket.close();
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        logger.error(kCategory, "could not create the UDP socket");
        return false;
    }
    const sockaddr_in address = loopback(port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        logger.error(kCategory, "could not bind 127.0.0.1:" + std::to_string(port) + " (UDP)");
        ::close(handle);
        return false;
    }
    socket.handle = handle;
    socket.port = bound_port(handle);
    return true;
}

bool wait_readable(int handle, int waitMs) {
    if (handle < 0) return false;
    pollfd entry{handle, POLLIN, 0};
    int result;
    // A signal restarts the wait with the full waitMs, so interruptions can lengthen it.
    do {
        result = ::poll(&entry, 1, waitMs);
    } while (result < 0 && errno == EINTR);
    // Hang-up and error count as readable, so that the caller goes on to its read and learns there
    // that the connection ended.
    return result > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// `ready` runs parallel to `handles`: for {5, -1, 7} with only 7 readable it becomes {false,
// false, true}. poll skips negative handles, so callers can leave them in the list. After a
// time-out or failure every flag is false.
bool wait_readable_any(const std::vector<int>& handles, int waitMs, std::vector<bool>& ready) {
    std::vector<pollfd> entries;
    entries.reserve(handles.size());
    for (const int handle : handles) entries.push_back({handle, POLLIN, 0});
    int result;
    do {
        result = ::poll(entries.data(), entries.size(), waitMs);
    } while (result < 0 && errno == EINTR);
    ready.assign(handles.size(), false);
    for (std::size_t i = 0; i < entries.size() && result > 0; ++i)
        ready[i] = handles[i] >= 0 && (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return result > 0;
}

int accept_client(const BoundSocket& listener, int waitMs) {
    if (!listener.valid() || !wait_readable(listener.handle, waitMs)) return -1;
    // Close-on-exec is set in the accepting call itself, leaving no moment in which a program
    // started by another thread could inherit the handle.
    const int handle = ::accept4(listener.handle, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0) return -1;
    // The short time-out brings a blocked send back to the loop in sendBytes, which can then check
    // its deadline.
    set_socket_timeouts(handle, 50);
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return handle;
}

// Raises add up in the counter and one read resets it: three raises need a single clear(). The
// handle stays readable until then, so a raise made before the poll begins is not lost.
WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (handle_ >= 0) ::close(handle_);
}

void WakeSignal::raise() const {
    const std::uint64_t one = 1;
    if (handle_ >= 0) [[maybe_unused]]
        const ssize_t ignored = ::write(handle_, &one, sizeof(one));
}

// Non-blocking, so clearing an unraised signal returns at once. Clear before looking for work: a
// raise that comes after the look then still ends the next wait.
void WakeSignal::clear() const {
    std::uint64_t count = 0;
    if (handle_ >= 0) [[maybe_unused]]
        const ssize_t ignored = ::read(handle_, &count, sizeof(count));
}

// Gives the size, 0 when nothing came in time (or the datagram was empty), and -1 on failure.
int receive_datagram(const BoundSocket& socket, char* buffer, std::size_t size, int waitMs) {
    if (!socket.valid()) return -1;
    if (!wait_readable(socket.handle, waitMs)) return 0;
    // MSG_TRUNC makes the call report the datagram's real size.
    const ssize_t received = ::recv(socket.handle, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
    if (received < 0) return -1;
    // A 1500-byte datagram read into 1024 bytes reports 1500 and is refused, not handed on cut
    // short. It has left the socket's queue all the same.
    if (static_cast<std::size_t>(received) > size) return -1;
    return static_cast<int>(received);
}

// Works on the buffer alone and never touches the socket. With "ab\ncd" pending, the first call
// gives "ab" and the next gives None, keeping "cd" until its line feed arrives.
ClientConnection::Read ClientConnection::takeLine(std::string& line) {
    line.clear();
    for (;;) {
        const std::size_t feed = pending_.find('\n');
        if (discarding_) {
            // The over-long line was answered; its rest goes unread.
            if (feed == std::string::npos) {
                pending_.clear();
                return Read::None;
            }
            // The loop goes round again, because a good line may already follow the discarded one.
            pending_.erase(0, feed + 1);
            discarding_ = false;
        } else if (feed != std::string::npos) {
            line.assign(pending_, 0, feed);
            pending_.erase(0, feed + 1);
            // The over-long line arrived whole and is already removed, so nothing is left to
            // discard. A line of exactly kMaxRequestBytes still passes.
            return line.size() > kMaxRequestBytes ? (line.clear(), Read::TooLong) : Read::Line;
        } else if (pending_.size() > kMaxRequestBytes) {
            // No line feed yet and already too long: answer now, keep nothing.
            pending_.clear();
            // Marks the bytes still to come as the rest of this line; otherwise they would be
            // taken for a new request.
            discarding_ = true;
            return Read::TooLong;
        } else {
            return Read::None;
        }
    }
}

// Makes at most one successful read, up to 4096 bytes, so the caller can cut lines between reads.
// True also means that nothing was waiting; false means that the connection ended.
bool ClientConnection::receiveWaiting() {
    if (closed()) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(handle_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (received > 0) {
            pending_.append(buffer, static_cast<std::size_t>(received));
            return true;
        }
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Reached when the client ended its side (0 bytes) or on a real error. Lines already
        // pending stay available to takeLine.
        closed_ = true;
        return false;
    }
}

ClientConnection::Read ClientConnection::readLine(std::string& line, int waitMs) {
    line.clear();
    if (closed()) return Read::None;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Buffered lines come before the deadline check, so even a waitMs of 0 returns a line that
        // has already been received.
        if (const Read read = takeLine(line); read != Read::None) return read;
        if (Clock::now() >= deadline) return Read::None;
        // Waiting in 20 ms slices can overrun the deadline slightly: with waitMs 50 and a silent
        // client, the end is noticed at about 60 ms.
        if (!wait_readable(handle_, 20)) continue;
        if (!receiveWaiting()) return Read::None;
    }
}

bool ClientConnection::sendLine(const std::string& text, int waitMs) {
    // The line feed joins the text in one buffer, so both go out together. The text must hold no
    // line feed itself, or the client would see two lines.
    std::string bytes = text;
    bytes.push_back('\n');
    return sendBytes(bytes, waitMs);
}

bool ClientConnection::sendLineNow(const std::string& text) {
    if (closed()) return false;
    std::string bytes = text;
    bytes.push_back('\n');
    const ssize_t sent = ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    // One attempt only. If 200 of 300 bytes went out, the next line would run on from the
    // fragment, so a partial send ends the connection too.
    closed_ = true;
    return false;
}

bool ClientConnection::sendBytes(std::string_view bytes, int waitMs) {
    if (closed()) return false;
    // The wait runs from the last byte the client took: a long reply to a
    // client that keeps reading goes out whole, however slowly.
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (Clock::now() >= deadline) {
            // Part of the text may already be with the client, and anything sent later would be
            // joined to it.
            closed_ = true;
            return false;
        }
        // MSG_NOSIGNAL: a client that went away must not raise SIGPIPE.
        const ssize_t result =
            ::send(handle_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        } else if (result < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue; // the 50 ms send time-out passed; try again until the deadline
        } else {
            closed_ = true;
            return false;
        }
    }
    return true;
}

// Unlike the closed mark set by a failed transfer, this releases the handle and drops the unread
// bytes. Repeating it does no harm, as the handle is then -1.
void ClientConnection::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    pending_.clear();
    closed_ = true;
}

} // namespace vireon::api_server
