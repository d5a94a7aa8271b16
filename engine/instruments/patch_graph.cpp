#include "engine/instruments/patch_graph.h"

#include "engine/dsp/dc_blocker.h"
#include "engine/instruments/device_registry.h"
#include "engine/instruments/module_io.h"
#include "engine/instruments/sampler_node.h"
#include "engine/instruments/voice_rest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace vireon::engine {

namespace patch_graph_local {
namespace {

constexpr uint32_t kSamplerVoiceKnob = 8;
constexpr uint32_t kSamplerChokeKnob = 12;

// A knob value as a whole number, truncated toward zero; NaN gives `fallback`.
int whole(double v, int fallback) {
    if (std::isnan(v)) return fallback;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}

// The value a module sets for a knob: its own when it names it, else the default
// of the device's knob table.
int module_knob(const NodeSpec& spec, const DeviceNode& device, uint32_t index, const char* id) {
    const auto specs = device.knobs.specs();
    const int fallback = index < specs.size() ? whole(specs[index].defaultValue, 0) : 0;
    const auto it = spec.knobs.find(id);
    return it == spec.knobs.end() ? fallback : whole(it->second, fallback);
}

struct SamplerKey {
    int choke = 0;
    int voice = -1;
};

std::string unique_key(const std::string& prefix, const NodeSpec& spec,
                       std::set<std::string>& used) {
    std::string key = prefix + "/";
    key += spec.uuid.empty() ? "#" + std::to_string(spec.id) : spec.uuid;
    // Copies of one module (voices of a playable patch) share its uuid; each
    // copy needs a node of its own, under a key that the next build repeats
    // however many modules the patch gains or loses.
    if (!spec.uuid.empty() && used.contains(key))
        key += spec.voice >= 0 ? "@" + std::to_string(spec.voice) : "#" + std::to_string(spec.id);
    for (int n = 2; used.contains(key); ++n) key += "~" + std::to_string(n);
    used.insert(key);
    return key;
}

// The coupling of the instrument's output: no steady offset leaves it, however
// lopsided its waveforms are (narrow pulses and the like).
class OutputCouplingNode final : public DeviceNode {
public:
    static constexpr const char* kTypeId = "vireon.output.coupling";

    OutputCouplingNode() : DeviceNode({}) {}
    const char* typeId() const override { return kTypeId; }
    const char* displayName() const override { return "Output coupling"; }

    void prepare(double sampleRate, int) override {
        for (dsp::DcBlocker& filter : filters_) filter.prepare(sampleRate);
    }
    void reset() override {
        for (dsp::DcBlocker& filter : filters_) filter.reset();
    }
    bool reads_module_signals() const override { return true; }
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override {
        const int n = std::min(ctx.frames, out.frames);
        // A held input is spread over the block; the coupling follows every sample.
        const float* mono = module_input(inputs, 0, n);
        const AudioBuffer* in = mono == nullptr ? nullptr : inputs[0];
        for (int c = 0; c < out.channels; ++c) {
            float* dst = out.channel(c);
            if (in == nullptr) {
                std::fill_n(dst, n, 0.0f);
                continue;
            }
            const float* src = in->channel(std::min(c, in->channels - 1));
            if (c >= static_cast<int>(filters_.size())) {
                std::copy_n(src, n, dst);
                continue;
            }
            dsp::DcBlocker& filter = filters_[static_cast<size_t>(c)];
            // A mono input's channels are one signal through filters in one
            // state: the first channel's result serves them all.
            if (c > 0 && src == in->channel(0) && same_state(filter, filters_[0], before_)) {
                std::copy_n(out.channel(0), n, dst);
                filter.state = filters_[0].state;
                continue;
            }
            if (c == 0) before_ = filter.state;
            for (int i = 0; i < n; ++i) dst[i] = filter.process(src[i]);
        }
    }

private:
    static bool same_state(const dsp::DcBlocker& filter, const dsp::DcBlocker& first,
                           const dsp::BiquadState& firstBefore) {
        return filter.state.z1 == firstBefore.z1 && filter.state.z2 == firstBefore.z2 &&
               filter.coefficients.b0 == first.coefficients.b0 &&
               filter.coefficients.b1 == first.coefficients.b1 &&
               filter.coefficients.b2 == first.coefficients.b2 &&
               filter.coefficients.a1 == first.coefficients.a1 &&
               filter.coefficients.a2 == first.coefficients.a2;
    }

    std::array<dsp::DcBlocker, 8> filters_;
    dsp::BiquadState before_; // the first channel's state at the start of the block
};

// The coupling node for a graph's output, the cached one when there is one so
// that a rebuilt graph carries its filter state on.
std::shared_ptr<DeviceNode> output_coupling(NodeCache* cache, const std::string& keyPrefix,
                                            double sampleRate, int maxFrames) {
    const std::string key = keyPrefix + "/output coupling";
    if (cache != nullptr) {
        if (auto entry = cache->find(key, sampleRate, maxFrames);
            entry && entry->node && entry->typeId == OutputCouplingNode::kTypeId)
            return entry->node;
    }
    auto node = std::make_shared<OutputCouplingNode>();
    if (cache != nullptr) {
        NodeCache::Entry entry;
        entry.node = node;
        entry.typeId = OutputCouplingNode::kTypeId;
        cache->store(key, std::move(entry));
    }
    return node;
}

PatchGraph fail(PatchGraph& result, std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    result.graph.reset();
    result.nodes.clear();
    result.owned.clear();
    return std::move(result);
}

} // namespace
} // namespace patch_graph_local

