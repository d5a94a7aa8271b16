// links: vireon_instruments
// The 8-voice playable one-oscillator voice (saw, low-pass swept by its own
// envelope, amp envelope, velocity; "Level" at 0.7, no effects), 48 kHz,
// 512-frame blocks, eight held notes. "Graph" runs the built patch graph with
// its keyboards, mixers and buffers ("GraphPlainLayout" with a full stereo
// buffer per module, none held or shared); "HandVoice" computes the same eight voices
// with the same oscillator, filter, envelope and amplifier arithmetic (engine/dsp)
// straight into one buffer, no graph, and sums them with the same gains. Its
// pitch conversion (octaves to phase step) runs only when the pitch changes,
// as a hand-written voice would; "HandVoicePitchPerSample" is the older peer
// that converts the pitch on every sample, kept to compare with earlier
// figures. All start their eight notes before timing, write one block per
// iteration into a preallocated buffer and allocate nothing while timed.
// Items are samples, so items/s divided by 48000 is the real-time factor on
// one core.
// "Rebuild" times build_patch_graph of the playable patch with a node cache
// that already holds every node.

#include "bench/peer_ratio.h"
#include "engine/dsp/dsp_math.h"
#include "engine/dsp/poly_blep.h"
#include "engine/dsp/state_variable_filter.h"
#include "engine/instruments/oscillator_pitch.h"
#include "engine/instruments/patch_builders.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kVoices = 8;
constexpr std::array<int, kVoices> kKeys = {48, 52, 55, 59, 60, 64, 67, 71};
constexpr int kVelocity = 100;

constexpr double kCutoff = 800.0, kResonance = 0.3, kCvAmount = 2.0;
constexpr float kFilterAttackMs = 5.0f, kFilterDecayMs = 400.0f, kFilterSustain = 0.2f;
constexpr float kAmpAttackMs = 5.0f, kAmpDecayMs = 200.0f, kAmpSustain = 0.8f;
constexpr float kLevel = 0.7f;

Patch voice_patch() {
    return build_synth_patch("Bench Lead", {{"waveform", 2.0}, {"level", 0.5}},
                             {{"mode", 0.0}, {"cutoff_hz", kCutoff}, {"resonance", kResonance}},
                             {{"attack_ms", kAmpAttackMs},
                              {"decay_ms", kAmpDecayMs},
                              {"sustain", kAmpSustain},
                              {"release_ms", 300.0}},
                             {{"attack_ms", kFilterAttackMs},
                              {"decay_ms", kFilterDecayMs},
                              {"sustain", kFilterSustain},
                              {"release_ms", 300.0}},
                             kCvAmount);
}

std::vector<Event> note_ons() {
    std::vector<Event> events;
    for (int v = 0; v < kVoices; ++v) {
        Event e;
        e.type = EventType::NoteOn;
        e.key = static_cast<uint8_t>(kKeys[v]);
        e.velocity = kVelocity;
        e.channel = static_cast<uint8_t>(v);
        events.push_back(e);
    }
    return events;
}

