#include "engine/dsp/partitioned_convolution.h"

#include "engine/fft.h"
#include "engine/simd_clones.h"

#include <algorithm>
#include <cmath>

// The eight-float vectors below never cross a function boundary that is not
// inlined, so GCC's note that their calling convention differs with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vireon::engine::dsp {

using Float4 = PartitionedConvolution::Float4;

namespace {

// Two Float4 as one vector, for the wider registers of the FMA copy.
using Bins8 = float __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Bins8 load_bins(const Float4* p) {
    Bins8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store_bins(Float4* p, Bins8 v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Rough costs in nanoseconds, used only to choose the partitioning and to
// share a segment's work out evenly over its blocks.
constexpr double kTransformCost = 0.33; // per point and halving of a real transform
constexpr double kMultiplyCost = 0.6;   // per bin, partition and channel
constexpr double kCopyCost = 0.1;       // per sample and channel moved

// The longest partition tried.
constexpr int64_t kLongestPartition = 32768;

double transform_work(int64_t points) {
    return static_cast<double>(points) * std::log2(static_cast<double>(points)) * kTransformCost;
}

// Work of a segment per input block of q frames, both channels.
double segment_work(int64_t q, int64_t count) {
    return 4.0 * transform_work(2 * q) + 2.0 * static_cast<double>(count * q) * kMultiplyCost +
           8.0 * static_cast<double>(q) * kCopyCost;
}

// A packed half spectrum of q pairs (bin 0 holding the DC and Nyquist values)
// to and from float planes of four bins.
void to_planes(const double* packed, int quads, Float4* re, Float4* im) {
    for (int q = 0; q < quads; ++q) {
        const double* p = packed + 8 * q;
        re[q] = Float4{static_cast<float>(p[0]), static_cast<float>(p[2]), static_cast<float>(p[4]),
                       static_cast<float>(p[6])};
        im[q] = Float4{static_cast<float>(p[1]), static_cast<float>(p[3]), static_cast<float>(p[5]),
                       static_cast<float>(p[7])};
    }
}

void from_planes(const Float4* re, const Float4* im, int quads, double* packed) {
    for (int q = 0; q < quads; ++q) {
        double* p = packed + 8 * q;
        for (int lane = 0; lane < 4; ++lane) {
            p[2 * lane] = re[q][lane];
            p[2 * lane + 1] = im[q][lane];
        }
    }
}

// The sum over the partitions k of input spectrum newest − k times impulse
// spectrum k (planes of `plane` quads each), for the quads [begin, end) of one
// channel, written to sumRe / sumIm. Eight bins at a time where it can.
[[gnu::always_inline]] inline void
multiply_add_spectra_body(const Float4* historyRe, const Float4* historyIm, const Float4* impulseRe,
                          const Float4* impulseIm, size_t plane, int count, int newest, int begin,
                          int end, Float4* __restrict sumRe, Float4* __restrict sumIm) {
    float dc = 0.0f, nyquist = 0.0f;
    for (int k = 0; k < count; ++k) {
        const int slot = newest - k < 0 ? newest - k + count : newest - k;
        const Float4* __restrict xr = historyRe + static_cast<size_t>(slot) * plane;
        const Float4* __restrict xi = historyIm + static_cast<size_t>(slot) * plane;
        const Float4* __restrict hr = impulseRe + static_cast<size_t>(k) * plane;
        const Float4* __restrict hi = impulseIm + static_cast<size_t>(k) * plane;
        int i = begin;
        if (k == 0) {
            for (; i + 2 <= end; i += 2) {
                const Bins8 r = load_bins(xr + i), m = load_bins(xi + i);
                const Bins8 a = load_bins(hr + i), b = load_bins(hi + i);
                store_bins(sumRe + i, r * a - m * b);
                store_bins(sumIm + i, r * b + m * a);
            }
            for (; i < end; ++i) {
                sumRe[i] = xr[i] * hr[i] - xi[i] * hi[i];
                sumIm[i] = xr[i] * hi[i] + xi[i] * hr[i];
            }
        } else {
            for (; i + 2 <= end; i += 2) {
                const Bins8 r = load_bins(xr + i), m = load_bins(xi + i);
                const Bins8 a = load_bins(hr + i), b = load_bins(hi + i);
                store_bins(sumRe + i, load_bins(sumRe + i) + (r * a - m * b));
                store_bins(sumIm + i, load_bins(sumIm + i) + (r * b + m * a));
            }
            for (; i < end; ++i) {
                sumRe[i] += xr[i] * hr[i] - xi[i] * hi[i];
                sumIm[i] += xr[i] * hi[i] + xi[i] * hr[i];
            }
        }
        dc += xr[0][0] * hr[0][0];
        nyquist += xi[0][0] * hi[0][0];
    }
    // Bin 0 holds two real values, DC and Nyquist, each multiplied on its own.
    if (begin == 0 && end > 0) {
        sumRe[0][0] = dc;
        sumIm[0][0] = nyquist;
    }
}

// The body above in a copy per instruction set; it is inlined into each, as
// clang passes eight-float vectors only between functions built for AVX.
VIREON_SIMD_CLONES void multiply_add_spectra(const Float4* historyRe, const Float4* historyIm,
                                             const Float4* impulseRe, const Float4* impulseIm,
                                             size_t plane, int count, int newest, int begin,
                                             int end, Float4* sumRe, Float4* sumIm) {
    multiply_add_spectra_body(historyRe, historyIm, impulseRe, impulseIm, plane, count, newest,
                              begin, end, sumRe, sumIm);
}

// in[0, count) as doubles; count is a multiple of 4.
VIREON_SIMD_CLONES void widen(const float* in, int count, double* out) {
    for (int i = 0; i < count; i += 4) {
        Floats4 v;
        __builtin_memcpy(&v, in + i, sizeof v);
        const Doubles4 wide = __builtin_convertvector(v, Doubles4);
        __builtin_memcpy(out + i, &wide, sizeof wide);
    }
}

// The first half of the result y (2q values) plus the carried tail goes to
// `ready`; its second half becomes the new tail. q is a multiple of 4.
VIREON_SIMD_CLONES void overlap_add(const double* y, int q, float* __restrict ready,
                                    float* __restrict tail) {
    for (int i = 0; i < q; i += 4) {
        Doubles4 head, next;
        Floats4 carried;
        __builtin_memcpy(&head, y + i, sizeof head);
        __builtin_memcpy(&next, y + q + i, sizeof next);
        __builtin_memcpy(&carried, tail + i, sizeof carried);
        const Floats4 sum = __builtin_convertvector(head, Floats4) + carried;
        const Floats4 later = __builtin_convertvector(next, Floats4);
        __builtin_memcpy(ready + i, &sum, sizeof sum);
        __builtin_memcpy(tail + i, &later, sizeof later);
    }
}

} // namespace

// One segment: a uniformly partitioned overlap-add whose input blocks are
// `ratio` calls long. The work for a completed block runs as a list of tasks,
// cut into `ratio` units of about equal cost; unit u runs in the u-th call
// after the block completed (unit 0 in the call that completes it), and the
// last unit hands the result to `ready`, just when it is due.
struct PartitionedConvolution::Level {
    int q = 0;     // partition length
    int ratio = 1; // q / P
    int count = 0; // partitions
    int64_t offset = 0;
    int quads = 0;     // q / 4 groups of four bins
    int call = 0;      // position of the next call within the input block
    int newest = 0;    // history slot of the newest input spectrum
    double total = 0.; // cost of every task

    std::vector<Float4> impulseRe[2], impulseIm[2]; // count × quads
    std::vector<Float4> historyRe[2], historyIm[2]; // count × quads
    std::vector<Float4> accRe[2], accIm[2];         // quads
    std::vector<float> input[2];                    // q: the block being gathered
    std::vector<double> forward[2];                 // 2q: transform of the completed block
    std::vector<double> backward[2];                // 2q: transform of the result
    std::vector<float> ready[2];                    // q: the result being played out
    std::vector<float> tail[2];                     // q: second half of the last result

    template <class Visit>
    void tasks(Visit&& visit);
    void run_unit(int unit);
    void multiply(int begin, int end);
    void clear();
};

template <class Visit>
void PartitionedConvolution::Level::tasks(Visit&& visit) {
    const int n = 2 * q;
    const int parts = ratio;
    const double transformPart = transform_work(n) / parts;
    const double copy = 2.0 * q * kCopyCost;

    // Take the completed block, zero padded.
    visit(copy, [this] {
        for (int ch = 0; ch < 2; ++ch) {
            widen(input[ch].data(), q, forward[ch].data());
            std::fill(forward[ch].begin() + q, forward[ch].end(), 0.0);
        }
    });
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 0; p < parts; ++p)
            visit(transformPart, [this, ch, p, n, parts] {
                real_fft_part(forward[ch].data(), static_cast<size_t>(n), false, p, parts);
            });
    visit(copy, [this] {
        newest = (newest + 1) % count;
        const size_t base = static_cast<size_t>(newest) * quads;
        for (int ch = 0; ch < 2; ++ch)
            to_planes(forward[ch].data(), quads, &historyRe[ch][base], &historyIm[ch][base]);
    });
    const int pieces = std::min(parts, quads);
    for (int piece = 0; piece < pieces; ++piece) {
        const int begin = quads * piece / pieces, end = quads * (piece + 1) / pieces;
        visit(2.0 * count * 4 * (end - begin) * kMultiplyCost,
              [this, begin, end] { multiply(begin, end); });
    }
    visit(copy, [this] {
        for (int ch = 0; ch < 2; ++ch)
            from_planes(accRe[ch].data(), accIm[ch].data(), quads, backward[ch].data());
    });
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 0; p < parts; ++p)
            visit(transformPart, [this, ch, p, n, parts] {
                real_fft_part(backward[ch].data(), static_cast<size_t>(n), true, p, parts);
            });
    // Overlap-add: the first half with the carried tail is played out next.
    visit(copy, [this] {
        for (int ch = 0; ch < 2; ++ch)
            overlap_add(backward[ch].data(), q, ready[ch].data(), tail[ch].data());
    });
}

