#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VIREON_HAS_MXCSR 1
#endif

namespace vireon::engine::dsp {

// Sets flush-to-zero and denormals-are-zero for the current thread while in scope.
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() {
#ifdef VIREON_HAS_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u); // FTZ (bit 15) | DAZ (bit 6)
#endif
    }
    ~ScopedFlushDenormals() {
#ifdef VIREON_HAS_MXCSR
        _mm_setcsr(saved_);
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned saved_ = 0;
};

} // namespace vireon::engine::dsp
