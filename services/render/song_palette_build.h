#pragma once

#include "engine/node.h"
#include "engine/node_cache.h"
#include "engine/song_palette.h"
#include "model/records.h"
#include "services/render/render_records.h"
#include "services/render/track_chain_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireon::services {

// A track the live mix leaves silent, its instrument not built, and why.
struct SilencedTrack {
    model::Uuid track;
    std::string reason;
};

// Builds the live mix of the project: every instrument and audio track's chain,
// the group and return buses, the sends, the sidechain feeds and the master chain,
// reusing bus and master devices (and, through the instrument chains, instrument
// modules and effects) from `cache` so that they keep their running state. On
// success `out` is replaced whole; on failure it is left as it was and `error`
// says why. Keys the sidechain plan ignores and group chains that cannot be built
// are left out with a sentence in `warnings`. With `chains`, tracks whose chain
// is unchanged since the last build keep their compiled graph and events. A
// track whose instrument cannot be built plays silent; it is named in
// `warnings` and, with its reason alone, in `silenced`.
bool build_song_palette(const model::Project& project, const RenderSettings& settings,
                        engine::SongPalette& out, std::string* error = nullptr,
                        engine::NodeCache* cache = nullptr,
                        std::vector<std::string>* warnings = nullptr,
                        TrackChainCache* chains = nullptr,
                        std::vector<SilencedTrack>* silenced = nullptr);

// The node of a bus or master device: the cached one under "<owner>/<device id>"
// when it has the same type (and was prepared for this rate and block), else a new
// one, which is stored. The device's stored parameters are set on it either way.
// Empty when the type is unknown.
std::shared_ptr<engine::DeviceNode> cached_device_node(engine::NodeCache* cache,
                                                       const std::string& owner,
                                                       const model::Device& device,
                                                       double sampleRate, std::int32_t maxFrames);

} // namespace vireon::services
