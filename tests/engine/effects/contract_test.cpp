// The contract every effect keeps, run over every registered effect: what it
// does without an input, with no channels, before prepare, with a mono input,
// with extra output channels and short blocks, and a soak with random knobs at
// several rates and block sizes (finite, bounded, no allocation, reproducible
// after reset).

#include "effect_registry.h"
#include "signal_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace vireon::engine::testing {
namespace {

// 0.375 is exact in binary, so samples that nobody wrote can be found with a plain comparison.
constexpr float kSentinel = 0.375f;
// Far above full scale: it catches runaway feedback, not mere loudness.
constexpr float kBound = 1e6f;

void fill(AudioBuffer& b, float v) {
    std::fill(b.samples.begin(), b.samples.end(), v);
}

void fill_noise(AudioBuffer& b, uint32_t seed) {
    Noise n(seed);
    for (float& v : b.samples) v = n.next(0.8f);
}

ProcessContext context(int frames, double rate = 48000.0, std::span<const Event> events = {}) {
    ProcessContext ctx;
    ctx.frames = frames;
    ctx.sampleRate = rate;
    ctx.events = events;
    return ctx;
}

bool finite_and_bounded(const AudioBuffer& b, int channels, int frames, float bound = kBound) {
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) {
            const float v = b.channel(c)[i];
            // A NaN compares false with the bound, so the finiteness test is needed beside it.
            if (!std::isfinite(v) || std::fabs(v) > bound) return false;
        }
    return true;
}

// Channels from `firstChannel` up, and frames from `firstFrame` up in every
// channel, still hold the sentinel.
bool untouched(const AudioBuffer& b, int firstChannel, int firstFrame) {
    // untouched(b, 2, 100) checks channels 2 and up from frame 0, but channels 0 and 1 only from
    // frame 100. With (b, 0, 0) it covers the whole buffer.
    for (int c = 0; c < b.channels; ++c)
        for (int i = (c >= firstChannel ? 0 : firstFrame); i < b.frames; ++i)
            if (b.channel(c)[i] != kSentinel) return false;
    return true;
}

// Each test body runs once per registry entry, and make() asks that entry's factory for an effect,
// so tests do not hand state to each other.
class EffectContract : public ::testing::TestWithParam<EffectFactory> {
protected:
    std::unique_ptr<DeviceNode> make() const { return GetParam().make(); }
};

TEST_P(EffectContract, DescribesItselfAndItsKnobs) {
    const auto effect = make();
    EXPECT_STREQ(effect->typeId(), GetParam().typeId);
    EXPECT_EQ(std::strncmp(effect->typeId(), "vireon.", 7), 0);
    ASSERT_NE(effect->displayName(), nullptr);
    EXPECT_GT(std::strlen(effect->displayName()), 0u);
    const auto specs = effect->knobs.specs();
    ASSERT_LE(specs.size(), Knobs::kCapacity);
    for (size_t i = 0; i < specs.size(); ++i) {
        const KnobSpec& s = specs[i];
        SCOPED_TRACE(s.id ? s.id : "(null id)");
        EXPECT_EQ(s.index, i);
        // A null string ends the test here, before s.id reaches find_knob.
        ASSERT_TRUE(s.id && s.label && s.unit && s.description);
        EXPECT_LE(s.min, s.defaultValue);
        EXPECT_LE(s.defaultValue, s.max);
        EXPECT_EQ(effect->knobs.value(static_cast<uint32_t>(i)), s.defaultValue);
        // Starts away from 0, so a lookup that leaves it unset cannot pass for knob 0. Two knobs
        // sharing an id would resolve to one index and fail for one of them.
        uint32_t found = 99;
        EXPECT_TRUE(effect->find_knob(s.id, &found));
        EXPECT_EQ(found, i) << "ids must be unique";
    }
}

// Without an input an effect either runs on silence (channels 0 and 1) or
// clears the block's frames of every channel; nothing else changes.
bool kept_or_cleared(const AudioBuffer& b, int frames) {
    for (int c = 0; c < b.channels; ++c)
        for (int i = 0; i < b.frames; ++i) {
            const float v = b.channel(c)[i];
            // Past the block the sentinel must survive in every channel. Inside it, channels 0 and
            // 1 may hold anything here, because the callers judge them with finite_and_bounded;
            // higher channels may hold only the sentinel or zero.
            if (i >= frames && v != kSentinel) return false;
            if (i < frames && c >= 2 && v != kSentinel && v != 0.0f) return false;
        }
    return true;
}

