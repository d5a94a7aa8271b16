#include "engine/instruments/patch.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace vireon::engine {
namespace patch_local {
namespace {

constexpr const char* kMixerDevice = "vireon.mod.mixer";
constexpr size_t kMixerInputs = 4;

// Mixes each run of up to four `inputs` into a new "Mix" module at `level`
// and returns the new mixers' ids. Each mixer's cables come before the mixer.
std::vector<int32_t> mix_in_groups(Patch& patch, const std::vector<int32_t>& inputs,
                                   int32_t& nextId, double level) {
    std::vector<int32_t> mixers;
    for (size_t first = 0; first < inputs.size(); first += kMixerInputs) {
        const int32_t mixer = nextId++;
        KnobMap knobs;
        const size_t count = std::min(kMixerInputs, inputs.size() - first);
        for (size_t j = 0; j < count; ++j) {
            patch.connect(inputs[first + j], mixer, static_cast<int32_t>(j));
            knobs["level_" + std::to_string(j + 1)] = level;
        }
        patch.nodes.push_back(make_node_spec(mixer, kMixerDevice, "Mix", std::move(knobs)));
        mixers.push_back(mixer);
    }
    return mixers;
}

} // namespace
} // namespace patch_local

NodeSpec make_node_spec(int32_t id, const char* device, const char* label, KnobMap knobs) {
    NodeSpec spec;
    spec.id = id;
    spec.device = device;
    spec.label = label;
    spec.knobs = std::move(knobs);
    return spec;
}

int32_t Patch::add_module(int32_t& nextId, const char* device, const char* label, KnobMap knobs) {
    const int32_t id = nextId++;
    nodes.push_back(make_node_spec(id, device, label, std::move(knobs)));
    return id;
}

void Patch::connect(int32_t from, int32_t to, int32_t slot) {
    cables.push_back({from, to, slot});
}

int32_t Patch::merge(const Patch& other, int32_t& nextId) {
    const int32_t base = nextId;
    const auto count = static_cast<int32_t>(other.nodes.size());

    // Ids 0..N-1 move up by base. Any other numbering (not expected from the
    // callers) is replaced by the module's position, so no id repeats.
    std::vector<bool> seen(other.nodes.size(), false);
    bool dense = true;
    for (const NodeSpec& node : other.nodes) {
        if (node.id < 0 || node.id >= count || seen[static_cast<size_t>(node.id)]) {
            dense = false;
            break;
        }
        seen[static_cast<size_t>(node.id)] = true;
    }
    std::unordered_map<int32_t, int32_t> mapped;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t oldId = other.nodes[static_cast<size_t>(k)].id;
        mapped.emplace(oldId, dense ? base + oldId : base + k); // the first of a repeated id wins
    }
    // A cable end or output that names no module keeps naming none.
    const auto map_id = [&mapped](int32_t id) {
        const auto it = mapped.find(id);
        return it == mapped.end() ? -1 : it->second;
    };

    for (int32_t k = 0; k < count; ++k) {
        NodeSpec copy = other.nodes[static_cast<size_t>(k)];
        copy.id = dense ? base + copy.id : base + k;
        nodes.push_back(std::move(copy));
    }
    for (const Cable& cable : other.cables)
        cables.push_back({map_id(cable.from), map_id(cable.to), cable.slot});
    nextId = base + count;
    return map_id(other.output);
}

int32_t add_mixer_tree(Patch& patch, const std::vector<int32_t>& sources, int32_t& nextId,
                       double firstLevel, double laterLevel) {
    using namespace patch_local;
    std::vector<int32_t> level = mix_in_groups(patch, sources, nextId, firstLevel);
    if (level.size() == 1) return level.front();
    // Beyond sixteen sources the group mixers are summed four at a time until
    // at most four remain for the final mixer.
    while (level.size() > kMixerInputs) level = mix_in_groups(patch, level, nextId, laterLevel);
    const int32_t sum = nextId++;
    KnobMap knobs;
    for (size_t j = 0; j < level.size(); ++j) {
        patch.connect(level[j], sum, static_cast<int32_t>(j));
        knobs["level_" + std::to_string(j + 1)] = laterLevel;
    }
    patch.nodes.push_back(make_node_spec(sum, kMixerDevice, "Mix", std::move(knobs)));
    return sum;
}

} // namespace vireon::engine
