// links: vireon_effects zita-convolver
// A 2 s stereo impulse at 48 kHz on 512-frame stereo blocks: the engine's
// partitioned convolution, the convolution reverb effect around it, and
// zita-convolver configured for two independent channels (input n to output
// n only), in vector mode (its SIMD multiply-add) with FFTW_MEASURE plans: its
// own partitions of 512 to 8192 frames, its larger ones on threads of its
// own, run in sync mode so every block's whole result is there. Planning and
// the impulse's transforms happen before the timed loop on every side.
// Every side copies each block in from the same noise and its result out; the
// time is the process's CPU time over all its threads, zita's included (both
// the Time and the CPU column, so the ratio and the CPU ratio printed at the
// end are both the one the target means), in the per_block:0 runs. The
// per_block:1 runs report the average, worst and 99.9th-percentile block (CPU
// time of the calling thread, which for zita leaves out its threads). The
// whole process is pinned to one core in the figures reported, zita's
// threads included; on two cores zita measured more CPU time, not less.
#include "bench/peer_ratio.h"
#include "engine/dsp/partitioned_convolution.h"
#include "engine/effects/reverb/convolution_reverb_effect.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>
#include <sched.h>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kImpulseFrames = 2 * kRate;
constexpr int kSignalFrames = 10 * kRate;

// Interleaved stereo impulse: decaying noise, as a recorded room gives.
const std::vector<float>& impulse() {
    static const std::vector<float> ir = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        std::vector<float> v(2 * kImpulseFrames);
        for (int f = 0; f < kImpulseFrames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                v[size_t(2 * f + ch)] =
                    0.05f * d(rng) * std::exp(-6.9f * float(f) / kImpulseFrames);
        return v;
    }();
    return ir;
}

// Planar stereo noise, channel ch at ch · kSignalFrames.
const std::vector<float>& signal() {
    static const std::vector<float> s = [] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> v(2 * kSignalFrames);
        for (float& x : v) x = d(rng);
        return v;
    }();
    return s;
}

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs `block(in, out)` over the whole signal once per iteration and reports
// the process's CPU time. With `perBlock` it also reads the calling thread's
// CPU time around every block (so another program's preemption on a busy
// machine does not count; for zita that leaves out its own threads' share)
// for the average, worst and 99.9th percentile block; those two clock reads
// cost about as much as a tenth of a block, so the timed runs leave them out.
template <class Block>
void run_blocks(benchmark::State& state, bool perBlock, Block&& block) {
    const std::vector<float>& s = signal();
    std::vector<float> in[2], out[2];
    for (int ch = 0; ch < 2; ++ch) {
        in[ch].assign(kBlock, 0.0f);
        out[ch].assign(kBlock, 0.0f);
    }
    double worst = 0.0, total = 0.0;
    int64_t blocks = 0;
    std::vector<double> times;
    times.reserve(size_t(kSignalFrames / kBlock) * 1000);
    for (auto _ : state) {
        const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int at = 0; at + kBlock <= kSignalFrames; at += kBlock) {
            const double start = perBlock ? cpu_seconds(CLOCK_THREAD_CPUTIME_ID) : 0.0;
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(s.data() + ch * kSignalFrames + at, kBlock, in[ch].data());
            block(in, out);
            benchmark::DoNotOptimize(out[0].data());
            benchmark::DoNotOptimize(out[1].data());
            if (!perBlock) continue;
            const double seconds = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
            worst = std::max(worst, seconds);
            if (times.size() < times.capacity()) times.push_back(seconds);
            total += seconds;
            ++blocks;
        }
        state.SetIterationTime(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    }
    if (!perBlock) return;
    state.counters["block_avg_us"] = 1e6 * total / double(blocks);
    state.counters["block_worst_us"] = 1e6 * worst;
    if (!times.empty()) {
        const auto at = times.begin() + std::ptrdiff_t(double(times.size() - 1) * 0.999);
        std::nth_element(times.begin(), at, times.end());
        state.counters["block_p999_us"] = 1e6 * *at;
    }
}

void BM_PartitionedConvolution(benchmark::State& state) {
    dsp::PartitionedConvolution conv;
    conv.prepare(kBlock, impulse().data(), kImpulseFrames, 2, kImpulseFrames);
    run_blocks(state, state.range(0) != 0, [&](std::vector<float>* in, std::vector<float>* out) {
        conv.process(in[0].data(), in[1].data(), out[0].data(), out[1].data());
    });
    state.counters["segments"] = double(conv.segments().size());
}
BENCHMARK(BM_PartitionedConvolution)
    ->ArgName("per_block")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ConvolutionReverbEffect(benchmark::State& state) {
    ConvolutionReverbEffect reverb;
    auto ir = std::make_shared<AudioData>();
    ir->channels = 2;
    ir->frames = kImpulseFrames;
    ir->sampleRate = kRate;
    ir->samples = impulse();
    reverb.set_impulse(ir);
    reverb.prepare(kRate, kBlock);
    AudioBuffer inBuffer(2, kBlock), outBuffer(2, kBlock);
    AudioBuffer* inputs[] = {&inBuffer};
    ProcessContext ctx;
    ctx.frames = kBlock;
    ctx.sampleRate = kRate;
    run_blocks(state, state.range(0) != 0, [&](std::vector<float>* in, std::vector<float>* out) {
        for (int ch = 0; ch < 2; ++ch) std::copy_n(in[ch].data(), kBlock, inBuffer.channel(ch));
        reverb.process(ctx, inputs, outBuffer);
        for (int ch = 0; ch < 2; ++ch) std::copy_n(outBuffer.channel(ch), kBlock, out[ch].data());
    });
}
BENCHMARK(BM_ConvolutionReverbEffect)
    ->ArgName("per_block")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ZitaConvolver(benchmark::State& state) {
    Convproc conv;
    conv.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    if (conv.configure(2, 2, kImpulseFrames, kBlock, kBlock, Convproc::MAXPART, 0.0f) != 0) {
        state.SkipWithError("zita configure failed");
        return;
    }
    std::vector<float> planar[2];
    for (int ch = 0; ch < 2; ++ch) {
        planar[ch].resize(kImpulseFrames);
        for (int f = 0; f < kImpulseFrames; ++f)
            planar[ch][size_t(f)] = impulse()[size_t(2 * f + ch)];
        conv.impdata_create(ch, ch, 1, planar[ch].data(), 0, kImpulseFrames);
    }
    if (conv.start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("zita start failed");
        return;
    }
    run_blocks(state, state.range(0) != 0, [&](std::vector<float>* in, std::vector<float>* out) {
        for (int ch = 0; ch < 2; ++ch) std::copy_n(in[ch].data(), kBlock, conv.inpdata(ch));
        conv.process(true);
        for (int ch = 0; ch < 2; ++ch) std::copy_n(conv.outdata(ch), kBlock, out[ch].data());
    });
    conv.stop_process();
    while (!conv.check_stop()) {
        timespec t{0, 1000000};
        nanosleep(&t, nullptr);
    }
    conv.cleanup();
}
BENCHMARK(BM_ZitaConvolver)
    ->ArgName("per_block")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vireon::bench::run_with_ratios(
        argc, argv,
        {{"BM_PartitionedConvolution/per_block:0/process_time/manual_time",
          "BM_ZitaConvolver/per_block:0/process_time/manual_time", 1.0, true},
         {"BM_ConvolutionReverbEffect/per_block:0/process_time/manual_time",
          "BM_ZitaConvolver/per_block:0/process_time/manual_time", 1.0, true}});
}
