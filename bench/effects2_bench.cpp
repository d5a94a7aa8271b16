// links: vireon_effects
// Cost per stereo frame of the delay, modulation, amplitude, distortion, time
// and pitch effects at their default knobs (pink noise, 48 kHz, 512-frame
// blocks), next to the matching sox effects run in the same program, and the
// real-time factor of the vocoder and the granular delay.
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

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vireon::engine;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 48000 * 30 = 1440000 frames per channel, used both for the effects' input and for the WAV that
// sox reads.
constexpr int kNoiseFrames = 48000 * 30; // thirty seconds

// Pink noise (Paul Kellet's filter over white noise), one independent channel per side.
std::vector<float> pink_noise(int frames, uint32_t seed) {
    std::vector<float> out(static_cast<size_t>(frames));
    uint32_t s = seed;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps at 2^32, which is the modulus this generator relies on.
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped. The other 24 bits, divided by 2^23 and less 1, give -1 up to just under 1.
        const double white = static_cast<double>(s >> 8) / 8388608.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        out[i] = static_cast<float>((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11);
        // Kept for the next frame: the sum above must still see the value from the previous one.
        b6 = white * 0.115926;
    }
    return out;
}

// The first call builds both channels, whichever is asked for. Channel 0 is the left, and any
// other number gives the right.
const std::vector<float>& pink(int channel) {
    static const std::vector<float> left = pink_noise(kNoiseFrames, 7);
    static const std::vector<float> right = pink_noise(kNoiseFrames, 99);
    return channel == 0 ? left : right;
}

// Results kept for the summary printed after the run.
std::map<std::string, double>& ns_per_frame() {
    static std::map<std::string, double> results;
    return results;
}

using Maker = std::function<std::unique_ptr<DeviceNode>()>;

// The library may call this several times with growing iteration counts until the minimum time is
// reached. Each call makes and prepares a new effect, and the last call's figure is the one that
// stays in the map.
void run_effect(benchmark::State& state, const std::string& name, const Maker& make) {
    std::unique_ptr<DeviceNode> fx = make();
    fx->prepare(kRate, kBlock);
    AudioBuffer in(2, kBlock), out(2, kBlock);
    AudioBuffer* inputs[1] = {&in};
    ProcessContext ctx;
    ctx.frames = kBlock;
    ctx.sampleRate = kRate;
    int offset = 0;
    int64_t frames = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // The pause keeps the input copy out of the library's time. The first pass also builds the
        // noise here, inside the pause.
        state.PauseTiming();
        for (int c = 0; c < 2; ++c) std::copy_n(pink(c).data() + offset, kBlock, in.channel(c));
        // The offset stays below 1440000 - 512 = 1439488, so a full block always fits. That limit
        // is not a multiple of 512: after 1439232 the next offset is 256, so the second trip
        // through the noise uses shifted blocks.
        offset = (offset + kBlock) % (kNoiseFrames - kBlock);
        state.ResumeTiming();
        // A separate clock surrounds process alone, so the figures below do not contain the cost
        // of pausing and resuming.
        const auto start = std::chrono::steady_clock::now();
        fx->process(ctx, std::span<AudioBuffer* const>(inputs, 1), out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out.samples.data());
        frames += kBlock;
    }
    // This is the mean over the blocks of this call, not the best one: 5.12 µs per 512-frame block
    // gives 10 ns per frame.
    const double ns = seconds * 1e9 / static_cast<double>(frames);
    ns_per_frame()[name] = ns;
    state.counters["ns_per_frame"] = ns;
    // At 10 ns per frame this is 1e9 / (10 * 48000), about 2083 times real time.
    state.counters["x_realtime"] = 1e9 / (ns * kRate);
}

// sox as a subprocess over thirty seconds of the same pink noise, minus a bare pass.
struct SoxFixture {
    fs::path dir;
    fs::path input;
    bool available = false;

