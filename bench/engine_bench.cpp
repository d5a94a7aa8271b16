// links: vireon_engine
#include "engine/audio_engine.h"
#include "engine/dsp/biquad.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/true_peak.h"
#include "engine/dsp/true_peak_limiter.h"
#include "engine/null_backend.h"
#include "engine/offline_render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

// The replaced allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Switched on just around the timed loop of BM_EngineSteadyState, so setup and reporting stay out
// of g_allocations. While it is on, allocations from every thread of the process count, not only
// the rendering one.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

} // namespace

// Replaces the global allocator for the whole program. The default array and nothrow forms forward
// here, so they are counted too; over-aligned allocations go through other overloads, and direct
// malloc calls bypass the counter.
void* operator new(size_t size) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion and throw, so a zero-size
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form must be replaced along with the plain one, since both receive memory that came
// from malloc. free needs no size.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace vireon::engine {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Signal source for the benchmark graphs: it ignores its inputs and writes the same sample to
// every output channel.
class SawNode : public Node {
public:
    explicit SawNode(double hz) : increment_(hz / kRate) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const>,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        for (int i = 0; i < n; ++i) {
            // Maps a phase in [0, 1) to [-0.2, 0.2): phase 0.75 gives 0.5, scaled to 0.1.
            const float v = static_cast<float>(2.0 * phase_ - 1.0) * 0.2f;
            phase_ += increment_;
            // One subtraction is enough while the increment stays below 1, that is, for
            // frequencies under kRate. The highest used here is 440 Hz.
            if (phase_ >= 1.0) phase_ -= 1.0;
            for (int c = 0; c < out.channels; ++c) out.channel(c)[i] = v;
        }
    }

private:
    double increment_;
    // Kept between calls so the wave runs on across block boundaries without a jump.
    double phase_ = 0.0;
};

// Low shelf, two bells and a high shelf on each of two channels.
class EqNode : public Node {
public:
    // The coefficients depend on the sample rate alone, so they are worked out once here and
    // process only runs the filters.
    void prepare(double rate, int) override {
        bands_[0] = dsp::cookbook::low_shelf(100.0, rate, 3.0, 0.707);
        bands_[1] = dsp::cookbook::peaking(800.0, rate, -2.0, 1.0);
        bands_[2] = dsp::cookbook::peaking(3000.0, rate, 2.0, 1.0);
        bands_[3] = dsp::cookbook::high_shelf(9000.0, rate, -3.0, 0.707);
    }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        // Without an input the output is cleared, since the buffer could otherwise keep earlier
        // samples. The filter states are not advanced.
        if (inputs.empty() || inputs[0] == nullptr) {
            out.clear(n);
            return;
        }
        const AudioBuffer& in = *inputs[0];
        // The 2 is the number of channels state_ has room for; raising one means raising the
        // other.
        for (int c = 0; c < std::min({2, out.channels, in.channels}); ++c) {
            const float* src = in.channel(c);
            float* dst = out.channel(c);
            for (int i = 0; i < n; ++i) {
                double x = src[i];
                // The bands run in series, each fed by the one before. The value stays in double
                // through all four and is narrowed to float once, at the end.
                for (int b = 0; b < 4; ++b) x = state_[c][b].process(bands_[b], x);
                dst[i] = static_cast<float>(x);
            }
        }
    }

private:
    dsp::BiquadCoefficients bands_[4];
    // One state per channel and band, because a filter's memory must not mix two signals. The
    // coefficients hold no signal and are shared by both channels.
    dsp::BiquadState state_[2][4];
};

class GainNode : public Node {
public:
    explicit GainNode(float g) : gain_(g) {}
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        if (inputs.empty() || inputs[0] == nullptr) {
            out.clear(n);
            return;
        }
        for (int c = 0; c < std::min(out.channels, inputs[0]->channels); ++c)
            for (int i = 0; i < n; ++i) out.channel(c)[i] = gain_ * inputs[0]->channel(c)[i];
    }

private:
    float gain_;
};

// Chains the nodes in order, the first one's input optionally fed by a bus.
std::unique_ptr<CompiledGraph> chain(std::vector<std::unique_ptr<Node>> nodes, int frames) {
    NodeGraph g;
    for (size_t i = 0; i < nodes.size(); ++i) {
        g.add_node(std::move(nodes[i]));
        // Each node from the second on is fed by its predecessor, so three nodes give the links 0
        // to 1 and 1 to 2.
        if (i > 0) g.connect(static_cast<uint32_t>(i - 1), static_cast<uint32_t>(i), 0);
    }
    // The last node is what the graph outputs; an empty list would give -1.
    g.output = static_cast<int32_t>(nodes.size()) - 1;
    return g.compile(kRate, frames, 2, nullptr);
}

