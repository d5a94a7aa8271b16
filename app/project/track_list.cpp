/*
 * Gathers what a track list row shows and decides which rows a change makes outdated. track_row
 * builds a row from the stored track, adding the note count, the knob values and the names of the
 * sidechain keys. Knob values start from the defaults of the knob table and are then overlaid with
 * the stored ones, so knobs that were never touched still appear. Rows point into the project
 * instead of copying it, so they must not outlive the tracks they were built from.
 */
#include "app/project/track_list.h"

#include "app/project/knobs.h"
#include "engine/instruments/patch.h"
#include "services/render/track_instrument.h"

namespace vireon::app::project {

namespace {

constexpr const char* kTrackListFmModule = "vireon.mod.fm";

KnobValues trackListKnobDefaults(const std::string& typeId) {
    KnobValues values;
    for (const engine::KnobSpec& entry : knob_table(typeId))
        values[entry.id] = static_cast<double>(entry.defaultValue);
    return values;
}

} // namespace

KnobValues device_values(const model::Device& device) {
    KnobValues values = trackListKnobDefaults(device.typeId);
    // Stored keys that the table does not list are kept as well.
    for (const auto& [key, value] : device.parameters) values[key] = value;
    return values;
}

KnobValues fm_values(const model::Track& track) {
    if (track.instrumentPatch.empty() || services::instrument_uses_samples(track.instrumentPatch))
        return {};
    engine::Patch patch;
    // An instrument that fails to build gives an empty map, the same as one without an FM module.
    if (!services::build_track_instrument(track.instrumentPatch, track.instrumentConfig.get(), {},
                                          patch))
        return {};
    for (const engine::NodeSpec& node : patch.nodes) {
        if (node.device != kTrackListFmModule) continue;
        KnobValues values = trackListKnobDefaults(kTrackListFmModule);
        for (const auto& [key, value] : node.knobs) values[key] = value;
        // Returns at the first FM module, so later ones do not show.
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
            // The device stores its source as text, so ids are compared in text form. A source
            // that matches no track yields no entry.
            if (model::to_string(other.id) != source) continue;
            keys.push_back({device.id, other.id, other.name.empty() ? "(unnamed track)" : other.name});
            break;
        }
    }
    return keys;
}

TrackRow track_row(const model::Project& project, std::size_t index) {
    // at() throws for an index out of range.
    const model::Track& track = project.tracks.at(index);
    TrackRow row;
    row.track = &track;
    row.index = static_cast<int>(index);
    for (const model::Clip& clip : track.clips) row.noteCount += static_cast<int>(clip.notes.size());
    if (!model::is_nil(track.groupId)) row.groupId = model::to_string(track.groupId);
    row.fmValues = fm_values(track);
    row.devices.reserve(track.devices.size());
    for (const model::Device& device : track.devices)
        row.devices.push_back({&device, device_values(device)});
    row.sidechainKeys = sidechain_keys(project, track);
    return row;
}

StaleRows stale_track_rows(const model::Project& project, const model::ChangeTarget& target,
                           std::size_t shown) {
    using model::ChangeScope;
    // Tested before the track id, so that these edits refresh no rows even when they carry no
    // track.
    if (target.scope == ChangeScope::Tempo || target.scope == ChangeScope::MasterValue ||
        target.scope == ChangeScope::Editor)
        return {StaleRows::Kind::None};
    // With a different number of rows, an index in the project no longer points to the same row in
    // the list.
    if (model::is_nil(target.track) || shown != project.tracks.size())
        return {StaleRows::Kind::All};
    for (std::size_t i = 0; i < project.tracks.size(); ++i)
        if (project.tracks[i].id == target.track) return {StaleRows::Kind::One, i};
    // The changed track is not in the project, so no single row can be named.
    return {StaleRows::Kind::All};
}
} // namespace vireon::app::project
