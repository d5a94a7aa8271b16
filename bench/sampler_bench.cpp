// links: vireon_instruments pkg:fluidsynth
// The sampler module playing a stereo 44.1 kHz sound at 48 kHz (a fractional
// read step on every key), next to FluidSynth playing the same sound in the
// same run: nanoseconds per sample per voice, where a voice is one held note
// of the stereo sound. Both sides start the same keys (60 up, root key 60) at
// the start of each one-second pass, render 512-frame blocks into one stereo
// mix in memory and stop the notes at its end.
//
// The module side: one sampler per voice (linear interpolation, its attack
// envelope, velocity gain) writing its own stereo block, summed into the mix.
// The FluidSynth side: the same 16-bit sound handed to it from memory as two
// mono samples panned hard left and right (FluidSynth plays a stereo sound as
// two voices), linear interpolation, reverb and chorus off, one core; each of
// its voices runs its full SoundFont voice model (volume and modulation
// envelopes, LFOs, low-pass filter, panning into its mix buffers).

#include "engine/instruments/sampler_node.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerPass = 94; // about one second
constexpr int kRootKey = 60;
constexpr int kVelocity = 100;
constexpr int kFirstKey = 48; // voice v plays key 48 + v, each on its own key
constexpr unsigned kSoundRate = 44100;
constexpr unsigned kSoundFrames = 4 * kSoundRate;

// The sound as 16-bit samples, one array per side: a decaying chord with a
// little noise, different on the two sides.
struct Sound16 {
    std::vector<short> left, right;
};

const Sound16& sound16() {
    static const Sound16 s = [] {
        Sound16 out;
        out.left.resize(kSoundFrames);
        out.right.resize(kSoundFrames);
        uint32_t noise = 1234567u;
        for (unsigned i = 0; i < kSoundFrames; ++i) {
            const double t = static_cast<double>(i) / kSoundRate;
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double n = static_cast<double>(noise) / 4294967296.0 - 0.5;
            const double decay = std::exp(-0.7 * t);
            const double l =
                decay * (0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 331 * t)) +
                0.02 * n;
            const double r =
                decay * (0.4 * std::sin(2 * M_PI * 277 * t) + 0.2 * std::sin(2 * M_PI * 440 * t)) -
                0.02 * n;
            out.left[i] = static_cast<short>(std::lround(l * 32767.0));
            out.right[i] = static_cast<short>(std::lround(r * 32767.0));
        }
        return out;
    }();
    return s;
}

// The same sound as the module's shared AudioData.
std::shared_ptr<const AudioData> audio_data() {
    static const std::shared_ptr<const AudioData> data = [] {
        const Sound16& s = sound16();
        auto d = std::make_shared<AudioData>();
        d->channels = 2;
        d->sampleRate = kSoundRate;
        d->frames = kSoundFrames;
        d->samples.resize(2 * kSoundFrames);
        for (unsigned i = 0; i < kSoundFrames; ++i) {
            d->samples[2 * i] = s.left[i] / 32768.0f;
            d->samples[2 * i + 1] = s.right[i] / 32768.0f;
        }
        return d;
    }();
    return data;
}

// ---- FluidSynth with the sound from memory: a one-preset SoundFont whose
// note-on starts the two mono samples. ----

struct MemoryFont {
    fluid_sample_t* left = nullptr;
    fluid_sample_t* right = nullptr;
    fluid_preset_t* preset = nullptr;
};

MemoryFont& memory_font() {
    static MemoryFont font;
    return font;
}

int memory_noteon(fluid_preset_t*, fluid_synth_t* synth, int chan, int key, int vel) {
    const MemoryFont& font = memory_font();
    const std::pair<fluid_sample_t*, float> sides[] = {{font.left, -500.0f}, {font.right, 500.0f}};
    for (const auto& [sample, pan] : sides) {
        fluid_voice_t* voice = fluid_synth_alloc_voice(synth, sample, chan, key, vel);
        if (!voice) return FLUID_FAILED;
        fluid_voice_gen_set(voice, GEN_PAN, pan);
        fluid_synth_start_voice(synth, voice);
    }
    return FLUID_OK;
}

fluid_sfont_t* memory_load(fluid_sfloader_t*, const char* name) {
    if (std::string_view(name) != "memory") return nullptr;
    MemoryFont& font = memory_font();
    const Sound16& s = sound16();
    font.left = new_fluid_sample();
    font.right = new_fluid_sample();
    fluid_sample_set_sound_data(font.left, const_cast<short*>(s.left.data()), nullptr, kSoundFrames,
                                kSoundRate, 1);
    fluid_sample_set_sound_data(font.right, const_cast<short*>(s.right.data()), nullptr,
                                kSoundFrames, kSoundRate, 1);
    fluid_sample_set_pitch(font.left, kRootKey, 0);
    fluid_sample_set_pitch(font.right, kRootKey, 0);
    fluid_sfont_t* sfont =
        new_fluid_sfont([](fluid_sfont_t*) -> const char* { return "memory"; },
                        [](fluid_sfont_t*, int bank, int num) -> fluid_preset_t* {
                            return bank == 0 && num == 0 ? memory_font().preset : nullptr;
                        },
                        nullptr, nullptr,
                        [](fluid_sfont_t* sf) {
                            MemoryFont& f = memory_font();
                            delete_fluid_preset(f.preset);
                            delete_fluid_sample(f.left);
                            delete_fluid_sample(f.right);
                            f = {};
                            return delete_fluid_sfont(sf);
                        });
    font.preset = new_fluid_preset(
        sfont, [](fluid_preset_t*) -> const char* { return "stereo sound"; },
        [](fluid_preset_t*) { return 0; }, [](fluid_preset_t*) { return 0; }, memory_noteon,
        [](fluid_preset_t*) {});
    return sfont;
}

