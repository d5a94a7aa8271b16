/*
 * Decides which sidechain keys of a project can be played, and in what order its non-bus tracks
 * must render so that a key source is finished before the track it keys. plan_sidechains gathers
 * the keys of enabled devices, and accept_key turns down the impossible ones with a message. Each
 * accepted key becomes an edge from its source to the keyed track; ordering and circle breaking
 * then alternate until the order is full. The lookups at the end read the finished plan, and
 * nothing here keeps state between calls.
 */
#include "services/render/sidechain_plan.h"

#include "engine/instruments/device_registry.h"

#include <algorithm>
#include <map>
#include <optional>

namespace vireon::services {

namespace {

// One key seen as a rule of order: track `from` has to be rendered before track `to`.
struct Edge {
    std::size_t from = 0;
    std::size_t to = 0;
    // Takes the edge out of the ordering. It is set from the start for keys on buses, which are
    // still played, and later for keys dropped to break a circle.
    bool ignored = false;
};

// Checks one device's key; the ignore sentence goes to `messages`.
std::optional<std::size_t> accept_key(const model::Project& project,
                                      const std::map<std::string, std::size_t>& indexOfId,
                                      const model::Device& device, const std::string& owner,
                                      std::optional<std::size_t> ownTrack,
                                      std::vector<std::string>& messages) {
    // The checks stop at the first one that fails, so a key yields one message at most. The result
    // is the source's index in project.tracks.
    const std::string source = model::sidechain_source(device);
    const std::string device_text = owner + ": a \"" + device.typeId + "\"";
    const auto found = indexOfId.find(source);
    if (found == indexOfId.end()) {
        messages.push_back(device_text +
                           " is keyed by a track that is not in this project any more; that key "
                           "is being ignored");
        return std::nullopt;
    }
    // The master passes no ownTrack, since it is not a track and cannot be its own source. A bus
    // keyed by itself gets this message rather than the one about buses.
    if (ownTrack && *ownTrack == found->second) {
        messages.push_back(device_text + " is keyed by its OWN track; a track cannot duck itself, "
                                         "so that key is being ignored");
        return std::nullopt;
    }
    const model::Track& sourceTrack = project.tracks[found->second];
    // The ordering relies on this refusal: with buses turned away, the source of an accepted key
    // is an ordinary track and has a place in the order.
    if (is_bus_track(sourceTrack)) {
        messages.push_back(device_text + " is keyed by \"" + track_display_name(sourceTrack) +
                           "\", which is a bus; a bus is made after every track, so it cannot key "
                           "one. That key is being ignored");
        return std::nullopt;
    }
    if (!engine::device_accepts_sidechain(device.typeId)) {
        messages.push_back(device_text +
                           " cannot be keyed by another track, so that key is being ignored");
        return std::nullopt;
    }
    return found->second;
}

// Kahn's method, smallest index first; returns the tracks in order (maybe incomplete).
std::vector<std::size_t> order_tracks(const std::vector<std::size_t>& ordinary,
                                      const std::vector<Edge>& edges, std::size_t trackCount) {
    // incoming[t] counts the live keys that track t still waits for. Two devices on t with the
    // same source count twice, and taking that source subtracts both.
    std::vector<std::size_t> incoming(trackCount, 0);
    for (const Edge& edge : edges)
        if (!edge.ignored) ++incoming[edge.to];
    std::vector<bool> taken(trackCount, false);
    std::vector<std::size_t> order;
    for (;;) {
        // The search starts again at the lowest track each time. With tracks 0, 1 and 2 and track
        // 0 keyed by track 2, track 0 has to wait, so 1 and 2 are taken first and the order is 1,
        // 2, 0.
        const auto next = std::find_if(ordinary.begin(), ordinary.end(), [&](std::size_t t) {
            return !taken[t] && incoming[t] == 0;
        });
        // No track is free: either all are placed, or the rest sit in a circle or behind one. The
        // caller tells the two apart by the size of the order.
        if (next == ordinary.end()) return order;
        taken[*next] = true;
        order.push_back(*next);
        for (const Edge& edge : edges)
            if (!edge.ignored && edge.from == *next) --incoming[edge.to];
    }
}

// Depth-first walk in project and edge order; the first edge back onto the path.
std::optional<std::size_t> find_circle_edge(const std::vector<std::size_t>& ordinary,
                                            const std::vector<Edge>& edges,
                                            std::size_t trackCount) {
    // OnPath marks the tracks between the start of the walk and the current one, so an edge to
    // such a track closes a circle. A Done track has merely been reached a second way, which is
    // harmless.
    enum class Mark { Fresh, OnPath, Done };
    std::vector<Mark> marks(trackCount, Mark::Fresh);
    std::optional<std::size_t> closing;
    // A lambda has no name to call itself by, so it receives itself as `self`.
    auto walk = [&](auto& self, std::size_t track) -> void {
        marks[track] = Mark::OnPath;
        // Testing `closing` here also ends the loops of the outer calls once an edge has been
        // found.
        for (std::size_t e = 0; e < edges.size() && !closing; ++e) {
            if (edges[e].ignored || edges[e].from != track) continue;
            if (marks[edges[e].to] == Mark::OnPath)
                closing = e;
            else if (marks[edges[e].to] == Mark::Fresh)
                self(self, edges[e].to);
        }
        marks[track] = Mark::Done;
    };
    // If tracks 0 and 1 key each other, edge 0 runs from 1 to 0 and edge 1 from 0 to 1. The walk
    // starts at 0, follows edge 1 to track 1 and there meets edge 0 leading back, so edge 0, the
    // key on track 0, is the one given up.
    for (const std::size_t track : ordinary) {
        if (closing) break;
        if (marks[track] == Mark::Fresh) walk(walk, track);
    }
    if (!closing) return std::nullopt;
    // The first live edge between the same two tracks.
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (!edges[e].ignored && edges[e].from == edges[*closing].from &&
            edges[e].to == edges[*closing].to)
            return e;
    return closing;
}

} // namespace

bool is_bus_track(const model::Track& track) {
    return track.kind == model::TrackKind::Group || track.kind == model::TrackKind::Return;
}

std::string track_display_name(const model::Track& track) {
    return track.name.empty() ? std::string("(unnamed track)") : track.name;
}

SidechainPlan plan_sidechains(const model::Project& project) {
    SidechainPlan plan;
    const std::size_t trackCount = project.tracks.size();
    std::map<std::string, std::size_t> indexOfId;
    // When two tracks share an id, emplace keeps the first, which is then the source for that id.
    for (std::size_t t = 0; t < trackCount; ++t)
        indexOfId.emplace(model::to_string(project.tracks[t].id), t);

    // Collect the keys: track devices first, then the master chain.
    for (std::size_t t = 0; t < trackCount; ++t) {
        const model::Track& track = project.tracks[t];
        for (const model::Device& device : track.devices) {
            // Disabled devices and devices without a source are passed over without a message.
            if (!device.enabled || model::sidechain_source(device).empty()) continue;
            const auto source =
                accept_key(project, indexOfId, device, track_display_name(track), t, plan.messages);
            if (source)
                plan.trackKeys.push_back({t, device.id, device.typeId, *source,
                                          track_display_name(project.tracks[*source])});
        }
    }
    // Master keys get no edge: the master chain runs after the tracks, so they cannot take part in
    // a circle.
    for (const model::Device& device : project.masterDevices) {
        if (!device.enabled || model::sidechain_source(device).empty()) continue;
        const auto source =
            accept_key(project, indexOfId, device, "the master", std::nullopt, plan.messages);
        if (source)
            plan.masterKeys.push_back(
                {device.id, device.typeId, *source, track_display_name(project.tracks[*source])});
    }

    // Ascending, which is what makes order_tracks prefer the lowest index.
    std::vector<std::size_t> ordinary;
    for (std::size_t t = 0; t < trackCount; ++t)
        if (!is_bus_track(project.tracks[t])) ordinary.push_back(t);
    // One edge per key (numbered like trackKeys); keys on buses need no order.
    std::vector<Edge> edges;
    for (const TrackSidechainKey& key : plan.trackKeys)
        edges.push_back(
            {key.sourceIndex, key.trackIndex, is_bus_track(project.tracks[key.trackIndex])});
    // Kept apart from Edge::ignored, which is also set for keys on buses; those must survive the
    // filter at the end.
    std::vector<bool> circleIgnored(edges.size(), false);

    // Each pass that falls short drops one more key, so the loop ends. The order is made afresh
    // every time, because tracks that waited behind the circle can now find their place.
    for (;;) {
        plan.order = order_tracks(ordinary, edges, trackCount);
        if (plan.order.size() == ordinary.size()) break;
        const auto edge = find_circle_edge(ordinary, edges, trackCount);
        if (!edge) break; // cannot happen: an incomplete order always holds a circle
        edges[*edge].ignored = true;
        circleIgnored[*edge] = true;
        plan.messages.push_back(
            "the key on \"" + track_display_name(project.tracks[edges[*edge].to]) +
            "\" points at \"" + track_display_name(project.tracks[edges[*edge].from]) +
            "\", and their keys point back at each other; a circle cannot be played, so this key "
            "is being ignored (remove one of them)");
    }

    // Index k means the same key in trackKeys, edges and circleIgnored, so no key may leave
    // trackKeys before this point.
    std::vector<TrackSidechainKey> kept;
    for (std::size_t k = 0; k < plan.trackKeys.size(); ++k)
        if (!circleIgnored[k]) kept.push_back(std::move(plan.trackKeys[k]));
    plan.trackKeys = std::move(kept);
    return plan;
}

std::int64_t find_track_key(const SidechainPlan& plan, std::size_t trackIndex,
                            const model::Uuid& deviceId) {
    // A key the plan ignored gives -1 as well, and the callers then leave that device unkeyed.
    for (const TrackSidechainKey& key : plan.trackKeys)
        if (key.trackIndex == trackIndex && key.deviceId == deviceId)
            return static_cast<std::int64_t>(key.sourceIndex);
    return -1;
}

std::int64_t find_master_key(const SidechainPlan& plan, const model::Uuid& deviceId) {
    for (const MasterSidechainKey& key : plan.masterKeys)
        if (key.deviceId == deviceId) return static_cast<std::int64_t>(key.sourceIndex);
    return -1;
}

bool is_key_source(const SidechainPlan& plan, std::size_t trackIndex) {
    // Master keys count too: a track that only the master listens to must still keep its
    // post-fader output.
    return std::any_of(
               plan.trackKeys.begin(), plan.trackKeys.end(),
               [&](const TrackSidechainKey& key) { return key.sourceIndex == trackIndex; }) ||
           std::any_of(
               plan.masterKeys.begin(), plan.masterKeys.end(),
               [&](const MasterSidechainKey& key) { return key.sourceIndex == trackIndex; });
}

} // namespace vireon::services
