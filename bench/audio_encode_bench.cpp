// links: vireon_audio_files vireon_engine
#include "engine/wav_reader.h"
#include "services/audio_files/audio_writers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

// Three minutes of stereo 48 kHz audio encoded by our writers and by the
// reference command-line encoders at the same settings. Both sides start from
// the same 16-bit WAV file on disk (ours reads it with the engine's reader)
// and end with a file written and committed to the disk (our writers sync
// before renaming into place; the tools' output is synced by `sync FILE`). The
// tools' figures include starting their processes. Wall time, as the tools run
// in child processes.

namespace {

using namespace vireon::engine;
using namespace vireon::services;

constexpr int kRate = 48000;
constexpr int kSeconds = 180;

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path wav;

    Fixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vireon-encode-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        wav = dir / "input.wav";
        // A chord that moves, a little noise and a pulse: work for every
        // encoder, unlike silence or a pure tone.
        std::vector<float> audio(std::size_t(kRate) * kSeconds * 2);
        std::uint32_t seed = 1;
        for (std::size_t f = 0; f < audio.size() / 2; ++f) {
            const double t = double(f) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / 8388608.0 - 1.0) * 0.02;
            const double pulse = std::fmod(t, 0.5) < 0.02 ? 0.3 * std::sin(2e3 * t) : 0.0;
            const double base =
                0.25 * std::sin(2 * std::numbers::pi * (220 + 20 * std::sin(t)) * t);
            audio[2 * f] =
                float(base + 0.15 * std::sin(2 * std::numbers::pi * 330 * t) + noise + pulse);
            audio[2 * f + 1] =
                float(base + 0.15 * std::sin(2 * std::numbers::pi * 441 * t) - noise);
        }
        if (!write_wav(wav, audio, 2, kRate, SampleFormat::pcm16, nullptr)) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

AudioData read_input() {
    AudioData data;
    if (!load_wav_file(fixture().wav, data, nullptr)) std::abort();
    return data;
}

void run_ours(benchmark::State& state, AudioContainer container, EncodingSpec spec,
              const char* extension) {
    const auto out = fixture().dir / (std::string("ours") + extension);
    for (auto _ : state) {
        const AudioData input = read_input();
        std::string error;
        if (!write_audio_file(out, input.samples, 2, kRate, container, spec, &error))
            state.SkipWithError(error.c_str());
    }
}

void run_tool(benchmark::State& state, const std::string& command) {
    const auto& f = fixture();
    std::string line = command;
    const auto put = [&](const std::string& key, const std::string& value) {
        for (auto at = line.find(key); at != std::string::npos; at = line.find(key))
            line.replace(at, key.size(), "'" + value + "'");
    };
    put("IN", f.wav.string());
    put("OUT", (f.dir / "tool.out").string());
    line += " && sync " + ("'" + (f.dir / "tool.out").string() + "'");
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) state.SkipWithError(("failed: " + line).c_str());
}

void Flac_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::flac, EncodingSpec::bit_depth(SampleFormat::pcm16), ".flac");
}
void Flac_Tool(benchmark::State& s) {
    run_tool(s, "flac -5 -f -s -o OUT IN");
}
void Vorbis_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::ogg, EncodingSpec::quality(kQualityMedium), ".ogg");
}
void Vorbis_Tool(benchmark::State& s) {
    run_tool(s, "oggenc -Q -q 5 -o OUT IN");
}
void Opus_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::opus, EncodingSpec::quality(kQualityMedium), ".opus");
}
void Opus_Tool(benchmark::State& s) {
    run_tool(s, "opusenc --quiet --bitrate 128 IN OUT");
}
void Mp3_Ours(benchmark::State& s) {
    run_ours(s, AudioContainer::mp3, EncodingSpec::quality(kQualityMedium), ".mp3");
}
void Mp3_Tool(benchmark::State& s) {
    run_tool(s, "lame --quiet -V 4 -q 2 IN OUT");
}

#define ENCODE_BENCH(name)                                                                         \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)

ENCODE_BENCH(Flac_Ours);
ENCODE_BENCH(Flac_Tool);
ENCODE_BENCH(Vorbis_Ours);
ENCODE_BENCH(Vorbis_Tool);
ENCODE_BENCH(Opus_Ours);
ENCODE_BENCH(Opus_Tool);
ENCODE_BENCH(Mp3_Ours);
ENCODE_BENCH(Mp3_Tool);

} // namespace

BENCHMARK_MAIN();
