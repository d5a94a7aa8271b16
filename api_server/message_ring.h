#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace vireon::core {
class Logger;
}

namespace vireon::api_server {

// One message of a ring: the text without its line feed, at most 8191 bytes.
struct MessageSlot {
    static constexpr std::size_t kCapacity = 8192;
    char text[kCapacity];
    std::uint32_t length = 0;
    // Which connection sent it (the Control API's inbound ring); 0 otherwise.
    std::uint64_t origin = 0;

    // False (and the slot left empty) for a message of 8192 bytes or more.
    bool fill(std::string_view message) {
        std::memset(text, 0, kCapacity);
        length = 0;
        origin = 0;
        if (message.size() >= kCapacity) return false;
        if (!message.empty()) std::memcpy(text, message.data(), message.size());
        length = static_cast<std::uint32_t>(message.size());
        return true;
    }
    std::string_view view() const { return {text, length}; }
};

// A lock-free ring of whole slots for one writing and one reading thread.
template <std::size_t N>
class MessageRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the slot count is a power of two");

public:
    MessageRing() {
        for (auto& slot : slots_) slot.fill({});
    }
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    static constexpr std::size_t capacity() { return N; }

    // Writer: one attempt; false when the ring is full.
    bool push(const MessageSlot& slot) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= N) return false;
        slots_[head & (N - 1)] = slot;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Reader: false when the ring is empty.
    bool pop(MessageSlot& out) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return false;
        out = slots_[tail & (N - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Reader: drops every waiting message unread.
    void discardAll() {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head_.load(std::memory_order_acquire))
            tail_.store(++tail, std::memory_order_release);
    }

    // Either side; a snapshot that may be stale by the time it is read.
    std::size_t size() const {
        return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                        tail_.load(std::memory_order_acquire));
    }

private:
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
    alignas(64) MessageSlot slots_[N];
};

// How long a writer keeps trying a full queue before it drops the message.
inline constexpr std::chrono::milliseconds kRetryBudget{100};

void log_dropped(core::Logger& logger, std::string_view label);

// Pushes into a queue that a reader is emptying, yielding between attempts
// for at most `budget`; on failure one WARN record ending in `label` and false.
// The bound is a time, not a count, so that a reader that drains only every
// few milliseconds still takes the message.
template <typename Queue, typename Item>
bool push_with_retry(Queue& queue, const Item& item, core::Logger& logger, std::string_view label,
                     std::chrono::milliseconds budget = kRetryBudget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (int attempt = 0;; ++attempt) {
        if (queue.push(item)) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (attempt < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    log_dropped(logger, label);
    return false;
}

} // namespace vireon::api_server
