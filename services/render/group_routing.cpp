/*
 * Turns each track's group id into the index of the track it plays into, then cuts loops among the
 * groups so that following the indices from a track reaches -1, the master. Returns and ids that
 * do not lead to another group keep -1. The depth count walks these same routes and relies on the
 * cut having been made, since a loop would keep it from ending.
 */
#include "services/render/group_routing.h"

#include "model/ids.h"

#include <map>

namespace vireon::services {

namespace {

bool is_group(const model::Track& track) {
    return track.kind == model::TrackKind::Group;
}

} // namespace

std::vector<std::int64_t> group_routes(const model::Project& project) {
    const std::vector<model::Track>& tracks = project.tracks;
    const std::size_t n = tracks.size();
    std::map<model::Uuid, std::size_t> firstWithId;
    // emplace leaves an existing entry alone, so with duplicate ids the lowest index wins.
    for (std::size_t i = 0; i < n; ++i) firstWithId.emplace(tracks[i].id, i);

    std::vector<std::int64_t> routes(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const model::Track& track = tracks[i];
        if (track.kind == model::TrackKind::Return || model::is_nil(track.groupId)) continue;
        const auto parent = firstWithId.find(track.groupId);
        if (parent == firstWithId.end() || parent->second == i || !is_group(tracks[parent->second]))
            continue;
        routes[i] = static_cast<std::int64_t>(parent->second);
    }

    // Break circles of groups: walk up from each group; a link back into the
    // walk's own path is cut, so that group plays to the master.
    enum class Mark { None, OnPath, Done };
    std::vector<Mark> marks(n, Mark::None);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < n; ++start) {
        if (!is_group(tracks[start]) || marks[start] != Mark::None) continue;
        path.clear();
        std::size_t at = start;
        while (true) {
            marks[at] = Mark::OnPath;
            path.push_back(at);
            const std::int64_t next = routes[at];
            if (next < 0) break;
            const auto up = static_cast<std::size_t>(next);
            if (marks[up] == Mark::Done) break;
            if (marks[up] == Mark::OnPath) {
                // With groups 0 -> 1 -> 0, the walk from 0 reaches 1, finds 0 on its path and sets
                // routes[1] to -1; 0 still plays into 1.
                routes[at] = -1;
                break;
            }
            at = up;
        }
        // Later walks stop at a Done track, because its way up is already free of loops.
        for (const std::size_t walked : path) marks[walked] = Mark::Done;
    }
    return routes;
}

std::vector<std::int32_t> group_depths(const model::Project& project,
                                       const std::vector<std::int64_t>& routes) {
    const std::size_t n = project.tracks.size();
    std::vector<std::int32_t> depths(n, -1);
    for (std::size_t g = 0; g < n; ++g) {
        if (!is_group(project.tracks[g])) continue;
        // The routes hold no circle, so every walk ends at the master.
        std::int32_t depth = 0;
        // With routes 2 -> 1 -> 0 -> -1, group 2 gets depth 2. A group past the end of `routes`
        // gets 0.
        for (std::int64_t up = g < routes.size() ? routes[g] : -1; up >= 0;
             up = routes[static_cast<std::size_t>(up)])
            ++depth;
        depths[g] = depth;
    }
    return depths;
}

} // namespace vireon::services
