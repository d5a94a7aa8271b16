#pragma once

#include "engine/node_graph.h"
#include "model/records.h"
#include "services/render/render_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vireon::services {

// The compiled chains of the last live-mix builds, by track, so that a rebuild
// compiles only the tracks that changed: a track whose chain-shaping fields
// (instrument, devices, clips, note effects, macros, automation, name) and
// song context (tempo, metres, rate, block, channels, samples folder) are as
// they were gets its graph and events back. The graphs are shared with the
// palettes that play them; only the palette the audio thread plays runs them.
class TrackChainCache {
public:
    struct Chain {
        std::shared_ptr<engine::CompiledGraph> graph;
        std::shared_ptr<const std::vector<engine::TimedEvent>> events;
        std::vector<SidechainTap> sidechains;
        std::vector<std::string> warnings;
    };

    // The chain kept for `track` under `context`, if neither changed.
    std::optional<Chain> find(const model::Track& track, const std::string& context) const;
    // Keeps the chain just built for `track` (and counts the build).
    void store(const model::Track& track, const std::string& context, Chain chain);
    // Drops the chains of tracks not in `ids`.
    void retain(const std::set<model::Uuid>& ids);
    void clear();
    // Chains built for the track since the start.
    std::uint64_t builds(const model::Uuid& track) const;

    // What a chain depends on besides its track.
    static std::string context_of(const model::Project& project, const RenderSettings& settings);

private:
    struct Kept {
        model::Track shape;
        std::string context;
        Chain chain;
    };
    mutable std::mutex mutex_;
    std::map<model::Uuid, Kept> kept_;
    std::map<model::Uuid, std::uint64_t> builds_;
};

} // namespace vireon::services