void PartitionedConvolution::Level::run_unit(int unit) {
    // A task belongs to the unit in which the middle of its cost falls.
    const double from = total * unit / ratio, to = total * (unit + 1) / ratio;
    double at = 0.0;
    tasks([&](double cost, auto&& action) {
        const double middle = at + 0.5 * cost;
        at += cost;
        if (middle >= from && middle < to) action();
    });
}

void PartitionedConvolution::Level::multiply(int begin, int end) {
    for (int ch = 0; ch < 2; ++ch) {
        const size_t plane = static_cast<size_t>(quads);
        multiply_add_spectra(historyRe[ch].data(), historyIm[ch].data(), impulseRe[ch].data(),
                             impulseIm[ch].data(), plane, count, newest, begin, end,
                             accRe[ch].data(), accIm[ch].data());
    }
}

void PartitionedConvolution::Level::clear() {
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(historyRe[ch].begin(), historyRe[ch].end(), Float4{});
        std::fill(historyIm[ch].begin(), historyIm[ch].end(), Float4{});
        std::fill(accRe[ch].begin(), accRe[ch].end(), Float4{});
        std::fill(accIm[ch].begin(), accIm[ch].end(), Float4{});
        std::fill(input[ch].begin(), input[ch].end(), 0.0f);
        std::fill(forward[ch].begin(), forward[ch].end(), 0.0);
        std::fill(backward[ch].begin(), backward[ch].end(), 0.0);
        std::fill(ready[ch].begin(), ready[ch].end(), 0.0f);
        std::fill(tail[ch].begin(), tail[ch].end(), 0.0f);
    }
    call = 0;
    newest = 0;
}

