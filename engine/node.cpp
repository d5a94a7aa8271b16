/*
 * Holds the default behaviour of nodes and the knob engine that device nodes share. A knob has two
 * tracks: value_, which setters and ramps move, and the heard path from from_ to to_, which
 * smooths sudden changes for the audio. Once per block apply_events replays the events onto
 * value_, then follow derives that block's path from where the last one ended.
 */
#include "engine/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vireon::engine {

void Node::prepare(double, int) {}
void Node::reset() {}
int Node::latency() const {
    return 0;
}

// Only a pointer to the table is kept, so the table must outlive the knobs.
Knobs::Knobs(std::span<const KnobSpec> table) : specs_(table.data()), count_(table.size()) {
    for (uint32_t i = 0; i < kCapacity; ++i)
        value_[i].store(i < count_ ? specs_[i].defaultValue : 0.0f, std::memory_order_relaxed);
}

float Knobs::value(uint32_t index) const {
    return valid(index) ? value_[index].load(std::memory_order_relaxed) : 0.0f;
}

float Knobs::constrain(uint32_t index, float v) const {
    const KnobSpec& row = specs_[index];
    // Tested first, because NaN fails every comparison and would slip through both limits.
    if (std::isnan(v)) v = row.defaultValue;
    if (v > row.max) v = row.max;
    if (v < row.min) v = row.min;
    if (row.kind == KnobKind::Toggle) v = v >= 0.5f ? 1.0f : 0.0f;
    return v;
}

void Knobs::set_value(uint32_t index, float v) {
    if (!valid(index)) return;
    value_[index].store(constrain(index, v), std::memory_order_relaxed);
}

void Knobs::advance_ramp(uint32_t k, int32_t frames) {
    if (rampLeft_[k] <= 0 || frames <= 0) return;
    const int32_t step = std::min(rampLeft_[k], frames);
    rampLeft_[k] -= step;
    const float now = value_[k].load(std::memory_order_relaxed);
    // The last step stores the target itself, so rounding in the summed steps leaves no error
    // behind.
    const float next =
        rampLeft_[k] > 0 ? now + static_cast<float>(step) * rampStep_[k] : rampTarget_[k];
    value_[k].store(constrain(k, next), std::memory_order_relaxed);
}

// The heard path of knob k through a block that started at `start`: a ramp
// is followed exactly; any other change glides in a straight line.
void Knobs::follow(uint32_t k, float start, int32_t frames, bool ramped) {
    const float v = value_[k].load(std::memory_order_relaxed);
    from_[k] = heardAny_ ? start : v;
    if (!heardAny_ || ramped || v == start) {
        to_[k] = v;
        glideLeft_[k] = 0;
        return;
    }
    if (glideLeft_[k] <= 0 || glideTarget_[k] != v) {
        glideTarget_[k] = v;
        // A jump from 0 to 1 in blocks of 128 frames ends them at 0.25, 0.5, 0.75 and 1; a block
        // longer than 512 frames stretches the glide to its own end.
        glideLeft_[k] = std::max(frames, kGlideFrames);
        glideStep_[k] = (v - start) / static_cast<float>(glideLeft_[k]);
    }
    const int32_t step = std::min(glideLeft_[k], frames);
    glideLeft_[k] -= step;
    to_[k] = glideLeft_[k] > 0 ? start + static_cast<float>(step) * glideStep_[k] : v;
}

void Knobs::apply_events(std::span<const Event> events, int32_t frames) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count_, kCapacity));
    frames = std::max(frames, 0);
    // Where each knob's ramp has been advanced to within the block, and
    // whether a ramp moved it.
    int32_t at[kCapacity] = {};
    bool ramped[kCapacity] = {};
    for (uint32_t k = 0; k < n; ++k) ramped[k] = rampLeft_[k] > 0;
    // An unset index of -1 becomes 0xFFFFFFFF, equal to kAllNodes, so such a node takes only
    // events meant for all nodes.
    const auto self = static_cast<uint32_t>(nodeIndex.load(std::memory_order_relaxed));
    for (const Event& e : events) {
        if (e.type != EventType::Knob) continue;
        if (e.nodeIndex != kAllNodes && e.nodeIndex != self) continue;
        const uint32_t k = e.knobIndex;
        if (!valid(k)) continue;
        const int32_t offset = std::clamp(e.offset, 0, frames);
        // Brings a running ramp up to the event first, so the new move starts from the value
        // reached: a ramp from 0 to 1 over 100 frames stands at 0.4 at offset 40. An event with an
        // earlier offset than one already applied does not wind the knob back.
        if (offset > at[k]) {
            advance_ramp(k, offset - at[k]);
            at[k] = offset;
        }
        if (e.rampFrames < 1) {
            set_value(k, e.value);
            rampLeft_[k] = 0;
            continue;
        }
        const KnobSpec& row = specs_[k];
        float target = std::clamp(e.value, row.min, row.max);
        if (row.kind == KnobKind::Toggle) target = target >= 0.5f ? 1.0f : 0.0f;
        rampTarget_[k] = target;
        rampStep_[k] =
            (target - value_[k].load(std::memory_order_relaxed)) / static_cast<float>(e.rampFrames);
        rampLeft_[k] = e.rampFrames;
        ramped[k] = true;
    }
    // An empty block still applies its events but leaves the heard path alone.
    if (frames < 1) return;
    for (uint32_t k = 0; k < n; ++k) {
        advance_ramp(k, frames - at[k]);
        // to_ still holds the end of the previous block here, which becomes this block's start.
        follow(k, to_[k], frames, ramped[k]);
    }
    // Set after the loop, since follow reads it for every knob of the first block.
    heardAny_ = true;
}

bool DeviceNode::supportsSidechain() const {
    return false;
}
void DeviceNode::setSidechainInput(const float*, size_t, uint32_t, int64_t) {}

bool DeviceNode::find_knob(const char* knobId, uint32_t* index) const {
    if (knobId == nullptr) return false;
    for (const KnobSpec& row : knobs.specs()) {
        if (std::strcmp(row.id, knobId) == 0) {
            // Gives the row's own index field, not its place in the table; a null index merely
            // asks whether the knob exists.
            if (index != nullptr) *index = row.index;
            return true;
        }
    }
    return false;
}

} // namespace vireon::engine
