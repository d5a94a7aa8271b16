// The contract every modular module keeps, run over every module of the
// device registry: nothing plugged in, before prepare, mono and stereo
// outputs, short blocks, the same sound whatever the block size, only the
// block's frames written, reset reproducibility, and a soak with random knob
// automation, notes and inputs (finite, bounded, no allocation in process).

#include "engine/instruments/device_registry.h"
#include "engine/instruments/sampler_node.h"
#include "note_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

// Written into output buffers before a process call; a sample that still holds it counts as not
// written. 0.375 is exact in a float, so it can be compared with !=.
constexpr float kSentinel = 0.375f;
// Far above full scale, so finite() rejects a runaway output but not a merely loud one.
constexpr float kBound = 1e4f;
constexpr int kSlots = 4; // modules read inputs 0..3 at most

// The category is compared exactly, so a row registered under another spelling drops out of the
// whole suite.
std::vector<DeviceRegistryEntry> modules() {
    std::vector<DeviceRegistryEntry> rows;
    for (const DeviceRegistryEntry& row : device_registry())
        if (std::strcmp(row.category, "Modular") == 0) rows.push_back(row);
    return rows;
}

// Deterministic test randomness (a linear congruential generator).
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat with short periods in a generator that wraps at 32
        // bits, and leaves a value below 2^24.
        return state >> 8;
    }
    // Gives 0 to n - 1; for n == 0 it returns 0 without dividing or advancing the state.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
    // The divisor is 2^24 and next() stays below it, so the conversion to float is exact and the
    // result is in [0, 1).
    float unit() { return static_cast<float>(next()) / 16777216.0f; }
};

// Inputs for every slot: a gate pattern in slot 0 (notes, triggers and gates
// read it), noise in the others.
struct Inputs {
    std::vector<AudioBuffer> buffers;
    std::vector<AudioBuffer*> pointers;

    // The gate starts low and flips every 97 frames: 0 to 96 are low, 97 to 193 high. A buffer of
    // 97 frames or fewer therefore holds no gate at all. `pointers` refers to this object's own
    // buffers, so a copy would still point at the original's.
    Inputs(int frames, uint32_t seed) : buffers(kSlots), pointers(kSlots) {
        Random rng{seed};
        for (int k = 0; k < kSlots; ++k) {
            buffers[k].resize(1, frames);
            float* x = buffers[k].channel(0);
            for (int i = 0; i < frames; ++i)
                x[i] = k == 0 ? ((i / 97) % 2 ? 1.0f : 0.0f) : 2.0f * rng.unit() - 1.0f;
            pointers[k] = &buffers[k];
        }
    }
};

// Each block starts one key and releases the one started by the block before, so a note is held
// across the boundary: block 1 starts 49 and releases 48. Block 0 releases 71, which was never
// started. The events are in offset order; for a block of one frame both offsets are 0.
std::vector<Event> notes_for_block(int frames, int block) {
    Event on;
    on.type = EventType::NoteOn;
    on.key = static_cast<uint8_t>(48 + block % 24);
    on.velocity = 100;
    on.offset = frames / 4;
    Event off = on;
    off.type = EventType::NoteOff;
    off.key = static_cast<uint8_t>(48 + (block + 23) % 24);
    off.offset = frames / 2;
    return {on, off};
}

// `events` is only a view, so the caller must keep the vector alive until process returns.
ProcessContext context(int frames, std::span<const Event> events = {}, double rate = 48000.0) {
    ProcessContext ctx;
    ctx.frames = frames;
    ctx.sampleRate = rate;
    ctx.events = events;
    return ctx;
}

// Looks at the first `frames` frames of each channel, so stale samples behind a short block don't
// matter.
bool finite(const AudioBuffer& b, int frames) {
    for (int c = 0; c < b.channels; ++c)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(b.channel(c)[i]) || std::fabs(b.channel(c)[i]) > kBound)
                return false;
    return true;
}

bool untouched_from(const AudioBuffer& b, int frame) {
    for (int c = 0; c < b.channels; ++c)
        for (int i = frame; i < b.frames; ++i)
            if (b.channel(c)[i] != kSentinel) return false;
    return true;
}

