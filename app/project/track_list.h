#pragma once

#include "model/command.h"
#include "model/records.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vireon::app::project {

// What the track list shows of a track beyond its stored fields.

// Knob values by key: every knob of the table at its default, then the
// stored values over them.
using KnobValues = std::map<std::string, double>;

// The device's knobs: its type's defaults, then its stored values.
KnobValues device_values(const model::Device& device);
// The knobs of the first FM module of the track's built instrument; empty
// for a track without one (or whose instrument plays samples).
KnobValues fm_values(const model::Track& track);

// A device of the track keyed by another track of the project.
struct SidechainKey {
    model::Uuid deviceId;
    model::Uuid keyTrackId;
    // The key track's name, "(unnamed track)" for a blank one.
    std::string keyTrackName;
};
// One per keyed device whose key track exists, in chain order.
std::vector<SidechainKey> sidechain_keys(const model::Project& project, const model::Track& track);

// A device of a track-list row with its knob values.
struct DeviceRow {
    const model::Device* device = nullptr;
    KnobValues values;
};

// One row of the track list: the track (the row's stored fields), its place,
// and what is read from it.
struct TrackRow {
    const model::Track* track = nullptr;
    int index = 0;
    int noteCount = 0;   // over all its clips
    std::string groupId; // "" for a track that sums into the master
    KnobValues fmValues;
    std::vector<DeviceRow> devices;
    std::vector<SidechainKey> sidechainKeys;
};
// The row of the project's track at `index`, which must exist.
TrackRow track_row(const model::Project& project, std::size_t index);

// The rows of a list of `shown` track rows that a change leaves stale: none
// for tempo, master and editor edits, the one row of a change to one track
// while the list still has a row per track, else all of them.
struct StaleRows {
    enum class Kind { None, One, All };
    Kind kind = Kind::All;
    std::size_t row = 0; // for One
};
StaleRows stale_track_rows(const model::Project& project, const model::ChangeTarget& target,
                           std::size_t shown);

} // namespace vireon::app::project
