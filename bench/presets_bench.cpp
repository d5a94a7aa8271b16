// links: vireon_presets
#include "engine/instruments/device_registry.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vireon::engine;

// The three presets of "Modular Lead" (Default, Bright Lead, Soft Lead).
const PresetBank& three_preset_bank() {
    static const PresetBank kBank = factory_bank("Modular Lead");
    return kBank;
}

// A bank check that rebuilds the 289 instruments on every call and creates
// devices module by module for every knob, as a check without shared state
// would: the same checks and result as validate_bank, for comparison.
bool validate_rebuilding(const PresetBank& bank) {
    const std::vector<Patch> instruments = builtin_patches();
    const Patch* instrument = nullptr;
    for (const Patch& patch : instruments) {
        if (patch.name == bank.instrument) {
            instrument = &patch;
            break;
        }
    }
    if (instrument == nullptr) return false;
    for (const PatchPreset& preset : bank.presets) {
        if (preset.patch != bank.instrument || preset.name.empty()) return false;
        for (const auto& [id, value] : preset.knobs) {
            bool found = false;
            for (const NodeSpec& module : instrument->nodes) {
                const std::unique_ptr<DeviceNode> device = create_device(module.device);
                uint32_t index = 0;
                if (!device || !device->find_knob(id.c_str(), &index)) continue;
                const KnobSpec& spec = device->knobs.specs()[index];
                found =
                    static_cast<float>(value) >= spec.min && static_cast<float>(value) <= spec.max;
                break;
            }
            if (!found) return false;
        }
    }
    return true;
}

// validate_bank after its first call: instruments and knob tables are shared.
void BM_ValidateBank_ThreePresets_Shared(benchmark::State& state) {
    const PresetBank& bank = three_preset_bank();
    std::string error;
    validate_bank(bank, &error); // first call builds the shared tables
    for (auto _ : state) {
        benchmark::DoNotOptimize(validate_bank(bank, &error));
    }
}
BENCHMARK(BM_ValidateBank_ThreePresets_Shared)->Unit(benchmark::kMicrosecond);

void BM_ValidateBank_ThreePresets_Rebuilding(benchmark::State& state) {
    const PresetBank& bank = three_preset_bank();
    for (auto _ : state) {
        benchmark::DoNotOptimize(validate_rebuilding(bank));
    }
}
BENCHMARK(BM_ValidateBank_ThreePresets_Rebuilding)->Unit(benchmark::kMicrosecond);

// Every factory bank checked once: 289 banks, 804 presets.
void BM_ValidateEveryFactoryBank(benchmark::State& state) {
    std::vector<PresetBank> banks;
    for (const Patch& patch : shared_builtin_patches()) banks.push_back(factory_bank(patch.name));
    for (auto _ : state) {
        for (const PresetBank& bank : banks) benchmark::DoNotOptimize(validate_bank(bank, nullptr));
    }
}
BENCHMARK(BM_ValidateEveryFactoryBank)->Unit(benchmark::kMillisecond);

// The built-in list from its constant rows (what the first use pays once).
void BM_BuildBuiltinPresets(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<PatchPreset> list = build_builtin_presets();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_BuildBuiltinPresets)->Unit(benchmark::kMicrosecond);

void BM_FactoryBank(benchmark::State& state) {
    for (auto _ : state) {
        PresetBank bank = factory_bank("FM Carillon");
        benchmark::DoNotOptimize(bank.presets.data());
    }
}
BENCHMARK(BM_FactoryBank)->Unit(benchmark::kMicrosecond);

// A 3-preset bank to file text and back.
void BM_BankTextRoundTrip(benchmark::State& state) {
    const PresetBank& bank = three_preset_bank();
    for (auto _ : state) {
        PresetBank read;
        benchmark::DoNotOptimize(bank_from_json(bank_to_json(bank), read, nullptr, nullptr));
    }
}
BENCHMARK(BM_BankTextRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
