/*
 * Mixes the looping session clips into a block, each entering on a beat, while another thread
 * swaps palettes without locks. set_palette wraps a palette in a Stage with its own start state,
 * owns it through keepAlive_ and publishes a raw pointer in current_. render claims that pointer
 * through inUse_, carries the earlier starts over and leaves it in held_. prune frees a stage once
 * none of these three pointers names it, so render itself never frees one.
 */
#include "engine/clip_palette.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

void ClipPalettePlayer::set_palette(std::shared_ptr<ClipPalette> palette) {
    Stage* raw = nullptr;
    if (palette) {
        auto stage = std::make_unique<Stage>();
        // The smaller of slotCount and the real vector size wins, and a negative count becomes 0,
        // so render can index slots, start and started with one limit.
        const std::size_t n = static_cast<std::size_t>(
            std::max<int64_t>(0, std::min<int64_t>(palette->slotCount, palette->slots.size())));
        stage->start.assign(n, 0);
        stage->started.assign(n, 0);
        stage->palette = std::move(palette);
        raw = stage.get();
        keepAlive_.push_back(std::move(stage));
    }
    current_.exchange(raw);
    prune();
}

void ClipPalettePlayer::collect() {
    prune();
}

void ClipPalettePlayer::prune() {
    // inUse_ before held_: a render moves a stage from the first to the second.
    Stage* cur = current_.load();
    Stage* used = inUse_.load();
    Stage* held = held_.load();
    std::erase_if(keepAlive_, [&](const auto& p) {
        return p.get() != cur && p.get() != used && p.get() != held;
    });
}

void ClipPalettePlayer::render(AudioBuffer& mix, int channels, int frames, int64_t playhead,
                               double framesPerBeat) {
    if (frames < 1 || channels < 1 || !(framesPerBeat > 0.0) || mix.frames < frames) return;
    Stage* stage = nullptr;
    // Rereading current_ after writing inUse_ proves that the stage was still published once
    // claimed, so a later prune sees the claim. Without it, the stage could be freed between the
    // load and the store.
    do {
        stage = current_.load();
        inUse_.store(stage);
    } while (current_.load() != stage);
    Stage* previous = held_.load();
    if (stage != previous) {
        // Slots that keep their position keep their start.
        if (stage != nullptr && previous != nullptr) {
            const std::size_t n = std::min(stage->start.size(), previous->start.size());
            std::copy_n(previous->start.begin(), n, stage->start.begin());
            std::copy_n(previous->started.begin(), n, stage->started.begin());
        }
        held_.store(stage);
    }
    // The claim may drop only now that held_ names the stage.
    inUse_.store(nullptr);
    if (stage == nullptr) return;
    const ClipPalette& palette = *stage->palette;
    const int64_t limit = static_cast<int64_t>(stage->start.size());
    const bool stereoOut = channels > 1 && mix.channels > 1;
    int64_t* starts = stage->start.data();
    uint8_t* started = stage->started.data();
    for (int64_t i = 0; i < limit; ++i) {
        const ClipSlot& slot = palette.slots[i];
        // Never read past the samples, whatever the declared length.
        const int64_t held = slot.samples != nullptr && slot.channels >= 1
                                 ? static_cast<int64_t>(slot.samples->size()) / slot.channels
                                 : 0;
        // Clearing started makes a stopped or unusable slot wait for a beat again when it resumes.
        if (!slot.playing || slot.frames < 1 || slot.channels < 1 || held < slot.frames) {
            started[i] = 0;
            continue;
        }
        if (!started[i]) {
            // Rounds up to the next beat: with 24000 frames per beat, playhead 30000 gives 1.25,
            // so the clip starts at 48000. The small subtraction keeps a playhead on a beat from
            // slipping to the next through rounding error.
            const double beats = std::ceil(static_cast<double>(playhead) / framesPerBeat - 1e-9);
            starts[i] = std::llround(beats * framesPerBeat);
            started[i] = 1;
        }
        float* left = mix.channel(0);
        float* right = stereoOut ? mix.channel(1) : nullptr;
        const float* data = slot.samples->data();
        for (int f = 0; f < frames; ++f) {
            const int64_t p = playhead + f;
            if (p < starts[i]) continue;
            // With a start of 48000 and a loop of 96000 frames, p = 150000 gives k = 6000.
            const int64_t k = (p - starts[i]) % slot.frames;
            const float l = data[k * slot.channels];
            const float r = slot.channels >= 2 ? data[k * slot.channels + 1] : l;
            left[f] += l * slot.gain;
            if (right != nullptr) right[f] += r * slot.gain;
        }
    }
}

} // namespace vireon::engine