TEST_P(EffectContract, WithoutInputWritesOnlyItsChannelsAndFrames) {
    const auto effect = make();
    effect->prepare(48000.0, 512);
    // Four channels of 512 frames against a block of 100 leave room in both directions to catch
    // stray writes.
    AudioBuffer out(4, 512);
    fill(out, kSentinel);
    // Nothing connected: an empty span, then a null entry.
    effect->process(context(100), {}, out);
    EXPECT_TRUE(kept_or_cleared(out, 100));
    EXPECT_TRUE(finite_and_bounded(out, 2, 100));
    AudioBuffer* none[] = {nullptr};
    // The output is not refilled: the sentinels outside the first block must outlast both calls.
    effect->process(context(100), none, out);
    EXPECT_TRUE(kept_or_cleared(out, 100));
    EXPECT_TRUE(finite_and_bounded(out, 2, 100));
}

TEST_P(EffectContract, NoChannelsOrNoFramesIsHarmless) {
    const auto effect = make();
    effect->prepare(48000.0, 256);
    AudioBuffer empty(0, 256);
    AudioBuffer* inputs[] = {&empty};
    AudioBuffer out(2, 256);
    fill(out, kSentinel);
    effect->process(context(256), inputs, out); // an input without channels
    // The sentinel is itself finite and small, so leaving the output alone passes just as
    // rendering silence does.
    EXPECT_TRUE(finite_and_bounded(out, 2, 256));
    // Two channels without a sample, while the context asks for 256 frames: an effect cannot bound
    // its reads by the context alone.
    AudioBuffer frameless(2, 0);
    AudioBuffer* framelessInputs[] = {&frameless};
    effect->process(context(256), framelessInputs, out); // an input without frames
    EXPECT_TRUE(finite_and_bounded(out, 2, 256));

    AudioBuffer in(2, 256);
    fill_noise(in, 7);
    AudioBuffer* stereo[] = {&in};
    // The calls above may have written here, so the sentinel is laid down again before checking
    // that nothing is touched.
    fill(out, kSentinel);
    effect->process(context(0), stereo, out); // no frames
    EXPECT_TRUE(untouched(out, 0, 0));
    // A negative count has to act like zero, which a loop with an unsigned counter would not do.
    effect->process(context(-5), stereo, out);
    EXPECT_TRUE(untouched(out, 0, 0));

    AudioBuffer noChannels(0, 256);
    effect->process(context(256), stereo, noChannels); // no output channels
    EXPECT_TRUE(noChannels.samples.empty());
}

TEST_P(EffectContract, BeforePrepareIsHarmless) {
    const auto effect = make();
    AudioBuffer in(2, 256), out(3, 256);
    fill_noise(in, 11);
    fill(out, kSentinel);
    AudioBuffer* inputs[] = {&in};
    effect->process(context(256), inputs, out);
    // reset must also cope with an effect that was never prepared, and leave it fit for another
    // block.
    effect->reset();
    effect->process(context(256), inputs, out);
    EXPECT_TRUE(finite_and_bounded(out, 2, 256));
    // Starting at frame 256 of a 256-frame buffer leaves nothing to check in channels 0 and 1, so
    // this covers channel 2 alone.
    EXPECT_TRUE(untouched(out, 2, 256));
}

// Effects that need their lines before they can run leave the output alone
// until prepared; the others process at once.
const std::set<std::string> kIdleBeforePrepare = {
    "vireon.delay", "vireon.pingpong", "vireon.chorus",   "vireon.flanger",     "vireon.vibrato",
    "vireon.haas",  "vireon.stutter",  "vireon.granular", "vireon.pitchshifter"};

TEST_P(EffectContract, BeforePrepareEitherWaitsOrProcesses) {
    const std::string id = GetParam().typeId;
    const auto effect = make();
    AudioBuffer in(2, 256), out(2, 256);
    fill_noise(in, 5);
    fill(out, kSentinel);
    AudioBuffer* inputs[] = {&in};
    effect->process(context(256), inputs, out);
    // Listed effects must not write at all. The others may also stay idle; if they did write, the
    // result has to be finite and bounded.
    if (kIdleBeforePrepare.count(id)) {
        EXPECT_TRUE(untouched(out, 0, 0)) << id;
    } else if (!untouched(out, 0, 0)) {
        EXPECT_TRUE(finite_and_bounded(out, 2, 256)) << id;
    }
}

