// links: vireon_instruments
#include "bench/peer_ratio.h"
#include "engine/instruments/sfz_import.h"
#include "engine/wav_reader.h"
#include "tests/engine/instruments/wav_fixture.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// Heap bytes in use and their peak, through the global operator new.
namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void note_live(long long delta) {
    const long long now = liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    note_live(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    note_live(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace vireon::engine;

constexpr int kFiles = 100;
constexpr int kRegions = 500;
constexpr int64_t kFrames = 48000; // one second of mono 16-bit at 48 kHz per file

// 100 recordings and an SFZ of 500 regions over them (five velocity layers
// per file), in a temporary folder removed at exit.
struct Instrument {
    std::filesystem::path dir;
    std::filesystem::path sfz;
    std::vector<std::filesystem::path> files;

    Instrument() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vireon-sfz-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        std::filesystem::create_directories(dir / "samples");
        std::string text = "<control>\n<global> ampeg_release=200\n";
        for (int f = 0; f < kFiles; ++f) {
            files.push_back(dir / "samples" / ("note_" + std::to_string(f) + ".wav"));
            testing::write_test_wav(files.back(), kFrames);
        }
        for (int r = 0; r < kRegions; ++r) {
            const int f = r % kFiles;
            const int layer = r / kFiles;
            text += "<region> sample=samples\\note_" + std::to_string(f) +
                    ".wav key=" + std::to_string(f + 10) + " lovel=" + std::to_string(layer * 25) +
                    " hivel=" + std::to_string(layer * 25 + 24) + " volume=0.8 tune=-3.5\n";
        }
        sfz = dir / "Bench Piano.sfz";
        std::ofstream(sfz, std::ios::binary) << text;
    }
    ~Instrument() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const Instrument& instrument() {
    static const Instrument made;
    return made;
}

void report_peak(benchmark::State& state, long long before) {
    state.counters["peak_heap_MiB"] =
        static_cast<double>(peakBytes.load() - before) / (1024.0 * 1024.0);
}

// Ours: the whole import (read and parse the SFZ, map 500 regions, decode
// each of the 100 files once, build the mixer tree); the result holds every
// recording.
void BM_ImportSfz(benchmark::State& state) {
    const Instrument& inst = instrument();
    const long long before = liveBytes.load();
    peakBytes.store(before);
    for (auto _ : state) {
        SfzImportResult result;
        if (!import_sfz(inst.sfz, result, nullptr)) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(result.patch.nodes.data());
    }
    report_peak(state, before);
}

// Peer: load_wav_file over the same 100 files, every recording held to the end.
void BM_LoadWavSum(benchmark::State& state) {
    const Instrument& inst = instrument();
    const long long before = liveBytes.load();
    peakBytes.store(before);
    for (auto _ : state) {
        std::vector<AudioData> sounds(inst.files.size());
        for (size_t i = 0; i < inst.files.size(); ++i)
            if (!load_wav_file(inst.files[i], sounds[i], nullptr))
                state.SkipWithError("load failed");
        benchmark::DoNotOptimize(sounds.data());
    }
    report_peak(state, before);
}

// 20 000 regions whose samples are missing, named by absolute paths into a
// folder of 500 files (a set copied from another computer): each folder on
// the way is listed for a name in another case.
void BM_ImportMissingSamples(benchmark::State& state) {
    const Instrument& inst = instrument();
    const std::filesystem::path many = inst.dir / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 500; ++i) std::ofstream(many / ("file " + std::to_string(i)));
    std::string text;
    for (int r = 0; r < 20000; ++r)
        text +=
            "<region> sample=" + (many / "lost" / ("note " + std::to_string(r) + ".wav")).string() +
            " key=" + std::to_string(r % 128) + "\n";
    text += "<region> sample=samples\\note_0.wav\n";
    const std::filesystem::path sfz = inst.dir / "Missing.sfz";
    std::ofstream(sfz, std::ios::binary) << text;
    const long long before = liveBytes.load();
    peakBytes.store(before);
    for (auto _ : state) {
        SfzImportResult result;
        if (!import_sfz(sfz, result, nullptr) || result.regionsLoaded != 1)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(result.patch.nodes.data());
    }
    report_peak(state, before);
}

BENCHMARK(BM_ImportMissingSamples)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportSfz)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly();
BENCHMARK(BM_LoadWavSum)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    return vireon::bench::run_with_ratios(
        argc, argv, {{"BM_ImportSfz/repeats:7", "BM_LoadWavSum/repeats:7", 1.2}});
}