struct Fluid {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;

    Fluid() {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth(settings);
        fluid_sfloader_t* loader = new_fluid_sfloader(memory_load, delete_fluid_sfloader);
        fluid_synth_add_sfloader(synth, loader);
        const int id = fluid_synth_sfload(synth, "memory", 1);
        if (id == FLUID_FAILED || fluid_synth_program_select(synth, 0, id, 0, 0) != FLUID_OK) {
            std::fprintf(stderr, "FluidSynth did not take the sound\n");
            std::abort();
        }
        fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_LINEAR);
    }
    ~Fluid() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

// ---- Timing. ----

// Seconds of every timed pass, per side and voice count.
std::map<int, std::vector<double>>& module_passes() {
    static std::map<int, std::vector<double>> m;
    return m;
}
std::map<int, std::vector<double>>& fluid_passes() {
    static std::map<int, std::vector<double>> m;
    return m;
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double sample_voices(int voices) {
    return double(kBlocksPerPass) * kBlock * voices;
}

void BM_SamplerModule(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<SamplerNode>> samplers;
    for (int v = 0; v < voices; ++v) {
        auto s = std::make_unique<SamplerNode>();
        s->set_sample(audio_data());
        s->prepare(kRate, kBlock);
        samplers.push_back(std::move(s));
    }
    AudioBuffer voiceOut(2, kBlock), mix(2, kBlock);
    std::vector<double>& passes = module_passes()[voices];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocksPerPass; ++b) {
            mix.clear(kBlock);
            for (int v = 0; v < voices; ++v) {
                Event on;
                on.type = EventType::NoteOn;
                on.key = static_cast<uint8_t>(kFirstKey + v);
                on.velocity = kVelocity;
                ProcessContext ctx;
                ctx.frames = kBlock;
                if (b == 0) ctx.events = std::span<const Event>(&on, 1);
                samplers[v]->process(ctx, {}, voiceOut);
                for (int c = 0; c < 2; ++c) {
                    float* dst = mix.channel(c);
                    const float* src = voiceOut.channel(c);
                    for (int i = 0; i < kBlock; ++i) dst[i] += src[i];
                }
            }
            benchmark::DoNotOptimize(mix.samples.data());
        }
        for (auto& s : samplers) {
            if (s->play_state() == SamplerNode::PlayState::Idle) {
                std::fprintf(stderr, "a sampler stopped before the end of the pass\n");
                std::abort();
            }
            s->reset();
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        passes.push_back(s);
    }
    state.counters["ns_per_sample_voice"] = median(passes) * 1e9 / sample_voices(voices);
}

void BM_FluidSynth(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    Fluid fluid;
    AudioBuffer mix(2, kBlock);
    std::vector<double>& passes = fluid_passes()[voices];
    int sounding = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int v = 0; v < voices; ++v)
            fluid_synth_noteon(fluid.synth, 0, kFirstKey + v, kVelocity);
        for (int b = 0; b < kBlocksPerPass; ++b) {
            fluid_synth_write_float(fluid.synth, kBlock, mix.channel(0), 0, 1, mix.channel(1), 0,
                                    1);
            benchmark::DoNotOptimize(mix.samples.data());
        }
        sounding = fluid_synth_get_active_voice_count(fluid.synth);
        fluid_synth_all_sounds_off(fluid.synth, -1);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        passes.push_back(s);
    }
    if (sounding != 2 * voices) {
        std::fprintf(stderr, "FluidSynth had %d voices sounding, not %d\n", sounding, 2 * voices);
        std::abort();
    }
    state.counters["ns_per_sample_voice"] = median(passes) * 1e9 / sample_voices(voices);
}

BENCHMARK(BM_SamplerModule)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluidSynth)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\nSampler, stereo 44.1 kHz sound at 48 kHz, ns per sample per voice (median pass):\n");
    for (const auto& [voices, module] : module_passes()) {
        const auto fluid = fluid_passes().find(voices);
        if (fluid == fluid_passes().end()) continue;
        const double ours = median(module) * 1e9 / sample_voices(voices);
        const double theirs = median(fluid->second) * 1e9 / sample_voices(voices);
        std::printf("  %2d voices: module %.2f, FluidSynth %.2f, ratio %.2f (target <= 1)\n",
                    voices, ours, theirs, ours / theirs);
    }
}
