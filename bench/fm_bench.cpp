// links: vireon_instruments
// The FM module with all four operators sounding (algorithm 0, a chain with
// feedback), eight voices held at different keys, 48 kHz, 512-frame blocks:
// nanoseconds per sample per voice, next to a plain C loop of the same
// phase-modulation design in the same run. Both sides step four envelopes,
// compute four sines per sample (dsp::sin_turns), and write the same stereo
// block per voice (the loop's output is checked equal to the module's before
// timing). Passes alternate between the two sides; medians are reported.
// The module also applies its block's knob events, reads its knobs,
// scans the (empty) event list and clears its output block.

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/fast_math.h"
#include "engine/instruments/fm_node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kVoices = 8;
constexpr int kBlocksPerPass = 94; // about one second

struct Setting {
    const char* id;
    float value;
};
// Every operator heard or heard through its target.
constexpr Setting kPatch[] = {
    {"algorithm", 0.0f},   {"feedback", 0.4f},       {"op2_level", 0.8f},   {"op3_level", 0.6f},
    {"op4_level", 0.5f},   {"op2_ratio", 2.0f},      {"op3_ratio", 3.01f},  {"op4_ratio", 0.5f},
    {"op1_decay_ms", 800}, {"op2_decay_ms", 600.0f}, {"op1_sustain", 1.0f}, {"op2_sustain", 1.0f},
};

float knob(const FmNode& node, const char* id) {
    uint32_t index = 0;
    if (!node.find_knob(id, &index)) std::abort();
    return node.knobs.value(index);
}

// ---- The plain loop: algorithm 0 written out, C style. ----

struct PlainOperator {
    double phase;
    float envelope;
    int stage; // 0 idle, 1 attack, 2 decay, 3 release
    float output;
};

struct PlainVoice {
    PlainOperator op[4];
    float feedbackSample;
    // Per block.
    double increment[4];
    float scale[4], attackStep[4], decay[4], sustain[4];
    float release, feedbackScale, level;
};

void plain_voice_start(PlainVoice* v, const FmNode& node, int key, float velocity) {
    const auto rate = static_cast<float>(kRate);
    const double f = 440.0 * std::exp2((key - 69) / 12.0);
    const char* ratio[4] = {"op1_ratio", "op2_ratio", "op3_ratio", "op4_ratio"};
    const char* level[4] = {"op1_level", "op2_level", "op3_level", "op4_level"};
    const char* attack[4] = {"op1_attack_ms", "op2_attack_ms", "op3_attack_ms", "op4_attack_ms"};
    const char* decay[4] = {"op1_decay_ms", "op2_decay_ms", "op3_decay_ms", "op4_decay_ms"};
    const char* sustain[4] = {"op1_sustain", "op2_sustain", "op3_sustain", "op4_sustain"};
    for (int k = 0; k < 4; ++k) {
        v->op[k] = {0.0, 0.0f, 1, 0.0f};
        v->increment[k] = static_cast<double>(knob(node, ratio[k])) * f / kRate;
        v->scale[k] = knob(node, level[k]) * (k == 0 ? velocity : 0.5f + 0.5f * velocity);
        v->attackStep[k] = 1.0f / (rate * std::max(0.5f, knob(node, attack[k])) * 0.001f);
        v->decay[k] = static_cast<float>(vireon::engine::dsp::smoothing_coefficient_samples(
            rate * std::max(1.0f, knob(node, decay[k])) * 0.001f / 3.0f));
        v->sustain[k] = knob(node, sustain[k]);
    }
    v->feedbackSample = 0.0f;
    v->release = static_cast<float>(vireon::engine::dsp::smoothing_coefficient_samples(
        rate * std::max(1.0f, knob(node, "release_ms")) * 0.001f / 3.0f));
    v->feedbackScale = knob(node, "feedback") * 3.0f;
    v->level = 0.18f * knob(node, "gain");
}

