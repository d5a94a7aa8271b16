/*
 * Builds the list of built-in presets by merging two tables: the catalogue runs give the
 * instruments and their order, and the variant rows give the presets beyond each Default. One row
 * cursor runs through all instruments, so the variant table is read once from front to back and
 * must be grouped in catalogue order.
 */
#include "engine/instruments/factory/presets/patch_preset.h"

#include "engine/instruments/factory/factory_tables.h"
#include "engine/instruments/factory/presets/preset_catalogue.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace vireon::engine {

PatchPreset make_default_preset(const char* instrument) {
    PatchPreset preset;
    preset.patch = instrument;
    preset.name = "Default";
    preset.tags = {"default"};
    return preset;
}

PatchPreset make_patch_preset(const char* instrument, const char* name,
                              std::vector<std::string> tags, std::map<std::string, double> knobs) {
    PatchPreset preset;
    preset.patch = instrument;
    preset.name = name;
    preset.tags = std::move(tags);
    preset.knobs = std::move(knobs);
    return preset;
}

namespace patch_preset_local {
namespace {

// Appends the Default preset of `instrument`, then its variants from `row` on.
void append_instrument_presets(std::vector<PatchPreset>& list, const char* instrument,
                               size_t& row) {
    list.push_back(make_default_preset(instrument));
    // Takes the rows that name this instrument and leaves the cursor on the first that does not.
    // An instrument without variants consumes no row.
    for (; row < presets::kVariantRows.size() &&
           std::strcmp(presets::kVariantRows[row].instrument, instrument) == 0;
         ++row) {
        const presets::VariantRow& variant = presets::kVariantRows[row];
        std::vector<std::string> tags;
        for (const char* tag : variant.tags) {
            // Null entries are unused slots of the row's tag and knob arrays.
            if (tag != nullptr) tags.emplace_back(tag);
        }
        std::map<std::string, double> knobs;
        for (const presets::KnobSetting& knob : variant.knobs) {
            if (knob.id != nullptr) knobs.emplace(knob.id, knob.value);
        }
        list.push_back(
            make_patch_preset(instrument, variant.name, std::move(tags), std::move(knobs)));
    }
}

} // namespace
} // namespace patch_preset_local

std::vector<PatchPreset> build_builtin_presets() {
    using namespace patch_preset_local;
    std::vector<PatchPreset> list;
    size_t row = 0;
    // Both ends of a run are included. With rows A, A, B and instruments A, B the cursor goes 0,
    // 2, 3 and ends at the row count; with rows B, A it stops at 1 and the check below throws.
    for (const presets::FactoryRun& run : presets::kCatalogueRuns)
        for (size_t position = run.first; position <= run.last; ++position)
            append_instrument_presets(list, factory::entry_name(factory::kEntries[position]), row);
    // The rows must follow the instrument order; a stray row is a data fault.
    if (row != presets::kVariantRows.size()) {
        throw std::logic_error("built-in preset rows out of instrument order");
    }
    return list;
}

const std::vector<PatchPreset>& builtin_presets() {
    // If the build throws, the static stays uninitialised and the next call tries again.
    static const std::vector<PatchPreset> kList = build_builtin_presets();
    return kList;
}

} // namespace vireon::engine
