#pragma once

#include <cstdint>
#include <vector>

namespace vireon::engine::dsp {

// Non-uniformly partitioned convolution of two channels (Gardner's scheme).
// Blocks of P frames come in and the P frames of the convolution that end
// with each block go out, so the output equals the direct convolution
// delayed by the caller's one block of buffering.
//
// The impulse is cut into segments of growing partitions: P-frame partitions
// first, then partitions R, R², … times longer. A segment of partition Q
// starts 2Q − 2P frames into the impulse, so its work for one input block of
// Q frames (two real transforms of 2Q points per channel, the multiply-add
// against each partition's spectrum, two inverse transforms) can be spread
// evenly over the Q / P blocks that follow: no block does a long segment's
// work at once. Each segment is a uniformly partitioned overlap-add of its own.
// The ratio R and the number of segments are chosen for the least work.
class PartitionedConvolution {
public:
    PartitionedConvolution();
    ~PartitionedConvolution();
    PartitionedConvolution(const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator=(const PartitionedConvolution&) = delete;

    // Allocates and transforms the impulse: `impulse` is interleaved with
    // `channels` samples per frame and `frames` frames; the first `usedFrames`
    // frames are kept (frames past the impulse's end count as 0). A mono
    // impulse serves both sides; channels past the second are ignored.
    // `partition` must be a power of two, 4 or more.
    void prepare(int partition, const float* impulse, int64_t frames, int channels,
                 int64_t usedFrames);
    // Clears the input history and every segment's carried output; never allocates.
    void reset();

    int partition() const { return partition_; }
    // Length of the impulse in use, in partitions of P frames (rounded up).
    int partitions() const { return partitions_; }

    // One segment: `count` partitions of `partition` frames from `offset`.
    struct Segment {
        int partition;
        int count;
        int64_t offset;
    };
    std::vector<Segment> segments() const;

    // Convolves one completed block: `in[ch]` holds P frames; `out[ch]`
    // receives the P frames of the wet signal that follow from it. Never
    // allocates. With no partitions the output is silence.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight);

    using Float4 = float __attribute__((vector_size(16)));

private:
    struct Level;

    int partition_ = 0;
    int partitions_ = 0;
    std::vector<Level> levels_;
};

} // namespace vireon::engine::dsp
