/*
 * Renders short stretches of sound from a sampler and compares single samples with values worked
 * out by hand. The sounds are ramps, where a sample's value tells which frame was read, or
 * constants, where it tells the envelope level. At 48 kHz a millisecond is 48 samples, and a
 * sampler keeps its state between play calls, so several tests render on from where the last call
 * stopped. The last part covers choke groups: pads sharing one ChokeState, and the ChokeLink that
 * hands such a state to a running renderer.
 */
#include "engine/instruments/sampler_node.h"

#include "note_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vireon::engine::testing {
namespace {

constexpr double kSamplerRate = 48000.0;

// A failed ASSERT_TRUE leaves this helper but not the calling test, which then runs on with the
// knob unchanged and the failure recorded.
void set(SamplerNode& sampler, const char* id, float value) {
    uint32_t index = 0;
    ASSERT_TRUE(sampler.find_knob(id, &index)) << id;
    sampler.set_knob(index, value);
}

// A sound whose channel c at frame i is value(i, c).
template <class Value>
std::shared_ptr<const AudioData> make_sound(int64_t frames, int channels, double rate,
                                            Value value) {
    // Samples are interleaved by frame: in a stereo sound, channel 1 of frame 3 sits at index 3 *
    // 2 + 1 = 7.
    auto sound = std::make_shared<AudioData>();
    sound->channels = channels;
    sound->sampleRate = rate;
    sound->frames = frames;
    sound->samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            sound->samples[static_cast<size_t>(i * channels + c)] = value(i, c);
    return sound;
}

// Rising ramp: frame i reads i / 65536 (exact in float), channel 1 negated.
std::shared_ptr<const AudioData> ramp(int64_t frames, int channels = 2,
                                      double rate = kSamplerRate) {
    // The divisor is a power of two, so the frame numbers used here survive the division exactly,
    // and multiplying a difference by 65536 gives back a distance in frames. A third channel is
    // not negated, which lets a test tell it from channel 1.
    return make_sound(frames, channels, rate, [](int64_t i, int c) {
        const float v = static_cast<float>(i) / 65536.0f;
        return c == 1 ? -v : v;
    });
}

std::shared_ptr<const AudioData> constant(int64_t frames, float value, int channels = 1) {
    return make_sound(frames, channels, kSamplerRate, [value](int64_t, int) { return value; });
}

std::unique_ptr<SamplerNode> sampler_with(std::shared_ptr<const AudioData> sound) {
    auto sampler = std::make_unique<SamplerNode>();
    sampler->set_sample(std::move(sound));
    sampler->prepare(kSamplerRate, 256);
    return sampler;
}

// The step is the number of sound frames read per output sample. It is the ratio of the rates
// times two to the power of the pitch offset in octaves: 44100 / 48000 = 0.91875 at key 60, and 2
// at key 72. With follow_pitch at 0, key 72 stays at 1.
struct StepCase {
    double soundRate;
    int key;
    float followPitch;
    float tuneCents;
    double step;
};

TEST(SamplerNode, ReadStepFollowsKeyTuneAndRates) {
    const StepCase cases[] = {
        {48000.0, 60, 1.0f, 0.0f, 1.0},     {48000.0, 72, 1.0f, 0.0f, 2.0},
        {48000.0, 48, 1.0f, 0.0f, 0.5},     {48000.0, 72, 0.0f, 0.0f, 1.0},
        {44100.0, 60, 1.0f, 0.0f, 0.91875}, {48000.0, 60, 1.0f, 100.0f, std::exp2(1.0 / 12.0)},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.soundRate << " key " << c.key);
        auto sampler = sampler_with(ramp(100000, 2, c.soundRate));
        set(*sampler, "follow_pitch", c.followPitch);
        set(*sampler, "tune_cents", c.tuneCents);
        const Rendered out = play(*sampler, 1024, {{0, note_on(c.key)}});
        EXPECT_DOUBLE_EQ(sampler->step(), c.step);
        // Past the attack each output sample advances the ramp by the step.
        for (int i = 200; i < 1000; i += 101) {
            // Sampling starts at 200, beyond the 96-sample attack, because a rising envelope would
            // add to the slope. A step of 0.91875 lands between frames, so the reader has to
            // interpolate to pass.
            EXPECT_NEAR((out[0][i + 1] - out[0][i]) * 65536.0, c.step, 1e-3) << i;
            EXPECT_EQ(out[1][i], -out[0][i]);
        }
    }
}