// A stereo sound at another rate, so that a sampler reads fractional steps.
std::shared_ptr<const AudioData> test_sound() {
    // Built once and shared by all samplers, which is fine because the data is const. Samples are
    // interleaved, frame i at 2i and 2i + 1, and last half a second. Read at original pitch in a
    // 48000 Hz render, the step is 44100 / 48000 = 0.91875 frames.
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

// Every TEST_P below runs once per registry row that modules() returns, and each call of make()
// builds a fresh module with no state from another test.
class ModuleContract : public ::testing::TestWithParam<DeviceRegistryEntry> {
protected:
    // The module as a graph build hands it over: a sampler gets its sound.
    std::unique_ptr<DeviceNode> make() const {
        auto module = GetParam().factory();
        if (auto* sampler = dynamic_cast<SamplerNode*>(module.get()))
            sampler->set_sample(test_sound());
        return module;
    }
};

// A short phrase: overlapping notes, a repeated key, a velocity-0 release.
std::vector<TimedNote> phrase() {
    return {{5, note_on(60, 100)},   {300, note_on(67, 80)},  {301, note_off(60)},
            {700, note_off(67)},     {900, note_on(72, 127)}, {1400, note_on(72, 0)},
            {1401, note_on(48, 30)}, {2600, note_off(48)}};
}

TEST_P(ModuleContract, DescribesItselfAndItsKnobs) {
    const auto module = make();
    EXPECT_STREQ(module->typeId(), GetParam().id);
    // 11 is the length of "vireon.mod.", so only the prefix is compared.
    EXPECT_EQ(std::strncmp(module->typeId(), "vireon.mod.", 11), 0);
    EXPECT_GT(std::strlen(module->displayName()), 0u);
    EXPECT_EQ(module->latency(), 0);
    EXPECT_FALSE(module->supportsSidechain());
    const auto specs = module->knobs.specs();
    for (size_t i = 0; i < specs.size(); ++i) {
        const KnobSpec& s = specs[i];
        SCOPED_TRACE(s.id);
        EXPECT_EQ(s.index, i);
        ASSERT_TRUE(s.id && s.label && s.unit && s.description);
        EXPECT_LE(s.min, s.defaultValue);
        EXPECT_LE(s.defaultValue, s.max);
        EXPECT_EQ(module->knobs.value(static_cast<uint32_t>(i)), s.defaultValue);
        // Starts at 99 so that a lookup that reports success without writing the index is caught.
        // When two knobs share an id, the lookup can match only one of their indices, and the
        // other fails below.
        uint32_t found = 99;
        EXPECT_TRUE(module->find_knob(s.id, &found));
        EXPECT_EQ(found, i) << "ids must be unique";
    }
}

TEST_P(ModuleContract, WritesOnlyTheBlocksFramesWithOrWithoutInputs) {
    const auto module = make();
    module->prepare(48000.0, 512);
    AudioBuffer out(2, 512);
    std::fill(out.samples.begin(), out.samples.end(), kSentinel);
    module->process(context(100), {}, out); // nothing plugged in
    EXPECT_TRUE(finite(out, 100));
    EXPECT_TRUE(untouched_from(out, 100));

    AudioBuffer* none[] = {nullptr, nullptr, nullptr, nullptr};
    module->process(context(100), none, out);
    EXPECT_TRUE(finite(out, 100));

    Inputs inputs(512, 1);
    const auto notes = notes_for_block(60, 0);
    module->process(context(60, notes), inputs.pointers, out);
    EXPECT_TRUE(finite(out, 60));
    // Checked from 100, not 60: the earlier calls already wrote frames 0 to 99, and the buffer
    // isn't refilled in between.
    EXPECT_TRUE(untouched_from(out, 100));

    // A block longer than the output writes the output's frames only.
    AudioBuffer shortOut(3, 40);
    // The notes were made for 60 frames, so their offsets, 15 and 30, still fall inside the 40
    // frames of this output.
    module->process(context(512, notes), inputs.pointers, shortOut);
    EXPECT_TRUE(finite(shortOut, 40));
}

TEST_P(ModuleContract, NothingToWriteIsHarmless) {
    const auto module = make();
    module->prepare(48000.0, 256);
    Inputs inputs(256, 2);
    AudioBuffer out(2, 256);
    std::fill(out.samples.begin(), out.samples.end(), kSentinel);
    module->process(context(0), inputs.pointers, out);
    module->process(context(-3), inputs.pointers, out);
    // One check covers both calls: a single sample written for a frame count of 0 or -3 breaks the
    // sentinel.
    EXPECT_TRUE(untouched_from(out, 0));
    AudioBuffer noChannels(0, 256);
    module->process(context(256), inputs.pointers, noChannels);
    EXPECT_TRUE(noChannels.samples.empty());

    // Inputs without channels or shorter than the block read as unplugged.
    AudioBuffer empty(0, 256), shortIn(1, 16);
    AudioBuffer* odd[] = {&empty, &shortIn, &empty, &shortIn};
    module->process(context(256), odd, out);
    EXPECT_TRUE(finite(out, 256));
}

TEST_P(ModuleContract, BeforePrepareIsHarmless) {
    const auto module = make();
    Inputs inputs(256, 3);
    AudioBuffer out(2, 256);
    const auto notes = notes_for_block(256, 1);
    module->process(context(256, notes), inputs.pointers, out);
    // reset must also work on a module that was never prepared, and leave it able to process
    // again.
    module->reset();
    module->process(context(256, notes), inputs.pointers, out);
    EXPECT_TRUE(finite(out, 256));
}

TEST_P(ModuleContract, MonoAndStereoOutputsAgreeOnChannelZero) {
    // Two instances, because process advances a module's state; one module run twice per block
    // would hear its second pass as later sound.
    const auto mono = make(), stereo = make();
    mono->prepare(48000.0, 128);
    stereo->prepare(48000.0, 128);
    AudioBuffer outMono(1, 128), outStereo(2, 128);
    for (int block = 0; block < 8; ++block) {
        Inputs inputs(128, 10 + block);
        const auto notes = notes_for_block(128, block);
        mono->process(context(128, notes), inputs.pointers, outMono);
        stereo->process(context(128, notes), inputs.pointers, outStereo);
        ASSERT_TRUE(std::equal(outMono.channel(0), outMono.channel(0) + 128, outStereo.channel(0)))
            << "block " << block;
    }
}

TEST_P(ModuleContract, BlockSizeDoesNotChangeTheSound) {
    std::vector<Rendered> results;
    // The first size, 512, is the reference for the others. 7, 64 and 333 don't divide 3000, so
    // their last block is cut short, and 1 puts each frame in its own call. Each size gets a new
    // module, and the results must match exactly, without a tolerance.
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

TEST_P(ModuleContract, ShortBlocksAreFinite) {
    const auto module = make();
    module->prepare(44100.0, 64);
    AudioBuffer out(2, 64);
    // The module isn't reset between sizes, so its state has to carry over from blocks of one
    // length to another.
    for (int frames : {1, 2, 7, 33, 64, 1, 5}) {
        Inputs inputs(frames, static_cast<uint32_t>(frames));
        const auto notes = notes_for_block(frames, frames);
        module->process(context(frames, notes, 44100.0), inputs.pointers, out);
        ASSERT_TRUE(finite(out, frames)) << frames;
    }
}

TEST_P(ModuleContract, ResetMakesOutputReproducible) {
    const auto module = make();
    module->prepare(48000.0, 256);
    AudioBuffer out(2, 256);
    // Inputs depend on the seed and the block number, notes on the block number alone, so equal
    // arguments replay the same material. The vectors are built before counting starts and the
    // result grows after it stops, since both may allocate.
    const auto run = [&](uint32_t seed, int blocks) {
        std::vector<float> result;
        for (int b = 0; b < blocks; ++b) {
            Inputs inputs(256, seed + b);
            const auto notes = notes_for_block(256, b);
            begin_counting_allocations();
            module->process(context(256, notes), inputs.pointers, out);
            EXPECT_EQ(end_counting_allocations(), 0) << "process allocated";
            result.insert(result.end(), out.samples.begin(), out.samples.end());
        }
        return result;
    };
    // Leaves state behind, so the first reset has something to clear. The run with seed 7 does the
    // same with other noise, so the two compared runs follow different histories.
    run(1, 5);
    module->reset();
    const auto first = run(1000, 6);
    run(7, 3);
    module->reset();
    EXPECT_EQ(run(1000, 6), first);
}

TEST_P(ModuleContract, SoakWithRandomKnobAutomationStaysFiniteAndAllocatesNothing) {
    const auto module = make();
    const auto specs = module->knobs.specs();
    // A fixed seed makes a failure repeatable; ids of different lengths get different sequences,
    // ids of equal length the same starting state.
    Random rng{0xC0FFEEu + static_cast<uint32_t>(std::strlen(GetParam().id))};
    std::vector<Event> events;
    events.reserve(16);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const int maxFrames = rate == 48000.0 ? 64 : 1024;
        // The same module is prepared again for each rate without a reset, so it also has to cope
        // with what the previous rate left behind.
        module->prepare(rate, maxFrames);
        AudioBuffer out(2, maxFrames);
        Inputs inputs(maxFrames, 5);
        for (int done = 0, block = 0; done < static_cast<int>(rate / 4); ++block) {
            // About a quarter of the blocks are forced to one frame; the rest run from 1 to
            // maxFrames, never beyond what prepare was told.
            const int frames = rng.below(4) == 0 ? 1 : 1 + static_cast<int>(rng.below(maxFrames));
            // Inputs: full scale, silence, or plugged only in some slots.
            for (int k = 1; k < kSlots; ++k)
                for (int i = 0; i < frames; ++i)
                    inputs.buffers[k].channel(0)[i] = 2.0f * rng.unit() - 1.0f;
            // A copy, so that a slot unplugged for this block can be back in the next.
            std::vector<AudioBuffer*> plugged = inputs.pointers;
            for (auto& p : plugged)
                if (rng.below(3) == 0) p = nullptr;

            events.clear();
            // Up to three knob events per block; the check for empty specs keeps a module without
            // knobs from indexing an empty list.
            for (uint32_t m = rng.below(4); m > 0 && !specs.empty(); --m) {
                const KnobSpec& s = specs[rng.below(static_cast<uint32_t>(specs.size()))];
                const float span = s.max - s.min;
                Event e;
                e.type = EventType::Knob;
                e.knobIndex = s.index;
                // Reaches a tenth of the span past either end: a knob from 0 to 1 gets values from
                // -0.1 up to about 1.1.
                e.value = s.min - 0.1f * span + rng.unit() * 1.2f * span; // some out of range
                e.offset = static_cast<int32_t>(rng.below(static_cast<uint32_t>(frames)));
                // Half the turns have no ramp; the others may last up to 2999 frames, longer than
                // any block here, so a ramp has to continue over later calls.
                e.rampFrames = rng.below(2) ? 0 : static_cast<int32_t>(rng.below(3000));
                events.push_back(e);
            }
            // Each note event is kept one time in three, on its own, so keys may stay held or be
            // released without having started.
            for (const Event& note : notes_for_block(frames, block))
                if (rng.below(3) == 0) events.push_back(note);
            if (rng.below(8) == 0) {
                Event bend;
                bend.type = EventType::PitchBend;
                bend.value = 2.0f * rng.unit() - 1.0f;
                events.push_back(bend);
            }
            // Events were added by type, not by time, so they are put in offset order here. The
            // stable sort keeps ties in the order added: knobs, then notes, then the bend.
            std::stable_sort(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.offset < b.offset; });

            begin_counting_allocations();
            module->process(context(frames, events, rate), plugged, out);
            ASSERT_EQ(end_counting_allocations(), 0) << "block of " << frames;
            ASSERT_TRUE(finite(out, frames)) << "block of " << frames << " at " << done;
            done += frames;
        }
    }
}

// GoogleTest allows only letters, digits and underscores here, so "vireon.mod.vca" becomes
// "vireon_mod_vca". Names must also be unique, so two ids may not differ in punctuation alone.
std::string module_name(const ::testing::TestParamInfo<DeviceRegistryEntry>& info) {
    std::string name = info.param.id;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllModules, ModuleContract, ::testing::ValuesIn(modules()), module_name);

} // namespace
} // namespace vireon::engine::testing
