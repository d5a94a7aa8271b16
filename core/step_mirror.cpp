#include "core/step_mirror.h"

#include <algorithm>
#include <cstring>

namespace vireon::core {
namespace {

// Zero-initialised, trivially constructible: no guard or allocation on first
// use, so a signal handler may touch it.
thread_local TrailMirror t_trailMirror;

// The seqlock without fences, in operations ThreadSanitizer models: the
// writer stores every word with release, so the odd sequence stored before
// them is visible to a reader that sees any new word; the reader loads every
// word with acquire, so its second look at the sequence cannot move before
// them. On x86-64 both are plain moves.
constexpr auto kWordStore = std::memory_order_release;
constexpr auto kWordLoad = std::memory_order_acquire;

template <std::size_t Words>
void store_bytes(std::atomic<std::uint64_t> (&words)[Words], std::string_view bytes) noexcept {
    for (std::size_t w = 0; w < Words; ++w) {
        std::uint64_t word = 0;
        const std::size_t at = w * 8;
        if (at < bytes.size())
            std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
        words[w].store(word, kWordStore);
    }
}

template <std::size_t Words>
void load_bytes(const std::atomic<std::uint64_t> (&words)[Words], char* out) noexcept {
    for (std::size_t w = 0; w < Words; ++w) {
        const std::uint64_t word = words[w].load(kWordLoad);
        std::memcpy(out + w * 8, &word, 8);
    }
}

} // namespace

void StepMirror::push(std::int64_t time, std::string_view category,
                      std::string_view text) noexcept {
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);

    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    Slot& slot = slots_[head];
    category = category.substr(0, kCategoryBytes);
    text = text.substr(0, kTextBytes);
    slot.time.store(time, kWordStore);
    slot.lengths.store(category.size() | (static_cast<std::uint64_t>(text.size()) << 32),
                       kWordStore);
    store_bytes(slot.category, category);
    store_bytes(slot.text, text);
    head_.store(static_cast<std::uint32_t>((head + 1) % kCapacity), kWordStore);
    const std::uint32_t count = count_.load(std::memory_order_relaxed);
    if (count < kCapacity) count_.store(count + 1, kWordStore);

    sequence_.store(sequence + 2, std::memory_order_release);
}

bool StepMirror::read(Step* out, std::size_t& count) const noexcept {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1) continue;
        const std::uint32_t head = head_.load(kWordLoad);
        const std::uint32_t held =
            std::min<std::uint32_t>(count_.load(kWordLoad), static_cast<std::uint32_t>(kCapacity));
        const std::uint32_t first =
            static_cast<std::uint32_t>((head + kCapacity - held) % kCapacity);
        for (std::uint32_t i = 0; i < held; ++i) {
            const Slot& slot = slots_[(first + i) % kCapacity];
            Step& step = out[i];
            step.time = slot.time.load(kWordLoad);
            const std::uint64_t lengths = slot.lengths.load(kWordLoad);
            step.categoryLength = std::min<std::size_t>(lengths & 0xffffffffu, kCategoryBytes);
            step.textLength = std::min<std::size_t>(lengths >> 32, kTextBytes);
            load_bytes(slot.category, step.category);
            load_bytes(slot.text, step.text);
        }
        if (sequence_.load(std::memory_order_relaxed) == before) {
            count = held;
            return true;
        }
    }
    return false;
}

TrailMirror& this_thread_trail_mirror() noexcept {
    return t_trailMirror;
}

} // namespace vireon::core
