#pragma once

#include "engine/audio_buffer.h"
#include "engine/node.h"

#include <array>
#include <cstdint>
#include <span>

namespace vireon::engine {

enum class FmStage : int32_t { Idle = 0, Attack = 1, Decay = 2, Release = 3 };

struct FmOperator {
    double phase = 0.0; // in [0, 1)
    float envelope = 0.0f;
    FmStage stage = FmStage::Idle;
    float output = 0.0f; // last sample, read by the operators it modulates
};

// Bit i of a mask stands for operator i + 1. A modulator always has a higher
// number than the operator it modulates; operator 4 is never modulated.
struct FmAlgorithm {
    std::array<uint32_t, 4> modulators;
    uint32_t carriers;
};

inline constexpr std::array<FmAlgorithm, 8> kFmAlgorithms = {{
    {{0b0010, 0b0100, 0b1000, 0}, 0b0001}, // chain 4 -> 3 -> 2 -> 1
    {{0b0110, 0, 0b1000, 0}, 0b0001},      // 4 -> 3, then 3 and 2 into 1
    {{0b0010, 0b1100, 0, 0}, 0b0001},      // 3 and 4 into 2, 2 into 1
    {{0b0010, 0, 0b1000, 0}, 0b0101},      // two pairs: 2 -> 1 and 4 -> 3
    {{0b1110, 0, 0, 0}, 0b0001},           // 2, 3 and 4 all into 1
    {{0b1000, 0b1000, 0b1000, 0}, 0b0111}, // 4 into each of 1, 2 and 3
    {{0b0010, 0, 0, 0}, 0b1101},           // 2 -> 1, with 3 and 4 plain
    {{0, 0, 0, 0}, 0b1111},                // four plain tones
}};

// Four-operator phase-modulation voice: one note at a time, a linear attack
// and exponential decay and release per operator, eight fixed algorithms. It
// takes no inputs and writes the same mono signal into every output channel.
class FmNode final : public DeviceNode {
public:
    static constexpr int kOperators = 4;

    FmNode();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.fm"; }
    const char* displayName() const override { return "FM synth"; }
    bool reports_voice_state() const override { return true; }
    VoiceState voice_state() const override {
        return active_ ? VoiceState::Sounding : VoiceState::Resting;
    }

    bool active() const { return active_; }
    int32_t current_note() const { return currentNote_; }
    const FmOperator& op(int index) const { return operators_[index]; }

private:
    struct BlockSettings;
    struct Run;
    struct Voice;

    void take_event(const Event& e, const BlockSettings& s);
    // Renders frames [from, to) of the sounding note; returns `to`.
    int render(float* out, int from, int to, const BlockSettings& s);
    template <int Algorithm>
    int render_algorithm(float* out, int from, int to, const Run& run);
    template <int Algorithm, int Operator>
    static void tick(Voice& voice, const Run& run, int frame, float& mix);

    double sampleRate_ = 48000.0;
    std::array<FmOperator, kOperators> operators_{};
    bool active_ = false;
    bool held_ = false;
    int32_t currentNote_ = -1;
    float velocity_ = 1.0f;
    float feedbackSample_ = 0.0f; // operator 4's last sine times its envelope
};

} // namespace vireon::engine
