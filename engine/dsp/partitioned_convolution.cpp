#include "engine/dsp/partitioned_convolution.h"

#include "engine/aligned_vector.h"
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

// Rough costs in nanoseconds, used only to choose the partitioning and to
// share a segment's work out evenly over its blocks.
constexpr double kTransformCost = 0.33; // per point and halving of a real transform
constexpr double kMultiplyCost = 0.6;   // per bin, partition and channel
constexpr double kCopyCost = 0.5;       // per sample and channel moved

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

// Spectra are stored in chunks of 16 bins: per chunk, its 16 real parts then
// its 16 imaginary parts (8 Float4). A segment's planes hold, chunk by chunk,
// the chunk of every partition in turn, so the multiply-add for one chunk
// reads two runs of contiguous memory and keeps its sums in registers.
constexpr int kChunkBins = 16;
constexpr int kChunkVectors = 2 * kChunkBins / 4;

int chunks_of(int q) {
    return (q + kChunkBins - 1) / kChunkBins;
}

// A packed half spectrum of q bins (bin 0 holding the DC and Nyquist values)
// to float chunks: chunk c goes to out + c · stride. Bins past q stay as they
// are; q is a multiple of 4.
VIREON_SIMD_CLONES void to_chunks(const double* packed, int q, Float4* out, size_t stride) {
    for (int c = 0; c * kChunkBins < q; ++c) {
        Float4* chunk = out + static_cast<size_t>(c) * stride;
        const double* p = packed + 2 * c * kChunkBins;
        const int quads = std::min(kChunkBins, q - c * kChunkBins) / 4;
        for (int j = 0; j < quads; ++j) {
            Doubles4 a, b;
            __builtin_memcpy(&a, p + 8 * j, sizeof a);
            __builtin_memcpy(&b, p + 8 * j + 4, sizeof b);
            chunk[j] = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 2, 4, 6), Float4);
            chunk[kChunkBins / 4 + j] =
                __builtin_convertvector(__builtin_shufflevector(a, b, 1, 3, 5, 7), Float4);
        }
    }
}

// Four bins, real parts and imaginary parts apart, to the packed spectrum at p.
[[gnu::always_inline]] inline void store_packed(Float4 re, Float4 im, double* p) {
    const Doubles4 wideRe = __builtin_convertvector(re, Doubles4);
    const Doubles4 wideIm = __builtin_convertvector(im, Doubles4);
    const Doubles4 low = __builtin_shufflevector(wideRe, wideIm, 0, 4, 1, 5);
    const Doubles4 high = __builtin_shufflevector(wideRe, wideIm, 2, 6, 3, 7);
    __builtin_memcpy(p, &low, sizeof low);
    __builtin_memcpy(p + 4, &high, sizeof high);
}

// The four products of one chunk, summed over partitions apart so that no
// sum waits on another's last addition.
struct ChunkSums {
    Bins8 ra0{}, ra1{}, mb0{}, mb1{}, rb0{}, rb1{}, ma0{}, ma1{};
};

// n partitions: input chunks from x going down a slot at a time, impulse
// chunks from h going up.
[[gnu::always_inline]] inline void multiply_add_run(const Float4* x, const Float4* h, int n,
                                                    ChunkSums& s) {
    for (int k = 0; k < n; ++k, x -= kChunkVectors, h += kChunkVectors) {
        const Bins8 r0 = load_bins(x), r1 = load_bins(x + 2);
        const Bins8 m0 = load_bins(x + 4), m1 = load_bins(x + 6);
        const Bins8 a0 = load_bins(h), a1 = load_bins(h + 2);
        const Bins8 b0 = load_bins(h + 4), b1 = load_bins(h + 6);
        s.ra0 += r0 * a0;
        s.ra1 += r1 * a1;
        s.mb0 += m0 * b0;
        s.mb1 += m1 * b1;
        s.rb0 += r0 * b0;
        s.rb1 += r1 * b1;
        s.ma0 += m0 * a0;
        s.ma1 += m1 * a1;
    }
}

// The sum over the partitions k of input spectrum newest − k times impulse
// spectrum k, for the chunks [begin, end) of one channel, written as the packed
// half spectrum of q bins to `packed`. `history` and `impulse` hold count slots
// per chunk; q is a multiple of 4.
VIREON_SIMD_CLONES void multiply_add_spectra(const Float4* history, const Float4* impulse,
                                             int count, int newest, int begin, int end, int q,
                                             double* packed) {
    const size_t stride = static_cast<size_t>(count) * kChunkVectors;
    for (int c = begin; c < end; ++c) {
        const Float4* x = history + static_cast<size_t>(c) * stride;
        const Float4* h = impulse + static_cast<size_t>(c) * stride;
        ChunkSums s;
        // Slots newest down to 0, then count − 1 down to newest + 1.
        multiply_add_run(x + newest * kChunkVectors, h, newest + 1, s);
        multiply_add_run(x + (count - 1) * kChunkVectors, h + (newest + 1) * kChunkVectors,
                         count - 1 - newest, s);
        Bins8 re0 = s.ra0 - s.mb0, im0 = s.rb0 + s.ma0;
        const Bins8 re1 = s.ra1 - s.mb1, im1 = s.rb1 + s.ma1;
        // Bin 0 holds two real values, DC and Nyquist, each multiplied on its own.
        if (c == 0) {
            re0[0] = s.ra0[0];
            im0[0] = s.mb0[0];
        }
        const Float4 re[4] = {__builtin_shufflevector(re0, re0, 0, 1, 2, 3),
                              __builtin_shufflevector(re0, re0, 4, 5, 6, 7),
                              __builtin_shufflevector(re1, re1, 0, 1, 2, 3),
                              __builtin_shufflevector(re1, re1, 4, 5, 6, 7)};
        const Float4 im[4] = {__builtin_shufflevector(im0, im0, 0, 1, 2, 3),
                              __builtin_shufflevector(im0, im0, 4, 5, 6, 7),
                              __builtin_shufflevector(im1, im1, 0, 1, 2, 3),
                              __builtin_shufflevector(im1, im1, 4, 5, 6, 7)};
        const int first = c * kChunkBins;
        for (int j = 0; j < 4 && first + 4 * j < q; ++j)
            store_packed(re[j], im[j], packed + 2 * (first + 4 * j));
    }
}

