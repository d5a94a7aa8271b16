/*
 * Plays notes through an FmNode and checks pitch, level, spectrum, envelope timing and note
 * handling against computed or recorded figures. Tests build a fresh node, call prepare() with the
 * sample rate and block size, set knobs by id, then feed timed events through play(), or call
 * process() directly where block boundaries matter. The node keeps its state between calls, and
 * several tests rely on that to release, mute or reset a note begun earlier. Expected levels rest
 * on one scale: a lone operator at full level and velocity peaks at 0.18.
 */
#include "engine/instruments/fm_node.h"

#include "note_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vireon::engine::testing {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSecond = 48000;

// Amplitude of the component at `hz` in x[from, to), by correlation.
double amplitude_at(const std::vector<float>& x, int from, int to, double hz, double rate) {
    // Using both sums makes the result independent of the tone's phase. A sine of amplitude A
    // correlated with itself over N samples gives A · N / 2, hence the factor 2 / N. Choose a
    // range that holds whole cycles of the tones present, or they leak into each other's figures;
    // an empty range divides by zero.
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i) {
        re += x[i] * std::cos(2.0 * M_PI * hz * i / rate);
        im += x[i] * std::sin(2.0 * M_PI * hz * i / rate);
    }
    return 2.0 * std::hypot(re, im) / (to - from);
}

// ASSERT_TRUE returns from this helper alone: an unknown id fails the test, but the caller carries
// on with that knob unset.
void set(FmNode& fm, const char* id, float value) {
    uint32_t index = 0;
    ASSERT_TRUE(fm.find_knob(id, &index)) << id;
    fm.set_knob(index, value);
}

// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
uint32_t knob(const FmNode& fm, const char* id) {
    uint32_t index = 0;
    EXPECT_TRUE(fm.find_knob(id, &index)) << id;
    return index;
}

// hz is 440 · 2^((key − 69 + tuneCents / 100) / 12) · op1Ratio. Key 60 gives 440 · 2^(−9/12),
// about 261.63, and key 68 raised by 100 cents lands on 440 again.
struct PitchCase {
    int key;
    float tuneCents;
    float op1Ratio;
    double hz;
};

TEST(FmNode, DefaultKnobsPlayASineAtTheKeysPitch) {
    const PitchCase cases[] = {
        {69, 0.0f, 1.0f, 440.0},
        {60, 0.0f, 1.0f, 261.6255653005986},
        {68, 100.0f, 1.0f, 440.0},
        {69, 0.0f, 2.0f, 880.0},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.key);
        FmNode fm;
        fm.prepare(kRate, 256);
        set(fm, "tune_cents", c.tuneCents);
        set(fm, "op1_ratio", c.op1Ratio);
        const Rendered out = play(fm, kSecond, {{0, note_on(c.key)}});
        // Measuring from sample 4800, 0.1 s in, leaves the attack out. The tolerance is relative:
        // for 440 Hz it is 0.0044 Hz.
        EXPECT_NEAR(measured_frequency(out[0], 4800, kSecond, kRate), c.hz, c.hz * 1e-5);
        // Operator 1 alone at level 1 and full velocity, scaled by 0.18.
        EXPECT_NEAR(peak_of(out[0], 4800), 0.18f, 1e-4f);
        // Exact equality, since both channels must carry the same samples and not merely similar
        // ones.
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST(FmNode, SineMatchesTheFormulaSampleBySample) {
    FmNode fm;
    fm.prepare(kRate, 64);
    set(fm, "op1_attack_ms", 0.0f);
    // The formula below has no phase offset, so the operator must start at phase 0 on the very
    // frame of the note.
    const Rendered out = play(fm, 2000, {{0, note_on(69, 127)}}, 64, 1);
    // After the 24-sample attack the envelope sits at 1 and stays there.
    for (int i = 100; i < 2000; i += 37)
        EXPECT_NEAR(out[0][i], 0.18 * std::sin(2.0 * M_PI * 440.0 * i / kRate), 1e-6) << i;
}

TEST(FmNode, AlgorithmIsTruncatedAndCarriersAreNormalised) {
    // Operators 2 to 4 are raised so that a change of routing is heard, and the different ratios
    // keep the operators from being interchangeable.
    auto render = [](float algorithm) {
        FmNode fm;
        fm.prepare(kRate, 128);
        set(fm, "algorithm", algorithm);
        for (const char* id : {"op2_level", "op3_level", "op4_level"}) set(fm, id, 1.0f);
        set(fm, "op2_ratio", 2.0f);
        set(fm, "op3_ratio", 3.0f);
        return play(fm, 4800, {{0, note_on(57)}}, 128, 1)[0];
    };
    // 2.9 must select algorithm 2, where rounding would give 3. The two inequalities show that
    // neighbouring algorithms differ in sound, without which the equality would prove nothing.
    EXPECT_EQ(render(2.9f), render(2.0f));
    EXPECT_NE(render(2.0f), render(3.0f));
    EXPECT_NE(render(2.0f), render(1.0f));

    // Four plain tones in tune: the sum of four unit sines scaled by 0.18 / 2.
    FmNode fm;
    fm.prepare(kRate, 128);
    set(fm, "algorithm", 7.0f);
    for (const char* id : {"op2_level", "op3_level", "op4_level"}) set(fm, id, 1.0f);
    const Rendered out = play(fm, 9600, {{0, note_on(69)}}, 128, 1);
    // Each carrier peaks at 0.09 and the four run in phase, so they add up to 0.36. The divisor is
    // 2 and not 4, which is why the sum is louder than a lone operator.
    EXPECT_NEAR(peak_of(out[0], 480), 0.36f, 2e-4f);
}

TEST(FmNode, ModulationAddsHarmonicsOfTheKeyOnly) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "op2_level", 0.5f);
    // Operator 2 runs at the key's own 440 Hz here, so its sidebands fall on 880, 1320 and further
    // multiples, and nothing may appear at 660 or 550.
    const Rendered out = play(fm, kSecond, {{0, note_on(69)}});
    // Over 0.9 s every multiple of 110 Hz fits a whole number of cycles.
    const auto level = [&](double hz) { return amplitude_at(out[0], 4800, kSecond, hz, kRate); };
    EXPECT_GT(level(880.0), 0.2 * level(440.0));
    EXPECT_GT(level(1320.0), 0.05 * level(440.0));
    EXPECT_LT(level(660.0), 1e-4 * level(440.0));
    EXPECT_LT(level(550.0), 1e-4 * level(440.0));

    FmNode plain;
    plain.prepare(kRate, 256);
    const Rendered sine = play(plain, kSecond, {{0, note_on(69)}});
    // The same measurement on an unmodulated sine finds nothing at 880 Hz, so the harmonics above
    // come from the modulation and not from the measuring.
    EXPECT_LT(amplitude_at(sine[0], 4800, kSecond, 880.0, kRate), 1e-5);
}

