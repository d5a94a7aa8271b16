#include "engine/fft.h"

#include "engine/aligned_vector.h"
#include "engine/simd_clones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The four- and eight-double vectors below never cross a function boundary
// that is not inlined, so GCC's note that their calling convention differs
// with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vireon::engine {

namespace {

// One complex value as a pair of doubles in a vector register (GCC and clang
// vector extension); element-wise arithmetic rounds exactly like the scalar
// form. Aligned to 8 so it may sit anywhere a double may.
typedef double Pair __attribute__((vector_size(16), aligned(8)));

// The twiddles of one stage, advanced by repeated multiplication with the
// stage's root w = e^(∓2πi/len), starting from 1.
struct Twiddle {
    double wr, wi;
    double cr = 1.0, ci = 0.0;

    Twiddle(size_t len, bool inverse, size_t start = 0) {
        double angle = 6.283185307179586 / static_cast<double>(len);
        if (!inverse) angle = -angle;
        wr = std::cos(angle);
        wi = std::sin(angle);
        if (start != 0) {
            cr = std::cos(angle * static_cast<double>(start));
            ci = std::sin(angle * static_cast<double>(start));
        }
    }
    void next(Pair& w, Pair& wSwapped) {
        w = Pair{cr, ci};
        wSwapped = Pair{-ci, cr};
        const double nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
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

// Twiddle tables, computed once when the library loads (never on the audio
// thread) and shared by every size: the radix-4 pass that starts at stage len
// (any power of two from 4) takes w1 = W_len^k, w2 = W_2len^k and
// w3 = W_2len^3k for k < len/2, with W_L = e^(−2πi/L). Passes longer than the
// table fall back to twiddles stepped by recurrence.
//
// The twiddles are spread ready for the radix-4 butterflies, two k at a time:
// for w1, w2 and w3 in turn, (wr, wr) and (−wi, wi) of both k, so a product
// takes one shuffle. The real-input step reads its roots W_2len^k from the w2
// rows.
constexpr size_t kFirstTabledLen = 4;
constexpr size_t kTabledLen = 8192;
// Doubles of spread twiddles per butterfly: three twiddles, four doubles each.
constexpr size_t kSpreadPerK = 12;
constexpr size_t tables_size() {
    size_t total = 0;
    for (size_t len = kFirstTabledLen; len <= kTabledLen; len *= 2) total += len / 2 * kSpreadPerK;
    return total;
}

// Writes butterfly k's three twiddles in the spread layout of a run that starts
// at an even k (see Tables).
inline void spread_twiddles(double* run, size_t k, Pair w1, Pair w2, Pair w3) {
    double* at = run + (k / 2) * 2 * kSpreadPerK + 2 * (k % 2);
    const Pair ws[3] = {w1, w2, w3};
    for (int t = 0; t < 3; ++t) {
        at[8 * t] = ws[t][0];
        at[8 * t + 1] = ws[t][0];
        at[8 * t + 4] = -ws[t][1];
        at[8 * t + 5] = ws[t][1];
    }
}

struct Tables {
    double spread[tables_size()];
    Tables() {
        double* q = spread;
        for (size_t len = kFirstTabledLen; len <= kTabledLen; len *= 2) {
            const size_t half = len / 2;
            for (size_t k = 0; k < half; ++k)
                spread_twiddles(q, k, root(len, k), root(2 * len, k), root(2 * len, 3 * k));
            q += half * kSpreadPerK;
        }
    }
    // e^(−2πik/L), exact at the quarter turns.
    static Pair root(size_t L, size_t k) {
        k %= L;
        if (k == 0) return Pair{1.0, 0.0};
        if (4 * k == L) return Pair{0.0, -1.0};
        if (2 * k == L) return Pair{-1.0, 0.0};
        if (4 * k == 3 * L) return Pair{0.0, 1.0};
        const double angle = -6.283185307179586 * static_cast<double>(k) / static_cast<double>(L);
        return Pair{std::cos(angle), std::sin(angle)};
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}
// Built at load so that no transform pays for it.
[[maybe_unused]] const Tables& kTablesAtLoad = tables();

// The spread twiddles of the radix-4 pass at len, or nullptr past the table.
const double* spread_table(size_t len) {
    if (len < kFirstTabledLen || len > kTabledLen || (len & (len - 1)) != 0) return nullptr;
    // The passes before len hold (l/2)·kSpreadPerK doubles each, 4 <= l < len.
    return tables().spread + (len - kFirstTabledLen) / 2 * kSpreadPerK;
}

// W_L^k for k < L/4 sit in the w2 rows of the pass at L/2: for an even k,
// (wr, wr) of k and k + 1 at row + (k/2)·2·kSpreadPerK and (−wi, wi) of both
// four doubles on. nullptr past the table.
inline const double* roots_table(size_t L) {
    const double* table = spread_table(L / 2);
    return table != nullptr ? table + 8 : nullptr;
}

// Loops over a tile's rows and columns are unrolled whole, so that GCC keeps
// the tile in registers instead of arrays on the stack (a fifth of the time
// of an 8,192-point transform). Only GCC is asked: clang's builds here are
// the sanitizer builds, where unrolled tiles cost seconds of compile time
// and speed does not count.
#if defined(__clang__)
#define FFT_UNROLLED(count)
#else
#define FFT_PRAGMA(text) _Pragma(#text)
#define FFT_UNROLLED(count) FFT_PRAGMA(GCC unroll count)
#endif

// Two complex values in a four-double vector.
typedef double Quad __attribute__((vector_size(32), aligned(8)));

[[gnu::always_inline]] inline Quad load(const Pair* p) {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}
[[gnu::always_inline]] inline Quad load_doubles(const double* p) {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}
[[gnu::always_inline]] inline void store(Pair* p, const Quad& q) {
    __builtin_memcpy(p, &q, sizeof q);
}

inline Pair multiply(Pair x, Pair w, Pair wSwapped) {
    return Pair{x[0], x[0]} * w + Pair{x[1], x[1]} * wSwapped;
}

// x·w for two values, w given spread as (wr, wr) and (−wi, wi) per value;
// the inverse multiplies by conj w.
template <bool Inverse>
[[gnu::always_inline]] inline Quad spread_multiply(const Quad& x, const double* w) {
    const Quad rr = load_doubles(w), is = load_doubles(w + 4);
    const Quad swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);
    return Inverse ? x * rr - swapped * is : x * rr + swapped * is;
}

// Two neighbouring radix-4 butterflies at p (stages len and 2·len in one
// pass): of the four values a stage pair combines, x1 takes the first stage's
// twiddle w1, x2 the second's w2 and x3 their product w3, and the second
// stage's other twiddle is w2 turned by ∓i. Three complex multiplications
// where two radix-2 stages take four. `w` holds the spread twiddles.
template <bool Inverse>
[[gnu::always_inline]] inline void radix4_butterflies(const Pair* p, Pair* to, size_t half,
                                                      size_t len, const double* w) {
    const Quad a = load(p);
    const Quad b = spread_multiply<Inverse>(load(p + half), w);
    const Quad c = spread_multiply<Inverse>(load(p + len), w + 8);
    const Quad e = spread_multiply<Inverse>(load(p + len + half), w + 16);
    const Quad sum = a + b, difference = a - b;
    const Quad sum2 = c + e, cross = c - e;
    // ∓i·(c − e) as a swap and signs, folded into the two sums below.
    const Quad swapped = __builtin_shufflevector(cross, cross, 1, 0, 3, 2);
    const Quad signs = Inverse ? Quad{-1.0, 1.0, -1.0, 1.0} : Quad{1.0, -1.0, 1.0, -1.0};
    store(to, sum + sum2);
    store(to + len, sum - sum2);
    store(to + half, difference + swapped * signs);
    store(to + len + half, difference - swapped * signs);
}

// Four complex values in an eight-double vector.
typedef double Oct __attribute__((vector_size(64), aligned(8)));

[[gnu::always_inline]] inline Oct load4(const Pair* p) {
    Oct q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}
[[gnu::always_inline]] inline void store4(Pair* p, const Oct& q) {
    __builtin_memcpy(p, &q, sizeof q);
}

// x·w for four values, their spread twiddles in two runs of two, `next`
// doubles apart.
template <bool Inverse>
[[gnu::always_inline]] inline Oct spread_multiply4(const Oct& x, const double* w, size_t next) {
    const Oct rr = __builtin_shufflevector(load_doubles(w), load_doubles(w + next), 0, 1, 2, 3, 4,
                                           5, 6, 7);
    const Oct is = __builtin_shufflevector(load_doubles(w + 4), load_doubles(w + next + 4), 0, 1, 2,
                                           3, 4, 5, 6, 7);
    const Oct swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
    return Inverse ? x * rr - swapped * is : x * rr + swapped * is;
}

// Four neighbouring radix-4 butterflies at p, as radix4_butterflies does two:
// with AVX-512 one vector holds them, half the instructions of two pairs.
template <bool Inverse>
[[gnu::always_inline]] inline void radix4_butterflies4(const Pair* p, Pair* to, size_t half,
                                                       size_t len, const double* w) {
    constexpr size_t next = 2 * kSpreadPerK;
    const Oct a = load4(p);
    const Oct b = spread_multiply4<Inverse>(load4(p + half), w, next);
    const Oct c = spread_multiply4<Inverse>(load4(p + len), w + 8, next);
    const Oct e = spread_multiply4<Inverse>(load4(p + len + half), w + 16, next);
    const Oct sum = a + b, difference = a - b;
    const Oct sum2 = c + e, cross = c - e;
    const Oct swapped = __builtin_shufflevector(cross, cross, 1, 0, 3, 2, 5, 4, 7, 6);
    const Oct signs = Inverse ? Oct{-1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0}
                              : Oct{1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0};
    store4(to, sum + sum2);
    store4(to + len, sum - sum2);
    store4(to + half, difference + swapped * signs);
    store4(to + len + half, difference - swapped * signs);
}

// A run of butterflies [k0, k0 + count) in every block from sBegin to sEnd.
// Runs keep the twiddles in the first level of cache while the blocks pass.
// In place (out is d), one pointer walks the blocks: a second one for the
// same places cost a twentieth of the transform's time.
template <bool Inverse, bool InPlace>
[[gnu::always_inline]] inline void radix4_run(const Pair* d, Pair* out, size_t len, size_t k0,
                                              size_t count, size_t sBegin, size_t sEnd,
                                              const double* run) {
    const size_t half = len / 2;
    for (size_t s = sBegin; s < sEnd; s += 2 * len) {
        Pair* to = out + s + k0;
        const Pair* p = InPlace ? to : d + s + k0;
        if (count % 4 == 0) {
            for (size_t j = 0; j < count; j += 4)
                radix4_butterflies4<Inverse>(p + j, to + j, half, len, run + j * kSpreadPerK);
        } else {
            for (size_t j = 0; j < count; j += 2)
                radix4_butterflies<Inverse>(p + j, to + j, half, len, run + j * kSpreadPerK);
        }
    }
}

template <bool Inverse, bool InPlace>
[[gnu::always_inline]] inline void radix4_pass_body(const Pair* d, Pair* out, size_t len,
                                                    size_t kBegin, size_t kEnd, size_t sBegin,
                                                    size_t sEnd) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun; // even: len >= 4 here
    if (const double* table = spread_table(len)) {
        for (size_t k0 = kBegin; k0 < kEnd; k0 += count)
            radix4_run<Inverse, InPlace>(d, out, len, k0, count, sBegin, sEnd,
                                         table + k0 * kSpreadPerK);
        return;
    }
    // Past the table: a run's twiddles by recurrence (forward; the
    // butterflies conjugate them for the inverse).
    Twiddle first(len, false, kBegin);
    Twiddle second(2 * len, false, kBegin);
    double run[kRun * kSpreadPerK];
    for (size_t k0 = kBegin; k0 < kEnd; k0 += count) {
        for (size_t j = 0; j < count; ++j) {
            Pair w1, ws1, w2, ws2;
            first.next(w1, ws1);
            second.next(w2, ws2);
            spread_twiddles(run, j, w1, w2, multiply(w2, w1, ws1));
        }
        radix4_run<Inverse, InPlace>(d, out, len, k0, count, sBegin, sEnd, run);
    }
}

// One radix-4 pass over d, written to out (d itself, or the same places of
// another array).
VIREON_WIDE_CLONES void radix4_pass(const Pair* d, Pair* out, size_t len, bool inverse,
                                    size_t kBegin, size_t kEnd, size_t sBegin, size_t sEnd) {
    if (out == d) {
        if (inverse)
            radix4_pass_body<true, true>(d, out, len, kBegin, kEnd, sBegin, sEnd);
        else
            radix4_pass_body<false, true>(d, out, len, kBegin, kEnd, sBegin, sEnd);
    } else if (inverse) {
        radix4_pass_body<true, false>(d, out, len, kBegin, kEnd, sBegin, sEnd);
    } else {
        radix4_pass_body<false, false>(d, out, len, kBegin, kEnd, sBegin, sEnd);
    }
}

// The low `count` bits of x in reverse order.
inline size_t reverse_bits(size_t x, unsigned count) {
    size_t r = 0;
    for (unsigned b = 0; b < count; b += 8) r = (r << 8) | kReversedByte[(x >> b) & 0xff];
    return r >> (((count + 7) / 8) * 8 - count);
}

unsigned log2_of(size_t n) {
    unsigned bits = 0;
    while ((size_t{1} << bits) < n) ++bits;
    return bits;
}

bool power_of_two(size_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

// The four-point transforms of (a, b, c, e), element by element: y[t] is bin
// t. Sums first, so that the result rounds like two radix-2 stages.
template <bool Inverse>
[[gnu::always_inline]] inline void four_point(const Quad& a, const Quad& b, const Quad& c,
                                              const Quad& e, Quad y[4]) {
    const Quad sum = a + c, difference = a - c;
    const Quad sum2 = b + e, cross = b - e;
    // ∓i·(b − e) as a swap and signs.
    const Quad swapped = __builtin_shufflevector(cross, cross, 1, 0, 3, 2);
    const Quad signs = Inverse ? Quad{-1.0, 1.0, -1.0, 1.0} : Quad{1.0, -1.0, 1.0, -1.0};
    y[0] = sum + sum2;
    y[2] = sum - sum2;
    y[1] = difference + swapped * signs;
    y[3] = difference - swapped * signs;
}

// One tile of the radix-4 first pass (see first_stages): rows q = 0..3 of four
// values each, as their first two (lo) and last two (hi). The transforms run
// down the columns; column e lands on row rev e of `to`, bin t at place t.
template <bool Inverse>
[[gnu::always_inline]] inline void tile_radix4(const Quad lo[4], const Quad hi[4], Pair* to,
                                               size_t quarter) {
    Quad a[4], b[4];
    four_point<Inverse>(lo[0], lo[1], lo[2], lo[3], a);
    four_point<Inverse>(hi[0], hi[1], hi[2], hi[3], b);
    store(to, __builtin_shufflevector(a[0], a[1], 0, 1, 4, 5));
    store(to + 2, __builtin_shufflevector(a[2], a[3], 0, 1, 4, 5));
    store(to + 2 * quarter, __builtin_shufflevector(a[0], a[1], 2, 3, 6, 7));
    store(to + 2 * quarter + 2, __builtin_shufflevector(a[2], a[3], 2, 3, 6, 7));
    store(to + quarter, __builtin_shufflevector(b[0], b[1], 0, 1, 4, 5));
    store(to + quarter + 2, __builtin_shufflevector(b[2], b[3], 0, 1, 4, 5));
    store(to + 3 * quarter, __builtin_shufflevector(b[0], b[1], 2, 3, 6, 7));
    store(to + 3 * quarter + 2, __builtin_shufflevector(b[2], b[3], 2, 3, 6, 7));
}

// The eight-point transforms of the rows x[0..7], element by element: y[t]
// is bin t. The odd rows' four-point bins are turned by W_8^k: by
// (z ∓ i·z)/√2, ∓i·z and (∓i·z − z)/√2 for k = 1, 2, 3.
template <bool Inverse>
[[gnu::always_inline]] inline void eight_point(const Quad x[8], Quad y[8]) {
    Quad even[4], odd[4];
    four_point<Inverse>(x[0], x[2], x[4], x[6], even);
    four_point<Inverse>(x[1], x[3], x[5], x[7], odd);
    const Quad signs = Inverse ? Quad{-1.0, 1.0, -1.0, 1.0} : Quad{1.0, -1.0, 1.0, -1.0};
    const Quad half = Quad{1.0, 1.0, 1.0, 1.0} * 0.70710678118654752440;
    const Quad turned1 = __builtin_shufflevector(odd[1], odd[1], 1, 0, 3, 2) * signs;
    const Quad turned2 = __builtin_shufflevector(odd[2], odd[2], 1, 0, 3, 2) * signs;
    const Quad turned3 = __builtin_shufflevector(odd[3], odd[3], 1, 0, 3, 2) * signs;
    const Quad o1 = (odd[1] + turned1) * half;
    const Quad o3 = (turned3 - odd[3]) * half;
    y[0] = even[0] + odd[0];
    y[4] = even[0] - odd[0];
    y[1] = even[1] + o1;
    y[5] = even[1] - o1;
    y[2] = even[2] + turned2;
    y[6] = even[2] - turned2;
    y[3] = even[3] + o3;
    y[7] = even[3] - o3;
}

// One tile of the radix-8 first pass, copied out to `from` (eight rows of
// eight values): the transforms run down each pair of columns, and column e
// lands on row rev e of `to`, bin t at place t.
template <bool Inverse>
[[gnu::always_inline]] inline void tile_radix8(const Pair* from, Pair* to, size_t stride) {
    constexpr size_t kReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (size_t c = 0; c < 8; c += 2) {
        Quad x[8], y[8];
        FFT_UNROLLED(8)
        for (size_t row = 0; row < 8; ++row) x[row] = load(from + row * 8 + c);
        eight_point<Inverse>(x, y);
        Pair* first = to + kReversed3[c] * stride;
        Pair* second = to + kReversed3[c + 1] * stride;
        FFT_UNROLLED(4)
        for (size_t t = 0; t < 8; t += 2) {
            store(first + t, __builtin_shufflevector(y[t], y[t + 1], 0, 1, 4, 5));
            store(second + t, __builtin_shufflevector(y[t], y[t + 1], 2, 3, 6, 7));
        }
    }
}

// Copies the tile of eight rows of eight values at p (rows `stride` apart) to `to`.
[[gnu::always_inline]] inline void copy_tile8(const Pair* p, size_t stride, Pair* to) {
    FFT_UNROLLED(8)
    for (size_t row = 0; row < 8; ++row) {
        FFT_UNROLLED(4)
        for (size_t j = 0; j < 8; j += 2) store(to + row * 8 + j, load(p + row * stride + j));
    }
}

// From this many points an odd power takes its first three stages in the
// permutation (radix 8), which saves a pass over the data; below it (8 and
// 32 points) a tile of eight rows has no middle bits left, and the first
// stage is radix 2.
constexpr size_t kFirstRadix8Points = 128;

// Bit-reversal permutation fused with the first stages: len 2 and 4 (radix 4)
// when log2 n is even; len 2, 4 and 8 (radix 8), or below kFirstRadix8Points
// len 2 (radix 2), when it is odd. With the index split
// into high bits A and low bits B, r bits each (radix 2^r), and middle bits M,
// the outputs at (A, M, 0..R−1) are the R-point transform of the inputs at
// (0..R−1, rev M, rev A). So the R runs of R neighbours at (·, M, ·), n/R
// apart, form a tile whose transforms, taken down its columns, land
// transposed on the tile at rev M: a tile and its mirror are done together,
// a tile that is its own mirror alone. M is walked as (H, c, L) with c the
// middle bit of an odd count, and its mirror is (rev L, c, rev H): H runs up
// to rev L so that each pair comes once.
template <bool Inverse, bool InPlace>
[[gnu::always_inline]] inline void first_stages_body(const Pair* from, Pair* d, size_t n) {
    if constexpr (InPlace) from = d;
    const unsigned bits = log2_of(n);
    const unsigned radixBits = bits % 2 == 0 ? 2 : n >= kFirstRadix8Points ? 3 : 1;
    const size_t stride = n >> radixBits; // from row to row
    const unsigned middleBits = bits - 2 * radixBits;
    const unsigned h = middleBits / 2;
    const size_t centres = middleBits % 2 == 1 ? 2 : 1;
    const size_t lows = size_t{1} << h;
    const unsigned hShift = h + (centres == 2 ? 1 : 0);
    // The mirrors of the h-bit halves, once (a table up to 2^20 points).
    constexpr unsigned kTabled = 8;
    uint32_t mirror[size_t{1} << kTabled];
    const bool tabled = h <= kTabled;
    if (tabled)
        for (size_t i = 0; i < lows; ++i) mirror[i] = static_cast<uint32_t>(reverse_bits(i, h));
    for (size_t low = 0; low < lows; ++low) {
        const size_t rLow = tabled ? mirror[low] : reverse_bits(low, h);
        for (size_t c = 0; c < centres; ++c) {
            for (size_t high = 0; high <= rLow; ++high) {
                const size_t rHigh = tabled ? mirror[high] : reverse_bits(high, h);
                const size_t middle = (high << hShift) | (c << h) | low;
                const size_t mirrored = (rLow << hShift) | (c << h) | rHigh;
                const Pair* pFrom = from + (middle << radixBits);
                const Pair* qFrom = from + (mirrored << radixBits);
                Pair* p = d + (middle << radixBits);
                Pair* q = d + (mirrored << radixBits);
                if (radixBits == 3) {
                    // Rows of eight: through copies, as a tile is too big
                    // for the registers.
                    Pair fromP[64], fromQ[64];
                    copy_tile8(pFrom, stride, fromP);
                    if (q != p) {
                        copy_tile8(qFrom, stride, fromQ);
                        tile_radix8<Inverse>(fromQ, p, stride);
                    }
                    tile_radix8<Inverse>(fromP, q, stride);
                    continue;
                }
                if (radixBits == 1) {
                    // Rows of two: sums and differences, transposed.
                    const Quad p0 = load(pFrom), p1 = load(pFrom + stride);
                    const Quad q0 = load(qFrom), q1 = load(qFrom + stride);
                    const Quad ps = p0 + p1, pd = p0 - p1;
                    const Quad qs = q0 + q1, qd = q0 - q1;
                    store(q, __builtin_shufflevector(ps, pd, 0, 1, 4, 5));
                    store(q + stride, __builtin_shufflevector(ps, pd, 2, 3, 6, 7));
                    store(p, __builtin_shufflevector(qs, qd, 0, 1, 4, 5));
                    store(p + stride, __builtin_shufflevector(qs, qd, 2, 3, 6, 7));
                    continue;
                }
                Quad pLo[4], pHi[4];
                FFT_UNROLLED(4)
                for (size_t row = 0; row < 4; ++row) {
                    pLo[row] = load(pFrom + row * stride);
                    pHi[row] = load(pFrom + row * stride + 2);
                }
                if (high == rLow) {
                    tile_radix4<Inverse>(pLo, pHi, p, stride);
                    continue;
                }
                Quad qLo[4], qHi[4];
                FFT_UNROLLED(4)
                for (size_t row = 0; row < 4; ++row) {
                    qLo[row] = load(qFrom + row * stride);
                    qHi[row] = load(qFrom + row * stride + 2);
                }
                tile_radix4<Inverse>(pLo, pHi, q, stride);
                tile_radix4<Inverse>(qLo, qHi, p, stride);
            }
        }
    }
}

VIREON_SIMD_CLONES void first_stages_tiled(const Pair* from, Pair* d, size_t n, bool inverse) {
    if (from == d) {
        if (inverse)
            first_stages_body<true, true>(d, d, n);
        else
            first_stages_body<false, true>(d, d, n);
    } else if (inverse) {
        first_stages_body<true, false>(from, d, n);
    } else {
        first_stages_body<false, false>(from, d, n);
    }
}

// The permutation and first stages of an n-point transform (see
// first_stages_body), reading `from` (d itself, or n values elsewhere);
// sizes 2 and 4 whole.
void first_stages(const Pair* from, Pair* d, size_t n, bool inverse) {
    if (n == 1) {
        d[0] = from[0];
    } else if (n == 2) {
        const Pair a = from[0], b = from[1];
        d[0] = a + b;
        d[1] = a - b;
    } else if (n == 4) {
        // Natural order in, natural order out: one four-point transform.
        const Pair a = from[0], b = from[1], c = from[2], e = from[3];
        const Pair sum = a + c, difference = a - c, sum2 = b + e, cross = b - e;
        const Pair turned = inverse ? Pair{-cross[1], cross[0]} : Pair{cross[1], -cross[0]};
        d[0] = sum + sum2;
        d[1] = difference + turned;
        d[2] = sum - sum2;
        d[3] = difference - turned;
    } else if (n >= 8) {
        first_stages_tiled(from, d, n, inverse);
    }
}

// The stage at which the radix-4 passes start after first_stages: an even
// number of stages is left.
size_t first_pass_len(size_t n) {
    return log2_of(n) % 2 == 0 ? 8 : n >= kFirstRadix8Points ? 16 : 4;
}

// Complex values a run of passes works on at a time when a transform is
// longer: with their twiddles they stay in the first level of cache.
constexpr size_t kChunk = 2048;

// The radix-4 passes from len up to (not including) lenEnd over the blocks in
// [sBegin, sEnd), in place but for the last, which writes to out.
void radix4_passes(Pair* d, Pair* out, size_t len, size_t lenEnd, bool inverse, size_t sBegin,
                   size_t sEnd) {
    for (; len < lenEnd; len *= 4)
        radix4_pass(d, 4 * len >= lenEnd ? out : d, len, inverse, 0, len / 2, sBegin, sEnd);
}

// The first pass length that does not fit a chunk, from len on.
size_t past_chunk(size_t len, size_t chunk) {
    while (2 * len <= chunk) len *= 4;
    return len;
}

// Every stage of an n-point transform, unscaled: the permutation with the
// first stages, then the radix-4 passes, depth first in chunks while a pass's
// blocks fit one. The permutation reads `from` and writes d, where the passes
// run; the last writes to out (which may be d or from).
void transform(const Pair* from, Pair* d, Pair* out, size_t n, bool inverse) {
    first_stages(from, d, n, inverse);
    size_t len = first_pass_len(n);
    if (len >= n) {
        if (out != d) std::memcpy(out, d, n * sizeof(Pair));
        return;
    }
    if (n > kChunk) {
        const size_t end = past_chunk(len, kChunk);
        Pair* chunkOut = end >= n ? out : d;
        for (size_t c = 0; c < n; c += kChunk)
            radix4_passes(d, chunkOut, len, end, inverse, c, c + kChunk);
        len = end;
    }
    if (len < n) radix4_passes(d, out, len, n, inverse, 0, n);
}

// A real signal of n = 2m points read as m complex values z (even samples
// real, odd imaginary) has Z = FFT(z), and with E[k] = (Z[k] + conj Z[m−k]) / 2,
// O[k] = (Z[k] − conj Z[m−k]) / 2i and w = e^(−2πik/n) its spectrum is
// X[k] = E[k] + w·O[k] and X[m−k] = conj(E[k] − w·O[k]). The packed half
// spectrum holds X[0] and X[m] (both real) in its first pair.
//
// The pairs (k, m − k) for k in [kBegin, kEnd) within [0, m/2], forward (Z to
// X) or inverse (X to Z, scaled by `scale`), read from `from` and written to d
// (the same, or m values elsewhere).
void real_pairs_one_by_one(const Pair* from, Pair* d, size_t m, bool inverse, double scale,
                           size_t kBegin, size_t kEnd) {
    const double angle = -6.283185307179586 / static_cast<double>(2 * m);
    const double* roots = roots_table(2 * m); // W_2m^k for k < m/2
    const double stepR = roots != nullptr ? 1.0 : std::cos(angle);
    const double stepI = roots != nullptr ? 0.0 : std::sin(angle);
    double wr = 1.0, wi = 0.0;
    for (size_t k = kBegin; k < kEnd; ++k) {
        if (roots != nullptr) {
            if (k < m / 2) {
                const double* at = roots + (k / 2) * 2 * kSpreadPerK + 2 * (k % 2);
                wr = at[0];
                wi = at[5];
            } else {
                wr = 0.0;
                wi = -1.0;
            }
        } else if (k == kBegin || (k & 63) == 0) {
            // Exact twiddles every 64 pairs keep the recurrence's error small.
            wr = std::cos(angle * static_cast<double>(k));
            wi = std::sin(angle * static_cast<double>(k));
        }
        if (k == 0) {
            const double a = from[0][0], b = from[0][1];
            d[0] =
                inverse ? Pair{(a + b) * 0.5 * scale, (a - b) * 0.5 * scale} : Pair{a + b, a - b};
        } else {
            const Pair a = from[k], b = from[m - k];
            const Pair bConj = Pair{b[0], -b[1]};
            const Pair e = (a + bConj) * 0.5;
            const Pair diff = (a - bConj) * 0.5;
            if (!inverse) {
                // o = diff / i; X[k] = e + w·o; X[m − k] = conj(e − w·o)
                const Pair o = Pair{diff[1], -diff[0]};
                const Pair wo = Pair{wr * o[0] - wi * o[1], wr * o[1] + wi * o[0]};
                const Pair xk = e + wo, xm = e - wo;
                d[k] = xk;
                d[m - k] = Pair{xm[0], -xm[1]};
            } else {
                // o = diff·conj(w); Z[k] = e + i·o; Z[m − k] = conj(e) + i·conj(o)
                const Pair o = Pair{wr * diff[0] + wi * diff[1], wr * diff[1] - wi * diff[0]};
                d[k] = Pair{e[0] - o[1], e[1] + o[0]} * scale;
                d[m - k] = Pair{e[0] + o[1], o[0] - e[1]} * scale;
            }
        }
        const double nr = wr * stepR - wi * stepI;
        wi = wr * stepI + wi * stepR;
        wr = nr;
    }
}

// The same for the pairs k, k + 1 at once (k even, 2 <= k, k + 1 < m/2), with
// the spread roots from `roots`: the mirrored values m − k − 1, m − k are read
// and written as one vector with its halves swapped.
template <bool Inverse>
[[gnu::always_inline]] inline void real_pairs_body(const Pair* from, Pair* d, size_t m,
                                                   double scale, size_t kBegin, size_t kEnd,
                                                   const double* roots) {
    const Quad conjugate{1.0, -1.0, 1.0, -1.0};
    const Quad turnSigns{-1.0, 1.0, -1.0, 1.0};
    const Quad scales{scale, scale, scale, scale};
    for (size_t k = kBegin; k < kEnd; k += 2) {
        const double* w = roots + (k / 2) * 2 * kSpreadPerK;
        const Quad rr = load_doubles(w);
        const Quad is = load_doubles(w + 4);
        const Quad a = load(from + k);
        const Quad mirrored = load(from + m - k - 1);
        const Quad b = __builtin_shufflevector(mirrored, mirrored, 2, 3, 0, 1) * conjugate;
        const Quad e = (a + b) * 0.5;
        const Quad diff = (a - b) * 0.5;
        Quad xk, xm;
        if (!Inverse) {
            // o = diff / i; X[k] = e + w·o; X[m − k] = conj(e − w·o)
            const Quad o = __builtin_shufflevector(diff, diff, 1, 0, 3, 2) * conjugate;
            const Quad wo = o * rr + __builtin_shufflevector(o, o, 1, 0, 3, 2) * is;
            xk = e + wo;
            xm = (e - wo) * conjugate;
        } else {
            // o = diff·conj(w); Z[k] = e + i·o; Z[m − k] = conj(e) + i·conj(o)
            const Quad o = diff * rr - __builtin_shufflevector(diff, diff, 1, 0, 3, 2) * is;
            const Quad swapped = __builtin_shufflevector(o, o, 1, 0, 3, 2);
            xk = (e + swapped * turnSigns) * scales;
            xm = (e * conjugate + swapped) * scales;
        }
        store(d + k, xk);
        store(d + m - k - 1, __builtin_shufflevector(xm, xm, 2, 3, 0, 1));
    }
}

VIREON_SIMD_CLONES void real_pairs_two_by_two(const Pair* from, Pair* d, size_t m, bool inverse,
                                              double scale, size_t kBegin, size_t kEnd,
                                              const double* roots) {
    if (inverse)
        real_pairs_body<true>(from, d, m, scale, kBegin, kEnd, roots);
    else
        real_pairs_body<false>(from, d, m, scale, kBegin, kEnd, roots);
}

void real_pairs(const Pair* from, Pair* d, size_t m, bool inverse, double scale, size_t kBegin,
                size_t kEnd) {
    const double* roots = roots_table(2 * m);
    // Pairs of k from an even k: the spread roots come two by two.
    size_t first = std::max<size_t>(kBegin, 1);
    first += first % 2;
    const size_t to = std::min(kEnd, m / 2);
    if (roots == nullptr || to < first + 2) {
        real_pairs_one_by_one(from, d, m, inverse, scale, kBegin, kEnd);
        return;
    }
    const size_t pairsEnd = first + (to - first) / 2 * 2;
    real_pairs_one_by_one(from, d, m, inverse, scale, kBegin, first);
    real_pairs_two_by_two(from, d, m, inverse, scale, first, pairsEnd, roots);
    real_pairs_one_by_one(from, d, m, inverse, scale, pairsEnd, kEnd);
}

// The steps of a real transform of n = 2m points in the order they run, each
// handed to visit(cost, action). The complex part permutes the whole with its
// first stages, runs on chunks of `chunk` points (every pass whose blocks fit
// a chunk), then the remaining passes over the whole, each cut into `pieces`.
template <class Visit>
void real_steps(Pair* d, size_t m, bool inverse, size_t chunk, size_t pieces, Visit&& visit) {
    const double scale = 1.0 / static_cast<double>(m);
    auto pairs = [&] {
        const size_t last = m / 2 + 1;
        const size_t count = std::min(pieces, last);
        for (size_t p = 0; p < count; ++p) {
            const size_t begin = last * p / count, end = last * (p + 1) / count;
            visit(2.0 * static_cast<double>(end - begin),
                  [=] { real_pairs(d, d, m, inverse, scale, begin, end); });
        }
    };
    if (inverse) pairs();
    if (m >= 2) {
        // The permutation, and the stages it takes, each as much as a stage.
        size_t len = first_pass_len(m);
        const unsigned firstStages = std::min(log2_of(len) - 1, log2_of(m));
        visit(static_cast<double>(m) * (1 + firstStages), [=] { first_stages(d, d, m, inverse); });
        const size_t end = past_chunk(len, chunk);
        if (end > len) {
            const double chunkCost = static_cast<double>(chunk) * (log2_of(chunk) - firstStages);
            for (size_t c = 0; c < m; c += chunk)
                visit(chunkCost, [=] { radix4_passes(d, d, len, end, inverse, c, c + chunk); });
            len = end;
        }
        for (; len < m; len *= 4) {
            const size_t blockSize = 2 * len;
            const size_t blocks = m / blockSize, half = len / 2;
            const double cost = static_cast<double>(m) * 1.5;
            if (blocks >= pieces) {
                for (size_t p = 0; p < pieces; ++p) {
                    const size_t sBegin = blocks * p / pieces * blockSize;
                    const size_t sEnd = blocks * (p + 1) / pieces * blockSize;
                    visit(cost / static_cast<double>(pieces),
                          [=] { radix4_pass(d, d, len, inverse, 0, half, sBegin, sEnd); });
                }
            } else {
                // Cut along the butterflies, in whole twiddle runs.
                const size_t runs = half / kRun;
                const size_t count = std::max<size_t>(1, std::min(pieces, runs));
                for (size_t p = 0; p < count; ++p) {
                    const size_t kBegin = runs * p / count * kRun;
                    const size_t kEnd = count == 1 ? half : runs * (p + 1) / count * kRun;
                    visit(cost / static_cast<double>(count),
                          [=] { radix4_pass(d, d, len, inverse, kBegin, kEnd, 0, m); });
                }
            }
        }
    }
    if (!inverse) pairs();
}

// Data off a 64-byte boundary (a cache line) is transformed in an aligned
// copy: in place, the four-value loads and stores of the passes would
// straddle two cache lines. The permutation reads the data into the copy and
// the last pass writes it back, so the copy adds no pass of its own.
bool on_boundary(const void* data) {
    return reinterpret_cast<std::uintptr_t>(data) % 64 == 0;
}

// The calling thread's aligned copy of at least n complex values: made on
// the thread's first transform of data off a boundary at that size, and kept
// until the thread ends.
Pair* scratch(size_t n) {
    thread_local AlignedVector<double> buffer;
    if (buffer.size() < 2 * n) buffer.resize(2 * n);
    return reinterpret_cast<Pair*>(buffer.data());
}

} // namespace

void fft(std::complex<double>* data, size_t n, bool inverse) {
    if (!power_of_two(n)) return;
    // std::complex<double> is laid out as two doubles.
    Pair* d = reinterpret_cast<Pair*>(data);
    Pair* work = on_boundary(d) ? d : scratch(n);
    if (!inverse) {
        transform(d, work, d, n, false);
        return;
    }
    transform(d, work, work, n, true);
    const Pair scale = Pair{1.0, 1.0} / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) d[i] = work[i] * scale;
}

void fft(std::vector<std::complex<double>>& data, bool inverse) {
    fft(data.data(), data.size(), inverse);
}

void real_fft(double* data, size_t n, bool inverse) {
    if (!power_of_two(n)) return;
    const size_t m = n / 2;
    Pair* d = reinterpret_cast<Pair*>(data);
    Pair* work = on_boundary(d) ? d : scratch(m);
    if (inverse) {
        real_pairs(d, work, m, true, 1.0 / static_cast<double>(m), 0, m / 2 + 1);
        transform(work, work, d, m, true);
    } else {
        transform(d, work, work, m, false);
        real_pairs(work, d, m, false, 1.0, 0, m / 2 + 1);
    }
}

void real_fft(std::vector<double>& data, bool inverse) {
    real_fft(data.data(), data.size(), inverse);
}

void real_fft_part(double* data, size_t n, bool inverse, int part, int parts) {
    if (!power_of_two(n) || parts < 1 || part < 0 || part >= parts) return;
    const size_t m = n / 2;
    if (parts == 1 || m < 64) {
        if (part == 0) real_fft(data, n, inverse);
        return;
    }
    Pair* d = reinterpret_cast<Pair*>(data);
    // Chunks small enough that two or more fall to each part.
    size_t chunk = m;
    while (chunk > 16 && m / chunk < 2 * static_cast<size_t>(parts)) chunk /= 2;
    const size_t pieces = static_cast<size_t>(parts);

    double total = 0.0;
    real_steps(d, m, inverse, chunk, pieces, [&](double cost, auto&&) { total += cost; });
    // A step belongs to the part in which its middle falls.
    const double from = total * part / parts, to = total * (part + 1) / parts;
    double at = 0.0;
    real_steps(d, m, inverse, chunk, pieces, [&](double cost, auto&& action) {
        const double middle = at + 0.5 * cost;
        at += cost;
        if (middle >= from && middle < to) action();
    });
}

} // namespace vireon::engine

#undef FFT_UNROLLED
#undef FFT_PRAGMA