    SoxFixture() {
        // Checked first, so without sox no folder is made. dir then stays empty, which tells the
        // destructor there is nothing to delete.
        available = std::system("sox --version >/dev/null 2>&1") == 0;
        if (!available) return;
        // The process id keeps two runs at the same time from sharing a folder.
        dir = fs::temp_directory_path() / ("vireon_effects2_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        input = dir / "pink.wav";
        write_wav(input);
    }
    ~SoxFixture() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    // Returns the wall time of the whole process in seconds, or -1 when the command fails, so
    // callers must test for a negative value before using it.
    double time_sox(const std::string& effect) const {
        const std::string cmd = "sox -q -V1 \"" + input.string() + "\" -n " + effect;
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return rc == 0 ? s : -1.0;
    }

    static void write_wav(const fs::path& path) {
        std::ofstream f(path, std::ios::binary);
        const auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        // 1440000 frames * 2 channels * 4 bytes = 11520000.
        const uint32_t bytes = kNoiseFrames * 2 * 4;
        // The comma operator evaluates left to right, so the fields reach the file in the order
        // written. The 36 covers WAVE (4), the format chunk (24) and the data header (8).
        f.write("RIFF", 4), u32(36 + bytes), f.write("WAVE", 4);
        // Format 3 is IEEE float, here with 2 channels of 32 bits: 8 bytes per frame and 384000
        // bytes per second.
        f.write("fmt ", 4), u32(16), u16(3), u16(2), u32(48000), u32(48000 * 8), u16(8), u16(32);
        f.write("data", 4), u32(bytes);
        for (int i = 0; i < kNoiseFrames; ++i) {
            f.write(reinterpret_cast<const char*>(&pink(0)[i]), 4);
            f.write(reinterpret_cast<const char*>(&pink(1)[i]), 4);
        }
    }
};

// The fixture is built on the first call, so a run that filters out the sox benchmarks neither
// starts sox nor writes the file. It is destroyed at program exit.
SoxFixture& sox() {
    static SoxFixture fixture;
    return fixture;
}

void run_sox(benchmark::State& state, const std::string& name, const std::string& effect) {
    if (!sox().available) {
        state.SkipWithError("sox is not installed");
        return;
    }
    // Each iteration runs the bare pass (reading, decoding, starting the
    // process) right before the effect; the fastest of each is kept, so load
    // from elsewhere on the machine inflates neither.
    double bestBase = 1e30, bestEffect = 1e30;
    for (auto _ : state) {
        const double base = sox().time_sox("");
        const double s = sox().time_sox(effect);
        if (s < 0.0 || base < 0.0) {
            state.SkipWithError(("sox failed: " + effect).c_str());
            return;
        }
        bestBase = std::min(bestBase, base);
        bestEffect = std::min(bestEffect, s);
        // The library is given the effect's whole process time; the bare pass is taken off only in
        // the figure below.
        state.SetIterationTime(s);
    }
    // With best times of 0.244 s and 0.100 s, the difference of 0.144 s over 1440000 frames is 100
    // ns. Noise can make the bare pass the slower one, so the difference is held at 0 or above.
    const double ns = std::max(bestEffect - bestBase, 0.0) * 1e9 / kNoiseFrames;
    ns_per_frame()["sox " + name] = ns;
    state.counters["ns_per_frame"] = ns;
    state.counters["base_ms"] = bestBase * 1e3;
}

template <class T>
Maker maker() {
    // A maker and not a finished effect, so that each run_effect call starts with an unused
    // instance.
    return [] { return std::make_unique<T>(); };
}

template <class T>
Maker maker_with(const char* knob, float value) {
    // The lambda keeps the pointer and not the text, so knob must outlive the maker; the string
    // literals passed below do.
    return [knob, value] {
        auto fx = std::make_unique<T>();
        uint32_t index = 0;
        if (fx->find_knob(knob, &index)) fx->set_knob(index, value);
        return fx;
    };
}

// soxName must equal a name in sox_effects(), or the summary finds no reference for the effect.
// Several effects may share one reference.
struct Pairing {
    const char* effect;
    Maker make;
    const char* soxName;
};

const std::vector<Pairing>& pairings() {
    static const std::vector<Pairing> list = {
        {"Delay", maker<DelayEffect>(), "echo"},
        {"Ping-Pong Delay", maker<PingPongDelayEffect>(), "echo"},
        {"Chorus", maker<ChorusEffect>(), "chorus"},
        {"Flanger", maker<FlangerEffect>(), "flanger"},
        {"Phaser", maker<PhaserEffect>(), "phaser"},
        {"Vibrato", maker<VibratoEffect>(), "chorus"},
        {"Utility", maker<UtilityEffect>(), "tremolo"},
        {"Tremolo", maker<TremoloEffect>(), "tremolo"},
        {"Auto-Pan", maker<AutoPanEffect>(), "tremolo"},
        {"Ring Mod", maker<RingModEffect>(), "tremolo"},
        {"Haas", maker<HaasEffect>(), "echo"},
        {"Distortion", maker<DistortionEffect>(), "overdrive"},
        {"Distortion 4x", maker_with<DistortionEffect>("oversample", 4.0f), "overdrive"},
        {"Saturator", maker<SaturatorEffect>(), "overdrive"},
        {"Saturator 4x", maker_with<SaturatorEffect>("oversample", 4.0f), "overdrive"},
        {"Wavefolder", maker<WavefolderEffect>(), "overdrive"},
        {"Wavefolder 4x", maker_with<WavefolderEffect>("oversample", 4.0f), "overdrive"},
        {"Bit Crusher", maker<BitCrusherEffect>(), "overdrive"},
        {"Stutter", maker<StutterEffect>(), "echo"},
        {"Granular Delay", maker<GranularDelayEffect>(), "echo"},
        {"Octaver", maker<OctaverEffect>(), "pitch"},
        {"Pitch Shifter", maker<PitchShifterEffect>(), "pitch"},
        {"Pitch Shifter +1200", maker_with<PitchShifterEffect>("cents", 1200.0f), "pitch"},
        {"Vocoder", maker<VocoderEffect>(), "pitch"},
    };
    return list;
}

// Pairs a short name with the arguments given to sox. The name becomes the benchmark's name after
// "sox/" and, with the "sox " prefix, its key in ns_per_frame().
const std::vector<std::pair<std::string, std::string>>& sox_effects() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"echo", "echo 0.8 0.88 350 0.4"},
        {"chorus", "chorus 0.7 0.9 55 0.4 0.25 2 -t"},
        {"flanger", "flanger"},
        {"phaser", "phaser 0.89 0.85 1 0.24 2 -t"},
        {"tremolo", "tremolo 5 50"},
        {"overdrive", "overdrive 12"},
        {"pitch", "pitch 1200"},
    };
    return list;
}

} // namespace

