/*
 * Builds the effects under test and drives one of them with reproducible random input. A test
 * takes a maker from the list, creates an effect and passes it to soak, which prepares it once and
 * then, block by block, sets knobs, fills the input, queues events, processes and scans the
 * output. All randomness comes from the seed, so a failing run can be repeated with the same
 * arguments. soak asserts nothing itself; the caller judges the SoakResult.
 */
#pragma once

#include "engine/audio_buffer.h"
#include "engine/effects/amplitude/auto_pan_effect.h"
#include "engine/effects/amplitude/haas_effect.h"
#include "engine/effects/amplitude/ring_mod_effect.h"
#include "engine/effects/amplitude/tremolo_effect.h"
#include "engine/effects/amplitude/utility_effect.h"
#include "engine/effects/delay/delay_effect.h"
#include "engine/effects/delay/ping_pong_delay_effect.h"
#include "engine/effects/distortion/bit_crusher_effect.h"
#include "engine/effects/distortion/distortion_effect.h"
#include "engine/effects/distortion/saturator_effect.h"
#include "engine/effects/distortion/wavefolder_effect.h"
#include "engine/effects/modulation/chorus_effect.h"
#include "engine/effects/modulation/flanger_effect.h"
#include "engine/effects/modulation/phaser_effect.h"
#include "engine/effects/modulation/vibrato_effect.h"
#include "engine/effects/pitch/octaver_effect.h"
#include "engine/effects/pitch/pitch_shifter_effect.h"
#include "engine/effects/pitch/vocoder_effect.h"
#include "engine/effects/time/granular_delay_effect.h"
#include "engine/effects/time/stutter_effect.h"
#include "engine/node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The delays, modulation, amplitude, distortion, time and pitch effects, and
// a random-knob soak that every one of them must survive.
namespace vireon::engine::test2 {

using EffectMaker = std::unique_ptr<DeviceNode> (*)();

template <class T>
std::unique_ptr<DeviceNode> make_effect() {
    return std::make_unique<T>();
}

// Tests raise their seed by one per run in this order, so an entry inserted in the middle gives
// every later effect different random input. Append new ones at the end to keep earlier runs the
// same.
inline const std::vector<EffectMaker>& effects2_makers() {
    static const std::vector<EffectMaker> makers = {
        make_effect<DelayEffect>,         make_effect<PingPongDelayEffect>,
        make_effect<ChorusEffect>,        make_effect<FlangerEffect>,
        make_effect<PhaserEffect>,        make_effect<VibratoEffect>,
        make_effect<UtilityEffect>,       make_effect<TremoloEffect>,
        make_effect<AutoPanEffect>,       make_effect<RingModEffect>,
        make_effect<HaasEffect>,          make_effect<DistortionEffect>,
        make_effect<SaturatorEffect>,     make_effect<WavefolderEffect>,
        make_effect<BitCrusherEffect>,    make_effect<StutterEffect>,
        make_effect<GranularDelayEffect>, make_effect<OctaverEffect>,
        make_effect<PitchShifterEffect>,  make_effect<VocoderEffect>,
    };
    return makers;
}

struct SoakResult {
    bool finite = true;
    float peak = 0.0f;
    int blocks = 0;
};

// Random knobs (set directly and through ramped knob events), random block
// sizes from 1 to 4096, loud noise input. `around_process` wraps every process
// call, so a caller can watch it (for allocations, say).
template <class Around>
SoakResult soak(DeviceNode& fx, double rate, uint32_t seed, int blocks, Around&& around_process) {
    uint32_t s = seed;
    const auto next = [&s] {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly,
        // the lowest just alternating, so the shift drops eight of them.
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    // next() has 24 bits and the divisor is 2^24, so the result is exact in a float and stays
    // below 1.
    const auto unit = [&] { return static_cast<float>(next()) / 16777216.0f; };

    constexpr int kMaxFrames = 4096;
    fx.prepare(rate, kMaxFrames);
    AudioBuffer in(2, kMaxFrames), out(2, kMaxFrames);
    const auto specs = fx.knobs.specs();
    std::vector<Event> events(4);
    SoakResult result;
    for (int b = 0; b < blocks; ++b) {
        const int choice = static_cast<int>(next() % 4);
        // One block in four has 1 to 8 frames and one in four the full 4096 on average; the rest
        // lie anywhere between 1 and 4096.
        const int frames = choice == 0   ? 1 + static_cast<int>(next() % 8)
                           : choice == 1 ? kMaxFrames
                                         : 1 + static_cast<int>(next() % kMaxFrames);
        for (size_t k = 0; k < specs.size(); ++k) {
            // For a range of 0 to 0.95, r = 0.1 gives 0, r = 0.3 gives 0.95, and r = 0.7 with a
            // second draw of 0.5 gives 0.475.
            const float r = unit();
            // Extremes often, anything in range otherwise.
            const float v = r < 0.2f   ? specs[k].min
                            : r < 0.4f ? specs[k].max
                                       : specs[k].min + unit() * (specs[k].max - specs[k].min);
            if (next() % 3 == 0) fx.set_knob(static_cast<uint32_t>(k), v);
        }
        const float amp = next() % 2 ? 1.0f : 0.3f;
        for (float& x : in.samples) x = amp * (2.0f * unit() - 1.0f);
        for (Event& e : events) {
            e = Event{};
            e.type = EventType::Knob;
            // Stays within 0 to frames - 1, so each event falls inside its block.
            e.offset = static_cast<int32_t>(next() % static_cast<uint32_t>(frames));
            e.knobIndex = static_cast<uint32_t>(next() % std::max<size_t>(specs.size(), 1));
            const KnobSpec& row = specs[e.knobIndex];
            e.value = row.min + unit() * (row.max - row.min);
            // Up to 1999 frames, so a ramp can be longer than the block it starts in.
            e.rampFrames = static_cast<int32_t>(next() % 2000);
        }
        // The offsets were drawn independently, so this puts the events in time order for process.
        std::sort(events.begin(), events.end(),
                  [](const Event& a, const Event& b) { return a.offset < b.offset; });
        ProcessContext ctx;
        ctx.frames = frames;
        ctx.sampleRate = rate;
        ctx.position = b * 4096;
        ctx.events = std::span<const Event>(events.data(), next() % 3 == 0 ? events.size() : 0);
        AudioBuffer* ptr = &in;
        around_process([&] { fx.process(ctx, std::span<AudioBuffer* const>(&ptr, 1), out); });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                const float y = out.channel(c)[i];
                // Kept out of the peak, since std::max with a NaN as its second argument returns
                // the old peak and would hide it.
                if (!std::isfinite(y))
                    result.finite = false;
                else
                    result.peak = std::max(result.peak, std::fabs(y));
            }
        ++result.blocks;
        // Resets now and then without a new prepare, so the effect must go on from a reset with
        // its current knobs.
        if (next() % 16 == 0) fx.reset();
    }
    return result;
}

} // namespace vireon::engine::test2
