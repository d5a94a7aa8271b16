/*
 * Replaces the global operator new and delete so that a test can count heap allocations. The forms
 * of new go through two helpers, which call note_allocation before they allocate; it adds to one
 * shared total when the calling thread's flag or the all-threads flag is set. The forms of delete
 * only free and leave the total alone.
 */
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Each thread has its own copy, starting at false, so a thread launched while another is counting
// is not included.
thread_local bool tCounting = false;
std::atomic<bool> gCountingAll{false};
std::atomic<long> gAllocations{0};

void* counted_alloc(std::size_t size) {
    vireon::engine::testing::note_allocation();
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
    vireon::engine::testing::note_allocation();
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires:
    // 20 bytes at alignment 16 become 32.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

} // namespace

namespace vireon::engine::testing {

void note_allocation() {
    // Relaxed order is enough, because the total only needs atomic updates and does not publish
    // other data.
    if (tCounting || gCountingAll.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void begin_counting_allocations() {
    reset_allocation_count();
    tCounting = true;
}

long end_counting_allocations() {
    // Clears only this thread's flag; counting on all threads, if switched on, continues.
    tCounting = false;
    return allocation_count();
}

void count_allocations_on_this_thread(bool on) {
    tCounting = on;
}

void count_allocations_on_all_threads(bool on) {
    gCountingAll.store(on, std::memory_order_relaxed);
}

void reset_allocation_count() {
    gAllocations.store(0, std::memory_order_relaxed);
}

long allocation_count() {
    return gAllocations.load(std::memory_order_relaxed);
}

} // namespace vireon::engine::testing

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return counted_aligned_alloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return counted_aligned_alloc(size, align);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so bad_alloc becomes the
    // null that nothrow callers expect. The attempt has already been counted.
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return counted_aligned_alloc(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return counted_aligned_alloc(size, align);
    } catch (...) {
        return nullptr;
    }
}
// free accepts memory from both malloc and aligned_alloc, so every form of delete can ignore its
// size and alignment arguments.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
