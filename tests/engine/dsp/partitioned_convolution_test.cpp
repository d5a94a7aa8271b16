/*
 * Compares block-wise convolution of stereo signals with a direct sum over the impulse's taps, for
 * many block sizes and impulse lengths. The impulse is interleaved, while input and output use one
 * buffer per channel. Each case prepares the convolver once and then feeds it consecutive blocks
 * of exactly one partition, since the tail is carried from call to call. Further tests cover
 * latency, the segment layout and reset.
 */
#include "engine/dsp/partitioned_convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace vireon::engine::dsp {
namespace {

// A stereo impulse of `frames` frames. Long impulses are sparse, so the direct
// convolution stays cheap: taps at random places and on both sides of every
// segment's and partition's edges, where an off-by-one would show.
std::vector<float> make_impulse(int64_t frames, int partition, bool sparse, unsigned seed) {
    // A fixed seed makes a failing case repeat with the same impulse.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> ir(static_cast<size_t>(2 * frames), 0.0f);
    if (!sparse) {
        for (float& v : ir) v = value(rng);
        return ir;
    }
    // The first two frames and the last are always tapped; the set drops duplicates, such as when
    // the impulse is one frame long.
    std::set<int64_t> taps{0, 1, frames - 1};
    std::uniform_int_distribution<int64_t> where(0, frames - 1);
    for (int i = 0; i < 60; ++i) taps.insert(where(rng));
    for (int64_t edge = partition; edge < frames; edge += partition)
        if (where(rng) % 8 == 0 || edge % (16 * partition) == 0 || (edge & (edge - 1)) == 0) {
            // Taps on both sides of an edge fall in different partitions. Every sixteenth edge and
            // every power of two is taken, plus about one in eight of the rest at random.
            taps.insert(edge - 1);
            taps.insert(edge);
        }
    for (int64_t t : taps)
        for (int ch = 0; ch < 2; ++ch) ir[static_cast<size_t>(2 * t + ch)] = value(rng);
    return ir;
}

// The partition is also the number of frames passed to each process call.
struct Case {
    int partition;
    int64_t frames;
};

class ConvolutionAgainstDirect : public ::testing::TestWithParam<Case> {};

// Each output block holds the direct convolution of the input so far, for the
// frames of that block.
TEST_P(ConvolutionAgainstDirect, EveryBlockMatches) {
    const int P = GetParam().partition;
    const int64_t L = GetParam().frames;
    // The direct sum costs output frames times taps, so impulses above 8192 frames get few taps.
    const bool sparse = L > 8192;
    const auto ir = make_impulse(L, P, sparse, static_cast<unsigned>(P + L));
    PartitionedConvolution conv;
    conv.prepare(P, ir.data(), L, 2, L);
    // Rounded up: 197 frames in partitions of 64 need 4, the last only partly filled.
    ASSERT_EQ(conv.partitions(), static_cast<int>((L + P - 1) / P));

    // A burst of noise, then silence until the whole tail has played.
    const int64_t burst = std::min<int64_t>(3 * P + 17, 2000);
    // Whole blocks only, and still longer than the full response. With P = 64 and L = 64 the burst
    // is 209 frames, so 401 rounds down to 384, while the response ends after 272.
    const int64_t total = ((burst + L + 2 * P) / P) * P;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x[2];
    for (auto& side : x) {
        side.assign(static_cast<size_t>(total), 0.0f);
        for (int64_t i = 0; i < burst; ++i) side[static_cast<size_t>(i)] = value(rng);
    }
    std::vector<float> y[2];
    for (auto& side : y) side.assign(static_cast<size_t>(total), 0.0f);
    for (int64_t at = 0; at < total; at += P)
        conv.process(x[0].data() + at, x[1].data() + at, y[0].data() + at, y[1].data() + at);

    // Collected in rising order, which the binary search below relies on.
    std::vector<int64_t> taps;
    for (int64_t t = 0; t < L; ++t)
        if (ir[static_cast<size_t>(2 * t)] != 0.0f || ir[static_cast<size_t>(2 * t + 1)] != 0.0f)
            taps.push_back(t);
    for (int ch = 0; ch < 2; ++ch) {
        double worst = 0.0, energy = 0.0;
        for (int64_t t = 0; t < total; ++t) {
            double expected = 0.0;
            // Only the taps that reach back into the burst add anything.
            auto j = std::lower_bound(taps.begin(), taps.end(), t - burst + 1);
            // Stopping at t keeps the sum causal: tap j reads the input j frames back, and there
            // is none before frame 0.
            for (; j != taps.end() && *j <= t; ++j)
                expected += static_cast<double>(ir[static_cast<size_t>(2 * *j + ch)]) *
                            x[ch][static_cast<size_t>(t - *j)];
            worst = std::max(worst, std::fabs(expected - y[ch][static_cast<size_t>(t)]));
            energy += expected * expected;
        }
        // The bound is a thousandth of the expected RMS level, with the level taken as at least 1
        // so that quiet outputs do not demand more than float accuracy.
        EXPECT_LT(worst, 1e-4 * std::sqrt(std::max(1.0, energy / double(total))) * 10)
            << "P " << P << " L " << L << " channel " << ch;
        // Guards against a pass in which silence was merely compared with silence.
        EXPECT_GT(energy, 0.0);
    }
}

// Eleven block sizes from 4 to 4096 with five lengths each: a single frame, one short of a
// partition, exactly one, a few partitions with a remainder, and a long impulse.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (int P = 4; P <= 4096; P *= 2)
        for (int64_t L :
             {int64_t{1}, int64_t{P - 1}, int64_t{P}, int64_t{3 * P + 5}, int64_t{96000}})
            out.push_back({P, L});
    return out;
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndLengths, ConvolutionAgainstDirect,
                         ::testing::ValuesIn(cases()));

