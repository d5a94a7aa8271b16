#pragma once

#include <atomic>
#include <cstdint>

namespace vireon::engine {

// Single-producer, single-consumer ring of mono samples from the capture
// callback to one reader (the GUI thread's drain or the engine's monitor
// path). Both counts only grow; a sample's slot is its count modulo the
// capacity. The counts sit on lines of their own so that the two threads do
// not share a cache line.
template <std::uint64_t Capacity>
class alignas(64) CaptureRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                  "the capacity must be a power of two");

public:
    static constexpr std::uint64_t kCapacity = Capacity;

    // Producer. False (the sample dropped) when the ring is full.
    bool push(float sample) {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= kCapacity) return false;
        data_[w & (kCapacity - 1)] = sample;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumer. False when the ring is empty.
    bool pop(float& sample) {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        sample = data_[r & (kCapacity - 1)];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }
    std::uint64_t size() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

private:
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    alignas(64) float data_[kCapacity] = {};
};

// What the engine's monitor path reads.
using MonitorRing = CaptureRing<65536>;

} // namespace vireon::engine