// Effects that clear their output when nothing is connected; the others run
// on silence, and a freshly prepared one makes silence. An input without
// channels leaves the clearing ones' output alone.
const std::set<std::string> kClearWithoutInput = {
    "vireon.utility",    "vireon.tremolo",   "vireon.autopan",    "vireon.ringmod",
    "vireon.distortion", "vireon.saturator", "vireon.bitcrusher", "vireon.octave"};

// For these, all three kinds of missing input, the one without channels included, must give exact
// zeros.
const std::set<std::string> kRunOnSilence = {
    "vireon.delay",   "vireon.pingpong", "vireon.chorus",       "vireon.flanger",
    "vireon.phaser",  "vireon.vibrato",  "vireon.haas",         "vireon.wavefolder",
    "vireon.stutter", "vireon.granular", "vireon.pitchshifter", "vireon.vocoder"};

TEST_P(EffectContract, WithoutInputClearsOrMakesSilence) {
    const std::string id = GetParam().typeId;
    const auto effect = make();
    effect->prepare(48000.0, 256);
    AudioBuffer empty;
    AudioBuffer* missing[] = {nullptr};
    AudioBuffer* noChannels[] = {&empty};
    // Variant 0 is an empty span, 1 a null entry, 2 a buffer without channels. The effect is not
    // prepared again in between, so a variant also sees what the earlier ones left in its state.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        AudioBuffer out(2, 256);
        fill(out, kSentinel);
        if (variant == 0) effect->process(context(256), {}, out);
        if (variant == 1) effect->process(context(256), missing, out);
        if (variant == 2) effect->process(context(256), noChannels, out);
        ASSERT_TRUE(finite_and_bounded(out, 2, 256)) << id;
        if (kRunOnSilence.count(id)) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i) ASSERT_EQ(out.channel(c)[i], 0.0f) << id;
        }
        // An effect in neither set gets only the finite and bounded check above.
        if (!kClearWithoutInput.count(id)) continue;
        if (variant < 2) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i) ASSERT_EQ(out.channel(c)[i], 0.0f) << id;
        } else {
            EXPECT_TRUE(untouched(out, 0, 0)) << id;
        }
    }
}

TEST_P(EffectContract, MonoInputFeedsBothSides) {
    // Two separate instances, so that each builds up its own state from what should be the same
    // signal.
    const auto mono = make(), stereo = make();
    mono->prepare(48000.0, 256);
    stereo->prepare(48000.0, 256);
    AudioBuffer inMono(1, 256), inStereo(2, 256), outMono(2, 256), outStereo(2, 256);
    AudioBuffer* monoInputs[] = {&inMono};
    AudioBuffer* stereoInputs[] = {&inStereo};
    for (int block = 0; block < 6; ++block) {
        // Fresh noise for each of six blocks lets stored state from earlier blocks feed later
        // ones, where a difference between the two paths would show.
        fill_noise(inMono, 100 + block);
        if (block == 3) inMono.channel(0)[17] = 1.0f;
        std::copy_n(inMono.channel(0), 256, inStereo.channel(0));
        std::copy_n(inMono.channel(0), 256, inStereo.channel(1));
        mono->process(context(256), monoInputs, outMono);
        stereo->process(context(256), stereoInputs, outStereo);
        // Exact equality over both channels: a mono input has to take the same arithmetic as two
        // identical sides, not merely sound alike.
        ASSERT_EQ(outMono.samples, outStereo.samples) << "block " << block;
    }
}

TEST_P(EffectContract, ExtraChannelsAreLeftAlone) {
    const auto effect = make();
    effect->prepare(44100.0, 128);
    // The input has four channels as well, so an effect that loops over the input's channels is
    // caught writing to outputs 2 and 3.
    AudioBuffer in(4, 128), out(4, 128);
    AudioBuffer* inputs[] = {&in};
    // Filled once, before the loop: the sentinels in the extra channels must survive all four
    // blocks.
    fill(out, kSentinel);
    for (int block = 0; block < 4; ++block) {
        fill_noise(in, 200 + block);
        effect->process(context(128, 44100.0), inputs, out);
        ASSERT_TRUE(untouched(out, 2, 128));
        ASSERT_TRUE(finite_and_bounded(out, 2, 128));
    }
}

