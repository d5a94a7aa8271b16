#pragma once

// The constant rows of the built-in preset list.

#include <array>
#include <cstddef>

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

inline constexpr std::size_t kInstrumentCount = 289;
inline constexpr std::size_t kVariantCount = 515;

// The instruments in catalogue order (not the factory library's order).
extern const std::array<const char*, kInstrumentCount> kInstrumentOrder;
// The variants grouped by instrument, in catalogue order.
extern const std::array<VariantRow, kVariantCount> kVariantRows;

} // namespace vireon::engine::presets
