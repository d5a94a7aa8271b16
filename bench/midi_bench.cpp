// links: vireon_app
// MIDI note-on to the first sample of sound, through the MIDI controller's
// ring and 4 ms drain, the live instrument ("Modular Lead") and the engine's
// 512-frame blocks at 48 kHz. The timeline is simulated, the work is real:
// each of 1000 notes arrives at a random point of a block; it waits for the
// next 4 ms drain (the drain grid runs on its own, unrelated to the blocks),
// the drain itself takes its measured time, and the next block to start
// after that renders the note; the latency runs up to the first non-silent
// sample of that block. What the sound card adds after the block (its own
// buffering) is not included. Counters: worst and median latency in ms, the
// block length (the floor a block-based engine cannot go under), the drain
// period, and the slowest drain's own time.
#include "app/audio_controller.h"
#include "app/instrument_controller.h"
#include "app/midi_controller.h"
#include "app/settings_bridge.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/null_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vireon;

// One input that never delivers by itself: the benchmark plays the driver
// thread's part by calling the controller's callback.
class BenchInput final : public engine::IMidiBackend {
public:
    std::string name() const override { return "ALSA"; }
    std::vector<engine::MidiInputInfo> inputs() override { return {{"Bench:Keys", "Bench:Keys"}}; }
    bool open(const std::string&, engine::MidiInputCallback cb, void* u, std::string*) override {
        callback = cb;
        user = u;
        return true;
    }
    void closeAll() override { callback = nullptr; }
    void close(const std::string&) override { callback = nullptr; }
    bool isOpen(const std::string&) const override { return callback != nullptr; }
    bool anyOpen() const override { return callback != nullptr; }

    engine::MidiInputCallback callback = nullptr;
    void* user = nullptr;
};

struct Rig {
    QTemporaryDir folder;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<app::SettingsBridge> bridge;
    engine::NullAudioBackend* backend = nullptr;
    BenchInput* input = nullptr;
    std::unique_ptr<app::AudioController> audio;
    std::unique_ptr<app::InstrumentController> instrument;
    std::unique_ptr<app::MidiController> midi;
    std::vector<float> block;

    Rig() {
        bridge = std::make_unique<app::SettingsBridge>(
            settings, registry, QDir(folder.path()).filePath("settings.json"), &logger);
        auto b = std::make_unique<engine::NullAudioBackend>();
        backend = b.get();
        audio = std::make_unique<app::AudioController>(std::move(b), nullptr, &logger);
        instrument = std::make_unique<app::InstrumentController>(*audio, logger, nullptr);
        instrument->selectPatch("Modular Lead");
        auto in = std::make_unique<BenchInput>();
        input = in.get();
        midi = std::make_unique<app::MidiController>(std::move(in), *bridge, *instrument, logger,
                                                     nullptr);
        midi->selectDevice("Bench:Keys");
    }
    ~Rig() {
        midi.reset();
        instrument.reset();
        audio.reset();
    }
    void send(uint8_t status, uint8_t a, uint8_t b) {
        const uint8_t bytes[3] = {status, a, b};
        input->callback(input->user, bytes, 3);
    }
    // Renders one block; the index of its first sample above the floor, or -1.
    int renderBlock() {
        const auto& s = backend->settings();
        block.resize(static_cast<size_t>(s.blockFrames) * static_cast<size_t>(s.channels));
        backend->renderCallback()(backend->renderUser(), block.data(), s.blockFrames);
        for (size_t i = 0; i < block.size(); ++i)
            if (std::fabs(block[i]) > 1e-4f) return static_cast<int>(i / s.channels);
        return -1;
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void NoteOnToSound(benchmark::State& state) {
    Rig rig;
    // The first note opens the output and installs the instrument.
    rig.send(0x90, 48, 100);
    rig.midi->drainMidiQueue();
    for (int i = 0; i < 20; ++i) rig.renderBlock();
    rig.send(0x80, 48, 0);
    rig.midi->drainMidiQueue();

    const double rate = rig.backend->settings().sampleRate;
    const int blockFrames = rig.backend->settings().blockFrames;
    const double drainFrames = app::MidiController::kDrainMs * rate / 1000.0;
    std::vector<double> latencyMs;
    double slowestDrainMs = 0.0;
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        latencyMs.clear();
        int64_t next = 0; // start of the next block, in frames of the simulated timeline
        for (int n = 0; n < 1000; ++n) {
            // Let the last note die away.
            for (int i = 0; i < 400; ++i) {
                const int heard = rig.renderBlock();
                next += blockFrames;
                if (heard < 0) break;
            }
            // The note arrives while the block starting at `next` plays: that
            // block was taken before it and is silent.
            seed = seed * 1664525u + 1013904223u;
            const double arrival = next + (seed >> 8) / double(1u << 24) * blockFrames;
            rig.renderBlock();
            next += blockFrames;
            const int pitch = 48 + n % 24;
            const auto t0 = Clock::now();
            rig.send(0x90, static_cast<uint8_t>(pitch), 100);
            rig.midi->drainMidiQueue();
            const double drainMs =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            slowestDrainMs = std::max(slowestDrainMs, drainMs);
            const double drained =
                std::ceil(arrival / drainFrames) * drainFrames + drainMs * rate / 1000.0;
            // The first block that starts once the drain is done renders the note.
            int64_t renderAt = next;
            while (renderAt < drained) renderAt += blockFrames;
            int first = rig.renderBlock();
            for (int i = 0; i < 8 && first < 0; ++i) {
                renderAt += blockFrames;
                first = rig.renderBlock();
            }
            if (first < 0) {
                state.SkipWithError("the note was never heard");
                return;
            }
            next = renderAt + blockFrames;
            latencyMs.push_back((renderAt + first - arrival) * 1000.0 / rate);
            rig.send(0x80, static_cast<uint8_t>(pitch), 0);
            rig.midi->drainMidiQueue();
        }
    }
    state.counters["worst_ms"] = *std::max_element(latencyMs.begin(), latencyMs.end());
    state.counters["median_ms"] = percentile(latencyMs, 0.5);
    state.counters["block_ms"] = blockFrames * 1000.0 / rate;
    state.counters["drain_period_ms"] = app::MidiController::kDrainMs;
    state.counters["slowest_drain_ms"] = slowestDrainMs;
}
BENCHMARK(NoteOnToSound)->Iterations(1)->Unit(benchmark::kMillisecond);

// The callback's own cost: one message into the ring and its drain.
void EnqueueAndDrain(benchmark::State& state) {
    Rig rig;
    rig.midi->setMapMode(true); // controllers are taken and used up
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) rig.send(0xB0, 20, static_cast<uint8_t>(i));
        rig.midi->drainMidiQueue();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(EnqueueAndDrain)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
