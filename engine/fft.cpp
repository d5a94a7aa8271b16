#include "engine/fft.h"

#include "engine/simd_clones.h"

#include <algorithm>
#include <cmath>

// The four-double vectors below never cross a function boundary that is not
// inlined, so GCC's note that their calling convention differs with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vireon::engine {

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
// (always 8·4^i) takes w1 = W_len^k, w2 = W_2len^k and w3 = W_2len^3k for
// k < len/2, with W_L = e^(−2πi/L). Passes longer than the table fall back to
// twiddles stepped by recurrence.
//
// `values` holds the three rows of each pass as plain pairs (the radix-2 pass
// and the real-input step read them); `spread` holds the same twiddles ready
// for the radix-4 butterflies, two k at a time: for w1, w2 and w3 in turn,
// (wr, wr) and (−wi, wi) of both k, so a product takes one shuffle.
constexpr size_t kTabledLen = 8192;
constexpr size_t tables_size() {
    size_t total = 0;
    for (size_t len = 8; len <= kTabledLen; len *= 4) total += 3 * (len / 2);
    return total;
}
// Doubles of spread twiddles per butterfly: three twiddles, four doubles each.
constexpr size_t kSpreadPerK = 12;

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
    Pair values[tables_size()];
    double spread[tables_size() / 3 * kSpreadPerK];
    Tables() {
        Pair* p = values;
        double* q = spread;
        for (size_t len = 8; len <= kTabledLen; len *= 4) {
            const size_t half = len / 2;
            for (size_t k = 0; k < half; ++k) {
                p[k] = root(len, k);
                p[half + k] = root(2 * len, k);
                p[2 * half + k] = root(2 * len, 3 * k);
                spread_twiddles(q, k, p[k], p[half + k], p[2 * half + k]);
            }
            p += 3 * half;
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

// The three twiddle rows (w1, w2, w3, len/2 values each) of the radix-4 pass
// at len, or nullptr past the table or for a len not of the form 8·4^i (the
// passes of a split transform can start at 16·4^i).
const Pair* pass_table(size_t len) {
    const bool odd_power = (len & (len - 1)) == 0 && (len & size_t{0xAAAAAAAAAAAAAAAA}) != 0;
    if (len < 8 || len > kTabledLen || !odd_power) return nullptr;
    const Pair* p = tables().values;
    for (size_t l = 8; l < len; l *= 4) p += 3 * (l / 2);
    return p;
}

// The spread twiddles of the radix-4 pass at len (see pass_table), or nullptr.
const double* spread_table(size_t len) {
    const Pair* row = pass_table(len);
    if (row == nullptr) return nullptr;
    return tables().spread + static_cast<size_t>(row - tables().values) / 3 * kSpreadPerK;
}

// W_L^k for L a power of two, 16 <= L <= 2·kTabledLen and k < L/4, or nullptr.
inline const Pair* tabled_root(size_t L, size_t k) {
    if (L < 16 || L > 2 * kTabledLen) return nullptr;
    size_t len = 8;
    while (len < L / 2) len *= 4;
    if (len == L) return pass_table(len) + k;               // a w1 row
    if (2 * len == L) return pass_table(len) + len / 2 + k; // a w2 row
    return nullptr;
}

// One radix-2 stage of length len over the butterflies [kBegin, kEnd) of the
// blocks that start in [sBegin, sEnd); kBegin and kEnd are multiples of the run.
void stage(Pair* d, size_t len, bool inverse, size_t kBegin, size_t kEnd, size_t sBegin,
           size_t sEnd) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun;
    Twiddle t(len, inverse, kBegin);
    Pair w[kRun], ws[kRun];
    for (size_t k0 = kBegin; k0 < kEnd; k0 += count) {
        for (size_t j = 0; j < count; ++j) t.next(w[j], ws[j]);
        for (size_t s = sBegin; s < sEnd; s += len) {
            Pair* a = d + s + k0;
            Pair* b = a + half;
            for (size_t j = 0; j < count; ++j) butterfly(a[j], b[j], w[j], ws[j]);
        }
    }
}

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

[[gnu::always_inline]] inline Quad multiply(const Quad& x, const Quad& w, const Quad& wSwapped) {
    return __builtin_shufflevector(x, x, 0, 0, 2, 2) * w +
           __builtin_shufflevector(x, x, 1, 1, 3, 3) * wSwapped;
}

// ±i·x on both values: multiplication by −i (forward) or +i (inverse).
template <bool Inverse>
[[gnu::always_inline]] inline Quad rotate(const Quad& x) {
    const Quad swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);
    return Inverse ? swapped * Quad{-1.0, 1.0, -1.0, 1.0} : swapped * Quad{1.0, -1.0, 1.0, -1.0};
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
[[gnu::always_inline]] inline void radix4_butterflies(Pair* p, size_t half, size_t len,
                                                      const double* w) {
    const Quad a = load(p);
    const Quad b = spread_multiply<Inverse>(load(p + half), w);
    const Quad c = spread_multiply<Inverse>(load(p + len), w + 8);
    const Quad e = spread_multiply<Inverse>(load(p + len + half), w + 16);
    const Quad sum = a + b, difference = a - b;
    const Quad sum2 = c + e, cross = c - e;
    // ∓i·(c − e) as a swap and signs, folded into the two sums below.
    const Quad swapped = __builtin_shufflevector(cross, cross, 1, 0, 3, 2);
    const Quad signs = Inverse ? Quad{-1.0, 1.0, -1.0, 1.0} : Quad{1.0, -1.0, 1.0, -1.0};
    store(p, sum + sum2);
    store(p + len, sum - sum2);
    store(p + half, difference + swapped * signs);
    store(p + len + half, difference - swapped * signs);
}

// Two tabled twiddles (forward), conjugated for the inverse.
template <bool Inverse>
[[gnu::always_inline]] inline Quad tabled(const Pair* row) {
    const Quad w = load(row);
    return Inverse ? w * Quad{1.0, -1.0, 1.0, -1.0} : w;
}

// (−wi, wr) for each of two twiddles.
[[gnu::always_inline]] inline Quad turn(const Quad& w) {
    return __builtin_shufflevector(w, w, 1, 0, 3, 2) * Quad{-1.0, 1.0, -1.0, 1.0};
}

// A run of butterflies [k0, k0 + count) in every block from sBegin to sEnd.
// Runs keep the twiddles in the first level of cache while the blocks pass.
template <bool Inverse>
[[gnu::always_inline]] inline void radix4_run(Pair* d, size_t len, size_t k0, size_t count,
                                              size_t sBegin, size_t sEnd, const double* run) {
    const size_t half = len / 2;
    for (size_t s = sBegin; s < sEnd; s += 2 * len) {
        Pair* p = d + s + k0;
        for (size_t j = 0; j < count; j += 2)
            radix4_butterflies<Inverse>(p + j, half, len, run + j * kSpreadPerK);
    }
}

template <bool Inverse>
[[gnu::always_inline]] inline void radix4_pass_body(Pair* d, size_t len, size_t kBegin, size_t kEnd,
                                                    size_t sBegin, size_t sEnd) {
    const size_t half = len / 2;
    const size_t count = half < kRun ? half : kRun; // even: len >= 8 here
    if (const double* table = spread_table(len)) {
        for (size_t k0 = kBegin; k0 < kEnd; k0 += count)
            radix4_run<Inverse>(d, len, k0, count, sBegin, sEnd, table + k0 * kSpreadPerK);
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
        radix4_run<Inverse>(d, len, k0, count, sBegin, sEnd, run);
    }
}

VIREON_SIMD_CLONES void radix4_pass(Pair* d, size_t len, bool inverse, size_t kBegin, size_t kEnd,
                                    size_t sBegin, size_t sEnd) {
    if (inverse)
        radix4_pass_body<true>(d, len, kBegin, kEnd, sBegin, sEnd);
    else
        radix4_pass_body<false>(d, len, kBegin, kEnd, sBegin, sEnd);
}

// A radix-2 stage at len (the last stage of sizes 2·4^i) with tabled twiddles,
// two butterflies at a time; kBegin and kEnd are even.
template <bool Inverse>
[[gnu::always_inline]] inline void radix2_tabled_body(Pair* d, size_t len, const Pair* row,
                                                      size_t kBegin, size_t kEnd, size_t sBegin,
                                                      size_t sEnd) {
    const size_t half = len / 2;
    for (size_t s = sBegin; s < sEnd; s += len) {
        Pair* p = d + s;
        for (size_t j = kBegin; j < kEnd; j += 2) {
            const Quad w = tabled<Inverse>(row + j);
            const Quad a = load(p + j);
            const Quad b = multiply(load(p + j + half), w, turn(w));
            store(p + j, a + b);
            store(p + j + half, a - b);
        }
    }
}

VIREON_SIMD_CLONES void radix2_tabled(Pair* d, size_t len, bool inverse, const Pair* row,
                                      size_t kBegin, size_t kEnd, size_t sBegin, size_t sEnd) {
    if (inverse)
        radix2_tabled_body<true>(d, len, row, kBegin, kEnd, sBegin, sEnd);
    else
        radix2_tabled_body<false>(d, len, row, kBegin, kEnd, sBegin, sEnd);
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

// Bit-reversal permutation. With the index split into high bits A, an
// optional middle bit M and low bits B of h bits each, the mirror of
// (A, M, B) is (rev B, M, rev A). It moves 2×2 tiles: the values at
// A ∈ {a, a + H/2} (H = 2^h, a < H/2) and B ∈ {b, b + 1} (b even) land,
// transposed, on the tile at (rev b, rev a), so each tile is two pairs of
// neighbours. A tile is swapped with its mirror when a < rev b, and
// transposed in place when they are the same tile.
VIREON_SIMD_CLONES void bit_reverse(Pair* d, size_t n) {
    const unsigned bits = log2_of(n);
    if (bits < 2) return;
    const unsigned h = bits / 2;
    const size_t high = size_t{1} << (bits - h); // weight of A
    const size_t middles = bits % 2 == 1 ? 2 : 1;
    const size_t lows = size_t{1} << h;
    const size_t across = (lows / 2) * high; // from A = a to A = a + H/2
    // The mirrors of the h-bit halves, once (on the stack up to 2^20 points).
    constexpr unsigned kTabled = 10;
    size_t mirror[size_t{1} << kTabled];
    const bool tabled = h <= kTabled;
    if (tabled)
        for (size_t i = 0; i < lows; ++i) mirror[i] = reverse_bits(i, h);
    for (size_t b = 0; b < lows; b += 2) {
        const size_t rb = tabled ? mirror[b] : reverse_bits(b, h);
        for (size_t m = 0; m < middles; ++m) {
            const size_t middle = m << h;
            for (size_t a = 0; a <= rb; ++a) {
                const size_t ra = tabled ? mirror[a] : reverse_bits(a, h);
                // A 2x2 tile of complex values, moved as pairs: this function
                // has no AVX copy, and clang refuses four-double values here.
                Pair* p = d + a * high + middle + b;
                Pair* q = p + across;
                const Pair p0 = p[0], p1 = p[1], q0 = q[0], q1 = q[1];
                if (a == rb) {
                    p[1] = q0;
                    q[0] = p1;
                } else {
                    Pair* u = d + rb * high + middle + ra;
                    Pair* v = u + across;
                    const Pair u0 = u[0], u1 = u[1], v0 = v[0], v1 = v[1];
                    u[0] = p0;
                    u[1] = q0;
                    v[0] = p1;
                    v[1] = q1;
                    p[0] = u0;
                    p[1] = v0;
                    q[0] = u1;
                    q[1] = v1;
                }
            }
        }
    }
}

// Stages len = 2 and 4 in one pass over [sBegin, sEnd): their twiddles are 1 and ∓i.
// Each group of four as two four-double vectors: (a, b) → (a + b, a − b) and
// (c, e) → (c + e, ∓i·(c − e)), then their sum and difference.
template <bool Inverse>
[[gnu::always_inline]] inline void first_pass_body(Pair* d, size_t sBegin, size_t sEnd) {
    const Quad lowerSigns{1.0, 1.0, -1.0, -1.0};
    const Quad turnSigns = Inverse ? Quad{1.0, 1.0, -1.0, 1.0} : Quad{1.0, 1.0, 1.0, -1.0};
    for (size_t s = sBegin; s < sEnd; s += 4) {
        const Quad x = load(d + s), y = load(d + s + 2);
        const Quad sums = __builtin_shufflevector(x, x, 0, 1, 0, 1) +
                          __builtin_shufflevector(x, x, 2, 3, 2, 3) * lowerSigns;
        const Quad pairs = __builtin_shufflevector(y, y, 0, 1, 0, 1) +
                           __builtin_shufflevector(y, y, 2, 3, 2, 3) * lowerSigns;
        const Quad turned = __builtin_shufflevector(pairs, pairs, 0, 1, 3, 2) * turnSigns;
        store(d + s, sums + turned);
        store(d + s + 2, sums - turned);
    }
}

VIREON_SIMD_CLONES void first_pass(Pair* d, bool inverse, size_t sBegin, size_t sEnd) {
    if (inverse)
        first_pass_body<true>(d, sBegin, sEnd);
    else
        first_pass_body<false>(d, sBegin, sEnd);
}

// The length after the pass that starts at len, in a transform of n points.
size_t after_pass(size_t len, size_t n) {
    if (len == 2) return n >= 4 ? 8 : 4;
    return 2 * len <= n ? len << 2 : len << 1;
}

// One pass starting at stage len, over butterflies [kBegin, kEnd) of the
// blocks starting in [sBegin, sEnd).
void run_pass(Pair* d, size_t n, size_t len, bool inverse, size_t kBegin, size_t kEnd,
              size_t sBegin, size_t sEnd) {
    if (len == 2) {
        if (n >= 4)
            first_pass(d, inverse, sBegin, sEnd);
        else
            stage(d, 2, inverse, 0, 1, sBegin, sEnd);
    } else if (2 * len <= n) {
        radix4_pass(d, len, inverse, kBegin, kEnd, sBegin, sEnd);
    } else if (const Pair* row = len >= 8 ? pass_table(len) : nullptr) {
        radix2_tabled(d, len, inverse, row, kBegin, kEnd, sBegin, sEnd);
    } else {
        stage(d, len, inverse, kBegin, kEnd, sBegin, sEnd);
    }
}

// Every pass of an n-point transform on bit-reversed data, unscaled.
void passes(Pair* d, size_t n, bool inverse) {
    for (size_t len = 2; len <= n; len = after_pass(len, n))
        run_pass(d, n, len, inverse, 0, len / 2, 0, n);
}

void transform(Pair* d, size_t n, bool inverse) {
    bit_reverse(d, n);
    passes(d, n, inverse);
}

// A real signal of n = 2m points read as m complex values z (even samples
// real, odd imaginary) has Z = FFT(z), and with E[k] = (Z[k] + conj Z[m−k]) / 2,
// O[k] = (Z[k] − conj Z[m−k]) / 2i and w = e^(−2πik/n) its spectrum is
// X[k] = E[k] + w·O[k] and X[m−k] = conj(E[k] − w·O[k]). The packed half
// spectrum holds X[0] and X[m] (both real) in its first pair.
//
// The pairs (k, m − k) for k in [kBegin, kEnd) within [0, m/2], forward (Z to
// X) or inverse (X to Z, scaled by `scale`).
void real_pairs_one_by_one(Pair* d, size_t m, bool inverse, double scale, size_t kBegin,
                           size_t kEnd) {
    const double angle = -6.283185307179586 / static_cast<double>(2 * m);
    const Pair* row = tabled_root(2 * m, 0); // W_2m^k for k < m/2
    const double stepR = row != nullptr ? 1.0 : std::cos(angle);
    const double stepI = row != nullptr ? 0.0 : std::sin(angle);
    double wr = 1.0, wi = 0.0;
    for (size_t k = kBegin; k < kEnd; ++k) {
        if (row != nullptr) {
            if (k < m / 2) {
                wr = row[k][0];
                wi = row[k][1];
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
            const double a = d[0][0], b = d[0][1];
            d[0] =
                inverse ? Pair{(a + b) * 0.5 * scale, (a - b) * 0.5 * scale} : Pair{a + b, a - b};
        } else {
            const Pair a = d[k], b = d[m - k];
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

// The same for the pairs k, k + 1 at once (1 <= k, k + 1 < m/2), with
// twiddles from `row`: the mirrored values m − k − 1, m − k are read and
// written as one vector with its halves swapped.
template <bool Inverse>
[[gnu::always_inline]] inline void real_pairs_body(Pair* d, size_t m, double scale, size_t kBegin,
                                                   size_t kEnd, const Pair* row) {
    const Quad conjugate{1.0, -1.0, 1.0, -1.0};
    const Quad turnSigns{-1.0, 1.0, -1.0, 1.0};
    const Quad scales{scale, scale, scale, scale};
    for (size_t k = kBegin; k < kEnd; k += 2) {
        const Quad w = load(row + k);
        const Quad rr = __builtin_shufflevector(w, w, 0, 0, 2, 2);
        const Quad is = __builtin_shufflevector(w, w, 1, 1, 3, 3) * turnSigns;
        const Quad a = load(d + k);
        const Quad mirrored = load(d + m - k - 1);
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

VIREON_SIMD_CLONES void real_pairs_two_by_two(Pair* d, size_t m, bool inverse, double scale,
                                              size_t kBegin, size_t kEnd, const Pair* row) {
    if (inverse)
        real_pairs_body<true>(d, m, scale, kBegin, kEnd, row);
    else
        real_pairs_body<false>(d, m, scale, kBegin, kEnd, row);
}

void real_pairs(Pair* d, size_t m, bool inverse, double scale, size_t kBegin, size_t kEnd) {
    const Pair* row = tabled_root(2 * m, 0);
    const size_t from = std::max<size_t>(kBegin, 1);
    const size_t to = std::min(kEnd, m / 2);
    if (row == nullptr || to < from + 2) {
        real_pairs_one_by_one(d, m, inverse, scale, kBegin, kEnd);
        return;
    }
    const size_t pairsEnd = from + (to - from) / 2 * 2;
    real_pairs_one_by_one(d, m, inverse, scale, kBegin, from);
    real_pairs_two_by_two(d, m, inverse, scale, from, pairsEnd, row);
    real_pairs_one_by_one(d, m, inverse, scale, pairsEnd, kEnd);
}

// The steps of a real transform of n = 2m points in the order they run, each
// handed to visit(cost, action). The complex part permutes the whole, runs
// on chunks of `chunk` points (every pass that stays inside a chunk), then
// the remaining passes over the whole, each cut into `pieces`.
template <class Visit>
void real_steps(Pair* d, size_t m, bool inverse, size_t chunk, size_t pieces, Visit&& visit) {
    const double scale = 1.0 / static_cast<double>(m);
    auto pairs = [&] {
        const size_t last = m / 2 + 1;
        const size_t count = std::min(pieces, last);
        for (size_t p = 0; p < count; ++p) {
            const size_t begin = last * p / count, end = last * (p + 1) / count;
            visit(2.0 * static_cast<double>(end - begin),
                  [=] { real_pairs(d, m, inverse, scale, begin, end); });
        }
    };
    if (inverse) pairs();
    if (m >= 2) {
        visit(static_cast<double>(m), [=] { bit_reverse(d, m); });
        const double chunkCost = static_cast<double>(chunk) * log2_of(chunk);
        for (size_t c = 0; c < m; c += chunk)
            visit(chunkCost, [=] { passes(d + c, chunk, inverse); });
        size_t len = 2;
        while (len <= chunk) len = after_pass(len, chunk);
        for (; len <= m; len = after_pass(len, m)) {
            const bool radix4 = 2 * len <= m;
            const size_t blockSize = radix4 ? 2 * len : len;
            const size_t blocks = m / blockSize, half = len / 2;
            const double cost = static_cast<double>(m) * (radix4 ? 1.5 : 1.0);
            if (blocks >= pieces) {
                for (size_t p = 0; p < pieces; ++p) {
                    const size_t sBegin = blocks * p / pieces * blockSize;
                    const size_t sEnd = blocks * (p + 1) / pieces * blockSize;
                    visit(cost / static_cast<double>(pieces),
                          [=] { run_pass(d, m, len, inverse, 0, half, sBegin, sEnd); });
                }
            } else {
                // Cut along the butterflies, in whole twiddle runs.
                const size_t runs = half / kRun;
                const size_t count = std::max<size_t>(1, std::min(pieces, runs));
                for (size_t p = 0; p < count; ++p) {
                    const size_t kBegin = runs * p / count * kRun;
                    const size_t kEnd = count == 1 ? half : runs * (p + 1) / count * kRun;
                    visit(cost / static_cast<double>(count),
                          [=] { run_pass(d, m, len, inverse, kBegin, kEnd, 0, m); });
                }
            }
        }
    }
    if (!inverse) pairs();
}

} // namespace

void fft(std::complex<double>* data, size_t n, bool inverse) {
    if (!power_of_two(n)) return;
    // std::complex<double> is laid out as two doubles.
    Pair* d = reinterpret_cast<Pair*>(data);
    transform(d, n, inverse);
    if (inverse) {
        const Pair scale = Pair{1.0, 1.0} / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) d[i] *= scale;
    }
}

void fft(std::vector<std::complex<double>>& data, bool inverse) {
    fft(data.data(), data.size(), inverse);
}

void real_fft(double* data, size_t n, bool inverse) {
    if (!power_of_two(n)) return;
    const size_t m = n / 2;
    Pair* d = reinterpret_cast<Pair*>(data);
    const double scale = 1.0 / static_cast<double>(m);
    if (inverse) real_pairs(d, m, true, scale, 0, m / 2 + 1);
    transform(d, m, inverse);
    if (!inverse) real_pairs(d, m, false, 1.0, 0, m / 2 + 1);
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
