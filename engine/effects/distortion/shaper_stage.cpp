/*
 * Sizes and clears the buffers that run a waveshaper at kFactor times the block's rate. prepare
 * must come first and ends in reset; begin_block then opens each block.
 */
#include "engine/effects/distortion/shaper_stage.h"

#include <algorithm>

namespace vireon::engine {

void ShaperStage::prepare(int maxFrames) {
    const int frames = maxFrames < 1 ? 512 : maxFrames;
    for (dsp::Oversampler& o : oversamplers_) o.prepare(kFactor, frames);
    preparedFactor_ = kFactor;
    chunkFrames_ = frames;
    scratchA_.assign(static_cast<size_t>(frames) * kFactor + 8, 0.0f);
    scratchB_.assign(static_cast<size_t>(frames) * kFactor + 8, 0.0f);
    zeros_.assign(static_cast<size_t>(frames), 0.0f);
    reset();
}

void ShaperStage::reset() {
    for (dsp::Oversampler& o : oversamplers_) o.reset();
    for (DryDelay& d : dry_) d = DryDelay{};
    wasOversampling_ = false;
}

void ShaperStage::begin_block(bool oversampling) {
    // Only the change from off to on clears the state, so audio left from the last oversampled
    // stretch is not heard.
    if (oversampling && !wasOversampling_) {
        for (dsp::Oversampler& o : oversamplers_) o.reset();
        for (DryDelay& d : dry_) d = DryDelay{};
    }
    wasOversampling_ = oversampling;
}

} // namespace vireon::engine
