/*
 * Gives the API tests their outside end: a TCP client that reads lines, a one-shot datagram sender
 * and a builder for OSC packets. Received bytes collect in a buffer, from which readLine cuts one
 * line per call; it goes to the socket only when no whole line is waiting, so lines that arrive
 * together are kept for later calls. A packet is built in the order it is sent, with the address
 * first, then the tags, then the arguments, and bytes() is what send_datagram takes.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireon::api_server::testing {

// A plain TCP client on 127.0.0.1 for tests: whole sends, line reads with a
// wait.
class LoopbackClient {
public:
    // A failed connection is not reported here; connected() tells.
    explicit LoopbackClient(std::uint16_t port) {
        handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(handle_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~LoopbackClient() { close(); }
    // The object owns its socket, and a copy would close the same handle a second time.
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    int handle() const { return handle_; }

    // The system may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a
    // closed peer into a false result instead of a SIGPIPE that would end the test program.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(handle_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line without its line feed; none on time-out or end of stream.
    std::optional<std::string> readLine(int waitMs = 3000) {
        // One deadline for the whole line, so bytes that trickle in do not prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto feed = buffer_.find('\n');
            if (feed != std::string::npos) {
                std::string line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                return line;
            }
            // Can fall below 0, which poll would take as waiting without end; hence the max with
            // 0.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{handle_, POLLIN, 0};
            // At least one look, also when the wait has run out.
            if (::poll(&entry, 1, std::max(0, static_cast<int>(left.count()))) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::recv(handle_, chunk, sizeof(chunk), 0);
            // 0 is an orderly end and a negative value an error such as a reset; both count as end
            // of stream. An unfinished line stays in the buffer.
            if (n <= 0) {
                eof_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // True when the server closes the connection within the wait.
    bool waitForEof(int waitMs = 3000) {
        // Whole lines that come before the end are read and dropped, and the wait starts anew
        // after each.
        while (!eof_) {
            if (!readLine(waitMs) && !eof_) return false;
        }
        return true;
    }

    // Closes with a reset instead of an orderly shut-down.
    void reset() {
        // Lingering switched on with a time of 0 makes close send a reset and drop unsent data.
        linger option{1, 0};
        ::setsockopt(handle_, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        close();
    }

    // May be called again, also by the destructor after reset(), since the handle is -1 from then
    // on.
    void close() {
        if (handle_ >= 0) ::close(handle_);
        handle_ = -1;
    }

private:
    int handle_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

// Sends one datagram to 127.0.0.1:port.
inline bool send_datagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t n = ::sendto(handle, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::close(handle);
    // True means the system took the whole datagram, not that anyone received it.
    return n == static_cast<ssize_t>(bytes.size());
}

// Builds OSC messages for tests.
class OscBuilder {
public:
    explicit OscBuilder(const std::string& address) { pad(address); }
    // The caller writes the tags, comma included; they are not worked out from the arguments or
    // checked against them.
    OscBuilder& tags(const std::string& tags) {
        pad(tags);
        return *this;
    }
    OscBuilder& i(std::int32_t value) {
        be32(static_cast<std::uint32_t>(value));
        return *this;
    }
    OscBuilder& f(float value) {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof value);
        // Copies the bit pattern, so the float goes out in big-endian order like an integer.
        __builtin_memcpy(&bits, &value, 4);
        be32(bits);
        return *this;
    }
    OscBuilder& s(const std::string& text) {
        pad(text);
        return *this;
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    // OSC strings end in at least one zero and fill up to a multiple of 4: ",sT" takes 4 bytes,
    // while a text of 4 characters takes 8. Counting from the start of the packet works because
    // each part ends on such a multiple.
    void pad(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    // Highest byte first, so 1 becomes 0, 0, 0, 1.
    void be32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    std::vector<std::uint8_t> bytes_;
};

} // namespace vireon::api_server::testing
