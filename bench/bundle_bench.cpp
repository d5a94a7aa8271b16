// links: vireon_app
// A small bundle (a few MB) whose three sounds each unpack to 1,000,000,000
// zero bytes, in a scratch folder removed afterwards.
// Inspect: what the bundle card shows (the project's name, the sounds).
// PackBeside: packing another project whose bundle would take the same name,
// which first reads whose project the bundle there holds.
// Both report the peak memory above the idle process (peak_mib).
#include "app/project/bundles.h"
#include "bench/peak_memory.h"
#include "core/logger.h"
#include "model/project_json.h"
#include "model/records.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vireon;

// Below the 4 GiB limit of a plain zip size field, and used both for the buffer and for each
// entry's length, so the two must stay equal.
constexpr std::size_t kSoundBytes = 1000000000;

class BombFolder {
public:
    BombFolder() {
        std::string pattern = (fs::temp_directory_path() / "vireon-bundle-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so path_ can only be taken from it
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        fs::create_directories(path_ / "samples");
        model::Project song;
        song.name = "Bomb";
        // The "project" value must match the entry name given to the project text below.
        const std::string manifest =
            R"({"format": "vireon-bundle", "format_version": 1, "project": "project.virproj"})";
        const std::string project = model::project_to_json(song, {});
        // Untouched pages of calloc read as zeros without being made.
        std::unique_ptr<char, decltype(&std::free)> zeros(
            static_cast<char*>(std::calloc(kSoundBytes, 1)), &std::free);
        // libzip reads its buffer sources only in zip_close, so the manifest, project text and
        // zeros must all live until then. The final 0 of each zip_source_buffer call leaves
        // freeing them to this constructor.
        zip_t* archive = zip_open(bundle().c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        if (archive == nullptr || zeros == nullptr) std::abort();
        zip_file_add(archive, "manifest.json",
                     zip_source_buffer(archive, manifest.data(), manifest.size(), 0), 0);
        zip_file_add(archive, "project.virproj",
                     zip_source_buffer(archive, project.data(), project.size(), 0), 0);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "samples/zero" + std::to_string(i) + ".wav";
            // All three entries read the same buffer, so 3,000,000,000 unpacked bytes need only
            // one allocation.
            const zip_int64_t index = zip_file_add(
                archive, name.c_str(), zip_source_buffer(archive, zeros.get(), kSoundBytes, 0), 0);
            // Deflate shrinks a run of zeros by about 1000 to 1, so each sound takes roughly 1 MB
            // in the archive.
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        }
        if (zip_close(archive) != 0) std::abort();
    }
    ~BombFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The stem equals the name PackBeside packs under, which is what makes the two bundles
    // collide.
    fs::path bundle() const { return path_ / "Song.virz"; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const BombFolder& bomb() {
    // Built on the first call and shared by both benchmarks, which call this ahead of their loops,
    // so the slow compression is never timed.
    static const BombFolder made;
    return made;
}

void Inspect(benchmark::State& state) {
    const BombFolder& folder = bomb();
    double peak = 0.0;
    for (auto _ : state) {
        bench::PeakAboveIdle memory;
        memory.start();
        const auto contents = app::project::inspect_bundle(folder.bundle().string());
        // The name comes from the project entry, so a match shows that entry was really read.
        if (!contents.ok() || contents.value().projectName != "Bomb") {
            state.SkipWithError(("inspection failed: " + contents.message()).c_str());
            break;
        }
        benchmark::DoNotOptimize(contents.value().sounds.data());
        peak = std::max(peak, memory.above_idle());
    }
    state.counters["peak_mib"] = peak;
    state.counters["bundle_mib"] =
        static_cast<double>(fs::file_size(folder.bundle())) / (1024.0 * 1024.0);
}

void PackBeside(benchmark::State& state) {
    const BombFolder& folder = bomb();
    core::Logger logger;
    model::Project other;
    other.name = "Song";
    double peak = 0.0;
    for (auto _ : state) {
        bench::PeakAboveIdle memory;
        memory.start();
        const auto packed = app::project::pack_project(
            other, "Song", folder.path().string(), (folder.path() / "samples").string(), logger);
        // A result at the shared bundle's own path would mean it had been replaced, and later
        // passes would no longer meet the large sounds.
        if (!packed.ok() || packed.value() == folder.bundle().string()) {
            state.SkipWithError(("packing failed: " + packed.message()).c_str());
            break;
        }
        peak = std::max(peak, memory.above_idle());
        // The new bundle is deleted off the clock so that each pass starts with the same folder
        // contents.
        state.PauseTiming();
        std::error_code ignored;
        fs::remove(packed.value(), ignored);
        state.ResumeTiming();
    }
    state.counters["peak_mib"] = peak;
}

// A fixed count keeps the library from repeating these heavy passes to reach its minimum time.
BENCHMARK(Inspect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PackBeside)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