int main(int argc, char** argv) {
    // The lambda copies the name and the maker, because it runs later, after this loop has ended.
    for (const Pairing& p : pairings())
        benchmark::RegisterBenchmark(("effect/" + std::string(p.effect)).c_str(),
                                     [name = std::string(p.effect), make = p.make](
                                         benchmark::State& st) { run_effect(st, name, make); })
            ->MinTime(0.3);
    // Manual time is needed because run_sox reports its own times. The fixed count means seven
    // pairs of bare pass and effect for each entry.
    for (const auto& [name, args] : sox_effects())
        benchmark::RegisterBenchmark(
            ("sox/" + name).c_str(),
            [name = name, args = args](benchmark::State& st) { run_sox(st, name, args); })
            ->UseManualTime()
            ->Iterations(7);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Summary: each effect against its sox counterpart (ratio below 1 is cheaper).
    const auto& r = ns_per_frame();
    std::printf("\n%-22s %12s   %-10s %12s %8s %12s\n", "effect", "ns/frame", "sox", "ns/frame",
                "ratio", "x realtime");
    for (const Pairing& p : pairings()) {
        const auto mine = r.find(p.effect);
        const auto theirs = r.find(std::string("sox ") + p.soxName);
        // An effect left out by a filter has no entry, and its row is skipped.
        if (mine == r.end()) continue;
        // A reference that was filtered out or failed counts as 0, and the row then shows a ratio
        // of 0 instead of dividing by it.
        const double soxNs = theirs == r.end() ? 0.0 : theirs->second;
        std::printf("%-22s %12.2f   %-10s %12.2f %8.3f %12.0f\n", p.effect, mine->second, p.soxName,
                    soxNs, soxNs > 0.0 ? mine->second / soxNs : 0.0, 1e9 / (mine->second * kRate));
    }
    return 0;
}