TEST(PartitionedConvolution, UnitImpulseIsAPureDelay) {
    PartitionedConvolution conv;
    const float unit[2] = {1.0f, 1.0f};
    conv.prepare(64, unit, 1, 2, 64);
    EXPECT_EQ(conv.partitions(), 1);
    std::vector<float> left(64), right(64), outLeft(64), outRight(64);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 64; ++i) left[i] = value(rng), right[i] = value(rng);
        conv.process(left.data(), right.data(), outLeft.data(), outRight.data());
        // Output matches input at the same index of the same call, so the convolver adds no
        // latency of its own.
        for (int i = 0; i < 64; ++i) {
            ASSERT_NEAR(outLeft[i], left[i], 1e-6);
            ASSERT_NEAR(outRight[i], right[i], 1e-6);
        }
    }
}

TEST(PartitionedConvolution, LongImpulsesUseLongerPartitionsFurtherIn) {
    std::vector<float> ir(2 * 96000, 0.0f);
    ir[0] = 1.0f;
    PartitionedConvolution conv;
    conv.prepare(512, ir.data(), 96000, 2, 96000);
    const auto segments = conv.segments();
    // With a single segment the comparisons between neighbours below would check nothing.
    ASSERT_GE(segments.size(), 2u);
    int64_t covered = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // Each segment starts where the previous one ended, so no impulse frame is skipped or
        // counted twice.
        EXPECT_EQ(s.offset, covered) << i;
        // Room to spread a segment's work over the blocks it spans.
        if (i > 0) {
            // With blocks of 512, a partition of 1024 may start no earlier than frame 1024, and
            // one of 2048 no earlier than 3072.
            EXPECT_GE(s.offset, 2 * s.partition - 2 * 512) << i;
            EXPECT_GT(s.partition, segments[i - 1].partition);
        }
        covered += int64_t(s.partition) * s.count;
    }
    EXPECT_GE(covered, 96000);
    // Padding past the end stays below one partition of the last segment, so no partition is
    // wholly empty.
    EXPECT_LT(covered - 96000, segments.back().partition);
}

TEST(PartitionedConvolution, ResetClearsTheCarriedTail) {
    const auto ir = make_impulse(20000, 256, true, 4);
    PartitionedConvolution conv;
    conv.prepare(256, ir.data(), 20000, 2, 20000);
    std::vector<float> in(256, 0.5f), out[2] = {std::vector<float>(256), std::vector<float>(256)};
    // These 10240 frames are about half the impulse length, so much of the response is still
    // pending at the reset.
    for (int b = 0; b < 40; ++b) conv.process(in.data(), in.data(), out[0].data(), out[1].data());
    conv.reset();
    std::fill(in.begin(), in.end(), 0.0f);
    // 120 blocks are 30720 frames, longer than the 20000-frame impulse, so anything left in the
    // late partitions would have time to surface.
    for (int b = 0; b < 120; ++b) {
        conv.process(in.data(), in.data(), out[0].data(), out[1].data());
        for (float v : out[0]) ASSERT_EQ(v, 0.0f) << b;
    }
}

} // namespace
} // namespace vireon::engine::dsp
