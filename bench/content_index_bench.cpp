// links: vireon_content
// Reading a Content Library index.json whose one item lists N file names,
// each checked to stay inside the library's folder.
// DotDotNames/N: names of the form "a/../f<i>" ("a" a real folder).
// PlainNames/N: the peer, names of the form "f<i>".
// Both report the peak memory above the idle process (peak_mib).
#include "bench/peak_memory.h"
#include "services/content/content_library.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class IndexFolder {
public:
    IndexFolder(int names, bool dotDot) {
        std::string pattern = (fs::temp_directory_path() / "vireon-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        fs::create_directories(path_ / "a");
        std::string text = R"({"one-shots": {"all": {"files": [)";
        text.reserve(static_cast<std::size_t>(names) * 16 + 64);
        for (int i = 0; i < names; ++i) {
            if (i > 0) text += ',';
            text += dotDot ? "\"a/../f" : "\"f";
            text += std::to_string(i);
            text += '"';
        }
        text += "]}}}";
        std::ofstream(path_ / "index.json", std::ios::binary) << text;
    }
    ~IndexFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void read_index(benchmark::State& state, bool dotDot) {
    const int names = static_cast<int>(state.range(0));
    const IndexFolder folder(names, dotDot);
    double peak = 0.0;
    for (auto _ : state) {
        vireon::bench::PeakAboveIdle memory;
        memory.start();
        std::vector<vireon::services::ContentItem> items;
        std::string error;
        if (!vireon::services::read_content_library(folder.path(), items, &error) ||
            items.size() != 1 || items[0].files.size() != static_cast<std::size_t>(names)) {
            state.SkipWithError(("the index did not read whole: " + error).c_str());
            break;
        }
        benchmark::DoNotOptimize(items);
        peak = std::max(peak, memory.above_idle());
    }
    state.counters["peak_mib"] = peak;
}

void DotDotNames(benchmark::State& state) {
    read_index(state, true);
}
void PlainNames(benchmark::State& state) {
    read_index(state, false);
}

BENCHMARK(DotDotNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlainNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