PatchGraph build_patch_graph(const Patch& patch, double sampleRate, int maxFrames, int channels,
                             std::string* error, NodeCache* cache, std::string keyPrefix,
                             bool leanBuffers) {
    using namespace patch_graph_local;
    PatchGraph result;
    NodeGraph graph;
    std::map<int, int32_t> boxes;
    std::map<std::pair<int, int>, std::shared_ptr<ChokeState>> localChokes;
    std::set<std::string> usedKeys;

    for (const NodeSpec& spec : patch.nodes) {
        const std::string key = unique_key(keyPrefix, spec, usedKeys);
        std::shared_ptr<DeviceNode> node;
        if (cache != nullptr) {
            // The cache refuses a node prepared for another rate or block size, so a
            // node that a playing graph holds is never prepared again under it.
            if (auto entry = cache->find(key, sampleRate, maxFrames);
                entry && entry->node && entry->typeId == spec.device) {
                bool same = true;
                if (entry->isSampler) {
                    same =
                        entry->sample == spec.sample &&
                        static_cast<int>(entry->choke) ==
                            module_knob(spec, *entry->node, kSamplerChokeKnob, "choke") &&
                        entry->voice == module_knob(spec, *entry->node, kSamplerVoiceKnob, "voice");
                }
                if (same) node = entry->node;
            }
        }
        if (!node) {
            std::unique_ptr<DeviceNode> created = create_device(spec.device);
            if (!created)
                return fail(result, error,
                            "unknown device \"" + spec.device + "\" (module " +
                                std::to_string(spec.id) + ")");
            node = std::move(created);
            auto* sampler = dynamic_cast<SamplerNode*>(node.get());
            if (sampler != nullptr) sampler->set_sample(spec.sample);
            if (cache != nullptr) {
                NodeCache::Entry entry;
                entry.node = node;
                entry.typeId = spec.device;
                entry.isSampler = sampler != nullptr;
                entry.sample = spec.sample;
                if (sampler != nullptr) {
                    entry.choke =
                        static_cast<uint32_t>(module_knob(spec, *node, kSamplerChokeKnob, "choke"));
                    entry.voice = module_knob(spec, *node, kSamplerVoiceKnob, "voice");
                }
                cache->store(key, std::move(entry));
            }
        }
        node->knobs.nodeIndex.store(spec.id, std::memory_order_release);
        for (const auto& [knobId, value] : spec.knobs) {
            uint32_t index = 0;
            if (node->find_knob(knobId.c_str(), &index)) {
                node->set_knob(index, static_cast<float>(value));
            } else {
                result.warnings.push_back("module " + std::to_string(spec.id) + " (" + spec.device +
                                          ") has no knob called \"" + knobId + "\"; skipped");
            }
        }
        result.nodes[spec.id] = node.get();
        result.owned.push_back(node);
        boxes[spec.id] = graph.add_shared_node(node);
    }

    for (const auto& [id, node] : result.nodes) {
        auto* sampler = dynamic_cast<SamplerNode*>(node);
        if (sampler == nullptr) continue;
        const int choke = whole(sampler->knob_value(kSamplerChokeKnob), 0);
        const int voice = whole(sampler->knob_value(kSamplerVoiceKnob), -1);
        if (choke <= 0) {
            sampler->set_choke_state(nullptr);
            continue;
        }
        std::shared_ptr<ChokeState> state;
        if (cache != nullptr) {
            state = cache->choke_state(keyPrefix, choke, voice);
        } else {
            auto& local = localChokes[{choke, voice}];
            if (!local) local = std::make_shared<ChokeState>();
            state = local;
        }
        sampler->set_choke_state(std::move(state));
    }

    for (const Cable& cable : patch.cables) {
        const auto from = boxes.find(cable.from);
        const auto to = boxes.find(cable.to);
        if (from == boxes.end() || to == boxes.end())
            return fail(result, error, "a cable refers to a module that does not exist");
        // A negative slot wraps to a huge input number, which compile refuses.
        graph.connect(static_cast<uint32_t>(from->second), static_cast<uint32_t>(to->second),
                      static_cast<uint32_t>(cable.slot));
    }

    const auto out = boxes.find(patch.output);
    if (out == boxes.end()) return fail(result, error, "the patch has no valid output module");
    // Voice copies that may sleep while they rest.
    const std::vector<int32_t> sleepers = voices_that_can_sleep(patch);
    graph.voiceOfBox.assign(graph.boxes.size(), -1);
    for (size_t i = 0; i < patch.nodes.size(); ++i)
        graph.voiceOfBox[static_cast<size_t>(boxes[patch.nodes[i].id])] = sleepers[i];
    // Couple the output.
    std::shared_ptr<DeviceNode> coupling = output_coupling(cache, keyPrefix, sampleRate, maxFrames);
    result.owned.push_back(coupling);
    const int32_t coupled = graph.add_shared_node(std::move(coupling));
    graph.connect(static_cast<uint32_t>(out->second), static_cast<uint32_t>(coupled), 0);
    graph.output = coupled;

    graph.leanBuffers = leanBuffers;
    result.graph = graph.compile(sampleRate, maxFrames, channels, error);
    if (!result.graph) {
        result.nodes.clear();
        result.owned.clear();
    }
    return result;
}

} // namespace vireon::engine
