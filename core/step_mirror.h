#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vireon::core {

// A fixed-size copy of the logger's recent steps that a signal handler can
// read without taking a lock. Writers are serialised by the logger's mutex;
// readers use the sequence counter (a seqlock, in acquire/release operations
// that ThreadSanitizer checks, no fences) and never wait: a reader that
// finds a write in progress gives up after a few tries. Every byte is kept in
// atomic words so that a concurrent read is not a data race.
class StepMirror {
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kCategoryWords = 7; // 56 bytes
    static constexpr std::size_t kTextWords = 55;    // 440 bytes
    static constexpr std::size_t kCategoryBytes = kCategoryWords * 8;
    static constexpr std::size_t kTextBytes = kTextWords * 8;

    // One step as a reader sees it; longer texts are cut.
    struct Step {
        std::int64_t time;
        std::size_t categoryLength;
        std::size_t textLength;
        char category[kCategoryBytes];
        char text[kTextBytes];
    };

    // Appends a step, dropping the oldest beyond kCapacity. Callers serialise.
    void push(std::int64_t time, std::string_view category, std::string_view text) noexcept;

    // Copies the steps, oldest first, into out (room for kCapacity) and sets
    // count. Returns false when a write was in progress on every try.
    // Async-signal-safe.
    bool read(Step* out, std::size_t& count) const noexcept;

private:
    struct Slot {
        std::atomic<std::int64_t> time{0};
        std::atomic<std::uint64_t> lengths{0}; // category length | text length << 32
        std::atomic<std::uint64_t> category[kCategoryWords]{};
        std::atomic<std::uint64_t> text[kTextWords]{};
    };

    std::atomic<std::uint64_t> sequence_{0}; // odd while a write is in progress
    std::atomic<std::uint32_t> head_{0};     // next slot to write
    std::atomic<std::uint32_t> count_{0};
    Slot slots_[kCapacity];
};

// The calling thread's action trail as a plain fixed-size copy that the crash
// handler, running on the same thread, can read from a signal handler.
struct TrailMirror {
    static constexpr std::size_t kDepth = 16;
    static constexpr std::size_t kNameBytes = 128;
    std::size_t depth; // may exceed kDepth; only the first kDepth names are kept
    std::size_t lengths[kDepth];
    char names[kDepth][kNameBytes];
};

// The calling thread's mirror (zero-initialised thread-local storage).
TrailMirror& this_thread_trail_mirror() noexcept;

} // namespace vireon::core