TEST(SamplerNode, AttackLastsAtLeastTwoMilliseconds) {
    auto sampler = sampler_with(constant(10000, 0.5f));
    set(*sampler, "attack_ms", 0.0f);
    // An attack of 0 ms is raised to 2 ms, which is 0.002 * 48000 = 96 samples. The first sample
    // is therefore silent, and sample 48 is at half level, 0.25.
    const Rendered out = play(*sampler, 400, {{0, note_on(60)}});
    // The envelope climbs by 1/96 per sample and holds at 1 from sample 96.
    for (int i : {0, 1, 48, 95})
        EXPECT_NEAR(out[0][i], 0.5f * static_cast<float>(i) / 96.0f, 1e-5f) << i;
    for (int i : {96, 97, 300}) EXPECT_EQ(out[0][i], 0.5f) << i;
}

TEST(SamplerNode, ReleaseFadesStraightOverItsTime) {
    auto sampler = sampler_with(constant(48000, 0.5f));
    set(*sampler, "release_ms", 1.0f);
    const Rendered fast = play(*sampler, 2000, {{0, note_on(60)}, {1000, note_off(60)}});
    // One millisecond is 48 samples, so 24 samples after the note off the level has dropped from
    // 0.5 to 0.25.
    EXPECT_NEAR(fast[0][1000 + 24], 0.25f, 0.01f); // halfway through 48 samples
    EXPECT_GT(fast[0][1000 + 46], 0.0f);
    EXPECT_EQ(peak_of(fast[0], 1000 + 49), 0.0f);
    EXPECT_EQ(sampler->play_state(), SamplerNode::PlayState::Idle);

    // A note off for another key changes nothing.
    auto other = sampler_with(constant(48000, 0.5f));
    const Rendered kept = play(*other, 4000, {{0, note_on(60)}, {1000, note_off(61)}});
    EXPECT_EQ(kept[0][3999], 0.5f);
}

TEST(SamplerNode, OneShotIgnoresNoteOffAndPlaysToTheEnd) {
    auto sampler = sampler_with(constant(3000, 0.5f));
    set(*sampler, "one_shot", 1.0f);
    // The note off at 100 must not start a fade, so frame 2999, the last one, is still at full
    // level.
    const Rendered out = play(*sampler, 4000, {{0, note_on(60)}, {100, note_off(60)}});
    EXPECT_EQ(out[0][2999], 0.5f);
    EXPECT_EQ(peak_of(out[0], 3000), 0.0f);

    auto held = sampler_with(constant(3000, 0.5f));
    const Rendered released = play(*held, 4000, {{0, note_on(60)}, {100, note_off(60)}});
    // The default release lasts 3840 samples. At sample 2000 it has run for 1900 of them, leaving
    // 0.5 * (1 - 0.495) = 0.253.
    EXPECT_NEAR(released[0][2000], 0.5f * (1.0f - 1900.0f / 3840.0f), 1e-3f); // an 80 ms fade
}

