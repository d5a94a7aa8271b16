#pragma once

#include "model/ids.h"
#include "model/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vireon::services {

struct TrackSidechainKey {
    std::size_t trackIndex = 0; // the track whose device is keyed
    model::Uuid deviceId;
    std::string deviceType;
    std::size_t sourceIndex = 0;
    std::string sourceName;
};

struct MasterSidechainKey {
    model::Uuid deviceId;
    std::string deviceType;
    std::size_t sourceIndex = 0;
    std::string sourceName;
};

// Render order of the ordinary tracks and the sidechain keys that can be played.
struct SidechainPlan {
    std::vector<std::size_t> order;
    std::vector<TrackSidechainKey> trackKeys;
    std::vector<MasterSidechainKey> masterKeys;
    std::vector<std::string> messages; // one per ignored key
};

SidechainPlan plan_sidechains(const model::Project& project);

// Source track of the first accepted key of that device, or -1.
std::int64_t find_track_key(const SidechainPlan& plan, std::size_t trackIndex,
                            const model::Uuid& deviceId);
std::int64_t find_master_key(const SidechainPlan& plan, const model::Uuid& deviceId);
bool is_key_source(const SidechainPlan& plan, std::size_t trackIndex);

// A Group or Return track.
bool is_bus_track(const model::Track& track);
// The name, or "(unnamed track)".
std::string track_display_name(const model::Track& track);

} // namespace vireon::services
