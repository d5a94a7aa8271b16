#pragma once

#include "engine/audio_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vireon::engine {

// One cell of the session grid: a rendered clip that loops while it plays.
// The samples are shared with whoever rendered them and never change, so a
// palette carries a render without copying it.
struct ClipSlot {
    std::shared_ptr<const std::vector<float>> samples; // interleaved; null for none
    int64_t frames = 0;                                // loop length
    int32_t channels = 2;
    float gain = 1.0f;
    bool playing = false;
    int32_t index = 0; // row × columns + column
};

struct ClipPalette {
    std::vector<ClipSlot> slots; // row-major
    int32_t slotCount = 0;
};

// Plays every slot of the palette, however large: the per-slot start state
// travels with each published palette and is sized to it.
class ClipPalettePlayer {
public:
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
    // One published palette with the audio thread's start of each slot.
    struct Stage {
        std::shared_ptr<ClipPalette> palette;
        std::vector<int64_t> start;
        std::vector<uint8_t> started;
    };
    void prune();

    std::atomic<Stage*> current_{nullptr};
    std::atomic<Stage*> inUse_{nullptr}; // the stage a render is taking
    std::atomic<Stage*> held_{nullptr};  // the stage rendered last: its starts carry over
    std::vector<std::unique_ptr<Stage>> keepAlive_;
};

} // namespace vireon::engine
