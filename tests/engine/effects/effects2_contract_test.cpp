#include "effects2_soak.h"
#include "effects2_test_util.h"

#include <set>
#include <string>

// What the delays, modulation, amplitude, distortion, time and pitch effects do
// beyond the contract every effect keeps (contract_test.cpp): which of them idle
// before prepare or clear without an input, and a soak with a tighter bound.
namespace vireon::engine {
namespace {

using namespace test2;

// Effects that need their lines before they can run, and those that clear
// their output when nothing is connected.
const std::set<std::string> kIdleBeforePrepare = {
    "vireon.delay", "vireon.pingpong", "vireon.chorus",   "vireon.flanger",     "vireon.vibrato",
    "vireon.haas",  "vireon.stutter",  "vireon.granular", "vireon.pitchshifter"};
const std::set<std::string> kClearWithoutInput = {
    "vireon.utility",    "vireon.tremolo",   "vireon.autopan",    "vireon.ringmod",
    "vireon.distortion", "vireon.saturator", "vireon.bitcrusher", "vireon.octave"};

constexpr float kSentinel = 7.0f;

AudioBuffer sentinel_buffer(int channels, int frames) {
    AudioBuffer b(channels, frames);
    std::fill(b.samples.begin(), b.samples.end(), kSentinel);
    return b;
}

void run(DeviceNode& fx, AudioBuffer* in, AudioBuffer& out, int frames, bool connected = true) {
    ProcessContext ctx;
    ctx.frames = frames;
    AudioBuffer* inputs[1] = {in};
    fx.process(
        ctx, connected ? std::span<AudioBuffer* const>(inputs, 1) : std::span<AudioBuffer* const>(),
        out);
}

TEST(Effects2Contract, TwentyDistinctDevices) {
    std::set<std::string> ids;
    for (EffectMaker make : effects2_makers()) ids.insert(make()->typeId());
    EXPECT_EQ(ids.size(), 20u);
}

TEST(Effects2Contract, BeforePrepare) {
    for (EffectMaker make : effects2_makers()) {
        auto fx = make();
        AudioBuffer in = noise(256);
        AudioBuffer out = sentinel_buffer(2, 256);
        run(*fx, &in, out, 256);
        const std::string id = fx->typeId();
        if (kIdleBeforePrepare.count(id)) {
            EXPECT_EQ(peak(out.channel(0), 0, 256), kSentinel) << id;
            EXPECT_EQ(out.samples, sentinel_buffer(2, 256).samples) << id;
        } else {
            EXPECT_TRUE(all_finite(out)) << id;
            EXPECT_LT(peak(out.channel(0), 0, 256), kSentinel) << id << " wrote nothing";
        }
    }
}

TEST(Effects2Contract, NoInputAndInputWithoutChannels) {
    for (EffectMaker make : effects2_makers()) {
        auto fx = make();
        const std::string id = fx->typeId();
        fx->prepare(48000.0, 256);
        for (int variant = 0; variant < 3; ++variant) {
            AudioBuffer out = sentinel_buffer(2, 256);
            AudioBuffer empty;
            if (variant == 0) run(*fx, nullptr, out, 256, false); // empty span
            if (variant == 1) run(*fx, nullptr, out, 256);        // null entry
            if (variant == 2) run(*fx, &empty, out, 256);         // no channels
            ASSERT_TRUE(all_finite(out)) << id;
            const bool untouched = out.samples == sentinel_buffer(2, 256).samples;
            if (kClearWithoutInput.count(id)) {
                if (variant < 2) {
                    EXPECT_EQ(peak(out.channel(1), 0, 256), 0.0f) << id;
                } else {
                    EXPECT_TRUE(untouched) << id;
                }
            } else {
                // Runs on silence: a freshly prepared effect makes silence.
                EXPECT_EQ(peak(out.channel(0), 0, 256), 0.0f) << id << " variant " << variant;
            }
        }
    }
}

TEST(Effects2Contract, RandomKnobSoakStaysFiniteAndBounded) {
    uint32_t seed = 11;
    for (EffectMaker make : effects2_makers()) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            auto fx = make();
            const SoakResult r = soak(*fx, rate, seed++, 24, [](auto&& process) { process(); });
            EXPECT_TRUE(r.finite) << fx->typeId() << " at " << rate;
            EXPECT_LT(r.peak, 1000.0f) << fx->typeId() << " at " << rate;
        }
    }
}

} // namespace
} // namespace vireon::engine
