#pragma once

#include "engine/effects/modulation/modulated_delay.h"
#include "engine/node.h"

namespace vireon::engine {

// Two delay lines swept a quarter cycle apart around a centre delay: a
// doubled, wavering copy.
class ChorusEffect final : public DeviceNode {
public:
    ChorusEffect();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.chorus"; }
    const char* displayName() const override { return "Chorus"; }

private:
    ModulatedDelay body_;
};

} // namespace vireon::engine
