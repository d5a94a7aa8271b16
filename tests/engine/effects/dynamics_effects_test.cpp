/*
 * Measures what the dynamics effects do to level over time. Most tests prepare an effect, set
 * knobs, render a constant, tone or noise and divide output by input to get the gain, which is
 * compared with the value the decibel settings imply. Time constants are checked by reading the
 * gain a known number of frames after a level change. The look-ahead limiter is also held to a
 * fixed latency and to a ceiling that no sample may pass, even while its knob moves.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/dynamics/compressor_effect.h"
#include "engine/effects/dynamics/de_esser_effect.h"
#include "engine/effects/dynamics/expander_effect.h"
#include "engine/effects/dynamics/gate_effect.h"
#include "engine/effects/dynamics/limiter_effect.h"
#include "engine/effects/dynamics/lookahead_limiter_effect.h"
#include "engine/effects/dynamics/multiband_compressor_effect.h"
#include "engine/effects/dynamics/transient_shaper_effect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::testing {

namespace {

constexpr double kRate = 48000.0;

void expect_near_signal(const AudioBuffer& a, const AudioBuffer& b, double tolerance) {
    // Sizes are compared first because the loop indexes both buffers by the length of `a`. An
    // ASSERT here returns from this helper only, so the calling test carries on after a failure.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_NEAR(a.samples[i], b.samples[i], tolerance) << "sample " << i;
}

// Takes the buffer by value, so the caller's input stays as it was.
AudioBuffer scaled(AudioBuffer s, float gain) {
    for (float& v : s.samples) v *= gain;
    return s;
}

// Identity settings: each leaves the signal unchanged within 1e-6.
struct IdentityCase {
    const char* typeId;
    std::vector<std::pair<const char*, float>> knobs;
    // Expected output over input; 1.9952623 is 10^(6/20), the 6 dB of makeup gain.
    float gain;
};

class DynamicsIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DynamicsIdentity, LeavesTheSignalAlone) {
    const IdentityCase& c = GetParam();
    const auto effect = find_effect(c.typeId)->make();
    effect->prepare(kRate, 256);
    // The knobs are set after prepare, yet the comparison starts at frame 0, so they have to be in
    // full effect from the first sample. A knob that is not accepted ends the test here instead of
    // letting it run on other settings.
    for (const auto& [id, value] : c.knobs) ASSERT_TRUE(set(*effect, id, value)) << id;
    const AudioBuffer in = noise(2, 8192, 31, 0.9f);
    expect_near_signal(render(*effect, in, 256), scaled(in, c.gain), 1e-6);
}

// The cases reach neutrality by different routes: no wet signal, a ratio of 1, a range of 0 dB, or
// a limiter threshold that noise at 0.9 stays under. The transient shaper's empty list requires
// its default settings to be neutral.
INSTANTIATE_TEST_SUITE_P(
    Settings, DynamicsIdentity,
    ::testing::Values(
        IdentityCase{"vireon.compressor", {{"mix", 0.0f}}, 1.0f},
        IdentityCase{"vireon.compressor", {{"ratio", 1.0f}}, 1.0f},
        IdentityCase{"vireon.compressor", {{"ratio", 1.0f}, {"makeup_db", 6.0f}}, 1.9952623f},
        IdentityCase{"vireon.expander", {{"ratio", 1.0f}}, 1.0f},
        IdentityCase{"vireon.expander", {{"range_db", 0.0f}}, 1.0f},
        IdentityCase{"vireon.limiter", {{"mix", 0.0f}}, 1.0f},
        IdentityCase{"vireon.limiter", {{"threshold_db", 0.0f}, {"ceiling_db", 0.0f}}, 1.0f},
        IdentityCase{"vireon.multibandcompressor",
                     {{"low_ratio", 1.0f}, {"mid_ratio", 1.0f}, {"high_ratio", 1.0f}},
                     1.0f},
        IdentityCase{
            "vireon.multibandcompressor",
            {{"low_ratio", 1.0f}, {"mid_ratio", 1.0f}, {"high_ratio", 1.0f}, {"makeup_db", 6.0f}},
            1.9952623f},
        IdentityCase{"vireon.multibandcompressor", {{"mix", 0.0f}}, 1.0f},
        IdentityCase{"vireon.deesser", {{"mix", 0.0f}}, 1.0f},
        IdentityCase{"vireon.deesser", {{"ratio", 1.0f}}, 1.0f},
        IdentityCase{"vireon.transientshaper", {}, 1.0f},
        IdentityCase{"vireon.transientshaper", {{"attack_amount", 1.0f}, {"mix", 0.0f}}, 1.0f}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) {
        // Skips the seven characters of "vireon.", since a dot is not allowed in a gtest name. The
        // index keeps names unique where one effect has several cases.
        std::string name = info.param.typeId + 7;
        return name + "_" + std::to_string(info.index);
    });

TEST(CompressorEffect, SettlesAtTheGainLawForAConstantInput) {
    // -18 dB threshold, 4:1: 18 dB over becomes 4.5 dB over, a reduction of 13.5 dB.
    CompressorEffect compressor;
    compressor.prepare(kRate, 512);
    const AudioBuffer out = render(compressor, constant(2, 48000, 1.0f), 512);
    // One second in, the envelope has settled, and 10^(-13.5/20) is 0.21135.
    EXPECT_NEAR(out.channel(0)[47999], 0.21135, 1e-4);
    EXPECT_NEAR(out.channel(1)[47999], 0.21135, 1e-4);
}

TEST(CompressorEffect, SidechainKeyDrivesTheGainAndReleasesPastItsEnd) {
    CompressorEffect compressor;
    EXPECT_TRUE(compressor.supportsSidechain());
    compressor.prepare(kRate, 512);
    // A loud key for the first 24000 frames of the song, then nothing.
    std::vector<float> key(2 * 24000, 1.0f);
    compressor.setSidechainInput(key.data(), 24000, 2);
    // At -40 dB the signal itself is far below the -18 dB threshold, so whatever reduction appears
    // must come from the key.
    const AudioBuffer quiet = constant(2, 96000, 0.01f);
    const AudioBuffer out = render(compressor, quiet, 512, 2, kRate, {}, 0);
    EXPECT_NEAR(out.channel(0)[20000], 0.01f * 0.21135f, 1e-5); // ducked by the key
    EXPECT_NEAR(out.channel(0)[95999], 0.01f, 1e-5);            // released past the key's end
    // Locals are destroyed in reverse order, so `key` goes before the compressor; it is detached
    // while its samples still exist.
    compressor.setSidechainInput(nullptr, 0, 0);
}

TEST(CompressorEffect, SecondInputIsTheKeyAndItsLastFrameRepeats) {
    CompressorEffect compressor;
    compressor.prepare(kRate, 512);
    AudioBuffer main(2, 512), key(1, 16), out(2, 512);
    for (float& v : main.samples) v = 0.01f;
    // Only the last of the 16 key frames is loud. Each 512-frame block then sees 15 silent key
    // frames and, if that last frame repeats, 497 loud ones; reading the key as silence past its
    // end would leave almost no reduction.
    for (int i = 0; i < 16; ++i) key.channel(0)[i] = i == 15 ? 1.0f : 0.0f;
    // Order matters: the signal to process comes first, the key second.
    AudioBuffer* inputs[] = {&main, &key};
    ProcessContext ctx;
    ctx.frames = 512;
    // 100 blocks are 51200 frames, over a second, which is enough for the gain to settle.
    for (int block = 0; block < 100; ++block) compressor.process(ctx, inputs, out);
    EXPECT_NEAR(out.channel(1)[511], 0.01f * 0.21135f, 1e-5);
}

TEST(GateEffect, StartsClosedAndOpensOverItsAttack) {
    GateEffect gate;
    gate.prepare(kRate, 512);
    set(gate, "range_db", 0.0f); // once open, nothing changes
    const AudioBuffer in = constant(2, 4800, 0.5f);
    const AudioBuffer out = render(gate, in, 512);
    // 2 ms attack (96 frames); float steps stall a few ulps short of 1.
    EXPECT_LT(out.channel(0)[0], 0.5f * 0.02f);
    // After one time constant a one-pole has covered 1 - 1/e, about 63%, so 0.5 reads about 0.316.
    // The first frame covers only about 1% of the way, hence the 2% bound above.
    EXPECT_NEAR(out.channel(0)[96], 0.5f * (1.0f - std::exp(-1.0f)), 0.01f);
    EXPECT_NEAR(out.channel(0)[4799], 0.5f, 1e-5);
}

TEST(GateEffect, HoldKeepsTheGateOpen) {
    // Loud, then a level below the threshold: the gate starts closing once the
    // detector has fallen and the hold has run out.
    auto closing_frame = [](float holdMs) {
        GateEffect gate;
        gate.prepare(kRate, 512);
        set(gate, "hold_ms", holdMs);
        AudioBuffer in = constant(2, 96000, 0.001f);
        for (int c = 0; c < 2; ++c) std::fill_n(in.channel(c), 4800, 0.5f);
        const AudioBuffer out = render(gate, in, 512);
        // The search starts where the level drops, and the 0.1% margin keeps rounding from
        // counting as closing. A result of -1 means the gate did not close within the buffer.
        for (int i = 4800; i < 96000; ++i)
            if (out.channel(0)[i] < 0.999f * in.channel(0)[i]) return i;
        return -1;
    };
    const int withoutHold = closing_frame(0.0f);
    const int withHold = closing_frame(500.0f);
    // The gate cannot close at the drop itself, as the detector has to fall first. This also rules
    // out -1.
    ASSERT_GT(withoutHold, 4800);
    // Taking the difference cancels the detector's fall time, which both runs share, and leaves
    // the hold alone: 500 ms at 48 kHz is 24000 frames.
    EXPECT_NEAR(withHold - withoutHold, 24000, 2);
}

TEST(ExpanderEffect, PullsALevelBelowTheThresholdDownByTheRatio) {
    // -50 dB against a -40 dB threshold at 2:1: -10 dB of gain.
    ExpanderEffect expander;
    expander.prepare(kRate, 512);
    const float level = std::pow(10.0f, -50.0f / 20.0f);
    const AudioBuffer out = render(expander, constant(2, 48000, level), 512);
    // Gain is (ratio - 1) times the distance below the threshold: 10 dB below at 2:1 gives -10 dB.
    EXPECT_NEAR(out.channel(0)[47999] / level, std::pow(10.0f, -10.0f / 20.0f), 1e-3);
    // Never below the range: -80 dB at 8:1 would be -280 dB.
    ExpanderEffect deep;
    deep.prepare(kRate, 512);
    set(deep, "ratio", 8.0f);
    set(deep, "range_db", -30.0f);
    // Here the distance is 40 dB and the ratio 8, so the law alone asks for 40 * 7 = 280 dB of
    // reduction and the -30 dB range has to take over.
    const float quiet = std::pow(10.0f, -80.0f / 20.0f);
    const AudioBuffer floor = render(deep, constant(2, 48000, quiet), 512);
    EXPECT_NEAR(floor.channel(0)[47999] / quiet, std::pow(10.0f, -30.0f / 20.0f), 1e-3);
}

TEST(LimiterEffect, FullScaleInputMeetsTheCeiling) {
    LimiterEffect limiter;
    limiter.prepare(kRate, 512);
    set(limiter, "ceiling_db", 0.0f);
    // The amplitude of 2.0 is about 6 dB over full scale, so the limiter has to work on every
    // cycle.
    AudioBuffer in = sine(2, 9600, 100.0, kRate, 2.0f);
    const AudioBuffer out = render(limiter, in, 512);
    EXPECT_NEAR(peak(out.channel(0), 9600), 1.0f, 1e-3);
    // The check above allows 1e-3 either way; this one narrows the overshoot to rounding error.
    // The peak covers the whole render, so the onset gets no allowance either.
    EXPECT_LE(peak(out.channel(0), 9600), 1.0f + 1e-6f);
}

TEST(LimiterEffect, ReleaseIsAOnePoleWhereLongerIsSlower) {
    // After a loud burst, a quiet signal recovers with the release time.
    auto recovered = [](float releaseMs) {
        LimiterEffect limiter;
        limiter.prepare(kRate, 512);
        set(limiter, "release_ms", releaseMs);
        set(limiter, "threshold_db", -20.0f);
        set(limiter, "ceiling_db", -20.0f);
        // 4800 loud frames, then 2400 quiet ones. With threshold and ceiling both at 0.1, the
        // burst at 1.0 pulls the gain down to about 0.1.
        AudioBuffer in = constant(2, 4800 + 2400, 0.01f);
        for (int c = 0; c < 2; ++c) std::fill_n(in.channel(c), 4800, 1.0f);
        const AudioBuffer out = render(limiter, in, 512);
        return out.channel(0)[4800 + 2400 - 1] / 0.01f; // gain 50 ms after the burst
    };
    // A one-pole level falling from 1.0 is at e^-2.5, about 0.08, after 50 ms with a 20 ms
    // release, which is under the 0.1 threshold and frees the gain. With 500 ms it is still about
    // 0.90 and holds the gain near 0.11.
    const float fast = recovered(20.0f), slow = recovered(500.0f);
    EXPECT_GT(fast, 0.99f);
    EXPECT_LT(slow, 0.2f);
}

TEST(LimiterEffect, GainHoldsSteadyOverASineInsteadOfFollowingEachSample) {
    LimiterEffect limiter;
    limiter.prepare(kRate, 512);
    set(limiter, "release_ms", 200.0f);
    const AudioBuffer in = sine(1, 48000, 100.0, kRate, 1.0f);
    const AudioBuffer out = render(limiter, in, 512);
    // The start values lie outside the expected gains, so the first measured sample replaces both.
    float lo = 10.0f, hi = 0.0f;
    for (int i = 24000; i < 48000; ++i) {
        // Near zero crossings the quotient of two tiny values says little about the gain.
        if (std::fabs(in.channel(0)[i]) < 0.2f) continue;
        const float g = out.channel(0)[i] / in.channel(0)[i];
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    // The peaks of a rectified 100 Hz sine are 5 ms apart, and a 200 ms release decays about 2.5%
    // in that time. A gain that followed single samples would vary far more than 6%.
    EXPECT_LT(hi / lo, 1.06f);
    EXPECT_LE(peak(out.channel(0) + 24000, 24000), std::pow(10.0f, -1.0f / 20.0f) + 1e-6f);
}

TEST(LimiterEffect, ResetDoesNotGlideTheMix) {
    LimiterEffect limiter;
    limiter.prepare(kRate, 64);
    set(limiter, "mix", 0.0f);
    // This render runs state through the limiter with the mix already at 0. After the reset, the
    // exact comparison from frame 0 fails if the mix starts elsewhere and glides back; the
    // different noise seed would expose leftovers of the first signal.
    render(limiter, noise(2, 256, 1), 64);
    limiter.reset();
    const AudioBuffer in = noise(2, 256, 2);
    EXPECT_EQ(render(limiter, in, 64).samples, in.samples);
}

TEST(LookaheadLimiterEffect, LatencyIsFiveMilliseconds) {
    LookaheadLimiterEffect limiter;
    // Before prepare there is no sample rate to turn milliseconds into frames, and the latency
    // reads 0.
    EXPECT_EQ(limiter.latency(), 0);
    const struct {
        double rate;
        int latency;
    } cases[] = {{48000.0, 240}, {44100.0, 220}, {96000.0, 480}, {8000.0, 40}};
    for (const auto& c : cases) {
        limiter.prepare(c.rate, 512);
        EXPECT_EQ(limiter.latency(), c.latency) << c.rate;
        set(limiter, "lookahead_ms", 0.0f);
        // Rendering lets the new knob value reach the processing. The latency must still be the
        // full 5 ms, so that moving the look-ahead does not shift the output in time.
        render(limiter, noise(2, 1024, 1), 512, 2, c.rate);
        EXPECT_EQ(limiter.latency(), c.latency);
        set(limiter, "lookahead_ms", 3.0f);
    }
}

TEST(LookaheadLimiterEffect, MixZeroIsAPureDelayAndAnImpulseComesOutOnTime) {
    LookaheadLimiterEffect limiter;
    limiter.prepare(kRate, 100);
    set(limiter, "mix", 0.0f);
    // Blocks of 100 do not divide the 240-frame delay, so samples have to be carried across block
    // edges.
    const AudioBuffer in = noise(2, 2000, 4);
    const AudioBuffer out = render(limiter, in, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(out.channel(c)[i], i < 240 ? 0.0f : in.channel(c)[i - 240]) << i;

    LookaheadLimiterEffect unity;
    unity.prepare(kRate, 512);
    set(unity, "threshold_db", 0.0f);
    set(unity, "ceiling_db", 0.0f);
    const AudioBuffer pulse = render(unity, impulse(2, 1024, 0, 0.5f), 512);
    // At 0 dB threshold and ceiling a 0.5 pulse needs no reduction, so it must arrive bit-exact,
    // with silence in the 240 frames before it.
    EXPECT_EQ(pulse.channel(0)[240], 0.5f);
    EXPECT_EQ(peak(pulse.channel(0), 240), 0.0f);
}

TEST(LookaheadLimiterEffect, GainSeesPeaksTheLookAheadAhead) {
    // A steady 0.1 with one spike of 1.0 at frame 1000; threshold and ceiling
    // at -6 dB: the gain on the delayed signal drops only once the spike is
    // inside the window, `lookahead` frames before the spike leaves.
    auto first_reduced = [](float lookaheadMs) {
        LookaheadLimiterEffect limiter;
        limiter.prepare(kRate, 512);
        set(limiter, "lookahead_ms", lookaheadMs);
        set(limiter, "threshold_db", -6.0f);
        set(limiter, "ceiling_db", -6.0f);
        AudioBuffer in = constant(2, 4096, 0.1f);
        // The spike is on channel 0 only while the search reads channel 1, so the test also
        // requires one gain shared by both channels.
        in.channel(0)[1000] = 1.0f;
        const AudioBuffer out = render(limiter, in, 512);
        // The first 240 output frames are the delay's silence and would be mistaken for a
        // reduction.
        for (int i = 240; i < 4096; ++i)
            if (out.channel(1)[i] < 0.1f * 0.999f) return i;
        return -1;
    };
    // The spike enters at 1000 and leaves at 1240. Three milliseconds are 144 frames, so the gain
    // drops at 1096; five are 240 frames, so it drops as soon as the spike enters.
    EXPECT_EQ(first_reduced(3.0f), 1000 + 240 - 144);
    EXPECT_EQ(first_reduced(5.0f), 1000);
    EXPECT_EQ(first_reduced(0.0f), 1240); // an ordinary limiter on the delayed signal
}

class LookaheadCeiling : public ::testing::TestWithParam<float> {};

TEST_P(LookaheadCeiling, NothingLeavesAboveTheCeiling) {
    LookaheadLimiterEffect limiter;
    limiter.prepare(kRate, 333);
    set(limiter, "lookahead_ms", GetParam());
    set(limiter, "ceiling_db", -6.0f);
    set(limiter, "threshold_db", -12.0f);
    set(limiter, "release_ms", 1.0f);
    AudioBuffer in = noise(2, 48000, 17, 0.4f);
    Noise spikes(5);
    // The step is drawn anew each round, so spikes come 50 to 449 frames apart, on a random
    // channel and with a random sign. Together with the 1 ms release, the gain has time to rise
    // again before many of them.
    for (int i = 0; i < 48000; i += 50 + static_cast<int>(spikes.next_int(400)))
        in.channel(spikes.next_int(2))[i] = spikes.next() > 0 ? 1.0f : -1.0f;
    const AudioBuffer out = render(limiter, in, 333);
    const float ceiling = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_LE(peak(out.channel(0), 48000), ceiling * (1.0f + 1e-6f));
    EXPECT_LE(peak(out.channel(1), 48000), ceiling * (1.0f + 1e-6f));
    // A lower bound as well, or an effect that simply turned everything down would pass.
    EXPECT_GT(peak(out.channel(0), 48000), 0.9f * ceiling);
}

// Covers both ends of the range and values that are not whole frames: 0.02 ms is 0.96 frames and
// 4.99 ms is 239.52.
INSTANTIATE_TEST_SUITE_P(LookAheads, LookaheadCeiling,
                         ::testing::Values(0.0f, 0.02f, 1.0f, 3.0f, 4.99f, 5.0f));

TEST(LookaheadLimiterEffect, AutomatedLookAheadKeepsTheCeiling) {
    LookaheadLimiterEffect limiter;
    limiter.prepare(kRate, 64);
    set(limiter, "ceiling_db", -3.0f);
    uint32_t knob = 0;
    ASSERT_TRUE(limiter.find_knob("lookahead_ms", &knob));
    const float ceiling = std::pow(10.0f, -3.0f / 20.0f);
    Noise rng(9);
    for (int block = 0; block < 400; ++block) {
        // Maps a random value from -1..1 to 0..5 ms, the look-ahead range used above.
        const Event e = knob_event(knob, (rng.next() + 1.0f) * 2.5f);
        // The same limiter runs through all 400 blocks, so the window changes length while earlier
        // peaks are still in the delay. Each block has its own noise seed and one knob event.
        const AudioBuffer out = render(limiter, noise(2, 64, 100 + block, 1.0f), 64, 2, kRate,
                                       std::span<const Event>(&e, 1));
        ASSERT_LE(peak(out.channel(0), 64), ceiling * (1.0f + 1e-6f)) << block;
    }
}

TEST(MultibandCompressorEffect, GainFollowsEnvelopeTimesNotEachSample) {
    // A 1 kHz tone in the mid band, well over its threshold: the gain over one
    // period stays steady (release 140 ms), and it recovers slowly afterwards.
    MultibandCompressorEffect mb;
    mb.prepare(kRate, 512);
    set(mb, "mid_threshold_db", -30.0f);
    set(mb, "mid_ratio", 4.0f);
    AudioBuffer in = sine(2, 48000, 1000.0, kRate, 0.5f);
    const AudioBuffer out = render(mb, in, 512);
    // Only the second half is measured, after the envelope has settled.
    double outRms = rms(out.channel(0) + 24000, 24000), inRms = rms(in.channel(0) + 24000, 24000);
    EXPECT_LT(outRms, 0.5 * inRms);
    // Harmonic distortion stays low: the 3 kHz component is tiny.
    std::vector<float> tail(out.channel(0) + 16384, out.channel(0) + 16384 + 32768);
    EXPECT_LT(response_db(tail.data(), 32768, 3000.0, kRate),
              response_db(tail.data(), 32768, 1000.0, kRate) - 40.0);
}

TEST(MultibandCompressorEffect, LongerReleaseRecoversMoreSlowly) {
    auto gain_after = [](float releaseMs) {
        MultibandCompressorEffect mb;
        mb.prepare(kRate, 512);
        set(mb, "release_ms", releaseMs);
        AudioBuffer in = sine(2, 9600, 1000.0, kRate, 0.02f);
        // The first half is raised from 0.02 to 0.8, then the tone drops back.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i) in.channel(c)[i] *= 40.0f;
        const AudioBuffer out = render(mb, in, 512);
        // The window starts 2400 frames, 50 ms, after the loud part ends. A short release has
        // largely recovered by then and a 1000 ms one has not. Dividing by the input leaves the
        // gain alone.
        return rms(out.channel(0) + 7200, 2400) / rms(in.channel(0) + 7200, 2400);
    };
    EXPECT_LT(gain_after(1000.0f), 0.8 * gain_after(50.0f));
}

TEST(MultibandCompressorEffect, LongerAttackLetsMoreOfTheOnsetThrough) {
    // A quiet tone that jumps 32 dB: over the first 5 ms of the loud part a
    // slow attack has hardly turned the band down yet, a fast one has.
    auto onset_gain = [](float attackMs) {
        MultibandCompressorEffect mb;
        mb.prepare(kRate, 512);
        set(mb, "attack_ms", attackMs);
        AudioBuffer in = sine(2, 9600, 1000.0, kRate, 0.02f);
        for (int c = 0; c < 2; ++c)
            for (int i = 4800; i < 9600; ++i) in.channel(c)[i] *= 40.0f;
        const AudioBuffer out = render(mb, in, 512);
        // 240 frames are the 5 ms right after the jump from 0.02 to 0.8.
        return rms(out.channel(0) + 4800, 240) / rms(in.channel(0) + 4800, 240);
    };
    EXPECT_GT(onset_gain(100.0f), 1.25 * onset_gain(1.0f));
}

TEST(MultibandCompressorEffect, MonoOutputDetectsFromChannelZeroAlone) {
    auto run = [](int inChannels) {
        MultibandCompressorEffect mb;
        mb.prepare(kRate, 256);
        AudioBuffer in = noise(inChannels, 4096, 3, 0.05f);
        // If channel 1 fed the detector, its constant 1.0 would turn the band down and the two
        // runs would differ.
        if (inChannels == 2)
            for (int i = 0; i < 4096; ++i) in.channel(1)[i] = 1.0f; // loud, but not processed
        return render(mb, in, 256, 1);
    };
    // An exact match also relies on noise() giving channel 0 the same samples for one channel as
    // for two.
    EXPECT_EQ(run(2).samples, run(1).samples);
}

TEST(DeEsserEffect, TurnsDownOnlyLoudHissAndNoMoreThanTheRange) {
    auto gain = [](double frequency, float amplitude, float thresholdDb, float ratio) {
        DeEsserEffect deesser;
        deesser.prepare(kRate, 512);
        set(deesser, "threshold_db", thresholdDb);
        set(deesser, "ratio", ratio);
        const AudioBuffer in = sine(2, 24000, frequency, kRate, amplitude);
        const AudioBuffer out = render(deesser, in, 512);
        // The second half is used so that attack and filter start-up stay out of the ratio.
        return rms(out.channel(0) + 12000, 12000) / rms(in.channel(0) + 12000, 12000);
    };
    EXPECT_NEAR(gain(200.0, 0.1f, -30.0f, 4.0f), 1.0, 1e-3);  // no hiss to speak of
    EXPECT_LT(gain(10000.0, 0.5f, -30.0f, 4.0f), 0.5);        // loud hiss
    // 60 dB over the threshold at 20:1 would ask for a 57 dB cut. The range stops it at a gain of
    // 0.1, and the 0.9 leaves a 10% margin.
    EXPECT_GT(gain(10000.0, 1.0f, -60.0f, 20.0f), 0.1 * 0.9); // range -20 dB at most
}

TEST(TransientShaperEffect, AttackLiftsTheOnsetAndTheLiftFades) {
    TransientShaperEffect shaper;
    shaper.prepare(kRate, 512);
    set(shaper, "attack_amount", 1.0f);
    AudioBuffer in(2, 9600);
    // 100 silent frames come first, so the onset is a clear step from nothing at frame 100.
    for (int c = 0; c < 2; ++c) std::fill_n(in.channel(c) + 100, 9500, 0.5f);
    const AudioBuffer out = render(shaper, in, 512);
    const float lift = std::pow(10.0f, 12.0f / 20.0f);
    // The full 12 dB, a factor of about 3.98, has to be there on the very first loud frame.
    EXPECT_NEAR(out.channel(0)[100] / 0.5f, lift, 1e-3);
    // 4800 frames are 100 ms, by which time the lift is nearly gone; the check at 960 frames, 20
    // ms, makes sure that it does not vanish at once.
    EXPECT_LT(out.channel(0)[100 + 4800] / 0.5f, 1.05f);
    EXPECT_GT(out.channel(0)[100 + 960] / 0.5f, 1.2f); // about one decay time in
}

TEST(TransientShaperEffect, SustainWorksOnTheBodyAndSensitivitySetsWhatIsAHit) {
    auto onset_gain = [](float sensitivity, float step) {
        TransientShaperEffect shaper;
        shaper.prepare(kRate, 512);
        set(shaper, "attack_amount", 1.0f);
        set(shaper, "sensitivity", sensitivity);
        // A quiet bed, then a sudden rise of `step` of the bed's own level.
        AudioBuffer in = constant(2, 9600, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 4800; i < 9600; ++i) in.channel(c)[i] = 0.1f * (1.0f + step);
        // A step of 2 takes the bed from 0.1 to 0.3. In one frame the follower rises by 0.2 *
        // 0.0206, about 0.004, which relative to the 0.1 bed is the 0.04 compared below.
        const AudioBuffer out = render(shaper, in, 512);
        return out.channel(0)[4800] / in.channel(0)[4800];
    };
    // The follower takes 1 - exp(-1/48) ≈ 2.06% of a step per frame.
    EXPECT_GT(onset_gain(0.0f, 2.0f), 3.9f);  // rise ≈ 0.04 > 0.02: a hit
    EXPECT_LT(onset_gain(1.0f, 2.0f), 1.01f); // 0.04 < 0.05: not a hit
    TransientShaperEffect body;
    body.prepare(kRate, 512);
    set(body, "sustain_amount", -1.0f);
    const AudioBuffer out = render(body, constant(2, 9600, 0.5f), 512);
    // Read at the last frame, long after the onset at the start, so only the sustain gain is left:
    // -12 dB for an amount of -1.
    EXPECT_NEAR(out.channel(0)[9599] / 0.5f, std::pow(10.0f, -12.0f / 20.0f), 1e-3);
}

} // namespace
} // namespace vireon::engine::testing
