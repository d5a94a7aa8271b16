#pragma once

#include "engine/instruments/patch.h"
#include "engine/node.h"
#include "engine/node_cache.h"
#include "engine/node_graph.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

// A patch compiled into a runnable graph.
struct PatchGraph {
    PatchGraph() = default;
    PatchGraph(PatchGraph&&) noexcept = default;
    PatchGraph& operator=(PatchGraph&&) noexcept = default;
    PatchGraph(const PatchGraph&) = delete;
    PatchGraph& operator=(const PatchGraph&) = delete;

    std::unique_ptr<CompiledGraph> graph; // null when the build failed
    // Device node of every module by id; valid while `graph` lives. Empty on failure.
    std::map<int, DeviceNode*> nodes;
    std::vector<std::string> warnings; // kept also when the build fails
    // Every node of `nodes`: compiling drops the modules that do not reach the
    // output, whose entries in `nodes` must stay valid all the same.
    std::vector<std::shared_ptr<DeviceNode>> owned;
};

// Creates one device per module through the registry (or reuses the cached node
// under `keyPrefix` + "/" + the module's uuid, or "#" + its id), sets its knobs,
// wires the cables, shares choke states between samplers of one group and voice,
// and compiles the graph. On failure `graph` is null and `error` (when given)
// holds the reason. Allocates and may lock the cache: never on the audio thread.
// `leanBuffers` off compiles the plain buffer layout (NodeGraph::leanBuffers).
PatchGraph build_patch_graph(const Patch& patch, double sampleRate, int maxFrames, int channels,
                             std::string* error, NodeCache* cache, std::string keyPrefix,
                             bool leanBuffers = true);

} // namespace vireon::engine