std::unique_ptr<CompiledGraph> bus_chain(BusInputNode** input, float gain) {
    std::vector<std::unique_ptr<Node>> nodes;
    auto in = std::make_unique<BusInputNode>();
    *input = in.get();
    // The caller's raw pointer is taken before this move, which leaves `in` null. Moving the
    // unique_ptr does not move the node, so the pointer stays good for as long as the node lives.
    nodes.push_back(std::move(in));
    nodes.push_back(std::make_unique<EqNode>());
    nodes.push_back(std::make_unique<GainNode>(gain));
    return chain(std::move(nodes), kBlock);
}

std::shared_ptr<SongPalette> sixteen_track_palette() {
    auto p = std::make_shared<SongPalette>();
    for (int t = 0; t < 16; ++t) {
        SongTrack track;
        std::vector<std::unique_ptr<Node>> nodes;
        // Pitches run from 55 Hz to 440 Hz in steps of 55 and then repeat: track 7 plays 440 Hz,
        // track 8 plays 55 Hz again.
        nodes.push_back(std::make_unique<SawNode>(55.0 * (1 + t % 8)));
        nodes.push_back(std::make_unique<EqNode>());
        nodes.push_back(std::make_unique<GainNode>(0.8f));
        track.graph = chain(std::move(nodes), kBlock);
        track.output.resize(2, kBlock);
        track.volume = 0.3f;
        // Spreads the tracks from -0.8 for the first to 0.7 for the last (-0.8 + 0.1 * 15).
        track.pan = -0.8f + 0.1f * t;
        // Only tracks 0 and 1 get this buffer, matching the two sends pushed below.
        if (t < 2) track.postFader.resize(2, 4096);
        p->tracks.push_back(std::move(track));
    }
    SongBus ret;
    ret.graph = bus_chain(&ret.input, 0.5f);
    ret.mix.resize(2, 4096);
    ret.output.resize(2, 4096);
    p->buses.push_back(std::move(ret));
    p->sends.push_back({0, -1, 0, 0.4f, 0.0f, false});
    p->sends.push_back({1, -1, 0, 0.4f, 0.0f, false});
    p->masterGraph = bus_chain(&p->masterInput, 0.9f);
    return p;
}

