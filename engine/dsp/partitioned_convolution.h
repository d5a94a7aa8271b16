#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// Uniformly partitioned convolution of two channels: overlap-add, one
// partition late. Each completed input block of P frames is transformed once
// (2P points, zero padded), multiplied with the spectra of every P-frame
// partition of the impulse against the spectra of the matching earlier input
// blocks, transformed back, and the second half of the result is carried into
// the next block, so the output equals the direct convolution delayed by P.
//
// Both channels share one complex transform (left in the real part, right in
// the imaginary part). Spectra are half spectra (bins 0..P) stored as float
// real/imaginary planes in groups of four bins, so the multiply-add runs on
// SIMD registers.
class PartitionedConvolution {
public:
    // Allocates and transforms the impulse: `impulse` is interleaved with
    // `channels` samples per frame and `frames` frames; the first `usedFrames`
    // frames are kept (frames past the impulse's end count as 0). A mono
    // impulse serves both sides; channels past the second are ignored.
    // `partition` must be a power of two, 2 or more.
    void prepare(int partition, const float* impulse, int64_t frames, int channels,
                 int64_t usedFrames);
    // Clears the input history and the carried overlap; never allocates.
    void reset();

    int partition() const { return partition_; }
    int partitions() const { return count_; }

    // Convolves one completed block: `in[ch]` holds P frames; `out[ch]`
    // receives the P frames of the wet signal that follow from it. Never
    // allocates. With no partitions the output is silence.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight);

    using Float4 = float __attribute__((vector_size(16)));

private:
    // Splits the packed transform in work_ into the two half spectra at `re`/`im`.
    void split_spectra(Float4* leftRe, Float4* leftIm, Float4* rightRe, Float4* rightIm);

    int partition_ = 0;
    int count_ = 0;
    int quads_ = 0;                                   // groups of four bins covering bins 0..P
    int newest_ = 0;                                  // history slot of the newest input block
    std::vector<Float4> impulseRe_[2], impulseIm_[2]; // count_ × quads_
    std::vector<Float4> historyRe_[2], historyIm_[2]; // count_ × quads_
    std::vector<Float4> accRe_[2], accIm_[2];         // quads_
    std::vector<float> overlap_[2];                   // P
    std::vector<std::complex<double>> work_;          // 2P
};

} // namespace vireon::engine::dsp