PartitionedConvolution::PartitionedConvolution() = default;
PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::prepare(int partition, const float* impulse, int64_t frames,
                                     int channels, int64_t usedFrames) {
    partition_ = std::max(partition, 4);
    const int64_t P = partition_;
    const int64_t used = (impulse != nullptr && frames > 0 && channels > 0) ? usedFrames : 0;
    partitions_ = used > 0 ? static_cast<int>((used + P - 1) / P) : 0;
    levels_.clear();
    if (used <= 0) return;

    // Choose the ratio and the number of segments: every segment but the last
    // holds 2(R − 1) partitions, which brings the next one to its start.
    int bestRatio = 1, bestTop = 0;
    double bestWork = segment_work(P, partitions_) / static_cast<double>(P);
    for (int ratio = 2; ratio <= 16; ratio *= 2) {
        double lower = 0.0; // work per frame of the full segments below the top one
        int64_t q = P;
        for (int top = 1;; ++top) {
            lower += segment_work(q, 2 * (ratio - 1)) / static_cast<double>(q);
            q *= ratio;
            const int64_t offset = 2 * q - 2 * P;
            if (q > kLongestPartition || offset >= used) break;
            const int64_t count = (used - offset + q - 1) / q;
            const double work = lower + segment_work(q, count) / static_cast<double>(q);
            if (work < bestWork) {
                bestWork = work;
                bestRatio = ratio;
                bestTop = top;
            }
        }
    }

    levels_.resize(static_cast<size_t>(bestTop + 1));
    const int rightChannel = channels >= 2 ? 1 : 0;
    int64_t q = P;
    for (int l = 0; l <= bestTop; ++l, q *= bestRatio) {
        Level& level = levels_[static_cast<size_t>(l)];
        level.q = static_cast<int>(q);
        level.ratio = static_cast<int>(q / P);
        level.offset = l == 0 ? 0 : 2 * q - 2 * P;
        level.count =
            l < bestTop ? 2 * (bestRatio - 1) : static_cast<int>((used - level.offset + q - 1) / q);
        level.quads = level.q / 4;
        const size_t planeSize = static_cast<size_t>(level.count) * level.quads;
        for (int ch = 0; ch < 2; ++ch) {
            level.impulseRe[ch].assign(planeSize, Float4{});
            level.impulseIm[ch].assign(planeSize, Float4{});
            level.historyRe[ch].assign(planeSize, Float4{});
            level.historyIm[ch].assign(planeSize, Float4{});
            level.accRe[ch].assign(static_cast<size_t>(level.quads), Float4{});
            level.accIm[ch].assign(static_cast<size_t>(level.quads), Float4{});
            level.input[ch].assign(static_cast<size_t>(q), 0.0f);
            level.forward[ch].assign(static_cast<size_t>(2 * q), 0.0);
            level.backward[ch].assign(static_cast<size_t>(2 * q), 0.0);
            level.ready[ch].assign(static_cast<size_t>(q), 0.0f);
            level.tail[ch].assign(static_cast<size_t>(q), 0.0f);
        }
        level.total = 0.0;
        level.tasks([&](double cost, auto&&) { level.total += cost; });

        // The spectra of this segment's partitions.
        for (int k = 0; k < level.count; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                std::vector<double>& scratch = level.forward[ch];
                std::fill(scratch.begin(), scratch.end(), 0.0);
                for (int64_t i = 0; i < q; ++i) {
                    const int64_t f = level.offset + k * q + i;
                    if (f >= used || f >= frames) break;
                    scratch[static_cast<size_t>(i)] =
                        impulse[f * channels + (ch == 0 ? 0 : rightChannel)];
                }
                real_fft(scratch, false);
                const size_t base = static_cast<size_t>(k) * level.quads;
                to_planes(scratch.data(), level.quads, &level.impulseRe[ch][base],
                          &level.impulseIm[ch][base]);
            }
        }
        level.clear();
    }
}

