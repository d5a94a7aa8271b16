#pragma once

#include "engine/audio_buffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vireon::engine {

using KnobMap = std::map<std::string, double>;

// One module of a patch: a device type by registry id with its knob values.
struct NodeSpec {
    int32_t id = 0;
    std::string device;
    std::string label;
    KnobMap knobs; // knobs not named keep the device's default
    // The recording a sampler plays; attached at run time, never stored in a file.
    std::shared_ptr<const AudioData> sample;
    std::string uuid; // optional stable identity; empty when none
    // The voice copy the module belongs to in a playable patch; -1 for none.
    // Set by make_playable_patch, never stored in a file.
    int32_t voice = -1;
};

// Output of module `from` into input `slot` (0..15) of module `to`.
struct Cable {
    int32_t from = 0;
    int32_t to = 0;
    int32_t slot = 0;

    bool operator==(const Cable&) const = default;
};

NodeSpec make_node_spec(int32_t id, const char* device, const char* label, KnobMap knobs);

// An instrument as a graph of modules joined by cables. A plain value: it holds
// no device objects and checks nothing; the graph builder enforces consistency.
//
// Builders keep one running id counter (`nextId`) per patch and pass it to
// add_module, merge and add_mixer_tree, so ids follow the order of creation.
struct Patch {
    std::string name;
    std::string category = "synth";
    int32_t voices = 8;
    std::vector<NodeSpec> nodes;
    std::vector<Cable> cables;
    int32_t output = -1; // module id of the instrument's output; -1 = none

    // Appends a module with id `nextId` (then advances it) and returns the id.
    int32_t add_module(int32_t& nextId, const char* device, const char* label, KnobMap knobs);
    void connect(int32_t from, int32_t to, int32_t slot);
    // Copies every module and cable of `other` under ids shifted to start at
    // `nextId`, advances `nextId` past them and returns the new id of other's
    // output. `other` is expected to number its modules 0..N-1; ids outside that
    // range are moved past the copied block, so the result never repeats an id.
    int32_t merge(const Patch& other, int32_t& nextId);
};

// Sums `sources` through four-input "Mix" mixers (group mixers at `firstLevel`,
// then one final mixer at `laterLevel` when more than one group was needed) and
// returns the id of the module that carries the sum. More than sixteen sources
// are summed through further levels of mixers, four inputs each.
int32_t add_mixer_tree(Patch& patch, const std::vector<int32_t>& sources, int32_t& nextId,
                       double firstLevel, double laterLevel);

} // namespace vireon::engine
