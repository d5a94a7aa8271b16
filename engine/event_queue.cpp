/*
 * Carries timed events from one producer thread to the audio thread without locks. push fills a
 * ring; drain moves its contents through take into a list sorted by frame, then hands out the
 * events due before the block's end. Later ones stay pending. Both ring indices only count up and
 * are reduced modulo kCapacity on access.
 */
#include "engine/event_queue.h"

#include <new>

namespace vireon::engine {

EventQueue::EventQueue() {
    for (uint64_t& s : pendingSequence_) s = 0;
}

// A failed allocation gives an empty pointer instead of an exception.
std::unique_ptr<EventQueue> EventQueue::create() {
    return std::unique_ptr<EventQueue>(new (std::nothrow) EventQueue());
}

bool EventQueue::push(const TimedEvent& event) {
    const uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    // The acquire pairs with drain's release, so a slot is reused only after its event was copied
    // out.
    if (write - readIndex_.load(std::memory_order_acquire) >= kCapacity) return false;
    ring_[write % kCapacity] = event;
    writeIndex_.store(write + 1, std::memory_order_release);
    return true;
}

// Inserts into the sorted pending list. A full list drops the newest event
// other than a note-off, so a note never hangs; false leaves the event in the ring.
bool EventQueue::take(const TimedEvent& event, uint64_t sequence) {
    if (pendingCount_ >= static_cast<int32_t>(kCapacity)) {
        // The incoming event is itself the newest, so it is the one dropped; true marks it as
        // consumed.
        if (event.event.type != EventType::NoteOff) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        int32_t victim = -1;
        for (int32_t i = 0; i < pendingCount_; ++i) {
            if (pending_[i].event.type == EventType::NoteOff) continue;
            if (victim < 0 || pendingSequence_[i] > pendingSequence_[victim]) victim = i;
        }
        if (victim < 0) return false;
        for (int32_t i = victim; i + 1 < pendingCount_; ++i) {
            pending_[i] = pending_[i + 1];
            pendingSequence_[i] = pendingSequence_[i + 1];
        }
        --pendingCount_;
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    int32_t at = pendingCount_;
    // The strict comparison keeps events of the same frame in push order.
    while (at > 0 && pending_[at - 1].frame > event.frame) {
        pending_[at] = pending_[at - 1];
        pendingSequence_[at] = pendingSequence_[at - 1];
        --at;
    }
    pending_[at] = event;
    pendingSequence_[at] = sequence;
    ++pendingCount_;
    return true;
}

std::span<const Event> EventQueue::drain(int64_t blockStart, int32_t frames) {
    uint64_t read = readIndex_.load(std::memory_order_relaxed);
    const uint64_t write = writeIndex_.load(std::memory_order_acquire);
    while (read != write) {
        if (!take(ring_[read % kCapacity], read)) break;
        ++read;
    }
    readIndex_.store(read, std::memory_order_release);

    const int64_t end = blockStart + frames;
    int32_t k = 0;
    while (k < pendingCount_ && pending_[k].frame < end) {
        Event e = pending_[k].event;
        // Late events play at offset 0. For a block at 48000, frame 47990 gives 0 and frame 48100
        // gives 100.
        e.offset = pending_[k].frame < blockStart
                       ? 0
                       : static_cast<int32_t>(pending_[k].frame - blockStart);
        blockEvents_[k] = e;
        ++k;
    }
    for (int32_t i = k; i < pendingCount_; ++i) {
        pending_[i - k] = pending_[i];
        pendingSequence_[i - k] = pendingSequence_[i];
    }
    pendingCount_ -= k;
    return {blockEvents_, static_cast<size_t>(k)};
}

} // namespace vireon::engine
