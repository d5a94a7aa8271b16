#pragma once

#include "engine/audio_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vireon::engine {

// One cell of the session grid: a rendered clip that loops while it plays.
struct ClipSlot {
    std::vector<float> samples; // interleaved
    int64_t frames = 0;         // loop length
    int32_t channels = 2;
    float gain = 1.0f;
    bool playing = false;
    int32_t index = 0; // row × columns + column
};

struct ClipPalette {
    std::vector<ClipSlot> slots; // row-major
    int32_t slotCount = 0;
};

class ClipPalettePlayer {
public:
    static constexpr int32_t kMaxSlots = 256;

    ClipPalettePlayer() = default;
    ClipPalettePlayer(const ClipPalettePlayer&) = delete;
    ClipPalettePlayer& operator=(const ClipPalettePlayer&) = delete;

    // GUI thread.
    void set_palette(std::shared_ptr<ClipPalette> palette);
    // GUI thread: releases palettes the audio thread no longer reaches.
    void collect();
    // Audio thread, while the transport plays.
    void render(AudioBuffer& mix, int channels, int frames, int64_t playhead, double framesPerBeat);

private:
    void prune();

    std::atomic<ClipPalette*> current_{nullptr};
    std::atomic<ClipPalette*> inUse_{nullptr};
    std::vector<std::shared_ptr<ClipPalette>> keepAlive_;
    int64_t start_[kMaxSlots] = {};
    bool started_[kMaxSlots] = {};
};

} // namespace vireon::engine
