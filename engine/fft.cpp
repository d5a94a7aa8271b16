#include "engine/fft.h"

#include <cmath>

// The four-double vectors below never cross a function boundary that is not
// inlined, so GCC's note that their calling convention differs with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vireon::services {

namespace {

// One complex value as a pair of doubles in a vector register (GCC and clang
// vector extension); element-wise arithmetic rounds exactly like the scalar
// form. Aligned to 8 so it may sit anywhere a double may.
typedef double Pair __attribute__((vector_size(16), aligned(8)));

// a ± b·w, with w given as (wr, wi) and (−wi, wr).
inline void butterfly(Pair& a, Pair& b, Pair w, Pair wSwapped) {
    const Pair v = Pair{b[0], b[0]} * w + Pair{b[1], b[1]} * wSwapped;
    const Pair u = a;
    a = u + v;
    b = u - v;
}

// The twiddles of one stage, advanced by repeated multiplication with the
// stage's root w = e^(∓2πi/len), starting from 1.
struct Twiddle {
    double wr, wi;
    double cr = 1.0, ci = 0.0;

    Twiddle(size_t len, bool inverse) {
        double angle = 6.283185307179586 / static_cast<double>(len);
        if (!inverse) angle = -angle;
        wr = std::cos(angle);
        wi = std::sin(angle);
    }
    void next(Pair& w, Pair& wSwapped) {
        w = Pair{cr, ci};
        wSwapped = Pair{-ci, cr};
        const double nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
    }
    void skip(size_t steps) {
        Pair w, ws;
        for (size_t i = 0; i < steps; ++i) next(w, ws);
    }
};

// Twiddles are stepped ahead in runs and then used on that run of butterflies
// in every block: the twiddle of butterfly k is the same in all blocks of a
// stage, so it is computed once per stage instead of once per block.
constexpr size_t kRun = 16;

// Each byte with its bits in reverse order.
constexpr auto kReversedByte = [] {
    struct Table {
        unsigned char v[256];
        constexpr unsigned char operator[](size_t i) const { return v[i]; }
    } t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 1u << (7 - b);
        t.v[i] = static_cast<unsigned char>(r);
    }
    return t;
}();

void stage(Pair* d, size_t n, size_t len, bool inverse) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun;
    Twiddle t(len, inverse);
    Pair w[kRun], ws[kRun];
    for (size_t k0 = 0; k0 < half; k0 += count) {
        for (size_t j = 0; j < count; ++j) t.next(w[j], ws[j]);
        for (size_t s = 0; s < n; s += len) {
            Pair* a = d + s + k0;
            Pair* b = a + half;
            for (size_t j = 0; j < count; ++j) butterfly(a[j], b[j], w[j], ws[j]);
        }
    }
}

// ±i·x: multiplication by −i (forward) or +i (inverse), a swap and a sign.
inline Pair rotate(Pair x, bool inverse) {
    return inverse ? Pair{-x[1], x[0]} : Pair{x[1], -x[0]};
}

// Two complex values in a four-double vector.
typedef double Quad __attribute__((vector_size(32), aligned(8)));

[[gnu::always_inline]] inline Quad load(const Pair* p) {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}
[[gnu::always_inline]] inline void store(Pair* p, const Quad& q) {
    __builtin_memcpy(p, &q, sizeof q);
}

[[gnu::always_inline]] inline Quad multiply(const Quad& x, const Quad& w, const Quad& wSwapped) {
    return __builtin_shufflevector(x, x, 0, 0, 2, 2) * w +
           __builtin_shufflevector(x, x, 1, 1, 3, 3) * wSwapped;
}

template <bool Inverse>
[[gnu::always_inline]] inline Quad rotate(const Quad& x) {
    const Quad swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);
    return Inverse ? swapped * Quad{-1.0, 1.0, -1.0, 1.0} : swapped * Quad{1.0, -1.0, 1.0, -1.0};
}

inline Pair multiply(Pair x, Pair w, Pair wSwapped) {
    return Pair{x[0], x[0]} * w + Pair{x[1], x[1]} * wSwapped;
}

