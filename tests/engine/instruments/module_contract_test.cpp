// The contract every instrument module keeps: it describes itself and its
// knobs, needs no input, writes only the block's frames of its output, plays
// the same whatever the block size, works before prepare, renders the same
// after reset, allocates nothing while processing and stays finite under
// random notes and random knob automation.

#include "engine/instruments/fm_node.h"
#include "engine/instruments/sampler_node.h"
#include "note_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

constexpr float kSentinel = 0.375f;

// A stereo sound at another rate, so that the sampler reads fractional steps.
std::shared_ptr<const AudioData> test_sound() {
    static const std::shared_ptr<const AudioData> sound = [] {
        auto s = std::make_shared<AudioData>();
        s->channels = 2;
        s->sampleRate = 44100.0;
        s->frames = 22050;
        s->samples.resize(static_cast<size_t>(s->frames) * 2);
        for (int64_t i = 0; i < s->frames; ++i) {
            const double t = static_cast<double>(i) / s->sampleRate;
            s->samples[static_cast<size_t>(2 * i)] =
                static_cast<float>(0.8 * std::sin(6.283 * 220 * t));
            s->samples[static_cast<size_t>(2 * i + 1)] =
                static_cast<float>(0.6 * std::sin(6.283 * 331 * t) * std::exp(-3.0 * t));
        }
        return s;
    }();
    return sound;
}

struct ModuleCase {
    const char* typeId;
    std::unique_ptr<DeviceNode> (*make)();
};

// Modules ready to play: a sampler gets its sound as the graph builder gives it.
const ModuleCase kModules[] = {
    {"vireon.mod.fm", []() -> std::unique_ptr<DeviceNode> { return std::make_unique<FmNode>(); }},
    {"vireon.mod.sampler",
     []() -> std::unique_ptr<DeviceNode> {
         auto sampler = std::make_unique<SamplerNode>();
         sampler->set_sample(test_sound());
         return sampler;
     }},
};

class ModuleContract : public ::testing::TestWithParam<ModuleCase> {
protected:
    std::unique_ptr<DeviceNode> make() const { return GetParam().make(); }
};

// A short phrase: overlapping notes, a repeated key, a velocity-0 release.
std::vector<TimedNote> phrase() {
    return {{5, note_on(60, 100)},   {300, note_on(67, 80)},  {301, note_off(60)},
            {700, note_off(67)},     {900, note_on(72, 127)}, {1400, note_on(72, 0)},
            {1401, note_on(48, 30)}, {2600, note_off(48)}};
}

bool finite(const Rendered& r, float bound = 16.0f) {
    for (const auto& channel : r.channels)
        for (float v : channel)
            if (!std::isfinite(v) || std::fabs(v) > bound) return false;
    return true;
}

TEST_P(ModuleContract, DescribesItselfAndItsKnobs) {
    const auto module = make();
    EXPECT_STREQ(module->typeId(), GetParam().typeId);
    ASSERT_NE(module->displayName(), nullptr);
    EXPECT_GT(std::strlen(module->displayName()), 0u);
    EXPECT_FALSE(module->supportsSidechain());
    EXPECT_EQ(module->latency(), 0);
    const auto specs = module->knobs.specs();
    ASSERT_LE(specs.size(), Knobs::kCapacity);
    for (size_t i = 0; i < specs.size(); ++i) {
        const KnobSpec& s = specs[i];
        SCOPED_TRACE(s.id ? s.id : "(null id)");
        EXPECT_EQ(s.index, i);
        ASSERT_TRUE(s.id && s.label && s.unit && s.description);
        EXPECT_LE(s.min, s.defaultValue);
        EXPECT_LE(s.defaultValue, s.max);
        uint32_t found = 99;
        EXPECT_TRUE(module->find_knob(s.id, &found));
        EXPECT_EQ(found, i) << "ids must be unique";
    }
}

TEST_P(ModuleContract, PlaysWithoutInputsAndWritesOnlyTheBlocksFrames) {
    const auto module = make();
    module->prepare(48000.0, 512);
    AudioBuffer out(3, 512);
    std::fill(out.samples.begin(), out.samples.end(), kSentinel);
    const Event on = note_on(64);
    ProcessContext ctx;
    ctx.frames = 100;
    ctx.events = std::span<const Event>(&on, 1);
    AudioBuffer* none[] = {nullptr};
    module->process(ctx, none, out);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(peak_of(std::vector<float>(out.channel(c), out.channel(c) + 100)), 0.0f);
        for (int i = 100; i < 512; ++i) ASSERT_EQ(out.channel(c)[i], kSentinel) << c << " " << i;
    }

    // No frames or no channels: nothing written, nothing broken.
    std::fill(out.samples.begin(), out.samples.end(), kSentinel);
    ctx.events = {};
    for (int frames : {0, -3}) {
        ctx.frames = frames;
        module->process(ctx, {}, out);
    }
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(),
                            [](float v) { return v == kSentinel; }));
    AudioBuffer noChannels(0, 512);
    ctx.frames = 512;
    module->process(ctx, {}, noChannels);
}