TEST_P(EffectContract, WritesOnlyTheBlocksFrames) {
    const auto effect = make();
    effect->prepare(48000.0, 512);
    AudioBuffer in(2, 512), out(4, 512);
    AudioBuffer* inputs[] = {&in};
    fill_noise(in, 300);
    fill(out, kSentinel);
    effect->process(context(100), inputs, out);
    EXPECT_TRUE(untouched(out, 2, 100));

    // A mono output shorter than the block: channel 0 only, within its frames.
    const auto single = make();
    single->prepare(48000.0, 512);
    AudioBuffer one(1, 64);
    fill(one, kSentinel);
    // The context asks for 512 frames but the output holds 64, so the effect has to take the
    // smaller of the two or it writes past the buffer.
    single->process(context(512), inputs, one);
    EXPECT_TRUE(finite_and_bounded(one, 1, 64));
}

// Fills `in` with one of: noise, a few impulses, silence, a loud square.
void fill_soak_input(AudioBuffer& in, int frames, Noise& rng) {
    // Drawn once per call, so a block has one kind of signal in all channels. Noise and impulses
    // still draw per sample and so differ between the channels.
    const uint32_t kind = rng.next_int(4);
    for (int c = 0; c < in.channels; ++c) {
        float* x = in.channel(c);
        for (int i = 0; i < frames; ++i) {
            switch (kind) {
            case 0:
                x[i] = rng.next(0.9f);
                break;
            case 1:
                // About one sample in 97 is a full-scale impulse, of either sign.
                x[i] = rng.next_int(97) == 0 ? (rng.next_int(2) ? 1.0f : -1.0f) : 0.0f;
                break;
            case 2:
                x[i] = 0.0f;
                break;
            default:
                // The sign changes every 37 frames, a period of 74, which is about 649 Hz at 48
                // kHz. It starts over at -1 with each block.
                x[i] = (i / 37) % 2 ? 1.0f : -1.0f;
                break;
            }
        }
    }
}

// maxFrames is both what prepare is told and the largest block the soak then sends.
struct SoakSetting {
    double rate;
    int maxFrames;
};

TEST_P(EffectContract, SoakWithRandomKnobsStaysFiniteAndAllocatesNothing) {
    const SoakSetting settings[] = {{44100.0, 4096}, {48000.0, 64}, {96000.0, 512}};
    // A seed fixed by the length of the type id makes a failing run repeat exactly.
    Noise rng(0xC0FFEEu + static_cast<uint32_t>(std::strlen(GetParam().typeId)));
    // One effect goes through all the settings, so prepare has to take over cleanly from another
    // rate, block size and set of knob values.
    const auto effect = make();
    const auto specs = effect->knobs.specs();
    std::vector<Event> events;
    events.reserve(8);
    for (const SoakSetting& setting : settings) {
        SCOPED_TRACE(setting.rate);
        effect->prepare(setting.rate, setting.maxFrames);
        // Read straight after prepare and compared again after the random knob moves, which must
        // not shift it.
        const int latency = effect->latency();
        EXPECT_GE(latency, 0);
        AudioBuffer stereoIn(2, setting.maxFrames), monoIn(1, setting.maxFrames);
        AudioBuffer out(2, setting.maxFrames);
        // A quarter of a second: 11025, 12000 and 24000 frames. The last block is not trimmed, so
        // a run can go past this by up to maxFrames - 1.
        const int total = static_cast<int>(setting.rate / 4);
        for (int done = 0; done < total;) {
            // Block sizes from single frames to the largest the node was prepared for.
            int frames;
            switch (rng.next_int(4)) {
            case 0:
                frames = 1;
                break;
            case 1:
                frames = setting.maxFrames;
                break;
            default:
                frames =
                    1 + static_cast<int>(rng.next_int(static_cast<uint32_t>(setting.maxFrames)));
            }
            const bool mono = rng.next_int(8) == 0;
            AudioBuffer& in = mono ? monoIn : stereoIn;
            fill_soak_input(in, frames, rng);

            // Random knob moves, some outside the range, some ramped.
            events.clear();
            const uint32_t moves = specs.empty() ? 0 : rng.next_int(3);
            for (uint32_t m = 0; m < moves; ++m) {
                const KnobSpec& s = specs[rng.next_int(static_cast<uint32_t>(specs.size()))];
                const float span = s.max - s.min;
                // The sum in brackets runs from 0 to 1, so values reach a tenth of the span past
                // either end: a knob from 0 to 1 gets -0.1 to 1.1.
                const float value = s.min - 0.1f * span + (rng.next(0.5f) + 0.5f) * 1.2f * span;
                // Offsets stay inside the block, from 0 to frames - 1; a block of one frame has
                // only offset 0.
                const auto offset =
                    static_cast<int32_t>(rng.next_int(static_cast<uint32_t>(frames)));
                // Half of the moves are immediate. A ramp can last up to 2999 frames, longer than
                // many blocks, so it has to carry on across later calls.
                const int32_t ramp = rng.next_int(2) ? 0 : static_cast<int32_t>(rng.next_int(3000));
                events.push_back(knob_event(s.index, value, offset, ramp));
            }
            // Offsets were drawn at random, while the effect is handed its events in time order.
            // This must precede building the context, which only views the vector.
            std::sort(events.begin(), events.end(),
                      [](const Event& a, const Event& b) { return a.offset < b.offset; });

            AudioBuffer* inputs[] = {&in};
            ProcessContext ctx = context(frames, setting.rate, events);
            ctx.position = done;
            // Only process is counted: the event list and the input are finished before this, and
            // the checks come after.
            begin_counting_allocations();
            effect->process(ctx, inputs, out);
            const long allocations = end_counting_allocations();
            ASSERT_EQ(allocations, 0) << "process allocated, block of " << frames;
            // Only this block's frames are checked, as the rest of the buffer may hold output from
            // a longer block.
            ASSERT_TRUE(finite_and_bounded(out, 2, frames))
                << "block of " << frames << " at " << done;
            done += frames;
        }
        EXPECT_EQ(effect->latency(), latency) << "latency follows the rate only";
    }
}

