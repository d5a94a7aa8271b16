/*
 * Tests a comb-based reverb and a partitioned FFT convolution reverb. The first is checked through
 * comb lengths, tail energy and stereo spread, the second against a direct time-domain convolution
 * and for how it partitions, trims and swaps impulses. Wet convolution output lags by one
 * partition, which the expected signals include. An impulse is handed over as shared AudioData
 * before prepare, or while running, when process takes it over. A null one selects the built-in
 * impulse, and one without frames passes the input through.
 */
#include "effect_registry.h"
#include "signal_test_support.h"
#include "tests/support/allocation_counter.h"

#include "engine/effects/reverb/convolution_reverb_effect.h"
#include "engine/effects/reverb/reverb_effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace vireon::engine::testing {

namespace {

constexpr double kReverbRate = 48000.0;

TEST(ReverbEffect, CombLengthsFollowTheRate) {
    ReverbEffect reverb;
    EXPECT_EQ(reverb.comb_length(0, 0), 0);
    reverb.prepare(kReverbRate, 512);
    EXPECT_EQ(reverb.comb_length(0, 0), 1214); // trunc(1116 × 48000 / 44100)
    EXPECT_EQ(reverb.comb_length(1, 0), 1239); // trunc(1139 × 48000 / 44100)
    EXPECT_EQ(reverb.comb_length(0, 7), 1760); // 1617 × 48000 / 44100
    // Preparing again at another rate has to resize the combs. Channel 1 uses combs 23 frames
    // longer at this rate, 1379 against 1356, which keeps the two tails different.
    reverb.prepare(44100.0, 512);
    EXPECT_EQ(reverb.comb_length(0, 3), 1356);
    EXPECT_EQ(reverb.comb_length(1, 3), 1379);
}

TEST(ReverbEffect, MixZeroPassesTheInputUnchanged) {
    ReverbEffect reverb;
    reverb.prepare(kReverbRate, 256);
    set(reverb, "mix", 0.0f);
    const AudioBuffer in = noise(2, 4096, 21);
    EXPECT_EQ(render(reverb, in, 256).samples, in.samples);
}

TEST(ReverbEffect, PreDelayShiftsTheTail) {
    auto tail = [](float predelayMs) {
        ReverbEffect reverb;
        reverb.prepare(kReverbRate, 512);
        set(reverb, "mix", 1.0f);
        set(reverb, "predelay_ms", predelayMs);
        return render(reverb, impulse(2, 16384), 512);
    };
    const AudioBuffer direct = tail(0.0f), delayed = tail(100.0f);
    // 100 ms is 4800 frames. With a whole-frame shift the two tails must match exactly, not just
    // closely.
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(delayed.channel(0)[i], 0.0f) << i;
    for (int i = 0; i + 4800 < 16384; ++i)
        ASSERT_EQ(delayed.channel(0)[i + 4800], direct.channel(0)[i]) << i;
    // Without this, two silent renders would pass the comparison above.
    EXPECT_GT(peak(direct.channel(0), 4000), 0.01f);
}

TEST(ReverbEffect, BiggerRoomsRingLonger) {
    auto late_energy = [](float room) {
        ReverbEffect reverb;
        reverb.prepare(kReverbRate, 512);
        set(reverb, "mix", 1.0f);
        set(reverb, "room_size", room);
        const AudioBuffer out = render(reverb, impulse(2, 96000), 512);
        // Level of the second second only, when a small room has died away; the factor of 10 below
        // is 20 dB.
        return rms(out.channel(0) + 48000, 48000);
    };
    EXPECT_GT(late_energy(1.0f), 10.0 * late_energy(0.2f));
}

TEST(ReverbEffect, WidthZeroIsMonoAndFullWidthIsStereo) {
    auto render_width = [](float width) {
        ReverbEffect reverb;
        reverb.prepare(kReverbRate, 512);
        set(reverb, "mix", 1.0f);
        set(reverb, "width", width);
        return render(reverb, impulse(2, 8192), 512);
    };
    const AudioBuffer mono = render_width(0.0f), wide = render_width(1.0f);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(mono.channel(0)[i], mono.channel(1)[i]);
    EXPECT_NE(std::vector<float>(wide.channel(0), wide.channel(0) + 8192),
              std::vector<float>(wide.channel(1), wide.channel(1) + 8192));
}

std::shared_ptr<const AudioData> make_impulse(int channels, int64_t frames, uint32_t seed) {
    auto data = std::make_shared<AudioData>();
    data->channels = channels;
    data->frames = frames;
    // Samples are interleaved frame by frame, so the size is channels times frames. The fixed seed
    // makes the impulse repeatable from run to run.
    data->samples.resize(static_cast<size_t>(channels * frames));
    Noise n(seed);
    for (float& v : data->samples) v = n.next(0.5f);
    return data;
}

TEST(ConvolutionReverbEffect, PartitionFollowsTheBlockSize) {
    const struct {
        // The partition is the block size rounded down to a power of two, as 500 gives 256, but no
        // less than 64; a block size of 0 falls back to 512.
        int maxFrames, partition;
    } cases[] = {{500, 256}, {5000, 4096}, {0, 512}, {10, 64}, {512, 512}, {4096, 4096}};
    for (const auto& c : cases) {
        ConvolutionReverbEffect reverb;
        reverb.prepare(kReverbRate, c.maxFrames);
        EXPECT_EQ(reverb.partition(), c.partition) << c.maxFrames;
        // Twice the partition leaves room for a block convolved with one partition, 2P - 1
        // samples, without wrapping round.
        EXPECT_EQ(reverb.fft_size(), 2 * c.partition);
    }
}

TEST(ConvolutionReverbEffect, TailTrimDecidesThePartitions) {
    ConvolutionReverbEffect reverb;
    reverb.set_impulse(make_impulse(2, 10000, 1));
    set(reverb, "tail_trim", 0.5f);
    // Half of 10000 frames is 5000, which fills nine partitions of 512 and part of a tenth. Each
    // later change is followed by another prepare, so that the partitions are rebuilt before they
    // are counted.
    reverb.prepare(kReverbRate, 512);
    EXPECT_EQ(reverb.partitions(), 10); // 5000 frames
    set(reverb, "tail_trim", 0.0f);
    reverb.prepare(kReverbRate, 512);
    EXPECT_EQ(reverb.partitions(), 1);
    // The built-in impulse lasts two seconds.
    reverb.set_impulse(nullptr);
    set(reverb, "tail_trim", 1.0f);
    reverb.prepare(kReverbRate, 512);
    EXPECT_EQ(reverb.partitions(), 96000 / 512 + (96000 % 512 ? 1 : 0));
}

TEST(ConvolutionReverbEffect, EmptyImpulsePassesTheInputThrough) {
    ConvolutionReverbEffect reverb;
    // No frames differs from no impulse: null would bring in the built-in one. The knobs below are
    // set away from neutral to show that the pass-through ignores them.
    reverb.set_impulse(std::make_shared<AudioData>());
    reverb.prepare(kReverbRate, 256);
    set(reverb, "mix", 0.3f);
    set(reverb, "level_db", -12.0f);
    set(reverb, "width", 0.0f);
    set(reverb, "predelay_ms", 50.0f);
    const AudioBuffer in = noise(2, 4096, 4);
    EXPECT_EQ(render(reverb, in, 256).samples, in.samples);
}

// Direct convolution of one channel, delayed by `delay`.
std::vector<double> direct_convolution(const float* x, int frames, const AudioData& ir, int ch,
                                       int delay) {
    std::vector<double> y(static_cast<size_t>(frames), 0.0);
    const int irChannel = ir.channels >= 2 ? ch : 0;
    for (int t = delay; t < frames; ++t) {
        double acc = 0.0;
        const int64_t tt = t - delay;
        // Stops at the end of the impulse or at the first input sample, whichever comes first, so
        // x is not read before its start.
        for (int64_t j = 0; j < ir.frames && j <= tt; ++j)
            acc +=
                static_cast<double>(ir.samples[static_cast<size_t>(j * ir.channels + irChannel)]) *
                x[tt - j];
        y[static_cast<size_t>(t)] = acc;
    }
    return y;
}

struct ConvolutionCase {
    int irChannels;
    int irFrames;
    int maxFrames;
    // Frames per process call; it may be smaller than maxFrames and need not divide the partition,
    // as in 100 against 256.
    int block;
    float predelayMs;
};

class ConvolutionMatchesDirect : public ::testing::TestWithParam<ConvolutionCase> {};

TEST_P(ConvolutionMatchesDirect, OnePartitionLate) {
    const ConvolutionCase& c = GetParam();
    const auto ir = make_impulse(c.irChannels, c.irFrames, 77);
    ConvolutionReverbEffect reverb;
    reverb.set_impulse(ir);
    set(reverb, "predelay_ms", c.predelayMs);
    reverb.prepare(kReverbRate, c.maxFrames);
    const int P = reverb.partition();
    const int frames = 6000;
    const AudioBuffer in = noise(2, frames, 5, 0.5f);
    const AudioBuffer out = render(reverb, in, c.block);
    // Truncated to whole frames: 10 ms gives 480 and 3 ms gives 144.
    const int predelay = static_cast<int>(c.predelayMs * 0.001f * static_cast<float>(kReverbRate));
    for (int ch = 0; ch < 2; ++ch) {
        // Input is gathered for a whole partition before it is transformed, hence the delay P;
        // with P = 256 and 10 ms it totals 736 frames. No dry part is expected, so the default mix
        // has to be fully wet.
        const auto expected = direct_convolution(in.channel(ch), frames, *ir, ch, P + predelay);
        double worst = 0.0;
        for (int t = 0; t < frames; ++t)
            worst =
                std::max(worst, std::fabs(out.channel(ch)[t] - expected[static_cast<size_t>(t)]));
        EXPECT_LT(worst, 2e-4) << "channel " << ch; // outputs reach about 10
        EXPECT_GT(rms(out.channel(ch), frames), 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(Impulses, ConvolutionMatchesDirect,
                         ::testing::Values(ConvolutionCase{2, 3000, 512, 512, 0.0f},
                                           ConvolutionCase{2, 1000, 256, 100, 0.0f},
                                           ConvolutionCase{1, 700, 64, 7, 0.0f},
                                           ConvolutionCase{2, 100, 1024, 1024, 0.0f},
                                           ConvolutionCase{2, 2000, 128, 128, 10.0f},
                                           ConvolutionCase{2, 2000, 256, 100, 10.0f},
                                           ConvolutionCase{1, 1500, 512, 333, 3.0f}));

TEST(ConvolutionReverbEffect, BuiltInImpulseIsAStereoDecayingTail) {
    auto tail = [](float trim) {
        ConvolutionReverbEffect reverb;
        set(reverb, "tail_trim", trim);
        reverb.prepare(kReverbRate, 512);
        return render(reverb, impulse(2, 2 * 48000), 512);
    };
    const AudioBuffer full = tail(1.0f);
    const double early = rms(full.channel(0) + 1000, 24000);
    // The last half second of the two-second tail. The centres of the two windows lie about 1.5 s
    // apart, some 44 dB at that decay, so the factor of 30 (29.5 dB) leaves a margin.
    const double late = rms(full.channel(0) + 72000, 24000);
    EXPECT_GT(early, 1e-3);
    EXPECT_GT(late, 0.0);
    EXPECT_GT(early, 30.0 * late); // about 60 dB over two seconds
    EXPECT_LT(early, 0.05);
    // Decorrelated sides.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = 0; i < 48000; ++i) {
        lr += static_cast<double>(full.channel(0)[i]) * full.channel(1)[i];
        ll += static_cast<double>(full.channel(0)[i]) * full.channel(0)[i];
        rr += static_cast<double>(full.channel(1)[i]) * full.channel(1)[i];
    }
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.1);
    // A shorter trim is a shorter space.
    const AudioBuffer trimmed = tail(0.25f);
    // A trim of 0.25 keeps 24000 of the 96000 frames, so this window covers the part cut away.
    EXPECT_LT(rms(trimmed.channel(0) + 24000, 24000), 0.01 * rms(full.channel(0) + 24000, 24000));
}

TEST(ConvolutionReverbEffect, NewImpulseIsTakenOverWithoutAllocating) {
    ConvolutionReverbEffect reverb;
    reverb.prepare(kReverbRate, 256);
    const AudioBuffer in = noise(2, 1024, 8);
    // Gets the built-in impulse running, so the swap happens with a tail in flight.
    render(reverb, in, 256);
    // A unit impulse makes the wet path a delay of one partition.
    auto unit = std::make_shared<AudioData>();
    unit->channels = 1;
    unit->frames = 1;
    unit->samples = {1.0f};
    reverb.set_impulse(unit);
    AudioBuffer inBuffer(2, 256), out(2, 256);
    AudioBuffer* inputs[] = {&inBuffer};
    std::vector<float> wet;
    for (int block = 0; block < 4; ++block) {
        for (int c = 0; c < 2; ++c)
            std::copy_n(in.channel(c) + block * 256, 256, inBuffer.channel(c));
        ProcessContext ctx;
        ctx.frames = 256;
        // Only process is counted; the buffers exist beforehand and wet grows after the count
        // ends.
        begin_counting_allocations();
        reverb.process(ctx, inputs, out);
        ASSERT_EQ(end_counting_allocations(), 0);
        wet.insert(wet.end(), out.channel(0), out.channel(0) + 256);
    }
    // Exact zeros also mean that nothing of the old tail is left after the swap.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(wet[i], 0.0f);
    for (int i = 256; i < 1024; ++i) ASSERT_NEAR(wet[i], in.channel(0)[i - 256], 1e-6) << i;
    // Handing over another one collects the one taken out of use.
    reverb.set_impulse(nullptr);
    ProcessContext ctx;
    ctx.frames = 256;
    reverb.process(ctx, inputs, out);
    EXPECT_EQ(reverb.impulse(), nullptr);
}

TEST(ConvolutionReverbEffect, WidthZeroCarriesTheMidOnBothSides) {
    ConvolutionReverbEffect reverb;
    set(reverb, "width", 0.0f);
    set(reverb, "mix", 0.5f);
    reverb.prepare(kReverbRate, 256);
    const AudioBuffer in = noise(2, 4096, 12);
    const AudioBuffer out = render(reverb, in, 256);
    // The noise differs between the channels and half of the mix is dry, so equality shows that
    // width folds the dry signal too.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out.channel(0)[i], out.channel(1)[i]);
}

TEST(ConvolutionReverbEffect, MixAndLevelScaleTheWetPath) {
    auto run = [](float mix, float levelDb) {
        ConvolutionReverbEffect reverb;
        // Fixed seeds give each run the same impulse and input, so only the two knobs differ. A
        // level of -20 dB is a factor of 10^(-20/20) = 0.1.
        reverb.set_impulse(make_impulse(2, 900, 2));
        set(reverb, "mix", mix);
        set(reverb, "level_db", levelDb);
        reverb.prepare(kReverbRate, 128);
        return render(reverb, noise(2, 2048, 6), 128);
    };
    const AudioBuffer full = run(1.0f, 0.0f), quiet = run(1.0f, -20.0f), dry = run(0.0f, 0.0f);
    EXPECT_EQ(dry.samples, noise(2, 2048, 6).samples);
    for (size_t i = 0; i < full.samples.size(); ++i)
        ASSERT_NEAR(quiet.samples[i], 0.1f * full.samples[i], 1e-5);
}

} // namespace
} // namespace vireon::engine::testing
