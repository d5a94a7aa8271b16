// Counts heap allocations made while effects process audio. It replaces the
// global operator new, so it builds as its own test program.
#include "effects2_soak.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Both are per thread, so a block taken by another thread while process runs is not charged to
// this test, and neither needs to be atomic.
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    // malloc may return null for zero bytes, which would look like a failure here, so an empty
    // request takes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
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

namespace vireon::engine {
namespace {

TEST(Effects2Allocation, ProcessNeverAllocates) {
    uint32_t seed = 5;
    for (test2::EffectMaker make : test2::effects2_makers()) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            auto fx = make();
            long during = 0;
            test2::soak(*fx, rate, seed++, 16, [&](auto&& process) {
                // Zeroed and switched on only around process, so what soak does between blocks,
                // such as setting knobs, sorting events or resetting the effect, stays out of the
                // sum.
                allocations = 0;
                counting = true;
                process();
                counting = false;
                during += allocations;
            });
            EXPECT_EQ(during, 0) << fx->typeId() << " at " << rate;
        }
    }
}

TEST(Effects2Allocation, TheCounterSeesAllocations) {
    allocations = 0;
    counting = true;
    // The vector object is one allocation and its storage for 100 floats is another, hence the
    // bound of two. Without this test, a counter stuck at zero would let the test above pass.
    auto* p = new std::vector<float>(100);
    counting = false;
    delete p;
    EXPECT_GE(allocations, 2);
}

} // namespace
} // namespace vireon::engine
