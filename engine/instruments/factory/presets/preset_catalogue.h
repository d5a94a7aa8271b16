#pragma once

// The constant rows of the built-in preset list.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vireon::engine::presets {

struct KnobSetting {
    const char* id; // null when unused
    double value;
};

// One named variant of an instrument; unused tags and knobs are null.
struct VariantRow {
    const char* instrument;
    const char* name;
    std::array<const char*, 3> tags;
    std::array<KnobSetting, 3> knobs;
};

// Positions `first` to `last` (inclusive) of the factory list.
struct FactoryRun {
    std::uint16_t first;
    std::uint16_t last;
};

inline constexpr std::size_t kCatalogueRunCount = 13;
inline constexpr std::size_t kVariantCount = 515;

// The instruments in catalogue order (not the factory library's order): runs
// of the factory list, which names each instrument once.
extern const std::array<FactoryRun, kCatalogueRunCount> kCatalogueRuns;
// The variants grouped by instrument, in catalogue order.
extern const std::array<VariantRow, kVariantCount> kVariantRows;

} // namespace vireon::engine::presets
