/*
 * Declares the envelope node and the state it keeps between blocks. process advances that state,
 * reset clears it, and voice_state reads it as the last block left it.
 */
#pragma once

#include "engine/node.h"

#include <cstdint>

namespace vireon::engine {

// Attack-decay-sustain-release envelope driven by the gate in input 0: a
// straight attack ramp, exponential decay and release.
class AdsrNode final : public DeviceNode {
public:
    AdsrNode();
    ~AdsrNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.adsr"; }
    const char* displayName() const override { return "Envelope"; }
    bool reports_voice_state() const override { return true; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
    // Idle alone is not enough: the gate must be low too.
    VoiceState voice_state() const override {
        return stage_ == Stage::Idle && !gate_ ? VoiceState::Resting : VoiceState::Sounding;
    }

    // A full note runs through these in order and returns to Idle; a rising gate jumps to Attack,
    // a falling one to Release.
    enum class Stage : uint8_t { Idle, Attack, Decay, Sustain, Release };

private:
    double sampleRate_ = 48000.0;
    Stage stage_ = Stage::Idle;
    float level_ = 0.0f;
    bool gate_ = false;
};

} // namespace vireon::engine
