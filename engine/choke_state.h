#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vireon::engine {

// The choke slots shared by the samplers of one choke group: slot min(group,
// 15) holds the key of the last note any of them started (-1: none). The
// samplers of one graph run on one thread, but a graph being built may clear
// the slots of a state that a playing graph shares, so they are atomics.
struct ChokeState {
    static constexpr int kSlots = 16;

    ChokeState() { clear(); }
    void clear() {
        for (auto& slot : slots) slot.store(-1, std::memory_order_relaxed);
    }

    std::array<std::atomic<int32_t>, kSlots> slots;
};

} // namespace vireon::engine