// `lean` off: every module writes a full stereo buffer of its own (the plain
// layout), to compare with the lean buffers in one run.
void run_graph(benchmark::State& state, bool lean) {
    const Patch playable = make_playable_patch(voice_patch(), kLevel, false, kVoices, nullptr);
    std::string error;
    PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, &error, nullptr, {}, lean);
    if (!g.graph) {
        state.SkipWithError(error.c_str());
        return;
    }
    AudioBuffer out(2, kBlock);
    const std::vector<Event> starts = note_ons();
    ProcessContext ctx;
    ctx.frames = kBlock;
    ctx.sampleRate = kRate;
    ctx.events = starts;
    g.graph->process(ctx, out);
    ctx.events = {};
    for (auto _ : state) {
        g.graph->process(ctx, out);
        ctx.position += kBlock;
        benchmark::DoNotOptimize(out.channel(0)[0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_Graph(benchmark::State& state) {
    run_graph(state, true);
}

void BM_GraphPlainLayout(benchmark::State& state) {
    run_graph(state, false);
}

// The envelope of the adsr module, without the knob block.
struct Envelope {
    enum Stage { Idle, Attack, Decay, Sustain } stage = Idle;
    float level = 0.0f;
    float attackStep = 0.0f, decay = 0.0f, sustain = 0.0f;

    void start(float attackMs, float decayMs, float sustainLevel) {
        const auto rate = static_cast<float>(kRate);
        attackStep = 1.0f / std::max(1.0f, attackMs * 0.001f * rate);
        decay = static_cast<float>(
            dsp::smoothing_coefficient_samples(std::max(1.0f, decayMs * 0.001f * rate) / 4.6));
        sustain = sustainLevel;
        stage = Attack;
    }
    float next() {
        switch (stage) {
        case Idle:
            level = 0.0f;
            break;
        case Attack:
            level += attackStep;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = Decay;
            }
            break;
        case Decay:
            level += (sustain - level) * decay;
            if (std::fabs(level - sustain) < 0.0001f) {
                level = sustain;
                stage = Sustain;
            }
            break;
        case Sustain:
            level = sustain;
            break;
        }
        return level;
    }
};

// `PitchPerSample` converts the pitch on every sample (the older peer);
// otherwise the conversion runs when the pitch changes, at a note's start.
template <bool PitchPerSample>
struct HandVoice {
    double pitch = 0.0, phase = 0.0, step = 0.0;
    float velocity = 0.0f;
    dsp::StateVariableFilter filter;
    Envelope filterEnv, ampEnv;

    void start(int key, int vel) {
        pitch = (key - 60) / 12.0;
        step = oscillator_frequency(pitch, kRate) / kRate;
        velocity = static_cast<float>(vel) / 127.0f;
        filter.prepare(kRate);
        filterEnv.start(kFilterAttackMs, kFilterDecayMs, kFilterSustain);
        ampEnv.start(kAmpAttackMs, kAmpDecayMs, kAmpSustain);
    }
    void add_to(float* out, int n, float gain) {
        const double damping = 2.0 - 2.0 * std::min(0.98, kResonance);
        const auto highest = static_cast<float>(0.45 * kRate);
        float lastFc = -1.0f;
        for (int i = 0; i < n; ++i) {
            const double dt = PitchPerSample ? oscillator_frequency(pitch, kRate) / kRate : step;
            const double wave = 2.0 * phase - 1.0 - dsp::poly_blep(phase, dt);
            advance_phase(phase, dt);
            const float osc = static_cast<float>(wave) * 0.5f;
            float fc = static_cast<float>(kCutoff) *
                       std::exp2(static_cast<float>(kCvAmount) * filterEnv.next());
            fc = std::clamp(fc, 10.0f, highest);
            if (fc != lastFc) {
                filter.set(fc, damping);
                lastFc = fc;
            }
            const auto y = static_cast<float>(filter.process(osc).low);
            out[i] += gain * y * ampEnv.next() * velocity;
        }
    }
};

template <bool PitchPerSample>
void run_hand_voices(benchmark::State& state) {
    std::array<HandVoice<PitchPerSample>, kVoices> voices;
    for (int v = 0; v < kVoices; ++v) voices[v].start(kKeys[v], kVelocity);
    // Group mixers at 0.5, the final mixer at 0.7, "Level" at 0.7 times sqrt(8).
    const float gain = 0.5f * 0.7f * kLevel * std::sqrt(static_cast<float>(kVoices));
    AudioBuffer out(2, kBlock);
    for (auto _ : state) {
        float* left = out.channel(0);
        std::fill(left, left + kBlock, 0.0f);
        for (auto& v : voices) v.add_to(left, kBlock, gain);
        std::copy(left, left + kBlock, out.channel(1));
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_HandVoice(benchmark::State& state) {
    run_hand_voices<false>(state);
}

void BM_HandVoicePitchPerSample(benchmark::State& state) {
    run_hand_voices<true>(state);
}

void BM_Rebuild(benchmark::State& state) {
    const Patch playable = make_playable_patch(voice_patch(), kLevel, false, kVoices, nullptr);
    NodeCache cache;
    PatchGraph kept = build_patch_graph(playable, kRate, kBlock, 2, nullptr, &cache, "1");
    for (auto _ : state) {
        cache.begin_build();
        PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, nullptr, &cache, "1");
        cache.end_build();
        benchmark::DoNotOptimize(g.graph.get());
    }
}

BENCHMARK(BM_Graph)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GraphPlainLayout)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandVoice)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandVoicePitchPerSample)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return vireon::bench::run_with_ratios(
        argc, argv,
        {{"BM_Graph/repeats:5", "BM_HandVoice/repeats:5", 1.3},
         {"BM_Graph/repeats:5", "BM_HandVoicePitchPerSample/repeats:5", 1.5}});
}
