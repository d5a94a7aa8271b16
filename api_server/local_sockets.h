#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::core {
class Logger;
}

namespace vireon::api_server {

// A socket with the port it is bound to; -1 means none.
struct BoundSocket {
    int handle = -1;
    std::uint16_t port = 0;

    BoundSocket() = default;
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket() { close(); }
    bool valid() const { return handle >= 0; }
    void close();
};

// A TCP listener on 127.0.0.1 (SO_REUSEADDR, backlog 4); logs why not.
bool open_tcp_listener(BoundSocket& socket, std::uint16_t port, core::Logger& logger);
// A UDP socket on 127.0.0.1. No address reuse: a second process on the
// same port must fail to bind rather than share or steal datagrams.
bool open_udp_socket(BoundSocket& socket, std::uint16_t port, core::Logger& logger);

bool wait_readable(int handle, int waitMs);
// Waits until one of `handles` is readable or closed, or `waitMs` passed (-1:
// no limit); `ready` holds, per handle, whether it is. False when none is.
bool wait_readable_any(const std::vector<int>& handles, int waitMs, std::vector<bool>& ready);
// One accepted connection with 50 ms send and receive time-outs, or -1.
// Lines go out as they are written (TCP_NODELAY): a reply never waits for
// the client's acknowledgement of the line before it.
int accept_client(const BoundSocket& listener, int waitMs);

// Wakes a thread that waits on handle() (among its sockets) from any thread.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool valid() const { return handle_ >= 0; }
    int handle() const { return handle_; }
    void raise() const;
    // The waiting thread, once woken.
    void clear() const;

private:
    int handle_ = -1;
};
// One datagram: its size, 0 when none arrived within the wait, -1 on an
// error or for a datagram larger than `size` (never decoded in part).
int receive_datagram(const BoundSocket& socket, char* buffer, std::size_t size, int waitMs);

// One accepted client: lines in, lines out.
class ClientConnection {
public:
    enum class Read {
        None,    // no whole line within the wait, or the connection closed
        Line,    // `line` holds one line without its line feed
        TooLong, // a line of 8192 bytes or more, dropped (once per line)
    };

    explicit ClientConnection(int handle) : handle_(handle) {}
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    ~ClientConnection() { close(); }

    Read readLine(std::string& line, int waitMs);
    // The next whole line of what was received, without reading the socket.
    Read takeLine(std::string& line);
    // What the socket holds now, without waiting; false when the connection
    // closed.
    bool receiveWaiting();
    // The text and a line feed; false closes the connection when the client
    // has taken no byte for `waitMs`.
    bool sendLine(const std::string& text, int waitMs);
    // Bytes as they are, in as few sends as the socket takes.
    bool sendBytes(std::string_view bytes, int waitMs);
    // A line that must go out at once: false, and the connection closed, when
    // the socket cannot take it whole without waiting.
    bool sendLineNow(const std::string& text);
    void close();

    bool closed() const { return closed_ || handle_ < 0; }
    int handle() const { return handle_; }
    // Bytes held for a line whose line feed has not arrived.
    std::size_t pendingBytes() const { return pending_.size(); }

private:
    int handle_ = -1;
    std::string pending_;
    bool closed_ = false;
    // Dropping the rest of an over-long line up to its line feed.
    bool discarding_ = false;
};

} // namespace vireon::api_server
