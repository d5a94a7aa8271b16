#include "app/project/track_list.h"

#include "app/project/knobs.h"
#include "engine/instruments/patch.h"
#include "services/render/track_instrument.h"

namespace vireon::app::project {

namespace {

constexpr const char* kTrackListFmModule = "vireon.mod.fm";

KnobValues knobDefaults(const std::string& typeId) {
    KnobValues values;
    for (const engine::KnobSpec& entry : knob_table(typeId))
        values[entry.id] = static_cast<double>(entry.defaultValue);
    return values;
}

} // namespace

KnobValues device_values(const model::Device& device) {
    KnobValues values = knobDefaults(device.typeId);
    for (const auto& [key, value] : device.parameters) values[key] = value;
    return values;
}

KnobValues fm_values(const model::Track& track) {
    if (track.instrumentPatch.empty() || services::instrument_uses_samples(track.instrumentPatch))
        return {};
    engine::Patch patch;
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), {},
                                          patch))
        return {};
    for (const engine::NodeSpec& node : patch.nodes) {
        if (node.device != kTrackListFmModule) continue;
        KnobValues values = knobDefaults(kTrackListFmModule);
        for (const auto& [key, value] : node.knobs) values[key] = value;
        return values;
    }
    return {};
}

std::vector<SidechainKey> sidechain_keys(const model::Project& project, const model::Track& track) {
    std::vector<SidechainKey> keys;
    for (const model::Device& device : track.devices) {
        const std::string source = model::sidechain_source(device);
        if (source.empty()) continue;
        for (const model::Track& other : project.tracks) {
            if (model::to_string(other.id) != source) continue;
            keys.push_back({device.id, other.id, other.name.empty() ? "(unnamed track)" : other.name});
            break;
        }
    }
    return keys;
}

StaleRows stale_track_rows(const model::Project& project, const model::ChangeTarget& target,
                           std::size_t shown) {
    using model::ChangeScope;
    if (target.scope == ChangeScope::Tempo || target.scope == ChangeScope::MasterValue ||
        target.scope == ChangeScope::Editor)
        return {StaleRows::Kind::None};
    if (model::is_nil(target.track) || shown != project.tracks.size())
        return {StaleRows::Kind::All};
    for (std::size_t i = 0; i < project.tracks.size(); ++i)
        if (project.tracks[i].id == target.track) return {StaleRows::Kind::One, i};
    return {StaleRows::Kind::All};
}
} // namespace vireon::app::project
