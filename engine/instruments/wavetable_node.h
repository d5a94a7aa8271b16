#pragma once

#include "engine/node.h"

#include <cstdint>

namespace vireon::engine {

// Morphs between eight band-limited wave shapes at the pitch of input 0,
// frequency-modulated by input 1. The tables are shared by every instance and
// built once, before any instance plays.
class WavetableNode final : public DeviceNode {
public:
    static constexpr int kTableSize = 2048;
    static constexpr int kShapes = 8;
    static constexpr int kMaxHarmonics = 16;

    WavetableNode();
    ~WavetableNode() override;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                 AudioBuffer& out) override;
    const char* typeId() const override { return "vireon.mod.wavetable"; }
    const char* displayName() const override { return "Wavetable"; }
    bool reads_module_signals() const override { return true; }
    bool writes_mono() const override { return true; }
    void skip_rest(int64_t frames) override;

    // The table of `shape` (0..7) summed up to `harmonics` (1, 2, 4, 8 or 16),
    // peak 0.98.
    static const double* table(int shape, int harmonics);

private:
    double sampleRate_ = 48000.0;
    double phase_ = 0.0;
    double lastIncrement_ = 0.0; // phase step of the last sample run
};

} // namespace vireon::engine
