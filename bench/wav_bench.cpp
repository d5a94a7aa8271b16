// links: vireon_engine pkg:sndfile
#include "bench/peer_ratio.h"
#include "engine/wav_reader.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using vireon::engine::AudioData;

constexpr int kRate = 48000;
// 48000 * 600 gives 28,800,000 frames, and both the size field in the header and the sample loop
// follow from it.
constexpr int64_t kFrames = int64_t(kRate) * 600; // ten minutes

// A ten-minute 24-bit stereo file in a temporary folder, written once and
// removed with the folder at exit.
struct TestFile {
    std::filesystem::path dir;
    std::filesystem::path file;

    TestFile();
    ~TestFile() {
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

TestFile::TestFile() {
    // The process id in the name keeps two runs at the same time from sharing, or removing, each
    // other's folder.
    dir =
        std::filesystem::temp_directory_path() / ("vireon_wav_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    file = dir / "ten_minutes_24bit.wav";
    // Two channels of three bytes: 28,800,000 * 6 = 172,800,000 bytes, which fits the 32-bit size
    // fields of a WAV header. A much longer sound would not.
    const uint32_t dataBytes = uint32_t(kFrames * 2 * 3);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    // Appends the low n bytes of v, lowest first, as WAV stores numbers: put(24, 2) appends 18 00
    // in hex.
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    for (char c : std::string("RIFF")) b.push_back(uint8_t(c));
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put(36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
    // The format chunk's 16 bytes, in fixed order: PCM, channels, frame rate, bytes per second
    // (48000 * 6 = 288000), bytes per frame, bits per sample.
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(kRate, 4);
    put(kRate * 6, 4);
    put(6, 2);
    put(24, 2);
    for (char c : std::string("data")) b.push_back(uint8_t(c));
    put(dataBytes, 4);
    for (int64_t f = 0; f < kFrames; ++f) {
        const double s = std::sin(2 * M_PI * 440.0 * double(f) / kRate);
        // The peak is about 6,710,886, inside the signed 24-bit range. The unsigned conversion
        // keeps the two's complement bits, so the low three bytes are the sample: -1 is stored as
        // FF FF FF.
        const uint32_t v = uint32_t(int32_t(std::lround(s * 8388607.0 * 0.8)));
        put(v, 3);
        put(v, 3);
    }
    // The stream is a temporary, flushed and closed when this statement ends, before a reader gets
    // the path.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

const std::filesystem::path& test_file() {
    // Built on the first call, so a benchmark calls this before its timed loop to keep the writing
    // out of the measurement.
    static const TestFile testFile;
    return testFile.file;
}

const std::vector<uint8_t>& file_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(test_file(), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_ParseWav(benchmark::State& state) {
    const auto& bytes = file_bytes();
    for (auto _ : state) {
        // Fresh in each iteration, so allocating and freeing the output is part of the time.
        AudioData out;
        if (!vireon::engine::parse_wav(bytes, out, nullptr)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(out.samples.data());
    }
    // Counts bytes of the file, header included, not of the decoded floats, so the rates of all
    // four benchmarks compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParseWav)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_LoadWavFile(benchmark::State& state) {
    const auto size = std::filesystem::file_size(test_file());
    for (auto _ : state) {
        AudioData out;
        if (!vireon::engine::load_wav_file(test_file(), out, nullptr))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_LoadWavFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// libsndfile reading the same file into one float buffer.
void BM_SndfileReadfFloat(benchmark::State& state) {
    const auto size = std::filesystem::file_size(test_file());
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(test_file().c_str(), SFM_READ, &info);
        if (f == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        // The vector zero-fills its 57,600,000 floats before the read overwrites them, and that
        // cost is timed too.
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        const sf_count_t got = sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        if (got != info.frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SndfileReadfFloat)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// libsndfile with the loader's own output handling: a buffer reserved with
// huge pages asked for, filled once by appending pieces (no zero-filling), so
// that only reading and converting differ.
void BM_SndfilePiecesHugePages(benchmark::State& state) {
    const auto size = std::filesystem::file_size(test_file());
    std::vector<float> piece(size_t(65536) * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(test_file().c_str(), SFM_READ, &info);
        if (f == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        const size_t count = size_t(info.frames) * size_t(info.channels);
        std::vector<float> samples;
        // Reserving leaves the elements unwritten, so the advice below comes before the copying
        // first touches them.
        samples.reserve(count);
        constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(samples.data());
        // Rounds the start up and the end down to 2 MiB boundaries, so only whole huge pages
        // inside the buffer are advised. If the buffer starts 16 bytes past a boundary, its
        // 230,400,000 bytes hold 108 of them.
        const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t last = (begin + count * sizeof(float)) & ~(kHugePage - 1);
        // A buffer without a whole huge page would make the unsigned length wrap, hence the test.
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        const sf_count_t frames = sf_count_t(piece.size()) / info.channels;
        for (;;) {
            const sf_count_t got = sf_readf_float(f, piece.data(), frames);
            if (got <= 0) break;
            // Stays within the reserved capacity, so the buffer never moves off the advised pages.
            // The last of the 440 pieces holds 29,696 frames, so only the part just read is
            // copied.
            samples.insert(samples.end(), piece.begin(), piece.begin() + got * info.channels);
        }
        sf_close(f);
        if (samples.size() != count) state.SkipWithError("short read");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SndfilePiecesHugePages)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

// Both sides read the same file, in the page cache after the first run, into a
// freshly allocated float buffer of the whole sound. The pairs are judged by
// the process's CPU time, every thread counted; wall time moves with whatever
// else the machine runs.
int main(int argc, char** argv) {
    // These names must equal the registered ones in full: MeasureProcessCPUTime adds /process_time
    // and UseRealTime adds /real_time. Changing a benchmark's name or those options means changing
    // the pairs here.
    return vireon::bench::run_with_ratios(
        argc, argv,
        {{"BM_LoadWavFile/process_time/real_time", "BM_SndfileReadfFloat/process_time/real_time",
          1.0, true},
         {"BM_LoadWavFile/process_time/real_time",
          "BM_SndfilePiecesHugePages/process_time/real_time", 1.0, true}});
}