void plain_voice_render(PlainVoice* v, float* left, float* right, int n) {
    for (int i = 0; i < n; ++i) {
        float modulation = 0.0f, mix = 0.0f;
        for (int k = 3; k >= 0; --k) {
            PlainOperator* op = &v->op[k];
            switch (op->stage) {
            case 1:
                op->envelope += v->attackStep[k];
                if (op->envelope >= 1.0f) {
                    op->envelope = 1.0f;
                    op->stage = 2;
                }
                break;
            case 2:
                op->envelope += (v->sustain[k] - op->envelope) * v->decay[k];
                break;
            case 3:
                op->envelope -= op->envelope * v->release;
                if (op->envelope < 0.00001f) {
                    op->envelope = 0.0f;
                    op->stage = 0;
                }
                break;
            }
            double offset = 6.0 * modulation;
            if (k == 3) offset += v->feedbackScale * v->feedbackSample;
            const float raw =
                static_cast<float>(dsp::sin_turns(op->phase + offset * (1.0 / dsp::kTwoPi))) *
                op->envelope;
            op->output = raw * v->scale[k];
            if (k == 3) v->feedbackSample = raw;
            modulation = op->output; // the chain: each operator modulates the next lower
            if (k == 0) mix = op->output;
            op->phase += v->increment[k];
            if (op->phase >= 1.0) op->phase -= std::floor(op->phase);
        }
        left[i] = mix * v->level;
    }
    std::copy_n(left, n, right);
}

// ---- Shared set-up. ----

struct Voices {
    std::vector<std::unique_ptr<FmNode>> nodes;
    std::vector<AudioBuffer> outs;
    std::vector<PlainVoice> plain;

    Voices() : outs(kVoices, AudioBuffer(2, kBlock)), plain(kVoices) {
        for (int v = 0; v < kVoices; ++v) {
            auto node = std::make_unique<FmNode>();
            for (const Setting& s : kPatch) {
                uint32_t index = 0;
                if (!node->find_knob(s.id, &index)) std::abort();
                node->set_knob(index, s.value);
            }
            node->prepare(kRate, kBlock);
            Event on;
            on.type = EventType::NoteOn;
            on.key = static_cast<uint8_t>(48 + 3 * v);
            on.velocity = 110;
            ProcessContext ctx;
            ctx.frames = kBlock;
            ctx.events = std::span<const Event>(&on, 1);
            node->process(ctx, {}, outs[v]);
            plain_voice_start(&plain[v], *node, on.key, 110.0f / 127.0f);
            AudioBuffer check(2, kBlock);
            plain_voice_render(&plain[v], check.channel(0), check.channel(1), kBlock);
            if (check.samples != outs[v].samples) {
                std::fprintf(stderr, "the plain loop does not match the module (voice %d)\n", v);
                std::abort();
            }
            nodes.push_back(std::move(node));
        }
    }
};

// Seconds of every timed pass, per side.
std::vector<double>& module_passes() {
    static std::vector<double> s;
    return s;
}
std::vector<double>& plain_passes() {
    static std::vector<double> s;
    return s;
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
constexpr double kSampleVoices = double(kBlocksPerPass) * kBlock * kVoices;

// One pass of each side per iteration, the module first, so that both see
// the same load on a busy machine; the iteration time is the module's.
void BM_FmModuleThenPlainLoop(benchmark::State& state) {
    Voices voices;
    ProcessContext ctx;
    ctx.frames = kBlock;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int b = 0; b < kBlocksPerPass; ++b)
            for (int v = 0; v < kVoices; ++v) {
                voices.nodes[v]->process(ctx, {}, voices.outs[v]);
                benchmark::DoNotOptimize(voices.outs[v].samples.data());
            }
        const double module = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (int b = 0; b < kBlocksPerPass; ++b)
            for (int v = 0; v < kVoices; ++v) {
                plain_voice_render(&voices.plain[v], voices.outs[v].channel(0),
                                   voices.outs[v].channel(1), kBlock);
                benchmark::DoNotOptimize(voices.outs[v].samples.data());
            }
        const double plain = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(module);
        module_passes().push_back(module);
        plain_passes().push_back(plain);
    }
    state.counters["module_ns"] = median(module_passes()) * 1e9 / kSampleVoices;
    state.counters["plain_ns"] = median(plain_passes()) * 1e9 / kSampleVoices;
}

BENCHMARK(BM_FmModuleThenPlainLoop)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!module_passes().empty() && !plain_passes().empty()) {
        const double ours = median(module_passes()) * 1e9 / kSampleVoices;
        const double plain = median(plain_passes()) * 1e9 / kSampleVoices;
        std::printf("\nFM, 4 operators, %d voices: module %.2f ns, plain loop %.2f ns per sample "
                    "per voice (median pass); ratio %.2f (target <= 1.3)\n",
                    kVoices, ours, plain, ours / plain);
    }
}
