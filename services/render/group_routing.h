#pragma once

#include "model/records.h"

#include <cstdint>
#include <vector>

namespace vireon::services {

// Where each track's post-fader signal goes: the index of the group track it
// plays into, or -1 for the master. A track plays into the first track with its
// group id when that is a group other than itself; any other group id (nil, a
// deleted track, a track that is not a group) plays to the master. Returns always
// play to the master. Where groups feed each other in a circle, the group whose
// link closes it (walking from the lowest index) plays to the master instead.
std::vector<std::int64_t> group_routes(const model::Project& project);

// Nesting depth of each group under the routes above (0 for a group that plays
// to the master); -1 for tracks that are not groups.
std::vector<std::int32_t> group_depths(const model::Project& project,
                                       const std::vector<std::int64_t>& routes);

// Whether a track is heard: soloed when any track is, else not muted.
inline bool track_audible(const model::Track& track, bool anySolo) {
    return anySolo ? track.solo : !track.muted;
}

} // namespace vireon::services