// in[0, count) as doubles, followed by count zeros; count is a multiple of 4.
VIREON_SIMD_CLONES void widen(const float* in, int count, double* out) {
    for (int i = 0; i < count; i += 4) {
        Floats4 v;
        __builtin_memcpy(&v, in + i, sizeof v);
        const Doubles4 wide = __builtin_convertvector(v, Doubles4);
        __builtin_memcpy(out + i, &wide, sizeof wide);
    }
    std::fill(out + count, out + 2 * count, 0.0);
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
    int chunks = 0;    // chunks of the q bins of a spectrum
    int call = 0;      // position of the next call within the input block
    int newest = 0;    // history slot of the newest input spectrum
    double total = 0.; // cost of every task
    int taskCount = 0;

    AlignedVector<Float4> impulse[2];  // chunks × count chunks of the partitions' spectra
    AlignedVector<Float4> history[2];  // chunks × count: the last count input spectra
    std::vector<float> input[2];     // q: the block being gathered
    AlignedVector<double> forward[2];  // 2q: transform of the completed block
    AlignedVector<double> backward[2]; // 2q: transform of the result
    std::vector<float> ready[2];     // q: the result being played out
    std::vector<float> tail[2];      // q: second half of the last result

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
        }
    });
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 0; p < parts; ++p)
            visit(transformPart, [this, ch, p, n, parts] {
                real_fft_part(forward[ch].data(), static_cast<size_t>(n), false, p, parts);
            });
    visit(copy, [this] {
        newest = (newest + 1) % count;
        const size_t stride = static_cast<size_t>(count) * kChunkVectors;
        for (int ch = 0; ch < 2; ++ch)
            to_chunks(forward[ch].data(), q,
                      &history[ch][static_cast<size_t>(newest) * kChunkVectors], stride);
    });
    const int pieces = std::min(parts, chunks);
    for (int piece = 0; piece < pieces; ++piece) {
        const int begin = chunks * piece / pieces, end = chunks * (piece + 1) / pieces;
        visit(2.0 * count * kChunkBins * (end - begin) * kMultiplyCost,
              [this, begin, end] { multiply(begin, end); });
    }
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
    // A task belongs to the unit in which the middle of its cost falls, but
    // the first takes the block in unit 0, before the next block overwrites
    // it, and the last hands the result over in the last unit, not before the
    // previous result has played: with many units a task may cost more than one.
    const double from = total * unit / ratio, to = total * (unit + 1) / ratio;
    double at = 0.0;
    int index = 0;
    tasks([&](double cost, auto&& action) {
        double middle = at + 0.5 * cost;
        at += cost;
        if (index == 0)
            middle = 0.0;
        else if (index == taskCount - 1)
            middle = total * (ratio - 1) / ratio;
        ++index;
        if (middle >= from && middle < to) action();
    });
}

void PartitionedConvolution::Level::multiply(int begin, int end) {
    for (int ch = 0; ch < 2; ++ch) {
        multiply_add_spectra(history[ch].data(), impulse[ch].data(), count, newest, begin, end, q,
                             backward[ch].data());
    }
}

void PartitionedConvolution::Level::clear() {
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(history[ch].begin(), history[ch].end(), Float4{});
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
        level.chunks = chunks_of(level.q);
        const size_t planeSize =
            static_cast<size_t>(level.chunks) * static_cast<size_t>(level.count) * kChunkVectors;
        for (int ch = 0; ch < 2; ++ch) {
            level.impulse[ch].assign(planeSize, Float4{});
            level.history[ch].assign(planeSize, Float4{});
            level.input[ch].assign(static_cast<size_t>(q), 0.0f);
            level.forward[ch].assign(static_cast<size_t>(2 * q), 0.0);
            level.backward[ch].assign(static_cast<size_t>(2 * q), 0.0);
            level.ready[ch].assign(static_cast<size_t>(q), 0.0f);
            level.tail[ch].assign(static_cast<size_t>(q), 0.0f);
        }
        level.total = 0.0;
        level.taskCount = 0;
        level.tasks([&](double cost, auto&&) {
            level.total += cost;
            ++level.taskCount;
        });

        // The spectra of this segment's partitions.
        for (int k = 0; k < level.count; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                AlignedVector<double>& scratch = level.forward[ch];
                std::fill(scratch.begin(), scratch.end(), 0.0);
                for (int64_t i = 0; i < q; ++i) {
                    const int64_t f = level.offset + k * q + i;
                    if (f >= used || f >= frames) break;
                    scratch[static_cast<size_t>(i)] =
                        impulse[f * channels + (ch == 0 ? 0 : rightChannel)];
                }
                real_fft(scratch.data(), scratch.size(), false);
                to_chunks(scratch.data(), level.q,
                          &level.impulse[ch][static_cast<size_t>(k) * kChunkVectors],
                          static_cast<size_t>(level.count) * kChunkVectors);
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