// Stages len and 2·len in one radix-4 pass: of the four values a stage pair
// combines, x1 takes the first stage's twiddle w1, x2 the second's w2 and x3
// their product, and the second stage's other twiddle is w2 turned by ∓i.
// Three complex multiplications where two radix-2 stages take four.
template <bool Inverse>
[[gnu::always_inline]] inline void radix4_pass_body(Pair* d, size_t n, size_t len) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun; // even: len >= 8 here
    Twiddle first(len, Inverse);
    Twiddle second(2 * len, Inverse);
    Pair w1[kRun], ws1[kRun], w2[kRun], ws2[kRun], w3[kRun], ws3[kRun];
    for (size_t k0 = 0; k0 < half; k0 += count) {
        for (size_t j = 0; j < count; ++j) {
            first.next(w1[j], ws1[j]);
            second.next(w2[j], ws2[j]);
            const Pair w = multiply(w2[j], w1[j], ws1[j]);
            w3[j] = w;
            ws3[j] = Pair{-w[1], w[0]};
        }
        // Two neighbouring butterflies at a time, one complex value per half
        // of a four-double vector.
        for (size_t s = 0; s < n; s += 2 * len) {
            Pair* p = d + s + k0;
            for (size_t j = 0; j < count; j += 2) {
                const Quad a = load(p + j);
                const Quad b = multiply(load(p + j + half), load(w1 + j), load(ws1 + j));
                const Quad c = multiply(load(p + j + len), load(w2 + j), load(ws2 + j));
                const Quad e = multiply(load(p + j + len + half), load(w3 + j), load(ws3 + j));
                const Quad sum = a + b, difference = a - b;
                const Quad sum2 = c + e, turned = rotate<Inverse>(c - e);
                store(p + j, sum + sum2);
                store(p + j + len, sum - sum2);
                store(p + j + half, difference + turned);
                store(p + j + len + half, difference - turned);
            }
        }
    }
}

// Where the processor has AVX2, a second copy uses it, picked once at load.
// ThreadSanitizer cannot run the load-time resolver (it runs before the
// sanitizer's runtime is up), so its builds keep the single default copy.
#if defined(__SANITIZE_THREAD__)
#define VIREON_FFT_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIREON_FFT_CLONES
#endif
#endif
#ifndef VIREON_FFT_CLONES
#define VIREON_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

VIREON_FFT_CLONES void radix4_pass(Pair* d, size_t n, size_t len, bool inverse) {
    if (inverse)
        radix4_pass_body<true>(d, n, len);
    else
        radix4_pass_body<false>(d, n, len);
}

// The low `count` bits of x in reverse order.
inline size_t reverse_bits(size_t x, unsigned count) {
    size_t r = 0;
    for (unsigned b = 0; b < count; b += 8) r = (r << 8) | kReversedByte[(x >> b) & 0xff];
    return r >> (((count + 7) / 8) * 8 - count);
}

} // namespace

void fft(std::vector<std::complex<double>>& data, bool inverse) {
    const size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0) return;

    // Bit-reversal permutation. With the index split into high bits A, an
    // optional middle bit M and low bits B of h bits each, the mirror of
    // (A, M, B) is (rev B, M, rev A), and it lies above the index exactly when
    // A < rev B: the swaps are enumerated without a test per index.
    unsigned bits = 0;
    while ((size_t{1} << bits) < n) ++bits;
    // std::complex<double> is laid out as two doubles.
    Pair* d = reinterpret_cast<Pair*>(data.data());
    const unsigned h = bits / 2;
    const size_t high = size_t{1} << (bits - h); // weight of A
    const size_t middles = bits % 2 == 1 ? 2 : 1;
    for (size_t b = 0; b < (size_t{1} << h); ++b) {
        const size_t rb = reverse_bits(b, h);
        for (size_t m = 0; m < middles; ++m)
            for (size_t a = 0; a < rb; ++a) {
                Pair& x = d[a * high + (m << h) + b];
                Pair& y = d[rb * high + (m << h) + reverse_bits(a, h)];
                const Pair t = x;
                x = y;
                y = t;
            }
    }

    // Stages len = 2 and 4 in one pass: their twiddles are 1 and ∓i.
    size_t len = 2;
    if (n >= 4) {
        for (size_t s = 0; s < n; s += 4) {
            const Pair a = d[s], b = d[s + 1], c = d[s + 2], e = d[s + 3];
            const Pair sum = a + b, difference = a - b;
            const Pair sum2 = c + e, turned = rotate(c - e, inverse);
            d[s] = sum + sum2;
            d[s + 2] = sum - sum2;
            d[s + 1] = difference + turned;
            d[s + 3] = difference - turned;
        }
        len = 8;
    }

    // The remaining stages two at a time, the last one alone when one is left.
    while (len <= n) {
        if (2 * len <= n) {
            radix4_pass(d, n, len, inverse);
            len <<= 2;
        } else {
            stage(d, n, len, inverse);
            len <<= 1;
        }
    }

    if (inverse) {
        const Pair scale = Pair{1.0, 1.0} / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) d[i] *= scale;
    }
}

} // namespace vireon::services