TEST_P(ModuleContract, MonoOutputCarriesTheLeftSide) {
    const auto mono = make(), stereo = make();
    mono->prepare(48000.0, 128);
    stereo->prepare(48000.0, 128);
    const Rendered one = play(*mono, 3000, phrase(), 128, 1);
    const Rendered two = play(*stereo, 3000, phrase(), 128, 2);
    EXPECT_EQ(one[0], two[0]);
    EXPECT_GT(peak_of(two[0]), 0.0f);
}

TEST_P(ModuleContract, BlockSizeDoesNotChangeTheSound) {
    std::vector<Rendered> results;
    for (int block : {512, 1, 7, 64, 333}) {
        const auto module = make();
        module->prepare(48000.0, 512);
        results.push_back(play(*module, 3000, phrase(), block));
    }
    for (size_t k = 1; k < results.size(); ++k) {
        EXPECT_EQ(results[k][0], results[0][0]) << "block size case " << k;
        EXPECT_EQ(results[k][1], results[0][1]) << "block size case " << k;
    }
}

TEST_P(ModuleContract, BeforePrepareIsHarmless) {
    const auto module = make();
    const Rendered out = play(*module, 1024, phrase(), 256);
    EXPECT_TRUE(finite(out));
    module->reset();
    EXPECT_TRUE(finite(play(*module, 1024, phrase(), 256)));
}

TEST_P(ModuleContract, ResetMakesOutputReproducible) {
    const auto module = make();
    module->prepare(48000.0, 256);
    const Rendered first = play(*module, 3000, phrase());
    play(*module, 700, {{0, note_on(50)}, {10, note_on(90)}}); // leave a note sounding
    module->reset();
    const Rendered second = play(*module, 3000, phrase());
    EXPECT_EQ(first.channels, second.channels);
}

TEST_P(ModuleContract, RandomNotesAndKnobsStayFiniteWithoutAllocating) {
    const auto module = make();
    const auto specs = module->knobs.specs();
    uint32_t seed = 0x5EEDu + static_cast<uint32_t>(std::strlen(GetParam().typeId));
    auto next = [&seed](uint32_t bound) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % bound;
    };
    std::vector<Event> events;
    events.reserve(16);
    for (const double rate : {44100.0, 96000.0}) {
        module->prepare(rate, 512);
        AudioBuffer out(2, 512);
        for (int done = 0; done < static_cast<int>(rate / 2);) {
            const int frames = next(4) == 0 ? 1 : 1 + static_cast<int>(next(512));
            events.clear();
            for (uint32_t m = next(4); m > 0; --m) {
                Event e;
                const uint32_t kind = next(3);
                if (kind == 0 && !specs.empty()) {
                    const KnobSpec& s = specs[next(static_cast<uint32_t>(specs.size()))];
                    const float span = s.max - s.min;
                    e = knob_change(s.index, s.min - 0.1f * span +
                                                 static_cast<float>(next(1000)) * 1.2e-3f * span);
                    e.rampFrames = next(2) ? 0 : static_cast<int32_t>(next(3000));
                } else {
                    e = kind == 1 ? note_on(static_cast<int>(next(128)),
                                            static_cast<int>(next(128)), static_cast<int>(next(3)))
                                  : note_off(static_cast<int>(next(128)));
                }
                e.offset = static_cast<int32_t>(next(static_cast<uint32_t>(frames)));
                events.push_back(e);
            }
            std::stable_sort(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.offset < b.offset; });
            ProcessContext ctx;
            ctx.frames = frames;
            ctx.sampleRate = rate;
            ctx.events = events;
            begin_counting_allocations();
            module->process(ctx, {}, out);
            ASSERT_EQ(end_counting_allocations(), 0) << "process allocated";
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(out.channel(c)[i]) &&
                                std::fabs(out.channel(c)[i]) <= 16.0f)
                        << "at " << done + i;
            done += frames;
        }
    }
}

std::string module_name(const ::testing::TestParamInfo<ModuleCase>& info) {
    std::string name = info.param.typeId;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleContract, ::testing::ValuesIn(kModules), module_name);

} // namespace
} // namespace vireon::engine::testing
