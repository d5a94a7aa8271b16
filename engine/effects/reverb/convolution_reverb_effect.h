#pragma once

#include "engine/audio_buffer.h"
#include "engine/dsp/partitioned_convolution.h"
#include "engine/node.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vireon::engine {

// Convolves the input with an impulse response, partitioned to the engine's
// block size. Without an impulse of its own it uses a built-in one: a stereo,
// exponentially decaying noise tail synthesised in prepare.
class ConvolutionReverbEffect final : public DeviceNode {
public:
    // Length of the built-in impulse, and the decay it reaches at its end.
    static constexpr double kBuiltInSeconds = 2.0;

    ConvolutionReverbEffect();
    ~ConvolutionReverbEffect() override;

    const char* typeId() const override { return "vireon.convolutionreverb"; }
    const char* displayName() const override { return "Convolution Reverb"; }
    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;

    // Hands over another impulse (null returns to the built-in one). Called on
    // the thread that builds the graph, never on the audio thread: once the
    // effect is prepared it transforms the impulse here and the audio thread
    // swaps it in at the start of a block, without allocating or waiting.
    // Not to be called while prepare runs.
    void set_impulse(std::shared_ptr<const AudioData> impulse);
    std::shared_ptr<const AudioData> impulse() const { return impulse_; }

    int partition() const { return partition_; }
    int fft_size() const { return 2 * partition_; }
    // Partitions per side of the impulse in use.
    int partitions() const { return convolution_ ? convolution_->partitions() : 0; }

private:
    void synthesise_built_in();
    std::unique_ptr<dsp::PartitionedConvolution> build_convolution() const;
    void collect_retired();

    double sampleRate_ = 48000.0;
    int partition_ = 512;
    bool prepared_ = false;
    std::shared_ptr<const AudioData> impulse_;
    AudioData builtIn_;
    float trimInUse_ = 1.0f;

    std::unique_ptr<dsp::PartitionedConvolution> convolution_;
    std::atomic<dsp::PartitionedConvolution*> pending_{nullptr};
    std::atomic<dsp::PartitionedConvolution*> retired_{nullptr};

    std::vector<float> inputBlock_;  // 2 × P, channel ch at ch·P
    std::vector<float> outputBlock_; // 2 × P
    std::vector<float> preDelay_;    // interleaved by frame, 2 per frame
    int blockPosition_ = 0;
    int preDelayIndex_ = 0;
};

} // namespace vireon::engine
