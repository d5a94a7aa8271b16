/*
 * Helpers for tests that inspect patches: find a node by its label, read one of its knobs, or
 * compare two whole patches field by field.
 */
#pragma once

#include "engine/instruments/patch.h"

#include <optional>
#include <string>

namespace vireon::engine::factory::test {

// The first match wins if labels repeat. The result points into `patch`, so a temporary must not
// be passed.
inline const NodeSpec* find_module(const Patch& patch, const std::string& label) {
    for (const NodeSpec& node : patch.nodes) {
        if (node.label == label) return &node;
    }
    return nullptr;
}

inline std::optional<double> knob(const NodeSpec& node, const std::string& key) {
    const auto it = node.knobs.find(key);
    if (it == node.knobs.end()) return std::nullopt;
    return it->second;
}

// Node order matters. Sizes are compared first, which keeps `b.nodes[i]` in range below.
inline bool same_patch(const Patch& a, const Patch& b) {
    if (a.name != b.name || a.category != b.category || a.voices != b.voices ||
        a.output != b.output || a.cables != b.cables || a.nodes.size() != b.nodes.size()) {
        return false;
    }
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        const NodeSpec& x = a.nodes[i];
        const NodeSpec& y = b.nodes[i];
        if (x.id != y.id || x.device != y.device || x.label != y.label || x.knobs != y.knobs ||
            x.sample != y.sample || x.uuid != y.uuid) {
            return false;
        }
    }
    return true;
}

} // namespace vireon::engine::factory::test