TEST_P(EffectContract, ResetMakesOutputReproducible) {
    const auto effect = make();
    const auto specs = effect->knobs.specs();
    effect->prepare(48000.0, 256);
    Noise rng(99);
    // Fixed, immediate knob values (an immediate event also ends any ramp).
    std::vector<Event> settle;
    for (const KnobSpec& s : specs)
        settle.push_back(knob_event(s.index, s.min + (rng.next(0.5f) + 0.5f) * (s.max - s.min)));

    AudioBuffer in(2, 256), out(2, 256);
    AudioBuffer* inputs[] = {&in};
    // The same seed gives the same noise, impulse and positions, counted from 0 each time, so two
    // runs can differ only through the effect's state. The output is collected outside the counted
    // stretch, since growing the vector allocates.
    auto run = [&](uint32_t seed, int blocks) {
        std::vector<float> result;
        for (int b = 0; b < blocks; ++b) {
            fill_noise(in, seed + b);
            in.channel(0)[5] = 1.0f;
            ProcessContext ctx = context(256);
            ctx.position = b * 256;
            begin_counting_allocations();
            effect->process(ctx, inputs, out);
            // EXPECT rather than ASSERT, because a fatal check cannot return from a lambda that
            // yields a value.
            EXPECT_EQ(end_counting_allocations(), 0) << "process allocated after reset";
            result.insert(result.end(), out.samples.begin(), out.samples.end());
        }
        return result;
    };
    // Knob events are sent only here; the runs below carry none.
    effect->process(context(256, 48000.0, settle), inputs, out);
    run(1, 5); // leave state behind
    // Five blocks of one noise come before this reset and three of another before the second, so
    // anything that reset leaves behind would make the two outputs differ.
    effect->reset();
    const auto first = run(1000, 6);
    run(7, 3); // different state
    effect->reset();
    const auto second = run(1000, 6);
    EXPECT_EQ(first, second);
}

// Guards the checks for zero above: if the counter never counted, they would pass whatever an
// effect did.
TEST(AllocationCounter, SeesAllocations) {
    begin_counting_allocations();
    // Volatile, so that the compiler keeps the allocation and its release.
    std::vector<float>* volatile p = new std::vector<float>(100);
    const long allocations = end_counting_allocations();
    delete p;
    // At least two: the vector object itself and its array of 100 floats. The delete comes after
    // counting has stopped.
    EXPECT_GE(allocations, 2);
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so "vireon.delay"
// becomes "vireon_delay".
std::string effect_name(const ::testing::TestParamInfo<EffectFactory>& info) {
    std::string name = info.param.typeId;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// An effect added to the registry gets the whole suite with no change here.
INSTANTIATE_TEST_SUITE_P(AllEffects, EffectContract, ::testing::ValuesIn(effect_registry()),
                         effect_name);

} // namespace
} // namespace vireon::engine::testing