TEST(SamplerNode, StartAndEndAreClampedIntoTheSound) {
    struct Case {
        float start, end;
        float expected; // the frame value a held loop settles on, / 65536
    };
    // 1000 frames at 48 kHz: start 0.5 s lies beyond the end, so only the
    // last frame plays; an end before the start leaves one frame.
    const Case cases[] = {{0.5f, 0.0f, 999.0f}, {0.01f, 0.005f, 480.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto sampler = sampler_with(ramp(1000, 1));
        set(*sampler, "start", c.start);
        set(*sampler, "end", c.end);
        set(*sampler, "loop", 1.0f);
        const Rendered out = play(*sampler, 1000, {{0, note_on(60)}});
        for (int i = 200; i < 1000; i += 97) EXPECT_FLOAT_EQ(out[0][i], c.expected / 65536.0f) << i;
        EXPECT_EQ(out[0], out[1]) << "a mono sound on both sides";
    }
}

TEST(SamplerNode, EndTrimsTheTail) {
    auto sampler = sampler_with(constant(48000, 0.5f));
    set(*sampler, "end", 0.01f); // 480 frames
    const Rendered out = play(*sampler, 1000, {{0, note_on(60)}});
    // The end is exclusive: 0.01 s is 480 frames, so 479 is the last to sound, at full level and
    // with no fade before the cut.
    EXPECT_EQ(out[0][479], 0.5f);
    EXPECT_EQ(peak_of(out[0], 480), 0.0f);
}

TEST(SamplerNode, LoopRepeatsWhileHeldAndFadesWhenReleased) {
    auto sampler = sampler_with(ramp(100, 1));
    set(*sampler, "loop", 1.0f);
    set(*sampler, "release_ms", 100.0f);
    // The note off at 2000 falls on a multiple of the 100-frame loop, so one last pass ends at
    // 2100. The release would last 4800 samples, so silence from 2100 on comes from the end of the
    // sound and not from the fade.
    const Rendered out = play(*sampler, 4000, {{0, note_on(60)}, {2000, note_off(60)}});
    // Held: the ramp repeats every 100 frames.
    for (int i = 1000; i < 1100; ++i) EXPECT_EQ(out[0][i], out[0][i + 100]) << i;
    // Released: the loop stops at the end of the sound within the fade.
    EXPECT_GT(peak_of(out[0], 2000, 2050), 0.0f);
    EXPECT_EQ(peak_of(out[0], 2100), 0.0f);
}

TEST(SamplerNode, KeyAndVelocityRangesSelectTheNotes) {
    struct Case {
        float keyLow, keyHigh, velLow, velHigh, note;
        Event event;
        bool plays;
    };
    // A note of -1 leaves the choice to the key range, while 38 answers that key and turns 36 away
    // although it is in range. Keys 39 and 51 lie one step outside 40 to 50, and velocity 64 still
    // plays with vel_low at 64.
    const Case cases[] = {
        {40, 50, 0, 127, -1, note_on(45), true},
        {40, 50, 0, 127, -1, note_on(51), false},
        {40, 50, 0, 127, -1, note_on(39), false},
        {0, 127, 64, 100, -1, note_on(60, 64), true},
        {0, 127, 64, 100, -1, note_on(60, 101), false},
        {0, 127, 0, 127, 38, note_on(38), true},
        {0, 127, 0, 127, 38, note_on(36), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keyLow << ".." << c.keyHigh << " vel " << c.velLow
                                          << ".." << c.velHigh << " key " << int(c.event.key));
        auto sampler = sampler_with(constant(4800, 0.5f));
        set(*sampler, "key_low", c.keyLow);
        set(*sampler, "key_high", c.keyHigh);
        set(*sampler, "vel_low", c.velLow);
        set(*sampler, "vel_high", c.velHigh);
        set(*sampler, "note", c.note);
        const Rendered out = play(*sampler, 512, {{0, c.event}});
        EXPECT_EQ(peak_of(out[0]) > 0.0f, c.plays);
    }
}

TEST(SamplerNode, WithoutASoundNotesAreNotRemembered) {
    SamplerNode sampler;
    sampler.prepare(kSamplerRate, 256);
    const Rendered before = play(sampler, 512, {{0, note_on(60)}});
    EXPECT_EQ(peak_of(before[0]), 0.0f);
    sampler.set_sample(constant(4800, 0.5f));
    // No new event is sent, so sound here would mean that the note played before set_sample had
    // been kept.
    const Rendered after = play(sampler, 512);
    EXPECT_EQ(peak_of(after[0]), 0.0f);
    EXPECT_EQ(sampler.play_state(), SamplerNode::PlayState::Idle);
}

TEST(SamplerNode, AShorterSoundStopsANoteItCannotReach) {
    auto sampler = sampler_with(constant(48000, 0.5f));
    // At step 1 the note has reached frame 2048, well past the 1000 frames of the next sound.
    play(*sampler, 2048, {{0, note_on(60)}});
    sampler->set_sample(constant(1000, 0.25f)); // the note's position lies beyond it
    EXPECT_EQ(peak_of(play(*sampler, 256)[0]), 0.0f);
    EXPECT_EQ(sampler->play_state(), SamplerNode::PlayState::Idle);
    // The sampler stays usable: a new note starts at the front of the short sound and is past its
    // attack by sample 200.
    EXPECT_EQ(play(*sampler, 256, {{0, note_on(60)}})[0][200], 0.25f);
}

TEST(SamplerNode, ExtraChannelsCopyTheRightSide) {
    // Channel 2 of this ramp equals channel 0, so output 2 matching output 1 shows that the right
    // side was copied and the sound's third channel was not.
    auto sampler = sampler_with(ramp(4800, 3));
    const Rendered out = play(*sampler, 512, {{0, note_on(60)}}, 256, 4);
    EXPECT_GT(peak_of(out[0]), 0.0f);
    EXPECT_EQ(out[2], out[1]);
    EXPECT_EQ(out[3], out[1]);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(out[1][i], -out[0][i]);
}

// Two pads of one choke group, sharing one state.
struct ChokedPads {
    // Must stay declared before the pads: members are initialised in this order, and pad() reads
    // state while building a and b.
    std::shared_ptr<ChokeState> state = std::make_shared<ChokeState>();
    std::unique_ptr<SamplerNode> a = pad(36), b = pad(38);

    std::unique_ptr<SamplerNode> pad(int key) {
        auto s = sampler_with(constant(48000, 0.5f));
        set(*s, "note", static_cast<float>(key));
        set(*s, "choke", 1.0f);
        s->set_choke_state(state);
        return s;
    }
};

TEST(SamplerNode, AChokeGroupCutsAtTheNextBlock) {
    ChokedPads pads;
    play(*pads.a, 256, {{0, note_on(36)}});
    // B starts in this block; A plays this block out.
    const Rendered aSame = play(*pads.a, 256);
    // The pads are rendered in turn, so A has finished its block before B's note exists. That is
    // why the cut can reach A no sooner than its next block.
    const Rendered bSame = play(*pads.b, 256, {{100, note_on(38)}});
    EXPECT_EQ(aSame[0][255], 0.5f);
    EXPECT_GT(bSame[0][255], 0.0f);
    // Next block: A is cut from its first sample, B plays on.
    const Rendered aNext = play(*pads.a, 256);
    const Rendered bNext = play(*pads.b, 256);
    EXPECT_EQ(peak_of(aNext[0]), 0.0f);
    EXPECT_EQ(bNext[0][0], 0.5f);
    EXPECT_EQ(pads.a->play_state(), SamplerNode::PlayState::Idle);
    // A pad is never cut by its own note, also when it is struck again.
    play(*pads.b, 256, {{10, note_on(38)}});
    const Rendered bAgain = play(*pads.b, 256);
    EXPECT_EQ(bAgain[0][255], 0.5f);
}

TEST(SamplerNode, ChokeGroupsOnlyActWithAStateAndAGroup) {
    ChokedPads pads;
    set(*pads.a, "choke", 0.0f); // out of every group
    play(*pads.a, 256, {{0, note_on(36)}});
    play(*pads.b, 256, {{0, note_on(38)}});
    // Full level in the block after B's note shows that A, with choke at 0, paid no attention to
    // the shared state.
    EXPECT_EQ(play(*pads.a, 256)[0][0], 0.5f);

    SamplerNode loose;
    loose.set_sample(constant(48000, 0.5f));
    loose.prepare(kSamplerRate, 256);
    set(loose, "choke", 1.0f); // a group but no shared state
    play(loose, 256, {{0, note_on(40)}});
    EXPECT_EQ(play(loose, 256)[0][0], 0.5f);
}

TEST(SamplerNode, ResetClearsTheSharedSlots) {
    ChokedPads pads;
    play(*pads.b, 256, {{0, note_on(38)}});
    // The slot index is the choke group and the value is the key last struck in it; -1 stands for
    // none.
    EXPECT_EQ(pads.state->slots[1].load(), 38);
    // Resetting one pad clears the slots for the whole group, including the note that B left
    // there.
    pads.a->reset();
    for (const auto& slot : pads.state->slots) EXPECT_EQ(slot.load(), -1);
}

TEST(ChokeLink, KeepsAReplacedStateWhileTheRendererReadsIt) {
    ChokeLink link;
    auto first = std::make_shared<ChokeState>();
    std::weak_ptr<ChokeState> watch = first;
    link.attach(first);
    // Drops the test's own reference, so the link alone keeps the state alive and the weak pointer
    // shows when it is freed.
    first.reset();

    ChokeState* inUse = link.enter(); // the renderer holds the first state
    EXPECT_EQ(inUse, watch.lock().get());
    // Between enter and leave a replaced state is set aside, not freed, because the renderer still
    // holds a raw pointer to it.
    link.attach(std::make_shared<ChokeState>());
    EXPECT_FALSE(watch.expired()) << "freed under the renderer";
    inUse->slots[0].store(5); // still valid memory
    link.leave();

    ChokeState* next = link.enter();
    EXPECT_EQ(next, link.attached().get());
    link.leave();
    // Attaching the current state again changes nothing for the renderer but gives the link a
    // chance to free what it set aside, now that no one is inside.
    link.attach(link.attached()); // the next hand-over releases it
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(link.retired(), 0u);
}

TEST(ChokeLink, ReleasesAtOnceWhenTheRendererIsOutside) {
    ChokeLink link;
    auto first = std::make_shared<ChokeState>();
    std::weak_ptr<ChokeState> watch = first;
    link.attach(std::move(first));
    link.enter();
    link.leave();
    // With enter and leave already paired there is no reader to wait for, so the old state goes
    // within this call.
    link.attach(nullptr);
    EXPECT_TRUE(watch.expired());
    // A null state is a valid result of enter, so a caller has to test the pointer and still call
    // leave.
    EXPECT_EQ(link.enter(), nullptr);
    link.leave();
}

} // namespace
} // namespace vireon::engine::testing
