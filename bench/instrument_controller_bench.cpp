// links: vireon_app
// Key to event: the time from InstrumentController::keyDown until its note-on
// is waiting in the engine's event ring, taken as the audio thread takes it
// (a drain of the ring). The controller plays "Modular Lead" with 8 voices on
// a silent backend whose render callback this thread runs between notes.
// KeyToEventWarm: the sound card is open and the instrument installed; each
// iteration is one key press, its release and a rendered block (only the
// press and the drain are timed); median and 99th percentile as counters.
// FirstNote: a fresh audio and instrument controller per iteration; the
// first press opens the output and builds and installs the instrument graph.
#include "app/audio_controller.h"
#include "app/instrument_controller.h"
#include "core/logger.h"
#include "engine/null_backend.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    vireon::core::Logger logger;
    vireon::engine::NullAudioBackend* backend = nullptr;
    std::unique_ptr<vireon::app::AudioController> audio;
    std::unique_ptr<vireon::app::InstrumentController> instrument;
    std::vector<float> block;

    Rig() {
        auto b = std::make_unique<vireon::engine::NullAudioBackend>();
        backend = b.get();
        audio = std::make_unique<vireon::app::AudioController>(std::move(b), nullptr, &logger);
        instrument = std::make_unique<vireon::app::InstrumentController>(*audio, logger, nullptr);
    }
    ~Rig() {
        instrument.reset();
        audio.reset();
    }
    // True when a note-on for `pitch` was waiting in the ring.
    bool takeNoteOn(int pitch) {
        bool found = false;
        for (const auto& e : audio->engine().event_queue()->drain(0, 1))
            found |= e.type == vireon::engine::EventType::NoteOn && e.key == pitch;
        return found;
    }
    void renderBlock() {
        const auto& s = backend->settings();
        block.resize(static_cast<size_t>(s.blockFrames) * static_cast<size_t>(s.channels));
        backend->renderCallback()(backend->renderUser(), block.data(), s.blockFrames);
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

void KeyToEventWarm(benchmark::State& state) {
    Rig rig;
    rig.instrument->keyDown(0); // open and install
    rig.instrument->keyUp(0);
    rig.renderBlock();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    int key = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.instrument->keyDown(key);
        const bool found = rig.takeNoteOn(60 + key);
        const auto end = Clock::now();
        if (!found) state.SkipWithError("no note-on in the ring");
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        rig.instrument->keyUp(key);
        rig.renderBlock();
        key = (key + 1) % 24;
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(KeyToEventWarm)->UseManualTime()->Unit(benchmark::kMicrosecond);

void FirstNote(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        Rig rig;
        const auto start = Clock::now();
        rig.instrument->keyDown(0);
        const bool found = rig.takeNoteOn(60);
        const auto end = Clock::now();
        if (!found) state.SkipWithError("no note-on in the ring");
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    state.counters["median_us"] = percentile(micros, 0.5);
}
BENCHMARK(FirstNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
