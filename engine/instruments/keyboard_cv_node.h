#pragma once

#include "engine/node.h"

#include <cstdint>

namespace vireon::engine {

// Turns note events into one control signal: pitch (octaves from middle C),
// gate or velocity. Remembers up to 16 held keys; the newest sounds.
class KeyboardCvNode final : public DeviceNode {
public:
    KeyboardCvNode();
    ~KeyboardCvNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.keyboard"; }
    const char* displayName() const override { return "Keyboard"; }

    static constexpr int kMaxHeld = 16;

private:
    void take(const Event& e, int voice, int onlyNote);
    void press(int key, float velocity01);
    void release();

    double sampleRate_ = 48000.0;
    int32_t heldKeys_[kMaxHeld] = {};
    float heldVelocities_[kMaxHeld] = {};
    int32_t heldCount_ = 0;
    float pitch_ = 0.0f;
    float targetPitch_ = 0.0f;
    float velocity_ = 0.0f;
    float bendTarget_ = 0.0f;
    float bend_ = 0.0f;
    bool gate_ = false;
};

} // namespace vireon::engine
