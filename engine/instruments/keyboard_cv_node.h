#pragma once

#include "engine/dsp/smoother.h"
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
    bool reports_voice_state() const override { return true; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
    VoiceState voice_state() const override {
        return heldCount_ == 0 ? VoiceState::Resting : VoiceState::Sounding;
    }

    static constexpr int kMaxHeld = 16;

private:
    void take(const Event& e, int voice, int onlyNote);
    void press(int key, float velocity01, int glideFrom);
    void release();
    void move_pitch_to(int key);

    double sampleRate_ = 48000.0;
    int32_t heldKeys_[kMaxHeld] = {};
    float heldVelocities_[kMaxHeld] = {};
    int32_t heldCount_ = 0;
    dsp::Smoother pitch_; // glides toward the newest key's pitch
    dsp::Smoother bend_;  // the pitch wheel, lagged by 5 ms
    float velocity_ = 0.0f;
    bool gate_ = false;
    bool glide_ = false; // this block's glide is on
};

} // namespace vireon::engine
