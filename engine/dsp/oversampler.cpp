#include "engine/dsp/oversampler.h"

#include <algorithm>
#include <cmath>

// The eight-float vectors below never cross a function boundary that is not
// inlined, so the note that their calling convention differs with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vireon::engine::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;

typedef float Float8 __attribute__((vector_size(32)));

inline Float8 load8(const float* p) {
    Float8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The even-index taps of a Kaiser-windowed half-band FIR with centre c
// (c + 1 taps), scaled so that the whole filter passes DC at unity gain.
std::vector<float> kaiser_half_band(int c, double beta) {
    std::vector<double> h(static_cast<size_t>(c + 1));
    double sum = 0.0;
    for (int i = 0; i <= c; ++i) {
        const int m = 2 * i - c; // odd
        const double ideal = std::sin(kPi * m / 2.0) / (kPi * m);
        const double r = static_cast<double>(m) / c;
        h[static_cast<size_t>(i)] =
            ideal * bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
        sum += h[static_cast<size_t>(i)];
    }
    std::vector<float> taps(h.size());
    for (size_t i = 0; i < h.size(); ++i) taps[i] = static_cast<float>(h[i] * 0.5 / sum);
    return taps;
}

// Next to the base rate: centre 13, Kaiser beta 4.5.
std::vector<float> first_stage_taps() {
    return kaiser_half_band(13, 4.5);
}

// Next to 4x: centre 5, the three tap values that keep the largest gain from
// 3/8 of the rate up as small as it goes (-54 dB), with unity gain at DC.
std::vector<float> second_stage_taps() {
    const float a1 = 0.3011f, a3 = -0.0634f, a5 = 0.0123f;
    return {a5, a3, a1, a1, a3, a5};
}

// sum[m] = Σ taps[i] · x[m − i] for m in [0, n); x has taps − 1 samples of
// history before it. Eight outputs at a time; the taps are symmetric, so
// each pair of equal taps takes one product.
void filter(const float* taps, int count, const float* x, int n, float* sum) {
    int m = 0;
    const int last = count - 1;
    for (; m + 8 <= n; m += 8) {
        Float8 acc = {};
        for (int i = 0; i < count / 2; ++i)
            acc += taps[i] * (load8(x + m - i) + load8(x + m - (last - i)));
        __builtin_memcpy(sum + m, &acc, sizeof acc);
    }
    for (; m < n; ++m) {
        float acc = 0.0f;
        for (int i = 0; i < count / 2; ++i) acc += taps[i] * (x[m - i] + x[m - (last - i)]);
        sum[m] = acc;
    }
}

} // namespace

void Oversampler::Stage::prepare(const std::vector<float>& taps, bool up, bool keepOdd,
                                 int maxInputs) {
    taps_ = taps;
    // Zero stuffing halves the level; the interpolator's taps make up for it.
    if (up)
        for (float& t : taps_) t *= 2.0f;
    centreIndex_ = static_cast<int>(taps.size()) - 1;
    up_ = up;
    keepOdd_ = keepOdd;
    const int k = (centreIndex_ - 1) / 2;
    // Up: output 2m + 1 is input m − k. Down: the centre tap of output m reads
    // the unfiltered stream k + 1 pairs back when even samples are kept, k when
    // odd ones are.
    delay_ = up ? k : (keepOdd ? k : k + 1);
    block_ = up ? maxInputs : maxInputs / 2;
    main_.assign(static_cast<size_t>(centreIndex_ + block_), 0.0f);
    centreStream_.assign(up ? 0 : static_cast<size_t>(delay_ + block_), 0.0f);
    sum_.assign(static_cast<size_t>(block_), 0.0f);
}

void Oversampler::Stage::reset() {
    std::fill(main_.begin(), main_.end(), 0.0f);
    std::fill(centreStream_.begin(), centreStream_.end(), 0.0f);
}

