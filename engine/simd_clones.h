#pragma once

// A function marked VIREON_SIMD_CLONES gets a second copy for processors with
// FMA (and with it AVX), picked once at load; plain vector code in it then
// runs on the wider registers with fused multiply-adds. VIREON_WIDE_CLONES
// adds a third for processors with AVX-512, for code whose vectors of eight
// doubles then fill a register.
// ThreadSanitizer cannot run the load-time resolver (it runs before the
// sanitizer's runtime is up), so its builds keep the single default copy.
#if defined(__SANITIZE_THREAD__)
#define VIREON_SIMD_CLONES
#define VIREON_WIDE_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIREON_SIMD_CLONES
#define VIREON_WIDE_CLONES
#endif
#endif
#ifndef VIREON_SIMD_CLONES
#define VIREON_SIMD_CLONES __attribute__((target_clones("fma", "default")))
#define VIREON_WIDE_CLONES                                                                       \
    __attribute__((target_clones("arch=x86-64-v4", "fma", "default")))
#endif
