#include "engine/dsp/partitioned_convolution.h"

#include "engine/fft.h"

#include <algorithm>

namespace vireon::engine::dsp {

namespace {

float bin_of(const std::vector<PartitionedConvolution::Float4>& plane, int base, int bin) {
    return plane[static_cast<size_t>(base + bin / 4)][bin % 4];
}

} // namespace

void PartitionedConvolution::prepare(int partition, const float* impulse, int64_t frames,
                                     int channels, int64_t usedFrames) {
    partition_ = std::max(partition, 2);
    const int P = partition_;
    const int64_t used = (impulse != nullptr && frames > 0 && channels > 0) ? usedFrames : 0;
    count_ = used > 0 ? static_cast<int>((used + P - 1) / P) : 0;
    quads_ = (P + 1 + 3) / 4;
    const size_t planeSize = static_cast<size_t>(count_) * quads_;
    for (int ch = 0; ch < 2; ++ch) {
        impulseRe_[ch].assign(planeSize, Float4{});
        impulseIm_[ch].assign(planeSize, Float4{});
        historyRe_[ch].assign(planeSize, Float4{});
        historyIm_[ch].assign(planeSize, Float4{});
        accRe_[ch].assign(static_cast<size_t>(quads_), Float4{});
        accIm_[ch].assign(static_cast<size_t>(quads_), Float4{});
        overlap_[ch].assign(static_cast<size_t>(P), 0.0f);
    }
    work_.assign(static_cast<size_t>(2 * P), {0.0, 0.0});
    newest_ = 0;

    const int rightChannel = channels >= 2 ? 1 : 0;
    for (int k = 0; k < count_; ++k) {
        std::fill(work_.begin(), work_.end(), std::complex<double>{});
        for (int i = 0; i < P; ++i) {
            const int64_t f = static_cast<int64_t>(k) * P + i;
            if (f >= used || f >= frames) break;
            const float* frame = impulse + f * channels;
            work_[static_cast<size_t>(i)] = {frame[0], frame[rightChannel]};
        }
        services::fft(work_, false);
        const size_t base = static_cast<size_t>(k) * quads_;
        split_spectra(&impulseRe_[0][base], &impulseIm_[0][base], &impulseRe_[1][base],
                      &impulseIm_[1][base]);
    }
}

void PartitionedConvolution::reset() {
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(historyRe_[ch].begin(), historyRe_[ch].end(), Float4{});
        std::fill(historyIm_[ch].begin(), historyIm_[ch].end(), Float4{});
        std::fill(overlap_[ch].begin(), overlap_[ch].end(), 0.0f);
    }
    newest_ = 0;
}

void PartitionedConvolution::split_spectra(Float4* leftRe, Float4* leftIm, Float4* rightRe,
                                           Float4* rightIm) {
    // For real x and y packed as z = x + iy: X[k] = (Z[k] + conj Z[N-k]) / 2 and
    // Y[k] = (Z[k] - conj Z[N-k]) / 2i.
    const int N = 2 * partition_;
    for (int q = 0; q < quads_; ++q) {
        for (int lane = 0; lane < 4; ++lane) {
            const int k = q * 4 + lane;
            float lr = 0.0f, li = 0.0f, rr = 0.0f, ri = 0.0f;
            if (k <= partition_) {
                const std::complex<double> a = work_[static_cast<size_t>(k)];
                const std::complex<double> b = work_[static_cast<size_t>((N - k) % N)];
                lr = static_cast<float>(0.5 * (a.real() + b.real()));
                li = static_cast<float>(0.5 * (a.imag() - b.imag()));
                rr = static_cast<float>(0.5 * (a.imag() + b.imag()));
                ri = static_cast<float>(-0.5 * (a.real() - b.real()));
            }
            leftRe[q][lane] = lr;
            leftIm[q][lane] = li;
            rightRe[q][lane] = rr;
            rightIm[q][lane] = ri;
        }
    }
}

void PartitionedConvolution::process(const float* inLeft, const float* inRight, float* outLeft,
                                     float* outRight) {
    const int P = partition_;
    if (count_ == 0) {
        std::fill(outLeft, outLeft + P, 0.0f);
        std::fill(outRight, outRight + P, 0.0f);
        return;
    }

    // Transform the new block into the next history slot.
    for (int i = 0; i < P; ++i) work_[static_cast<size_t>(i)] = {inLeft[i], inRight[i]};
    std::fill(work_.begin() + P, work_.end(), std::complex<double>{});
    services::fft(work_, false);
    newest_ = (newest_ + 1) % count_;
    const size_t newestBase = static_cast<size_t>(newest_) * quads_;
    split_spectra(&historyRe_[0][newestBase], &historyIm_[0][newestBase],
                  &historyRe_[1][newestBase], &historyIm_[1][newestBase]);

    // Multiply-add: block m - k against partition k.
    const int quads = quads_;
    for (int ch = 0; ch < 2; ++ch) {
        Float4* __restrict accRe = accRe_[ch].data();
        Float4* __restrict accIm = accIm_[ch].data();
        std::fill(accRe, accRe + quads, Float4{});
        std::fill(accIm, accIm + quads, Float4{});
        for (int k = 0; k < count_; ++k) {
            const int slot = (newest_ - k + count_) % count_;
            const Float4* __restrict xr = &historyRe_[ch][static_cast<size_t>(slot) * quads];
            const Float4* __restrict xi = &historyIm_[ch][static_cast<size_t>(slot) * quads];
            const Float4* __restrict hr = &impulseRe_[ch][static_cast<size_t>(k) * quads];
            const Float4* __restrict hi = &impulseIm_[ch][static_cast<size_t>(k) * quads];
            for (int q = 0; q < quads; ++q) {
                accRe[q] += xr[q] * hr[q] - xi[q] * hi[q];
                accIm[q] += xr[q] * hi[q] + xi[q] * hr[q];
            }
        }
    }

    // Pack both results into one inverse transform: Z = L + iR, with the upper
    // half mirrored from the conjugates.
    const int N = 2 * P;
    for (int k = 0; k <= P; ++k) {
        const double lr = bin_of(accRe_[0], 0, k), li = bin_of(accIm_[0], 0, k);
        const double rr = bin_of(accRe_[1], 0, k), ri = bin_of(accIm_[1], 0, k);
        work_[static_cast<size_t>(k)] = {lr - ri, li + rr};
        if (k > 0 && k < P) work_[static_cast<size_t>(N - k)] = {lr + ri, rr - li};
    }
    services::fft(work_, true);

    for (int i = 0; i < P; ++i) {
        const std::complex<double> head = work_[static_cast<size_t>(i)];
        const std::complex<double> tail = work_[static_cast<size_t>(P + i)];
        outLeft[i] = static_cast<float>(head.real()) + overlap_[0][static_cast<size_t>(i)];
        outRight[i] = static_cast<float>(head.imag()) + overlap_[1][static_cast<size_t>(i)];
        overlap_[0][static_cast<size_t>(i)] = static_cast<float>(tail.real());
        overlap_[1][static_cast<size_t>(i)] = static_cast<float>(tail.imag());
    }
}

} // namespace vireon::engine::dsp