std::vector<PartitionedConvolution::Segment> PartitionedConvolution::segments() const {
    std::vector<Segment> out;
    for (const Level& level : levels_) out.push_back({level.q, level.count, level.offset});
    return out;
}

void PartitionedConvolution::reset() {
    for (Level& level : levels_) level.clear();
}

void PartitionedConvolution::process(const float* inLeft, const float* inRight, float* outLeft,
                                     float* outRight) {
    const int P = partition_;
    std::fill(outLeft, outLeft + P, 0.0f);
    std::fill(outRight, outRight + P, 0.0f);
    for (Level& level : levels_) {
        const size_t at = static_cast<size_t>(level.call) * P;
        std::copy(inLeft, inLeft + P, level.input[0].begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(inRight, inRight + P, level.input[1].begin() + static_cast<std::ptrdiff_t>(at));
        level.run_unit((level.call + 1) % level.ratio);
        // The result handed over two calls before the block's end is played out from here.
        const size_t read = static_cast<size_t>((level.call + 2) % level.ratio) * P;
        const float* left = level.ready[0].data() + read;
        const float* right = level.ready[1].data() + read;
        for (int i = 0; i < P; ++i) {
            outLeft[i] += left[i];
            outRight[i] += right[i];
        }
        level.call = (level.call + 1) % level.ratio;
    }
}

} // namespace vireon::engine::dsp