TEST(FmNode, AttackZeroStillRampsOverHalfAMillisecond) {
    FmNode fm;
    // Blocks of one frame let the loop read the envelope and stage after each sample; the note is
    // passed in the first call only.
    fm.prepare(kRate, 1);
    set(fm, "op1_attack_ms", 0.0f);
    AudioBuffer out(1, 1);
    std::vector<Event> first = {note_on(60)};
    for (int i = 1; i <= 30; ++i) {
        ProcessContext ctx;
        ctx.frames = 1;
        ctx.events = i == 1 ? std::span<const Event>(first) : std::span<const Event>();
        fm.process(ctx, {}, out);
        // Half a millisecond at 48 kHz is 24 samples, so sample 12 expects 0.5. Sample 24 reaches
        // 1 and must already report Decay. op(0) is the operator whose knobs are named op1.
        const float expected = i < 24 ? static_cast<float>(i) / 24.0f : 1.0f;
        ASSERT_NEAR(fm.op(0).envelope, expected, 1e-5f) << "sample " << i;
        ASSERT_EQ(fm.op(0).stage, i < 24 ? FmStage::Attack : FmStage::Decay) << "sample " << i;
    }
}

TEST(FmNode, VelocityZeroReleasesAndNeverStarts) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "release_ms", 10.0f);
    // A velocity-0 note on a silent node starts nothing.
    const Rendered silent = play(fm, 2048, {{0, note_on(69, 0)}});
    EXPECT_EQ(peak_of(silent[0]), 0.0f);
    EXPECT_FALSE(fm.active());

    // It releases the sounding note of its key: about 10 ms to -100 dB.
    const Rendered out = play(fm, kSecond / 4, {{0, note_on(69, 100)}, {4800, note_on(69, 0)}});
    EXPECT_GT(peak_of(out[0], 4000, 4800), 0.1f);
    // This window opens 480 samples, or 10 ms, after the release, with a bound of 0.18 · 0.06 =
    // 0.0108. From 50 ms on the output must be exactly zero and the node inactive, so the release
    // has to finish and not just keep shrinking.
    EXPECT_LT(peak_of(out[0], 4800 + 480, 4800 + 960), 0.18f * 0.06f);
    EXPECT_EQ(peak_of(out[0], 4800 + 2400), 0.0f);
    EXPECT_FALSE(fm.active());
}

