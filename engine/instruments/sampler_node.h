#pragma once

#include "engine/audio_buffer.h"
#include "engine/choke_state.h"
#include "engine/node.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vireon::engine {

// Hands a sampler's choke state from the graph builder to the thread that
// renders the node, which may be playing it at that moment. The renderer
// brackets each use with enter() and leave(); a state replaced by attach() is
// released on the builder's thread, at a later attach() or with the link,
// once the renderer can no longer be reading it: the count of entries and
// exits is odd while the renderer is inside, and a state retired during pass
// p is kept until the count has moved past p.
class ChokeLink {
public:
    ChokeLink() = default;
    ChokeLink(const ChokeLink&) = delete;
    ChokeLink& operator=(const ChokeLink&) = delete;

    // Builder thread (one at a time).
    void attach(std::shared_ptr<ChokeState> state);
    const std::shared_ptr<ChokeState>& attached() const { return owner_; }
    // States replaced but possibly still being read.
    size_t retired() const { return retired_.size(); }

    // Rendering thread: the state to use until leave(); null when none.
    ChokeState* enter() {
        passes_.fetch_add(1, std::memory_order_seq_cst);
        return current_.load(std::memory_order_seq_cst);
    }
    void leave() { passes_.fetch_add(1, std::memory_order_release); }

private:
    struct Retired {
        std::shared_ptr<ChokeState> state;
        uint64_t pass;
    };

    std::shared_ptr<ChokeState> owner_;
    std::atomic<ChokeState*> current_{nullptr};
    std::atomic<uint64_t> passes_{0};
    std::vector<Retired> retired_;
};

// The sampler's knob table: ids, ranges and defaults.
std::span<const KnobSpec> sampler_knobs();

// Plays a shared recording from note events, one note at a time: linear
// interpolation, a linear attack and release, optional loop, key and velocity
// ranges, and choke groups shared with other samplers. Stereo output (a mono
// recording on both sides; further output channels copy the right side).
class SamplerNode final : public DeviceNode {
public:
    enum class PlayState : int32_t { Idle = 0, Attack = 1, Full = 2, Release = 3 };

    SamplerNode();

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.sampler"; }
    const char* displayName() const override { return "Sampler"; }
    bool reports_voice_state() const override { return true; }
    VoiceState voice_state() const override {
        return playState_ == PlayState::Idle ? VoiceState::Resting : VoiceState::Sounding;
    }

    // Graph builder only: the node must not be rendering a note of another
    // sound while this runs.
    void set_sample(std::shared_ptr<const AudioData> sound);
    const std::shared_ptr<const AudioData>& sample() const { return sound_; }
    // Graph builder, also while the node plays.
    void set_choke_state(std::shared_ptr<ChokeState> state);
    const std::shared_ptr<ChokeState>& choke_state() const { return choke_.attached(); }

    PlayState play_state() const { return playState_; }
    double position() const { return position_; }
    double step() const { return step_; }
    float envelope() const { return envelope_; }
    int32_t current_key() const { return currentKey_; }

private:
    struct BlockSettings;

    void clear_voice();
    void take_event(const Event& e, const BlockSettings& s, ChokeState* choke);
    void render(const AudioData& sound, float* left, float* right, int from, int to,
                const BlockSettings& s);

    std::shared_ptr<const AudioData> sound_;
    ChokeLink choke_;
    double sampleRate_ = 48000.0;
    PlayState playState_ = PlayState::Idle;
    double position_ = 0.0;
    double step_ = 1.0;
    int32_t currentKey_ = -1;
    int32_t chokeKey_ = -1;
    float velocityGain_ = 1.0f;
    float envelope_ = 0.0f;
    float attackStep_ = 1.0f;
    float releaseStep_ = 1.0f;
};

} // namespace vireon::engine