// Real-time factor: audio seconds rendered per CPU second, single thread.
void BM_EngineSteadyState(benchmark::State& state) {
    auto backend = std::make_unique<NullAudioBackend>();
    // Taken before the engine receives ownership, as `backend` is null after the move. The device
    // is valid only while the engine keeps it.
    NullAudioBackend* device = backend.get();
    AudioEngine engine(std::move(backend));
    engine.start(StreamSettings{}, nullptr);
    engine.set_song_palette(sixteen_track_palette());
    engine.set_playing(true);
    const RenderCallback render = device->renderCallback();
    void* user = device->renderUser();
    std::vector<float> out(2 * kBlock);
    // Warm-up of 16 * 512 = 8192 frames, about 171 ms of audio, so that one-time work of the first
    // blocks is neither timed nor counted.
    for (int i = 0; i < 16; ++i) render(user, out.data(), kBlock);

    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        render(user, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // Counting stops before the counters are filled in, because inserting into that map allocates.
    g_counting = false;
    // Each iteration renders 512 / 48000 s, about 10.67 ms. kIsRate divides the sum by the
    // measured time: 1000 iterations in 0.1 s would report about 107.
    state.counters["realtime_x"] =
        benchmark::Counter(kBlock / kRate * state.iterations(), benchmark::Counter::kIsRate);
    // A total over all iterations, not a figure per block.
    state.counters["allocations"] = static_cast<double>(g_allocations.load());
}
BENCHMARK(BM_EngineSteadyState);

// One 512-frame block of the sixteen-track mix with (1) and without (0) a
// change of the live mix in it: every track's, the bus's and the master's
// chain fade out of the heard palette and into the next over
// kChangeFadeFrames each, all inside the block. Publishing is GUI work and is
// not timed.
void BM_EngineChangeBlock(benchmark::State& state) {
    const bool change = state.range(0) != 0;
    auto backend = std::make_unique<NullAudioBackend>();
    NullAudioBackend* device = backend.get();
    AudioEngine engine(std::move(backend));
    engine.start(StreamSettings{}, nullptr);
    // Two separately built palettes, so the fade runs between distinct graphs. This array holds a
    // reference to both, so swapping them never drops the last one during the run.
    const std::shared_ptr<SongPalette> palettes[2] = {sixteen_track_palette(),
                                                      sixteen_track_palette()};
    engine.set_song_palette(palettes[0]);
    engine.set_playing(true);
    const RenderCallback render = device->renderCallback();
    void* user = device->renderUser();
    std::vector<float> out(2 * kBlock);
    for (int i = 0; i < 16; ++i) render(user, out.data(), kBlock);

    int heard = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // With argument 1 the index alternates 1, 0, 1, and so on. With 0 the same palette is
        // published again, so both variants make the same calls and differ only in whether the mix
        // changes.
        if (change) heard = 1 - heard;
        engine.set_song_palette(palettes[heard]);
        state.ResumeTiming();
        render(user, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fade_frames"] = kChangeFadeFrames;
}
BENCHMARK(BM_EngineChangeBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OfflineRenderFiveNodeChain(benchmark::State& state) {
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.push_back(std::make_unique<SawNode>(110.0));
    nodes.push_back(std::make_unique<EqNode>());
    nodes.push_back(std::make_unique<EqNode>());
    nodes.push_back(std::make_unique<GainNode>(0.5f));
    nodes.push_back(std::make_unique<GainNode>(0.5f));
    auto graph = chain(std::move(nodes), kBlock);
    OfflineRenderJob job;
    // Ten seconds, 480000 frames. That is 937.5 blocks of 512, so the length is not a whole number
    // of blocks.
    job.frames = static_cast<int64_t>(kRate) * 10;
    job.blockFrames = kBlock;
    for (auto _ : state) {
        auto result = render_graph_offline(*graph, job);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * job.frames);
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(job.frames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRenderFiveNodeChain)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vireon::engine

// The master safety limiter on one 512-frame stereo block of a hot mix at
// 48 kHz, both ways in the same run: range(0) = 0 the former limiter (the
// 12-tap interpolator's peaks six frames late, the gain at once), 1 the
// true-peak limiter with its look-ahead.
void BM_SafetyLimiterBlock(benchmark::State& state) {
    using namespace vireon::engine;
    constexpr int kFrames = 512;
    constexpr int kBlocks = 64;
    // Interleaved stereo, 32768 frames or about 0.68 s, computed ahead so the sines cost nothing
    // in the timed loop.
    std::vector<float> song(2 * kFrames * kBlocks);
    for (std::size_t f = 0; f < song.size() / 2; ++f) {
        const double t = static_cast<double>(f) / 48000.0;
        // The two sines can add up to 2.2, well above full scale, so the limiters have real gain
        // reduction to do.
        const double v =
            1.6 * std::sin(2 * M_PI * 997.0 * t) + 0.6 * std::sin(2 * M_PI * 11025.3 * t);
        song[2 * f] = static_cast<float>(v);
        song[2 * f + 1] = static_cast<float>(0.9 * v);
    }
    AudioBuffer mix(2, kFrames);
    dsp::MasterLimiter former;
    // The latest kTruePeakTaps samples of each channel, oldest first. It outlives the loop so the
    // interpolator sees across block boundaries.
    float history[2][dsp::kTruePeakTaps] = {};
    dsp::TruePeakLimiter limiter;
    limiter.prepare(2, 48000.0);
    std::size_t block = 0;
    for (auto _ : state) {
        // Both ways copy the block in first.
        const float* from = song.data() + 2 * kFrames * (block++ % kBlocks);
        for (int i = 0; i < kFrames; ++i) {
            mix.channel(0)[i] = from[2 * i];
            mix.channel(1)[i] = from[2 * i + 1];
        }
        if (state.range(0) == 0) {
            // Set up again in every block, as the other branch also does, so both timings include
            // that cost.
            former.setup(0.0f, -1.0f, 100.0f, 48000.0);
            constexpr auto kTaps = static_cast<std::ptrdiff_t>(dsp::kTruePeakTaps);
            for (int i = 0; i < kFrames; ++i) {
                float peak = 0.0f;
                for (int c = 0; c < 2; ++c) {
                    const float s = mix.channel(c)[i];
                    peak = std::max(peak, std::abs(s));
                    float* h = history[c];
                    // Shifts the window one sample towards the front; std::copy allows this
                    // overlap because the destination starts before the source.
                    std::copy(h + 1, h + kTaps, h);
                    // A NaN or infinity is stored as zero, or it would spoil the interpolated
                    // peaks until it had moved out of the window.
                    h[kTaps - 1] = std::isfinite(s) ? s : 0.0f;
                    peak = std::max(peak, dsp::interpolated_peak(h + kTaps - 1));
                }
                const float g = former.next_gain(peak);
                // One gain, from the louder channel's peak, is applied to both, which keeps the
                // stereo balance.
                for (int c = 0; c < 2; ++c) mix.channel(c)[i] *= g;
            }
        } else {
            limiter.setup(0.0f, -1.0f, 100.0f);
            float* at[2] = {mix.channel(0), mix.channel(1)};
            limiter.process(at, 2, 1, kFrames);
        }
        benchmark::DoNotOptimize(mix.samples.data());
    }
}
BENCHMARK(BM_SafetyLimiterBlock)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