TEST(FmNode, NoteOffForAnotherKeyIsIgnored) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "release_ms", 10.0f);
    const Rendered out = play(fm, 9600, {{0, note_on(69)}, {2000, note_off(70)}});
    // Frame 8600 is 6600 samples, about 137 ms, after the note-off. A 10 ms release would be long
    // over, so full level here means the note was never released.
    EXPECT_NEAR(peak_of(out[0], 8600), 0.18f, 1e-3f);
    EXPECT_TRUE(fm.active());
    EXPECT_EQ(fm.current_note(), 69);
}

TEST(FmNode, AnswersOnlyItsVoiceAndKey) {
    // A knob at -1 lets its voice or key through unfiltered; other values are cut to an integer
    // and must match. With voice 2.9 and note 36.9, key 36 on voice 2 plays.
    struct Case {
        float voice, note;
        Event event;
        bool plays;
    };
    const Case cases[] = {
        {2.0f, -1.0f, note_on(60, 127, 2), true},  {2.0f, -1.0f, note_on(60, 127, 1), false},
        {-1.0f, -1.0f, note_on(60, 127, 9), true}, {-1.0f, 36.0f, note_on(36), true},
        {-1.0f, 36.0f, note_on(37), false},        {2.9f, 36.9f, note_on(36, 127, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.voice) + " " + std::to_string(c.note));
        FmNode fm;
        fm.prepare(kRate, 256);
        set(fm, "voice", c.voice);
        set(fm, "note", c.note);
        const Rendered out = play(fm, 1024, {{10, c.event}});
        EXPECT_EQ(peak_of(out[0]) > 0.0f, c.plays);
    }
}

TEST(FmNode, ZeroSustainDiesAwayButStaysActiveUntilReleased) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "op1_sustain", 0.0f);
    set(fm, "op1_decay_ms", 5.0f);
    set(fm, "release_ms", 5.0f);
    const Rendered held = play(fm, kSecond / 2, {{0, note_on(60)}});
    EXPECT_LT(peak_of(held[0], kSecond / 4), 1e-6f);
    // The envelope has died away but the key is still held, so silence alone must not end the
    // note.
    EXPECT_TRUE(fm.active());
    // Goes on from the held note of the call before. The 5 ms release takes 240 samples, well
    // within the 12000 rendered.
    play(fm, kSecond / 4, {{0, note_off(60)}});
    EXPECT_FALSE(fm.active());
}

TEST(FmNode, ARestartedNoteBeginsAgainFromSilence) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "op1_attack_ms", 10.0f);
    // A 10 ms attack is 480 samples, so ten samples in, the envelope is at most 10 / 480 and the
    // bound is 0.00375. An envelope carried over from the first note would let the new tone reach
    // about 0.1 in that time.
    const Rendered out = play(fm, 4800, {{0, note_on(60)}, {2400, note_on(72)}});
    // The new note's attack starts from 0: the first samples are tiny.
    EXPECT_LT(peak_of(out[0], 2400, 2410), 0.18f * 10.0f / 480.0f);
    // Measured from frame 3000, past the end of the second attack at 2880.
    EXPECT_NEAR(measured_frequency(out[0], 3000, 4800, kRate), 523.25, 0.5);
}

// The gain set at once by an event anywhere in a block glides there over the
// block, as every knob path does: no step, and silence at the block's end.
TEST(FmNode, AGainSetWithinABlockGlidesThereOverTheBlock) {
    FmNode fm;
    fm.prepare(kRate, 512);
    // The reference is the last of four blocks, well after the attack. Its 512 samples hold more
    // than four cycles of 440 Hz, so the window does meet the peak.
    const float steady = peak_of(play(fm, 2048, {{0, note_on(69)}}, 512)[0], 1536, 2048);
    Event mute = knob_change(knob(fm, "gain"), 0.0f);
    mute.offset = 400;
    AudioBuffer out(1, 512);
    ProcessContext ctx;
    ctx.frames = 512;
    ctx.events = std::span<const Event>(&mute, 1);
    fm.process(ctx, {}, out);
    const std::vector<float> block(out.channel(0), out.channel(0) + 512);
    // Gliding from 1 to 0 over 512 frames, the gain is about 0.875 at frame 64 and 0.5 at frame
    // 256. The first check fails if the gain drops at once, the second if it waits for the event's
    // offset of 400.
    EXPECT_GT(peak_of(block, 0, 64), 0.8f * steady) << "no step at the block's start";
    EXPECT_LT(peak_of(block, 256, 320), 0.55f * steady);
    EXPECT_LT(std::fabs(block[511]), 1e-6f);
    // With no further event the gain has to stay at 0, so the next block is exactly silent.
    ctx.events = {};
    fm.process(ctx, {}, out);
    EXPECT_EQ(peak_of(std::vector<float>(out.channel(0), out.channel(0) + 512)), 0.0f);
}

