#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace vireon::engine {

// Allocates blocks that start on a cache line, so that wide vector loads of
// their data never straddle two lines. (glibc hands out large blocks 16 bytes
// past a page boundary: a transform on a plain vector of 8192 complex values
// runs half as fast again.)
template <class T>
struct CacheAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    CacheAlignedAllocator() = default;
    template <class U>
    CacheAlignedAllocator(const CacheAlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }

    template <class U>
    bool operator==(const CacheAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using AlignedVector = std::vector<T, CacheAlignedAllocator<T>>;

} // namespace vireon::engine
