#pragma once

#include <string>
#include <string_view>

namespace vireon::engine {

// What a track's instrument name stands for. The names are read and written
// only in files and at the QML boundary; the code asks for the kind.
enum class InstrumentKind {
    Patch,          // a factory, preset or user patch of that name
    Sampler,        // "Sampler": one sample across the keys
    DrumRack,       // "Drum Rack": sample pads on notes 36..51
    InstrumentRack, // "Instrument Rack": layers of instruments
    Custom,         // "Custom: <name>": a graph of modules
};

inline constexpr std::string_view kSamplerName = "Sampler";
inline constexpr std::string_view kDrumRackName = "Drum Rack";
inline constexpr std::string_view kInstrumentRackName = "Instrument Rack";
inline constexpr std::string_view kCustomInstrumentPrefix = "Custom: ";

constexpr InstrumentKind instrument_kind(std::string_view name) {
    if (name == kSamplerName) return InstrumentKind::Sampler;
    if (name == kDrumRackName) return InstrumentKind::DrumRack;
    if (name == kInstrumentRackName) return InstrumentKind::InstrumentRack;
    if (name.starts_with(kCustomInstrumentPrefix)) return InstrumentKind::Custom;
    return InstrumentKind::Patch;
}

// The name a track stores for the kind; empty for a patch. A custom
// instrument's is the prefix, followed by its own name.
constexpr std::string_view instrument_kind_name(InstrumentKind kind) {
    switch (kind) {
    case InstrumentKind::Sampler:
        return kSamplerName;
    case InstrumentKind::DrumRack:
        return kDrumRackName;
    case InstrumentKind::InstrumentRack:
        return kInstrumentRackName;
    case InstrumentKind::Custom:
        return kCustomInstrumentPrefix;
    case InstrumentKind::Patch:
        break;
    }
    return {};
}

// The stored name of a kind that has one (not a patch, not a custom instrument).
inline std::string instrument_name(InstrumentKind kind) {
    return std::string(instrument_kind_name(kind));
}

// The stored name of the custom instrument called `title`.
inline std::string custom_instrument_name(std::string_view title) {
    std::string name(kCustomInstrumentPrefix);
    name += title;
    return name;
}

// A custom instrument's own name, without the prefix; empty for other kinds.
constexpr std::string_view custom_instrument_title(std::string_view name) {
    return name.starts_with(kCustomInstrumentPrefix) ? name.substr(kCustomInstrumentPrefix.size())
                                                     : std::string_view();
}

// The two kinds that play sample files.
constexpr bool plays_samples(InstrumentKind kind) {
    return kind == InstrumentKind::Sampler || kind == InstrumentKind::DrumRack;
}

} // namespace vireon::engine
