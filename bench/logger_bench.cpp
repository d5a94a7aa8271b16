// links: vireon_core
#include "core/file_sink.h"
#include "core/logger.h"
#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace vireon::core;

// Times writing log records at three depths and reading a settings file back. The benchmarks that
// touch the disk each make a folder of their own here and delete it after the timed loop, so
// neither setup nor cleanup counts towards the result. Loggers and sinks are built once per run,
// and the loops repeat a single call.
std::filesystem::path scratch_folder() {
    // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
    // writable string, which afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vireon-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// A record that becomes a step and reaches no sink.
void BM_LogInfoNoSink(benchmark::State& state) {
    Logger logger;
    for (auto _ : state) logger.info("project", "saved song.virproj");
}
BENCHMARK(BM_LogInfoNoSink);

// An ERROR record copies the action trail and all 64 steps.
void BM_LogErrorWithContext(benchmark::State& state) {
    Logger logger;
    // Filled before timing starts, so the first timed error already has the 64 steps behind it.
    for (int i = 0; i < 64; ++i) logger.noteStep("test", "a step of ordinary length");
    ActionScope scope("Project > save song.virproj", logger);
    for (auto _ : state) logger.error("project", "cannot write song.virproj");
}
BENCHMARK(BM_LogErrorWithContext);

// One record through the file sink: size test, open, append, close.
void BM_FileSinkRecord(benchmark::State& state) {
    const auto folder = scratch_folder();
    Logger logger;
    logger.addSink(std::make_shared<FileSink>(folder / "logs/vireon.log", 5 * 1024 * 1024, 3));
    for (auto _ : state) logger.info("project", "saved song.virproj");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FileSinkRecord);

void BM_SettingsLoad(benchmark::State& state) {
    const auto folder = scratch_folder();
    SettingsRegistry registry;
    Settings settings(registry);
    settings.setValue("api.port", std::int64_t{9000});
    settings.setValue("audio.buffer_size", std::string("256"));
    settings.setValue("transport.tempo", 128.0);
    settings.setValue("midi.cc_map", std::string(2000, 'x'));
    settings.save(folder / "settings.json");
    // Each load goes into the same object, which already holds these values, so this is the cost
    // of a reload.
    for (auto _ : state) benchmark::DoNotOptimize(settings.load(folder / "settings.json"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsLoad);

} // namespace

BENCHMARK_MAIN();
