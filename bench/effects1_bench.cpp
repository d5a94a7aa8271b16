// links: vireon_effects
// Cost per stereo frame of the filter, reverb and dynamics effects at their
// default knobs (and the EQ with bands turned) on pink noise (48 kHz, 512-frame blocks), next to the nearest
// sox effects run on the same signal in the same run (each sox figure minus a
// bare sox pass-through), and the real-time factor of the convolution reverb
// with its two-second impulse.

#include "engine/effects/dynamics/compressor_effect.h"
#include "engine/effects/dynamics/de_esser_effect.h"
#include "engine/effects/dynamics/expander_effect.h"
#include "engine/effects/dynamics/gate_effect.h"
#include "engine/effects/dynamics/limiter_effect.h"
#include "engine/effects/dynamics/lookahead_limiter_effect.h"
#include "engine/effects/dynamics/multiband_compressor_effect.h"
#include "engine/effects/dynamics/transient_shaper_effect.h"
#include "engine/effects/filter/auto_filter_effect.h"
#include "engine/effects/filter/comb_effect.h"
#include "engine/effects/filter/eq_effect.h"
#include "engine/effects/reverb/convolution_reverb_effect.h"
#include "engine/effects/reverb/reverb_effect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr double kRate = 48000.0;
// The signal is not a whole number of blocks: 480000 / 512 is 937.5, so a pass runs 937 blocks and
// leaves the last 256 frames unread.
constexpr int kBlock = 512;
constexpr int kSignalFrames = 10 * 48000;
// Starting the sox process costs about the same for any length, so a longer signal spreads that
// cost over more frames.
constexpr int kSoxFrames = 120 * 48000;

// Pink noise (Paul Kellet's refined filter over white noise), stereo, planar.
std::vector<float> pink_noise(int frames, uint32_t seed) {
    std::vector<float> out(static_cast<size_t>(2 * frames));
    for (int ch = 0; ch < 2; ++ch) {
        // Each channel restarts the generator and the filter from its own seed (12345 and 12362
        // for the seed used here), so left and right differ. The xorshift steps below turn a state
        // of zero into zero again, so neither seed may be 0.
        uint32_t s = seed + 17u * static_cast<uint32_t>(ch);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (int i = 0; i < frames; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The state runs from 1 to 2^32 - 1, so dividing by 2^31 and subtracting 1 gives white
            // noise just inside -1 to 1.
            const double white = static_cast<double>(s) / 2147483648.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            // This stores a share of the current white sample for the next frame's sum, so it has
            // to stay after the line that computes pink.
            b6 = white * 0.115926;
            out[static_cast<size_t>(ch * frames + i)] = static_cast<float>(pink * 0.11);
        }
    }
    return out;
}

// Built on the first call and shared from then on. BM_EffectSummary asks for it before its timed
// loop, so making the noise is not part of a measurement.
const std::vector<float>& signal() {
    static const std::vector<float> s = pink_noise(kSignalFrames, 12345u);
    return s;
}

// Nanoseconds per stereo frame, by name, for the summary.
std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