void Oversampler::Stage::process(const float* in, int n, float* out) {
    const int c = centreIndex_;
    float* x = main_.data() + c;
    const int taps = c + 1;
    if (up_) {
        std::copy(in, in + n, x);
        filter(taps_.data(), taps, x, n, sum_.data());
        for (int m = 0; m < n; ++m) {
            out[2 * m] = sum_[static_cast<size_t>(m)];
            out[2 * m + 1] = x[m - delay_];
        }
    } else {
        // Split the pairs: the kept half is filtered, the other meets the centre tap.
        float* centre = centreStream_.data() + delay_;
        const int filtered = keepOdd_ ? 1 : 0;
        for (int m = 0; m < n; ++m) {
            x[m] = in[2 * m + filtered];
            centre[m] = in[2 * m + 1 - filtered];
        }
        filter(taps_.data(), taps, x, n, sum_.data());
        for (int m = 0; m < n; ++m)
            out[m] = sum_[static_cast<size_t>(m)] + 0.5f * centre[m - delay_];
        std::copy(centre + n - delay_, centre + n, centreStream_.data());
    }
    std::copy(x + n - c, x + n, main_.data());
}

void Oversampler::prepare(int factor, int maxFrames) {
    factor_ = factor < 2 ? 1 : (factor == 2 ? 2 : 4);
    chunk_ = maxFrames < 1 ? 512 : maxFrames;
    const std::vector<float> first = first_stage_taps();
    if (factor_ == 2) {
        up_[0].prepare(first, true, false, chunk_);
        down_[0].prepare(first, false, false, 2 * chunk_);
    } else if (factor_ == 4) {
        const std::vector<float> second = second_stage_taps();
        up_[0].prepare(first, true, false, chunk_);
        up_[1].prepare(second, true, false, 2 * chunk_);
        // Keeping the odd samples in the last halving brings the round trip
        // to a whole number of base frames (15).
        down_[1].prepare(second, false, false, 4 * chunk_);
        down_[0].prepare(first, false, true, 2 * chunk_);
        middle_.assign(static_cast<size_t>(2 * chunk_), 0.0f);
    }
    reset();
}

void Oversampler::reset() {
    for (Stage& s : up_) s.reset();
    for (Stage& s : down_) s.reset();
    pendingCount_ = 0;
}

int Oversampler::upsample(const float* in, int n, float* out) {
    if (factor_ == 1) {
        std::copy(in, in + n, out);
        return n;
    }
    for (int done = 0; done < n;) {
        const int piece = std::min(chunk_, n - done);
        if (factor_ == 2) {
            up_[0].process(in + done, piece, out);
        } else {
            up_[0].process(in + done, piece, middle_.data());
            up_[1].process(middle_.data(), 2 * piece, out);
        }
        out += piece * factor_;
        done += piece;
    }
    return n * factor_;
}

void Oversampler::decimate_groups(const float* in, int groups, float* out) {
    for (int done = 0; done < groups;) {
        const int piece = std::min(chunk_, groups - done);
        if (factor_ == 2) {
            down_[0].process(in, piece, out);
        } else {
            down_[1].process(in, 2 * piece, middle_.data());
            down_[0].process(middle_.data(), piece, out);
        }
        in += piece * factor_;
        out += piece;
        done += piece;
    }
}

int Oversampler::decimate(const float* in, int count, float* out) {
    if (factor_ == 1) {
        std::copy(in, in + count, out);
        return count;
    }
    int written = 0;
    // Finish a group begun in an earlier call.
    if (pendingCount_ > 0) {
        while (pendingCount_ < factor_ && count > 0) {
            pending_[pendingCount_++] = *in++;
            --count;
        }
        if (pendingCount_ < factor_) return 0;
        decimate_groups(pending_, 1, out);
        ++written;
        pendingCount_ = 0;
    }
    const int groups = count / factor_;
    decimate_groups(in, groups, out + written);
    written += groups;
    for (int i = groups * factor_; i < count; ++i) pending_[pendingCount_++] = in[i];
    return written;
}

} // namespace vireon::engine::dsp