TEST(FmNode, ShortOutputRendersItsFramesAndDropsLaterNotes) {
    FmNode fm;
    fm.prepare(kRate, 512);
    // The context asks for 512 frames but the buffer holds 100, so the node must stop at the
    // smaller count or write past the channels.
    AudioBuffer out(3, 100);
    std::vector<Event> events = {note_on(60)};
    events[0].offset = 200; // beyond the output's frames
    ProcessContext ctx;
    ctx.frames = 512;
    ctx.events = events;
    fm.process(ctx, {}, out);
    // The late note is dropped, not kept for the next block.
    EXPECT_FALSE(fm.active());
    // ctx.events is a span over this vector, so the new offset is seen without assigning it again.
    // Anything that reallocates the vector would leave the span dangling.
    events[0].offset = 10;
    fm.process(ctx, {}, out);
    EXPECT_TRUE(fm.active());
    const std::vector<float> left(out.channel(0), out.channel(0) + 100);
    EXPECT_GT(peak_of(left), 0.0f);
    for (int c = 1; c < 3; ++c)
        EXPECT_EQ(std::vector<float>(out.channel(c), out.channel(c) + 100), left);
}

TEST(FmNode, ResetSilencesAndRestartsTheSameWay) {
    FmNode fm;
    fm.prepare(kRate, 256);
    set(fm, "op2_level", 0.7f);
    set(fm, "feedback", 0.5f);
    set(fm, "op4_level", 0.3f);
    set(fm, "algorithm", 1.0f);
    // Phases and feedback shape each sample, so whatever reset() left behind would change the
    // second waveform; hence the exact comparison. Both notes start at frame 3 to keep their place
    // in the block the same.
    const Rendered first = play(fm, 4096, {{3, note_on(50, 90)}});
    fm.reset();
    EXPECT_FALSE(fm.active());
    const Rendered second = play(fm, 4096, {{3, note_on(50, 90)}});
    EXPECT_EQ(first[0], second[0]);
}

// A chain of all four operators with deep modulation and feedback, against
// figures rendered with std::sin as the operators' sine. At moderate feedback
// every harmonic of the key stays within 1e-7 of them; at strong feedback
// operator 4 turns chaotic (any rounding grows into a different waveform), so
// only the level is held to them.
TEST(FmNode, DeepChainWithFeedbackKeepsTheExactSinesSpectrum) {
    // An empty harmonics list skips the spectrum check, as the chaotic case needs.
    struct Case {
        float feedback;
        double rms, rmsTolerance;
        std::vector<double> harmonics; // levels of 220 Hz × 1, 2, ...
    };
    const Case cases[] = {
        {0.3f,
         0.121244179,
         1e-7,
         {0.0135780908, 0.0614859937, 0.0584844587, 0.00385246653, 0.0230958617, 0.0241686768,
          0.0389101157, 0.0110864036, 0.0131759662, 0.0355647223}},
        {0.7f, 0.128357087, 0.01 * 0.128357087, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedback);
        FmNode fm;
        fm.prepare(kRate, 256);
        set(fm, "op2_level", 0.8f);
        set(fm, "op3_level", 0.6f);
        set(fm, "op4_level", 0.5f);
        set(fm, "op2_ratio", 2.0f);
        set(fm, "op3_ratio", 3.0f);
        set(fm, "feedback", c.feedback);
        const Rendered out = play(fm, kSecond, {{0, note_on(57)}});
        double power = 0.0;
        for (float x : out[0]) {
            // Stops at the first NaN or infinity, which would otherwise spoil the sum and be
            // reported for sample after sample.
            ASSERT_TRUE(std::isfinite(x));
            power += static_cast<double>(x) * x;
        }
        // The level covers the whole second, attack included, so a changed attack shape moves it
        // too. The strong-feedback case allows 1 %, about 0.0013.
        EXPECT_NEAR(std::sqrt(power / kSecond), c.rms, c.rmsTolerance);
        for (size_t h = 0; h < c.harmonics.size(); ++h)
            EXPECT_NEAR(amplitude_at(out[0], 4800, kSecond, 220.0 * (h + 1), kRate), c.harmonics[h],
                        1e-7)
                << h + 1;
    }
}

} // namespace
} // namespace vireon::engine::testing