// One iteration runs the whole 10 s signal through the effect in 512-frame
// blocks (the block copy is included; it is a few percent of the cheapest
// effect); the best iteration gives ns per frame.
template <class Effect>
void BM_EffectSummary(benchmark::State& state, const char* name,
                      std::vector<std::pair<const char*, float>> knobs) {
    // The knobs are set before prepare and ahead of the timed loop. An unknown knob id ends the
    // benchmark with an error and stores no result.
    Effect effect;
    for (const auto& [id, value] : knobs) {
        uint32_t index = 0;
        if (!effect.find_knob(id, &index)) {
            state.SkipWithError("no such knob");
            return;
        }
        effect.set_knob(index, value);
    }
    effect.prepare(kRate, kBlock);
    AudioBuffer in(2, kBlock), out(2, kBlock);
    AudioBuffer* inputs[] = {&in};
    ProcessContext ctx;
    ctx.frames = kBlock;
    ctx.sampleRate = kRate;
    const std::vector<float>& pink = signal();
    double best = 1e300;
    for (auto _ : state) {
        // One pass over the whole 10 s signal per iteration.
        const auto start = std::chrono::steady_clock::now();
        // The condition asks for a full block, so the copies below cannot read past the end of a
        // channel.
        for (int at = 0; at + kBlock <= kSignalFrames; at += kBlock) {
            std::copy_n(pink.data() + at, kBlock, in.channel(0));
            std::copy_n(pink.data() + kSignalFrames + at, kBlock, in.channel(1));
            // The position starts again at 0 in each iteration, while the effect is the same
            // object, prepared once before the loop.
            ctx.position = at;
            effect.process(ctx, inputs, out);
            benchmark::DoNotOptimize(out.samples.data());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The benchmarks are registered with UseManualTime, so the library reports the time handed
        // over here and not its own clock.
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    // Counts the frames really processed, 937 * 512 = 479744, and not the 480000 in the signal.
    const int frames = kSignalFrames / kBlock * kBlock;
    results()[name] = best * 1e9 / frames;
    state.counters["ns_per_frame"] = best * 1e9 / frames;
    // Seconds of audio per second of work: 479744 frames last about 9.99 s, so a best pass of 0.01
    // s gives about 999.
    state.counters["realtime_x"] = (frames / kRate) / best;
}

// sox on a 120 s stereo float WAV of the same pink noise, whole process timed.
std::string sox_input() {
    // The path is kept once the folder exists, so later calls return the same file without writing
    // it again. After a failed mkdtemp it stays empty, and the next call tries again.
    static std::string path;
    if (!path.empty()) return path;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vireon_effects1_benchXXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    path = std::string(folder) + "/pink.wav";
    // With the same seed and a fresh start per channel, the first ten seconds of each channel
    // equal those of signal().
    const std::vector<float> pink = pink_noise(kSoxFrames, 12345u);
    std::ofstream f(path, std::ios::binary);
    // Both helpers write the bytes in the machine's own order, which is the order WAV needs on a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // 5760000 frames * 2 channels * 4 bytes = 46080000, well within the 32-bit size field.
    const uint32_t dataBytes = static_cast<uint32_t>(kSoxFrames) * 2u * 4u;
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36.
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    f.write("data", 4);
    u32(dataBytes);
    // pink_noise returns one channel after the other, but WAV wants them alternating, so sample i
    // of each half is written in turn.
    for (int i = 0; i < kSoxFrames; ++i) {
        f.write(reinterpret_cast<const char*>(&pink[static_cast<size_t>(i)]), 4);
        f.write(reinterpret_cast<const char*>(&pink[static_cast<size_t>(kSoxFrames + i)]), 4);
    }
    return path;
}

// Deletes the folder along with the file. The error_code overload reports a failed removal through
// ec instead of throwing, so clean-up does not end the program.
void remove_sox_input() {
    const std::string path = sox_input();
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
}

void BM_Sox(benchmark::State& state, const char* name, const char* effect) {
    const std::string input = sox_input();
    if (input.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The -n output discards the audio, so no file writing is timed, and -D turns dithering off.
    // The quotes keep the path one argument in the shell that std::system starts.
    const std::string command = "sox -D -q \"" + input + "\" -n " + effect + " 2>/dev/null";
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A missing sox also ends up here, as the shell then returns a non-zero status. The
        // benchmark stops without storing a result.
        const int rc = std::system(command.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    // Still the whole process, start and decoding included; print_summary takes off the
    // pass-through. A best run of 0.576 s gives 0.576e9 / 5760000 = 100 ns.
    results()[name] = best * 1e9 / kSoxFrames;
    state.counters["ns_per_frame_whole_process"] = best * 1e9 / kSoxFrames;
}

// The name serves as both the benchmark's suffix and, through #name, its key in results(), so
// renaming an entry means changing the summary's table too.
#define VIREON_SOX_BENCH(name, effect)                                                             \
    BENCHMARK_CAPTURE(BM_Sox, name, #name, effect)                                                 \
        ->UseManualTime()                                                                          \
        ->Iterations(5)                                                                            \
        ->Unit(benchmark::kMillisecond)

VIREON_SOX_BENCH(sox_passthrough, "");
VIREON_SOX_BENCH(sox_equalizer, "equalizer 1000 1q 1");
VIREON_SOX_BENCH(sox_equalizer_4band,
                 "bass 1 80 equalizer 400 1q 1 equalizer 2500 1q 1 treble 1 10000");
VIREON_SOX_BENCH(sox_reverb, "reverb");
VIREON_SOX_BENCH(sox_compand, "compand 0.01,0.12 -60,-60,-18,-18,0,-13.5");

void print_summary() {
    auto& r = results();
    // Without the pass-through there is nothing to subtract, so no table is printed, for example
    // when a benchmark filter leaves it out.
    if (!r.count("sox_passthrough")) return;
    const double pass = r["sox_passthrough"];
    // A reference that did not run counts as 0, which the ratio below treats as absent. With a
    // pass-through of 30 ns, a reading of 100 becomes 70.
    auto sox = [&](const char* name) { return r.count(name) ? r[name] - pass : 0.0; };
    struct Row {
        const char* effect;
        const char* reference;
    };
    const Row rows[] = {
        {"eq", "sox_equalizer"},
        {"eq", "sox_equalizer_4band"},
        {"autofilter", "sox_equalizer"},
        {"comb", "sox_equalizer"},
        {"reverb", "sox_reverb"},
        {"convolutionreverb", "sox_reverb"},
        {"compressor", "sox_compand"},
        {"gate", "sox_compand"},
        {"expander", "sox_compand"},
        {"limiter", "sox_compand"},
        {"lookaheadlimiter", "sox_compand"},
        {"multibandcompressor", "sox_compand"},
        {"deesser", "sox_compand"},
        {"transientshaper", "sox_compand"},
    };
    std::printf("\nsox pass-through: %.2f ns per frame (whole process)\n", pass);
    std::printf("%-22s %12s   %-22s %12s %8s\n", "effect", "ns/frame", "sox reference", "ns/frame",
                "ratio");
    for (const Row& row : rows) {
        if (!r.count(row.effect)) continue;
        // An effect at 20 ns against a reference at 40 prints 0.50. If noise makes the difference
        // zero or negative, the ratio prints as 0.
        const double ours = r[row.effect], theirs = sox(row.reference);
        std::printf("%-22s %12.2f   %-22s %12.2f %8.2f\n", row.effect, ours, row.reference, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
    }
    // One frame lasts 1e9 / 48000 = 20833 ns, so a cost of 20 ns per frame is about 1042 times
    // real time.
    if (r.count("convolutionreverb"))
        std::printf("\nconvolution reverb, 2 s impulse: %.1f x real time\n",
                    1e9 / kRate / r["convolutionreverb"]);
}

} // namespace

// Passes an empty knob list, which leaves the effect at its defaults. The one name is used for the
// benchmark and for its key in results().
template <class Effect>
void register_effect(const char* name) {
    benchmark::RegisterBenchmark(name, BM_EffectSummary<Effect>, name,
                                 std::vector<std::pair<const char*, float>>{})
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv) {
    // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by
    // then.
    register_effect<EqEffect>("eq");
    // The mastering starter's EQ (two shelves at ±1.5 dB), and all four bands
    // away from 0 dB.
    benchmark::RegisterBenchmark("eq_starter", BM_EffectSummary<EqEffect>, "eq_starter",
                                 std::vector<std::pair<const char*, float>>{{"low_gain", -1.5f},
                                                                            {"high_gain", 1.5f}})
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "eq_four_bands", BM_EffectSummary<EqEffect>, "eq_four_bands",
        std::vector<std::pair<const char*, float>>{
            {"low_gain", -1.5f}, {"mid1_gain", 2.0f}, {"mid2_gain", -2.0f}, {"high_gain", 1.5f}})
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    register_effect<AutoFilterEffect>("autofilter");
    register_effect<CombEffect>("comb");
    register_effect<ReverbEffect>("reverb");
    register_effect<ConvolutionReverbEffect>("convolutionreverb");
    register_effect<CompressorEffect>("compressor");
    register_effect<GateEffect>("gate");
    register_effect<ExpanderEffect>("expander");
    register_effect<LimiterEffect>("limiter");
    register_effect<LookaheadLimiterEffect>("lookaheadlimiter");
    register_effect<MultibandCompressorEffect>("multibandcompressor");
    register_effect<DeEsserEffect>("deesser");
    register_effect<TransientShaperEffect>("transientshaper");
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is unknown and ends the
    // program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The summary needs the finished results, and the WAV may go only after the last sox run has
    // read it.
    print_summary();
    remove_sox_input();
    benchmark::Shutdown();
    return 0;
}
