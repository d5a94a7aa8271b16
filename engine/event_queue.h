#pragma once

#include "engine/node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace vireon::engine {

// Single-producer ring of timed events that the audio thread sorts into blocks.
class alignas(64) EventQueue {
public:
    static constexpr uint32_t kCapacity = 1024;

    static std::unique_ptr<EventQueue> create();

    // Producer thread. False (nothing stored) when the ring is full.
    bool push(const TimedEvent& event);
    // Audio thread. The events due in [blockStart, blockStart + frames), with offsets;
    // valid until the next drain.
    std::span<const Event> drain(int64_t blockStart, int32_t frames);

    // Events the audio thread had to drop because its pending list was full.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    EventQueue();
    bool take(const TimedEvent& event, uint64_t sequence);

    alignas(64) std::atomic<uint64_t> writeIndex_{0};
    alignas(64) std::atomic<uint64_t> readIndex_{0};
    alignas(64) std::atomic<uint64_t> dropped_{0};
    TimedEvent ring_[kCapacity];
    TimedEvent pending_[kCapacity];
    uint64_t pendingSequence_[kCapacity]; // push order, to find the newest entry
    int32_t pendingCount_ = 0;
    Event blockEvents_[kCapacity];
};

} // namespace vireon::engine
